#pragma once

#include <QList>
#include <QRect>
#include <QString>

#include <memory>

// What the X server tells of one process's top-level windows from now on:
// each map, unmap and change of place or size, as the server announces them
// on the root window (SubstructureNotify), in order. It reads the
// notifications when asked (read()), from its own display connection. Xlib
// stays inside xwindowwatch.cpp.
class XWindowWatch
{
public:
    struct Event
    {
        enum Kind { Mapped, Unmapped, Placed };

        qint64 ms = 0; // since the watch began, when read
        quint64 window = 0;
        qint64 pid = -1; // of the window's owner
        Kind kind = Placed;
        QRect geometry; // the window's place and size on the screen after the event
        QString title;  // as its owner set it when the window was mapped
    };

    // Watches the windows of the process pid; 0 watches those of every
    // process that announces its id (_NET_WM_PID).
    explicit XWindowWatch(qint64 pid = 0);
    ~XWindowWatch();
    XWindowWatch(const XWindowWatch &) = delete;
    XWindowWatch &operator=(const XWindowWatch &) = delete;

    bool isWatching() const;
    void setPid(qint64 pid);
    // Takes in what the server announced since the last call.
    void read();
    QList<Event> events() const { return m_events; }

    // One line an event, for a failure's message.
    static QString describe(const QList<Event> &events);

private:
    struct State;
    std::unique_ptr<State> m_state;
    QList<Event> m_events;
};
