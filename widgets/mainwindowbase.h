#pragma once

#include <QMainWindow>

class ClassBoardView;
class ClassRoomPage;
class QCloseEvent;

// Tells code that deferred work until the registered modal dialog closes.
class ModalDialogSignal : public QObject
{
    Q_OBJECT

signals:
    void signal_modalClosed();
};

// What the layers below the program see of the one window the user works
// in: its window states, the screen mask, the one registered modal dialog
// and the joining state. The program's main window implements it; the
// layers reach it through instance(), which is null before it is made and
// after the program's end began.
class MainWindowBase : public QMainWindow
{
    Q_OBJECT

public:
    explicit MainWindowBase(QWidget *parent = nullptr);
    ~MainWindowBase() override;

    static MainWindowBase *instance();

    virtual void showFullScreen() = 0;
    virtual void showNormal() = 0;
    // Restores the windows from minimized and shows them full screen.
    virtual void restore() = 0;
    virtual void maskScreen(bool show, const QString &message) = 0;
    // Handles a close of this window or a companion: ends the program, or
    // while in class asks first and leaves the class. The event is ignored
    // while in class; the sender gets the property "closed".
    virtual void forceClose(QCloseEvent *event, QObject *sender) = 0;
    virtual void shareScreen() = 0;
    virtual void unshareScreen() = 0;
    virtual bool isScreenSharing() const = 0;
    virtual bool isInFullScreen() const = 0;
    virtual ClassRoomPage *classRoomPage() const = 0;
    // The board of the classroom page and the page's explore frame; null
    // outside a class.
    virtual ClassBoardView *classBoardView() const = 0;
    virtual QWidget *exploreFrame() const = 0;
    virtual QWidget *videoLayerWindow() const = 0;
    // The handle other programs reach this window by on the window bus.
    virtual quintptr nativeHandle() const = 0;

    // At most one modal dialog is registered; dialogs register before their
    // modal loop and pass null after it, which tells every waiting notifier,
    // in creation order.
    virtual void setModalDialog(QWidget *dialog) = 0;
    virtual bool canShowModalDialog() const = 0;
    // The registered dialog; null when none.
    virtual QWidget *registeredModalDialog() const = 0;
    // Null when no modal dialog is registered (the caller may act at once);
    // else a notifier that fires once the dialog is unregistered. The main
    // window owns it and releases it after it fired.
    virtual ModalDialogSignal *createModalDialogSignal() = 0;
    // Closes the registered dialog; its own unregistration tells the waiters.
    virtual void closeModalDialog() = 0;

    // A join is under way; the classroom page has been joined.
    virtual bool isJoining() const = 0;
    virtual bool isInClassRoom() const = 0;

public slots:
    virtual void onMonitorDisplayChange(int width, int height) = 0;
    virtual void onMonitorDPIChange(int dpi) = 0;

signals:
    void signal_loaded();
    void signal_windowMoved();
    void signal_mouseReleased();
    void signal_windowStateChanged(Qt::WindowStates windowState);

protected:
    // The program's window takes the one place at its start and gives it up
    // when its end begins.
    static void setInstance(MainWindowBase *window);
};
