#include "tools/responder/respondercontroller.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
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

void ResponderController::processMessage(const QString &msg)
{
    const QJsonDocument document = QJsonDocument::fromJson(msg.toUtf8());
    if (!document.isObject()) {
        qInfo().noquote() << "ResponderController::processMessage: not a command:" + msg.left(512);
        return;
    }
    m_lastMessage = msg;
    emit signal_messageReceived(document.object().value(QStringLiteral("cmd")).toString(), msg);
}
