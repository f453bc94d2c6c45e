#pragma once

#include "httpfake.h"
#include "tempappdir.h"

#include <QByteArray>

// A client context for the length of a test: a temporary application folder
// with the given "app.ini", the context initialised from it, and both undone
// when the scope ends.
//
// A user or a class becomes current only once its configuration came from
// the business server; the scope's own configuration server answers those
// requests (user and class configuration, large-class lines, institutions)
// with a small non-empty table. It is the business server unless the given
// "app.ini" names one itself.
class ClientContextScope
{
public:
    explicit ClientContextScope(const QByteArray &appIni = "{}");
    ~ClientContextScope();
    ClientContextScope(const ClientContextScope &) = delete;
    ClientContextScope &operator=(const ClientContextScope &) = delete;

    // The folder was made, "app.ini" written and the context initialised.
    bool isReady() const { return m_ready; }
    const TempAppDir &app() const { return m_app; }
    HttpFake &configServer() { return m_configServer; }

private:
    TempAppDir m_app;
    HttpFake m_configServer;
    bool m_ready = false;
};
