#pragma once

#include "clientcontextscope.h"
#include "fakeclock.h"
#include "httpfake.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <memory>

// A client whose report server is a local HTTP fake: a temporary application
// folder whose "app.ini" names the fake as "reportServerUrl" (main line, path
// "/r") and a second fake as "reportServerUrlbackup" (path "/b"), an
// initialised client context, the machine facts of a fixture machine (fixed
// guid), and a fake clock.
class ReportServerFixture
{
public:
    // Extra configuration members go into "app.ini" as they are.
    explicit ReportServerFixture(const QJsonObject &extraConfig = QJsonObject());
    ~ReportServerFixture();

    bool isReady() const { return m_context && m_context->isReady(); }

    const TempAppDir &app() const { return m_context->app(); }
    HttpFake &mainLine() { return m_main; }
    HttpFake &backupLine() { return m_backup; }
    FakeClock &clock() { return m_clock; }

    // Waits until every report handed to the queue so far has its outcome, so
    // the fakes hold every request sent until now; false on a time-out.
    bool settle();
    // Settles, then gives the main line's requests that no earlier call gave.
    QList<HttpFakeRequest> takeRequests();
    // The main line's requests whose query has the option (opt=...).
    QList<HttpFakeRequest> requestsWithOpt(const QString &opt) const;

    // The fixture machine's id.
    static QString fixtureGuid() { return QStringLiteral("4ea06e17aa0805a8296d08116b370929"); }

private:
    FakeClock m_clock;
    HttpFake m_main;
    HttpFake m_backup;
    std::unique_ptr<ClientContextScope> m_context; // made once the fakes listen
    int m_taken = 0;
};

// The decoded value of a key of a request's query ("" when absent).
QString queryValue(const HttpFakeRequest &request, const QString &key);
