#pragma once

#include "clientcontextscope.h"
#include "fakeclock.h"
#include "httpfake.h"

#include <QString>
#include <QStringList>

#include <memory>

class BusinessService;

// A client context whose "businessServerUrl" main and backup lines are two
// local fakes, with a fake clock, a known signing key and the main line
// selected. The service under test is the context's own.
class BusinessFixture
{
public:
    // Extra members are appended to the "app.ini" JSON object (",\"k\":\"v\"").
    explicit BusinessFixture(const QString &extraConfig = QString());
    ~BusinessFixture();

    bool isReady() const { return m_ready; }
    BusinessService *service() const;
    const TempAppDir &app() const { return m_context->app(); }

    HttpFake main;
    HttpFake backup;
    FakeClock clock;

    static QString version() { return QStringLiteral("1.6.4.0"); }
    static QString signKey() { return QStringLiteral("Kq3Zt8Lw1Xe5Rb7Nc2Vm6Hy9Pd4Fs0Ga"); }
    // The "sign" a server recomputes for the query text.
    static QString expectedSign(const QString &query);

    bool usesBackupLine() const;
    // Moves the clock past every wait whenever one of the fakes receives a
    // request (only for the given path when one is named).
    void jumpClockOnRequest(qint64 ms, const QString &path = QString());
    // A student "u1" with the token "tk" and a current ongoing class (lesson
    // "L9", room "r&1", teacher "100") with the given extra class JSON members.
    void setUserAndClass(const QString &extraClassJson = QString());
    // Makes the user current. Users and classes take their configuration from
    // the files of the offline test mode here, so the fakes see only the
    // requests under test.
    void setUser(const QString &userJson);

private:
    std::unique_ptr<ClientContextScope> m_context;
    bool m_ready = false;
};
