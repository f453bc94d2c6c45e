#include "app/windowstack.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

namespace {

bool isShown(const QWidget *window)
{
    return window && window->isVisible() && !window->isMinimized();
}

} // namespace

WindowStack::WindowStack(QWidget *background, QWidget *videoLayer, QWidget *mainWindow, QObject *parent)
    : QObject(parent)
    , m_background(background)
    , m_videoLayer(videoLayer)
    , m_mainWindow(mainWindow)
{
    m_pending.setSingleShot(true);
    m_pending.setInterval(0);
    connect(&m_pending, &QTimer::timeout, this, &WindowStack::restack);
    for (QWidget *window : {background, videoLayer, mainWindow}) {
        if (window) {
            window->installEventFilter(this);
        }
    }
}

void WindowStack::restack()
{
    m_pending.stop();
    for (QWidget *window : {m_background.data(), m_videoLayer.data(), m_mainWindow.data()}) {
        if (isShown(window)) {
            window->raise();
        }
    }
    if (!isShown(m_mainWindow)) {
        return;
    }
    // The client's other windows stay above the main window, modal ones on top.
    QList<QWidget *> modal;
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget *window : windows) {
        if (window == m_background || window == m_videoLayer || window == m_mainWindow || !isShown(window) ||
            window->windowType() == Qt::Desktop) {
            continue;
        }
        if (window->isModal()) {
            modal.append(window);
        } else {
            window->raise();
        }
    }
    for (QWidget *window : qAsConst(modal)) {
        window->raise();
    }
}

bool WindowStack::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::WindowActivate:
    case QEvent::WindowStateChange:
        m_pending.start();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}
