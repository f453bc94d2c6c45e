#include "tools/responder/respondercontroller.h"

#include "classboard/classboard.h"
#include "preview/mainwindowpreviewframe.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QFrame>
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

void ResponderController::openView()
{
    qInfo() << "ResponderController::openView";
    if (!m_view) {
        auto *view = new QFrame(m_host, Qt::Tool | Qt::FramelessWindowHint);
        view->setObjectName(QStringLiteral("responderView"));
        view->setFixedSize(300, 200);
        m_view = view;
    }
    // Centred over the slide frame where the board has one, else its host.
    auto *board = qobject_cast<ClassBoard *>(m_host.data());
    QWidget *anchor = board && board->sliderFrame() ? static_cast<QWidget *>(board->sliderFrame()) : m_host.data();
    if (anchor) {
        const QPoint centre = anchor->mapToGlobal(anchor->rect().center());
        m_view->move(centre - QPoint(m_view->width() / 2, m_view->height() / 2));
    }
    m_view->show();
    m_view->raise();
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
