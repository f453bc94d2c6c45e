/*
 * Runs a size change while the windows stand at zero opacity, then restores the opacity each of
 * them had. resize() closes the curtain, calls the change and notes in m_awaited the sizes the
 * server still has to confirm. The native event filter strikes them off as the notices arrive, and
 * the last one queues openIfSized(). The timer m_bound leads to the same open(), which stops the
 * timer, removes the filter and empties both tables, so either way out leaves the same state.
 */
#include "app/resizecurtain.h"

#include <QDebug>
#include <QGuiApplication>
#include <QWidget>

#include <xcb/xcb.h>

#include <utility>

namespace {

// The longest the windows stay hidden for a window manager that never
// applies the size asked.
constexpr int kLongestHiddenMs = 1000;

// The filter reads xcb structures, so the platform plugin in use decides here, not the system the
// program was built for.
bool onX11()
{
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

} // namespace

ResizeCurtain::ResizeCurtain(const QList<QWidget *> &windows, QObject *parent)
    : QObject(parent)
{
    for (QWidget *window : windows) {
        if (window) {
            m_windows.append(window);
        }
    }
    m_bound.setSingleShot(true);
    m_bound.setInterval(kLongestHiddenMs);
    connect(&m_bound, &QTimer::timeout, this, [this] {
        qInfo() << "ResizeCurtain: the window manager did not apply every size in time; the windows show";
        open();
    });
}

ResizeCurtain::~ResizeCurtain()
{
    if (m_filtering && qApp) {
        qApp->removeNativeEventFilter(this);
    }
}

bool ResizeCurtain::isClosed() const
{
    return !m_opacity.isEmpty();
}

void ResizeCurtain::resize(const std::function<void()> &change)
{
    if (!onX11()) {
        change();
        return;
    }
    // The sizes are taken before the change because only a window whose size differs afterwards is
    // waited for: one going from 800x600 to 800x600 may never get a notice and would hold the
    // curtain until the time-out.
    QHash<QWidget *, QSize> before;
    for (const QPointer<QWidget> &window : qAsConst(m_windows)) {
        if (window) {
            before.insert(window, window->size());
        }
    }
    // Hidden before the request leaves: the server then holds nothing but
    // a see-through window when the manager resizes it.
    close();
    change();
    for (const QPointer<QWidget> &window : qAsConst(m_windows)) {
        if (window && window->isVisible() && window->internalWinId() && before.value(window) != window->size()) {
            m_awaited.insert(quintptr(window->internalWinId()), window->size());
        }
    }
    // Nothing visible changed its size, so no notice would come to open the curtain.
    if (m_awaited.isEmpty()) {
        open();
        return;
    }
    if (!m_filtering) {
        qApp->installNativeEventFilter(this);
        m_filtering = true;
    }
    m_bound.start();
}

void ResizeCurtain::close()
{
    for (const QPointer<QWidget> &window : qAsConst(m_windows)) {
        // A window already hidden by an earlier resize() keeps its first entry; reading the
        // opacity again would store 0.0 and leave it invisible for good.
        if (window && window->isVisible() && !m_opacity.contains(window)) {
            m_opacity.insert(window, window->windowOpacity());
            window->setWindowOpacity(0.0);
        }
    }
}

void ResizeCurtain::open()
{
    m_bound.stop();
    m_awaited.clear();
    if (m_filtering) {
        qApp->removeNativeEventFilter(this);
        m_filtering = false;
    }
    if (m_opacity.isEmpty()) {
        return;
    }
    // The table is emptied before the windows show, so isClosed() is already false for whoever
    // hears opened().
    const QHash<QWidget *, qreal> opacity = std::exchange(m_opacity, {});
    for (const QPointer<QWidget> &window : qAsConst(m_windows)) {
        if (!window || !opacity.contains(window)) {
            continue;
        }
        // Drawn at the new size before it shows: the drawing reaches the
        // server ahead of the opacity.
        if (window->isVisible()) {
            window->repaint();
        }
        window->setWindowOpacity(opacity.value(window));
    }
    emit opened();
}

void ResizeCurtain::openIfSized()
{
    // A resize() that ran between the queued call and now may have filled m_awaited again; its own
    // notices or the timer then open the curtain.
    if (m_awaited.isEmpty()) {
        open();
    }
}

bool ResizeCurtain::nativeEventFilter(const QByteArray &eventType, void *message, long *)
{
    if (eventType != "xcb_generic_event_t" || m_awaited.isEmpty()) {
        return false;
    }
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    // The top bit only marks an event sent by another client, such as a window manager's own
    // notice, so it is masked off before the type is compared.
    if ((event->response_type & 0x7f) != XCB_CONFIGURE_NOTIFY) {
        return false;
    }
    const auto *configure = static_cast<const xcb_configure_notify_event_t *>(message);
    // Notices about a child, delivered to its parent, carry two different ids; just those a window
    // gets about itself count.
    if (configure->event != configure->window) {
        return false;
    }
    const auto awaited = m_awaited.constFind(configure->window);
    if (awaited == m_awaited.constEnd() || *awaited != QSize(configure->width, configure->height)) {
        return false;
    }
    m_awaited.erase(awaited);
    if (m_awaited.isEmpty()) {
        // After the toolkit took the new size in, which it does once this
        // filter lets the event through.
        QMetaObject::invokeMethod(this, &ResizeCurtain::openIfSized, Qt::QueuedConnection);
    }
    // The event is never swallowed: the toolkit needs it to learn the new size.
    return false;
}
