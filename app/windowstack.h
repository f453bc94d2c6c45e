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
// A window manager raises a window on a click or a focus change without the
// program hearing of it, and keeps above it only the windows told to belong
// to it: every other window of the client is told it belongs to the main
// window, and whenever the manager's stacking order leaves one of the
// client's windows out of its place, or another program's window among them,
// the order is restored (a bounded number of times in a row, should a
// window manager refuse it).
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
    // The shown windows restack() raises above the main window.
    QList<QWidget *> shownOthers() const;
    // Tells the window manager that the shown other windows belong to the
    // main window.
    void markOwned();
    // Restacks when the window manager's order is not the client's.
    void checkManagedOrder();

    QPointer<QWidget> m_background;
    QPointer<QWidget> m_videoLayer;
    QPointer<QWidget> m_mainWindow;
    // The other windows, the one that came to the front last at the end.
    QList<QPointer<QWidget>> m_frontOrder;
    // Events come in bursts (a state change shows, activates and resizes):
    // one restack after the burst.
    QTimer m_pending;
    // The ownership marks follow the toolkit's map of a shown window.
    QTimer m_marking;
    // A burst of changes of the window manager's order is checked once.
    QTimer m_checking;
    quint32 m_managedOrderAtom = 0;
    // Restacks since the manager's order was last found right.
    int m_orderRestacks = 0;
};
