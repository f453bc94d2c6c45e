#include "tools/responder/respondercontroller.h"

#include <QDebug>
#include <QWidget>

ResponderController::ResponderController(QWidget *host, QObject *parent)
    : QObject(parent)
    , m_host(host)
{
}

ResponderController::~ResponderController()
{
    closeResponder();
}

void ResponderController::openResponder()
{
    qInfo() << "ResponderController::openResponder";
}

void ResponderController::closeResponder()
{
    if (m_view) {
        m_view->close();
        m_view->deleteLater();
        m_view = nullptr;
    }
    m_roundOpen = false;
}
