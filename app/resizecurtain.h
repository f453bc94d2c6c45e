#pragma once

#include <QAbstractNativeEventFilter>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QTimer>

#include <functional>

class QWidget;

// Keeps windows out of sight while they change size. On Windows a window has
// its new size at once. Under an X11 window manager, the manager applies the
// size when it gets to it, and a compositing manager shows each resized
// window with what the window last drew: its drawing for the old size at the
// top left and the rest see-through, until the program draws again. The
// curtain makes the windows see-through just before the change and shows them
// again once the display server gave each resized window its new size and
// the window drew itself at that size, or after a second at most (a window
// manager may keep another size). Outside X11 the change simply runs.
// GUI thread only; the windows are not owned.
class ResizeCurtain : public QObject, public QAbstractNativeEventFilter
{
    Q_OBJECT

public:
    // The windows that change size together, bottom to top.
    explicit ResizeCurtain(const QList<QWidget *> &windows, QObject *parent = nullptr);
    ~ResizeCurtain() override;

    // Runs change, which sizes some of the windows, behind the curtain.
    void resize(const std::function<void()> &change);
    bool isClosed() const;

signals:
    void opened();

protected:
    // Watches the server's word on each window's size.
    bool nativeEventFilter(const QByteArray &eventType, void *message, long *result) override;

private:
    void close();
    void open();
    // Opens once nothing is awaited any more (a later change may await again).
    void openIfSized();

    QList<QPointer<QWidget>> m_windows;
    // The size each resized window waits for on the server, by window.
    QHash<quintptr, QSize> m_awaited;
    // The opacity each hidden window goes back to.
    QHash<QWidget *, qreal> m_opacity;
    QTimer m_bound;
    bool m_filtering = false;
};
