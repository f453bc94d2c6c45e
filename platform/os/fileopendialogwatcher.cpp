/*
 * Turns the Show events that reach an application-wide filter into openDialogShown, and the
 * finished signal of the latest open dialog into openDialogAccepted.
 */
#include "fileopendialogwatcher.h"

#include <QApplication>
#include <QEvent>
#include <QFileDialog>

FileOpenDialogWatcher *FileOpenDialogWatcher::install()
{
    static FileOpenDialogWatcher *watcher = nullptr;
    // Without a QApplication nothing is stored, so a later call can still install the watcher.
    if (!watcher && qobject_cast<QApplication *>(QCoreApplication::instance())) {
        // Child of the application: it goes when the application goes.
        watcher = new FileOpenDialogWatcher;
        watcher->setParent(QCoreApplication::instance());
        QCoreApplication::instance()->installEventFilter(watcher);
    }
    return watcher;
}

bool FileOpenDialogWatcher::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Show) {
        auto *dialog = qobject_cast<QFileDialog *>(watched);
        if (dialog && dialog->acceptMode() == QFileDialog::AcceptOpen) {
            // A dialog that is hidden and shown again passes here again; the unique connection
            // keeps one accept from being reported twice.
            connect(dialog, &QDialog::finished, this, &FileOpenDialogWatcher::onDialogFinished, Qt::UniqueConnection);
            m_lastDialog = dialog;
            emit openDialogShown();
        }
    }
    return QObject::eventFilter(watched, event);
}

void FileOpenDialogWatcher::onDialogFinished(int result)
{
    auto *dialog = qobject_cast<QFileDialog *>(sender());
    // An earlier dialog may finish after a newer one appeared; m_lastDialog then names the newer
    // one and the result is dropped.
    if (!dialog || dialog != m_lastDialog || result != QDialog::Accepted) {
        return;
    }
    const QStringList files = dialog->selectedFiles();
    if (!files.isEmpty()) {
        emit openDialogAccepted(files.first());
    }
}
