/*
 * Ties a file picked in a file-open dialog to the upload that follows it. The watcher's signals
 * fill one held dialog; the before-upload signal moves its path into the pending map under
 * docGUID, and the after-upload signal finds it there and, on status 0, writes the link file. A
 * link needs that order: dialog, before-upload, then after-upload with the same docGUID.
 */
#include "openfiledialoghookmanager.h"

#include "business/lessoncoursewaredownloader.h"
#include "model/notificationcenter.h"
#include "platform/os/fileopendialogwatcher.h"

#include <QDebug>
#include <QFile>

namespace {

// The last file-open dialog seen: held from its appearance until an upload
// uses it or the next dialog replaces it. Its path stays empty unless the
// user accepted a file.
struct HeldDialog
{
    bool held = false;
    QString acceptedPath;
};

HeldDialog &heldDialog()
{
    static HeldDialog dialog;
    return dialog;
}

bool isMediaName(const QString &name)
{
    // Tests both the local path and the uploaded document's name: "Clip.MP4" passes, "song.wav"
    // does not.
    return name.endsWith(QLatin1String(".mp3"), Qt::CaseInsensitive) ||
           name.endsWith(QLatin1String(".mp4"), Qt::CaseInsensitive);
}

} // namespace

OpenFileDialogHookManager *OpenFileDialogHookManager::instance()
{
    static OpenFileDialogHookManager manager;
    return &manager;
}

OpenFileDialogHookManager::OpenFileDialogHookManager()
{
    // Without a watcher nothing is connected, so no signal reaches the slots.
    FileOpenDialogWatcher *watcher = FileOpenDialogWatcher::install();
    if (!watcher) {
        return;
    }
    // A new dialog also clears the last path: accept a.mp4, open a second dialog and cancel it,
    // and the next upload records nothing.
    connect(watcher, &FileOpenDialogWatcher::openDialogShown, this, [] { heldDialog() = HeldDialog{true, QString()}; });
    connect(watcher, &FileOpenDialogWatcher::openDialogAccepted, this,
            [](const QString &path) { heldDialog().acceptedPath = path; });
    connect(NotificationCenter::instance(), &NotificationCenter::signal_beforeUploadFile, this,
            &OpenFileDialogHookManager::onProcessBeforeUpload);
    connect(NotificationCenter::instance(), &NotificationCenter::signal_afterUploadFile, this,
            &OpenFileDialogHookManager::onProcessAfterUpload);
    m_active = true;
}

void OpenFileDialogHookManager::onProcessBeforeUpload(const QString &docGUID)
{
    HeldDialog &dialog = heldDialog();
    if (!dialog.held) {
        return;
    }
    const QString path = dialog.acceptedPath;
    if (!path.isEmpty() && isMediaName(path)) {
        m_pendingFiles.insert(docGUID, path);
        qDebug().noquote().nospace() << "OpenFileDialogHookManager::onProcessBeforeUpload: docGUID = " << docGUID
                                     << ", strLocalFilePath = " << path;
    }
    // Used up even when the path was empty or no media file, so a later upload without a dialog
    // cannot take it.
    dialog = HeldDialog();
}

void OpenFileDialogHookManager::onProcessAfterUpload(int status, const QString &docName, const QString &docURL,
                                                     const QString &docGUID)
{
    if (!isMediaName(docName)) {
        return;
    }
    const auto pending = m_pendingFiles.constFind(docGUID);
    if (pending == m_pendingFiles.constEnd()) {
        return;
    }
    const QString localPath = pending.value();
    if (status == 0) {
        QString folder;
        LessonCoursewareDownloader::ensureMediaFolder(folder);
        const QString linkPath = LessonCoursewareDownloader::linkFilePath(folder, docURL);
        QFile link(linkPath);
        // Truncating replaces an earlier link for the same path. If the file cannot be opened, no
        // link is written and nothing is logged.
        if (link.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
            link.write(localPath.toUtf8());
            link.close();
            qDebug().noquote().nospace() << "OpenFileDialogHookManager::onProcessAfterUpload: docGUID = " << docGUID
                                         << ", strLocalFilePath = " << localPath << ", docName = " << docName
                                         << ", docURL = " << docURL << ", LinkFilePath = " << linkPath;
        }
    }
    // Dropped after a failed upload too, so a second after-upload signal for this docGUID finds
    // nothing.
    m_pendingFiles.remove(docGUID);
}
