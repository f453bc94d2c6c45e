#include "app/windowstack.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

#include <xcb/xcb.h>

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
    if (qApp) {
        qApp->installEventFilter(this);
        if (QGuiApplication::platformName() == QLatin1String("xcb")) {
            qApp->installNativeEventFilter(this);
        }
    }
}

WindowStack::~WindowStack()
{
    if (qApp) {
        qApp->removeNativeEventFilter(this);
    }
}

bool WindowStack::isStacked(const QObject *window) const
{
    return window && (window == m_background || window == m_videoLayer || window == m_mainWindow);
}

void WindowStack::noteInFront(QWidget *window)
{
    for (auto it = m_frontOrder.begin(); it != m_frontOrder.end();) {
        if (it->isNull() || *it == window) {
            it = m_frontOrder.erase(it);
        } else {
            ++it;
        }
    }
    m_frontOrder.append(window);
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
    // The client's other windows stay above the main window: those never seen
    // coming to the front first, then the others in the order they came,
    // modal ones on top.
    const auto others = [this](QWidget *window) {
        return !isStacked(window) && isShown(window) && window->windowType() != Qt::Desktop;
    };
    QList<QWidget *> modal;
    const auto raiseOrKeep = [&modal](QWidget *window) {
        if (window->isModal()) {
            modal.append(window);
        } else {
            window->raise();
        }
    };
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget *window : windows) {
        if (others(window) && !m_frontOrder.contains(window)) {
            raiseOrKeep(window);
        }
    }
    for (const QPointer<QWidget> &window : qAsConst(m_frontOrder)) {
        if (window && window->isWindow() && others(window)) {
            raiseOrKeep(window);
        }
    }
    for (QWidget *window : qAsConst(modal)) {
        window->raise();
    }
}

bool WindowStack::nativeEventFilter(const QByteArray &eventType, void *message, long *)
{
    if (eventType != "xcb_generic_event_t" || !isShown(m_mainWindow)) {
        return false;
    }
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    if ((event->response_type & 0x7f) != XCB_CONFIGURE_NOTIFY) {
        return false;
    }
    const auto *configure = static_cast<const xcb_configure_notify_event_t *>(message);
    const WId mainId = m_mainWindow->internalWinId();
    if (mainId == 0 || configure->window != mainId || configure->event != mainId) {
        return false;
    }
    // Right after a restack the main window lies straight on the highest of
    // its owned windows; anywhere else, it was moved from outside. A window
    // manager's own word (no sibling named, the window inside its frame)
    // comes with an activation, which restacks already.
    QWidget *under = isShown(m_videoLayer) ? m_videoLayer.data() : m_background.data();
    if (isShown(under) && configure->above_sibling != XCB_NONE && configure->above_sibling != under->internalWinId()) {
        m_pending.start();
    }
    return false;
}

bool WindowStack::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::Show && type != QEvent::WindowActivate && type != QEvent::WindowStateChange) {
        return QObject::eventFilter(watched, event);
    }
    if (isStacked(watched)) {
        m_pending.start();
    } else if (type != QEvent::WindowStateChange && watched->isWidgetType() &&
               static_cast<QWidget *>(watched)->isWindow()) {
        noteInFront(static_cast<QWidget *>(watched));
    }
    return QObject::eventFilter(watched, event);
}
