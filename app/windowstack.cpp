#include "app/windowstack.h"

#include "platform/os/managedwindows.h"

#include <QApplication>
#include <QDebug>
#include <QEvent>
#include <QWidget>

#include <xcb/xcb.h>

namespace {

bool isShown(const QWidget *window)
{
    return window && window->isVisible() && !window->isMinimized();
}

// Beyond this many restacks in a row that did not give the client's order,
// the window manager is taken to refuse it, until the order is right again.
constexpr int kOrderRestacksInARow = 3;

// A window the window manager manages, of the type it would take for a
// normal one: the toolkit tells the manager nothing of whom it belongs to.
bool unowned(const QWidget *window)
{
    return window->windowType() == Qt::Window && !(window->windowFlags() & Qt::X11BypassWindowManagerHint) &&
           !window->testAttribute(Qt::WA_DontShowOnScreen);
}

} // namespace

WindowStack::WindowStack(QWidget *background, QWidget *videoLayer, QWidget *mainWindow, QObject *parent)
    : QObject(parent)
    , m_background(background)
    , m_videoLayer(videoLayer)
    , m_mainWindow(mainWindow)
{
    for (QTimer *timer : {&m_pending, &m_marking, &m_checking}) {
        timer->setSingleShot(true);
        timer->setInterval(0);
    }
    connect(&m_pending, &QTimer::timeout, this, &WindowStack::restack);
    connect(&m_marking, &QTimer::timeout, this, &WindowStack::markOwned);
    connect(&m_checking, &QTimer::timeout, this, &WindowStack::checkManagedOrder);
    if (qApp) {
        qApp->installEventFilter(this);
        if (QGuiApplication::platformName() == QLatin1String("xcb")) {
            m_managedOrderAtom = platform::os::managedStackingChangeAtom();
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

QList<QWidget *> WindowStack::shownOthers() const
{
    QList<QWidget *> others;
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget *window : windows) {
        if (!isStacked(window) && isShown(window) && window->windowType() != Qt::Desktop) {
            others.append(window);
        }
    }
    return others;
}

void WindowStack::markOwned()
{
    if (!m_managedOrderAtom || !isShown(m_mainWindow) || !m_mainWindow->internalWinId()) {
        return;
    }
    const WId owner = m_mainWindow->internalWinId();
    for (QWidget *window : shownOthers()) {
        if (unowned(window) && window->internalWinId()) {
            platform::os::keepAboveOwner(window->internalWinId(), owner);
        }
    }
}

void WindowStack::checkManagedOrder()
{
    if (!isShown(m_mainWindow)) {
        return;
    }
    const QVector<quintptr> order = platform::os::managedStackingOrder();
    if (order.isEmpty()) {
        return;
    }
    // The client's windows where the manager has them; one it does not
    // manage (yet) has no place to keep.
    const auto at = [&order](const QWidget *window) {
        return isShown(window) && window->internalWinId() ? order.indexOf(quintptr(window->internalWinId())) : -1;
    };
    QVector<quintptr> own;
    int lowest = order.size();
    int highest = -1;
    int previous = -1;
    bool inOrder = true;
    for (const QWidget *window : {m_background.data(), m_videoLayer.data(), m_mainWindow.data()}) {
        const int place = at(window);
        if (place < 0) {
            continue;
        }
        own.append(order.at(place));
        inOrder = inOrder && place > previous;
        previous = place;
        lowest = qMin(lowest, place);
        highest = qMax(highest, place);
    }
    for (const QWidget *window : shownOthers()) {
        const int place = at(window);
        if (place < 0) {
            continue;
        }
        own.append(order.at(place));
        // A window kept on top is in a layer of its own, above the others.
        if (!(window->windowFlags() & Qt::WindowStaysOnTopHint)) {
            inOrder = inOrder && place > previous;
            lowest = qMin(lowest, place);
            highest = qMax(highest, place);
        }
    }
    for (int place = lowest; inOrder && place <= highest; ++place) {
        inOrder = own.contains(order.at(place));
    }
    if (inOrder) {
        m_orderRestacks = 0;
        return;
    }
    if (m_orderRestacks < kOrderRestacksInARow) {
        ++m_orderRestacks;
        restack();
    } else if (m_orderRestacks == kOrderRestacksInARow) {
        ++m_orderRestacks;
        qInfo() << "WindowStack::checkManagedOrder: the window manager keeps another order";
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
    if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY) {
        // The window manager's word on the root window (which the toolkit
        // watches) that it stacked its windows anew.
        const auto *property = static_cast<const xcb_property_notify_event_t *>(message);
        if (m_managedOrderAtom && property->atom == m_managedOrderAtom) {
            m_checking.start();
        }
        return false;
    }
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
    // A window hears its show before the toolkit maps it, and the toolkit
    // clears the mark as it maps it.
    if (type == QEvent::Show && watched->isWidgetType() && static_cast<QWidget *>(watched)->isWindow()) {
        m_marking.start();
    }
    return QObject::eventFilter(watched, event);
}
