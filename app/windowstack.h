#pragma once

#include <QAbstractNativeEventFilter>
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
// state change (full screen, minimise, restore) of the three windows, and
// after the main window alone was raised from outside (a window manager, or a
// program acting as one, raising it without activating it): another
// program's windows would otherwise show through its see-through parts.
// GUI thread only; the windows are not owned.
class WindowStack : public QObject, public QAbstractNativeEventFilter
{
    Q_OBJECT

public:
    WindowStack(QWidget *background, QWidget *videoLayer, QWidget *mainWindow, QObject *parent = nullptr);
    ~WindowStack() override;

    // Raises the windows bottom to top now.
    void restack();

protected:
    // Watches the whole application: the three windows' changes, and which
    // other window came to the front last.
    bool eventFilter(QObject *watched, QEvent *event) override;
    // Watches the X server's word that the main window changed its place in
    // the stack.
    bool nativeEventFilter(const QByteArray &eventType, void *message, long *result) override;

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
