#include "flickermanager.h"

#include <QHash>
#include <QTimerEvent>

#include <memory>

namespace {

struct Registry
{
    QHash<QString, FlickerManager *> instances;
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
    FlickerManager *&entry = registry().instances[name];
    if (!entry) {
        // Lives until the process ends, like every registered instance.
        entry = new FlickerManager(intervalMs < 0 ? 1000 : intervalMs);
    }
    return entry;
}

FlickerManager *FlickerManager::findInstance(const QString &name)
{
    static FlickerManager *const defaultInstance = new FlickerManager(-1);
    return registry().instances.value(name, defaultInstance);
}

void FlickerManager::addWidget(QWidget *widget)
{
    if (!widget) {
        return;
    }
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
        if (widget) {
            widget->setVisible(!widget->isVisible());
        }
    }
}
