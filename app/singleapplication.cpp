#include "app/singleapplication.h"

#include <QCoreApplication>

SingleApplication *SingleApplication::instance()
{
    static SingleApplication *const application = new SingleApplication();
    return application;
}

void SingleApplication::restart()
{
    m_restartRequested = true;
    QCoreApplication::exit(0);
}
