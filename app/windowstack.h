#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>

class QWidget;

// Keeps the client's stacked windows in their owner's order: the background
// window at the bottom, the video layer window above it, the main window
// above that and every other window of the client (the main window's
// pop-ups, tips, tool windows and dialogs) on top, in the order they last
// came to the front (shown or activated: a tool window or the chat opened
// last stays above a test opened before it), modal ones last. Windows keeps
// owned windows above their owners by itself; X11 does not, with or without a
// window manager, so the order is restored after every show, activation,
// state change (full screen, minimise, restore) of the three windows.
// GUI thread only; the windows are not owned.
class WindowStack : public QObject
{
    Q_OBJECT

public:
    WindowStack(QWidget *background, QWidget *videoLayer, QWidget *mainWindow, QObject *parent = nullptr);

    // Raises the windows bottom to top now.
    void restack();

protected:
    // Watches the whole application: the three windows' changes, and which
    // other window came to the front last.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool isStacked(const QObject *window) const;
    void noteInFront(QWidget *window);

    QPointer<QWidget> m_background;
    QPointer<QWidget> m_videoLayer;
    QPointer<QWidget> m_mainWindow;
    // The other windows, the one that came to the front last at the end.
    QList<QPointer<QWidget>> m_frontOrder;
    // Events come in bursts (a state change shows, activates and resizes):
    // one restack after the burst.
    QTimer m_pending;
};
