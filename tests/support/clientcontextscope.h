#pragma once

#include "tempappdir.h"

#include <QByteArray>

// A client context for the length of a test: a temporary application folder
// with the given "app.ini", the context initialised from it, and both undone
// when the scope ends.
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

private:
    TempAppDir m_app;
    bool m_ready = false;
};
