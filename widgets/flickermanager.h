#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

// Makes widgets blink: every instance toggles the visibility of its widgets on
// one shared timer, so that all markers of a kind blink in step. Instances are
// kept by name for the life of the process. GUI thread only.
class FlickerManager : public QObject
{
    Q_OBJECT

public:
    // The instance of that name, made with the interval on first use (a
    // negative interval gives 1000 ms); an existing instance keeps its own.
    static FlickerManager *instance(const QString &name, int intervalMs);
    // The registered instance, or the default one, which never blinks.
    static FlickerManager *findInstance(const QString &name);

    void addWidget(QWidget *widget);
    // The widget keeps whatever visibility it had.
    void removeWidget(QWidget *widget);
    void clear();

    int interval() const { return m_interval; }
    bool isBlinking() const { return m_timerId != -1; }

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    explicit FlickerManager(int intervalMs);

    int m_interval;
    int m_timerId = -1;
    QList<QPointer<QWidget>> m_widgets;
};
