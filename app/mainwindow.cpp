#include "app/mainwindow.h"

namespace {

MainWindow *g_mainWindow = nullptr;

} // namespace

MainWindow::MainWindow(QWidget *videoLayerWindow)
    : QMainWindow(videoLayerWindow)
{
    g_mainWindow = this;
}

MainWindow::~MainWindow()
{
    if (g_mainWindow == this) {
        g_mainWindow = nullptr;
    }
    qDeleteAll(m_modalWaiters);
}

MainWindow *MainWindow::instance()
{
    return g_mainWindow;
}

void MainWindow::setModalDialog(QWidget *dialog)
{
    m_modalDialog = dialog;
    if (dialog) {
        return;
    }
    const QList<ModalDialogSignal *> waiters = m_modalWaiters;
    m_modalWaiters.clear();
    for (ModalDialogSignal *waiter : waiters) {
        emit waiter->signal_modalClosed();
        waiter->deleteLater();
    }
}

ModalDialogSignal *MainWindow::createModalDialogSignal()
{
    if (!m_modalDialog) {
        return nullptr;
    }
    auto *waiter = new ModalDialogSignal();
    m_modalWaiters.append(waiter);
    return waiter;
}

void MainWindow::closeModalDialog()
{
    if (!m_modalDialog) {
        return;
    }
    QWidget *dialog = m_modalDialog;
    m_modalDialog = nullptr;
    dialog->close();
}
