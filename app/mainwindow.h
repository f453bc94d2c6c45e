#pragma once

#include <QList>
#include <QMainWindow>
#include <QPointer>

// Tells code that deferred work until the registered modal dialog closes.
class ModalDialogSignal : public QObject
{
    Q_OBJECT

signals:
    void signal_modalClosed();
};

// The one window of the client that the user works in. Reached only through
// instance(), which is null before it is made and once the program ends.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit MainWindow(QWidget *videoLayerWindow = nullptr);
    ~MainWindow() override;

    static MainWindow *instance();

    // At most one modal dialog is registered; dialogs register before their
    // modal loop and pass null after it, which tells every waiting notifier,
    // in creation order.
    void setModalDialog(QWidget *dialog);
    bool canShowModalDialog() const { return !m_modalDialog; }
    // Null when no modal dialog is registered (the caller may act at once);
    // else a notifier that fires once the dialog is unregistered. The main
    // window owns it and releases it after it fired.
    ModalDialogSignal *createModalDialogSignal();
    // Closes the registered dialog; its own unregistration tells the waiters.
    void closeModalDialog();

private:
    QPointer<QWidget> m_modalDialog;
    QList<ModalDialogSignal *> m_modalWaiters;
};
