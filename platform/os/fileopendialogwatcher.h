#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

// Watches the file-open dialogs this process shows - Qt's own QFileDialog and
// the one an embedded web page opens for a file input, which is a QFileDialog
// as well - through an application-wide event filter, and reports the file
// the user accepted. Save dialogs and other windows are ignored.
// GUI thread only.
class FileOpenDialogWatcher : public QObject
{
    Q_OBJECT

public:
    // The one watcher, installed on the application on first call; null while
    // no application object exists (then nothing can be watched).
    static FileOpenDialogWatcher *install();

    bool eventFilter(QObject *watched, QEvent *event) override;

signals:
    // A file-open dialog appeared; it supersedes every earlier one.
    void openDialogShown();
    // The dialog that appeared last was accepted with this file (the first
    // of several). A cancelled dialog reports nothing.
    void openDialogAccepted(const QString &path);

private:
    FileOpenDialogWatcher() = default;

    void onDialogFinished(int result);

    QPointer<QObject> m_lastDialog;
};
