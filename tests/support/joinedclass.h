#pragma once

#include "clientcontextscope.h"
#include "httpfake.h"
#include "mainwindowfixture.h"

#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class ClassBoard;
class RecordingStreamContext;

// A client in a class through the real main window: HttpFake is the business
// server and answers the join, a recording stream context is current, and the
// class board of the main window's classroom page has read its first status.
class JoinedClass
{
public:
    JoinedClass();
    ~JoinedClass();
    JoinedClass(const JoinedClass &) = delete;
    JoinedClass &operator=(const JoinedClass &) = delete;

    // Signs the user in and joins an ongoing class of the category; true
    // once the board is ready. prepare runs after the sign-in, before the
    // classroom page is built.
    bool join(const QString &userId, const QString &role, const QString &category,
              const std::function<void()> &prepare = {});

    MainWindowFixture &windows() { return *m_windows; }
    ClassBoard *board() const;
    // The business server the client talks to.
    HttpFake &server() { return m_server; }

private:
    HttpFake m_server;
    std::unique_ptr<ClientContextScope> m_context;
    QPointer<RecordingStreamContext> m_stream;
    std::unique_ptr<MainWindowFixture> m_windows;
};
