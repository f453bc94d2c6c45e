#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

class QWidget;

// Keeps the client's stacked windows in their owner's order: the background
// window at the bottom, the video layer window above it, the main window
// above that and every other window of the client (the main window's
// pop-ups, tips and dialogs) on top, modal ones last. Windows keeps owned
// windows above their owners by itself; X11 does not, with or without a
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
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QWidget> m_background;
    QPointer<QWidget> m_videoLayer;
    QPointer<QWidget> m_mainWindow;
    // Events come in bursts (a state change shows, activates and resizes):
    // one restack after the burst.
    QTimer m_pending;
};
