#include "im/connectstatehandler.h"

#include "widgets/toasttipmanager.h"

#include <QDebug>

void ConnectStateHandler::start()
{
    qDebug() << "ConnectStateHandler::start";
    m_started = true;
    if (m_toastId > 0) {
        closeToast(m_toastId);
        m_toastId = 0;
    }
}

void ConnectStateHandler::reset()
{
    qDebug() << "ConnectStateHandler::reset";
    m_started = false;
}
