/*
 * Keeps blinking groups by name and toggles the widgets of each group from one timer. The timer
 * runs only on demand: addWidget starts it, and removing the last widget or calling clear() stops
 * it.
 */
#include "flickermanager.h"

#include <QCoreApplication>
#include <QHash>
#include <QPointer>
#include <QTimerEvent>

#include <memory>

namespace {

// The instances belong to the application object and end with it; a name
// asked for again after that gets a new instance.
struct Registry
{
    QHash<QString, QPointer<FlickerManager>> instances;
    QPointer<FlickerManager> fallback;
};

Registry &registry()
{
    static Registry r;
    return r;
}

} // namespace

FlickerManager::FlickerManager(int intervalMs)
    : m_interval(intervalMs)
{}

FlickerManager *FlickerManager::instance(const QString &name, int intervalMs)
{
    // A reference into the hash, which adds an empty entry for a new name; a new name and one
    // whose instance is gone are then filled the same way.
    QPointer<FlickerManager> &entry = registry().instances[name];
    if (!entry) {
        // An interval of 0 is kept, and addWidget then starts no timer.
        entry = new FlickerManager(intervalMs < 0 ? 1000 : intervalMs);
        entry->setParent(QCoreApplication::instance());
    }
    return entry;
}

FlickerManager *FlickerManager::findInstance(const QString &name)
{
    Registry &r = registry();
    // value() adds no entry for an unknown name, so a later instance() call can still create it
    // with its own interval.
    if (FlickerManager *found = r.instances.value(name)) {
        return found;
    }
    if (!r.fallback) {
        // The constructor takes -1 as it is, without the 1000 ms substitute, and addWidget starts
        // a timer only above 0.
        r.fallback = new FlickerManager(-1);
        r.fallback->setParent(QCoreApplication::instance());
    }
    return r.fallback;
}

void FlickerManager::addWidget(QWidget *widget)
{
    if (!widget) {
        return;
    }
    // A widget listed twice would be toggled twice in a tick and seem not to blink.
    if (!m_widgets.contains(widget)) {
        m_widgets.append(widget);
    }
    if (m_timerId == -1 && m_interval > 0) {
        m_timerId = startTimer(m_interval);
    }
}

void FlickerManager::removeWidget(QWidget *widget)
{
    if (!widget) {
        return;
    }
    m_widgets.removeAll(widget);
    if (m_widgets.isEmpty() && m_timerId != -1) {
        killTimer(m_timerId);
        m_timerId = -1;
    }
}

void FlickerManager::clear()
{
    m_widgets.clear();
    if (m_timerId != -1) {
        killTimer(m_timerId);
        m_timerId = -1;
    }
}

void FlickerManager::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_timerId) {
        QObject::timerEvent(event);
        return;
    }
    for (const QPointer<QWidget> &widget : qAsConst(m_widgets)) {
        // A widget deleted while listed leaves a null entry, which is passed over.
        if (widget) {
            widget->setVisible(!widget->isVisible());
        }
    }
}
