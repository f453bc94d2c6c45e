#pragma once

#include <QMap>
#include <QObject>
#include <QString>

// Remembers which local audio or video file the teacher picked in a file-open
// dialog for a cloud-drive upload, and after a successful upload writes a link
// file into the media cache that maps the uploaded URL to that local file, so
// that the media players can play it from disk. One process-wide instance;
// its first use starts watching the dialogs. GUI thread only.
class OpenFileDialogHookManager : public QObject
{
    Q_OBJECT

public:
    static OpenFileDialogHookManager *instance();

    // Whether the dialogs are watched (false without an application object:
    // the manager then stays passive).
    bool isActive() const { return m_active; }

public slots:
    // Takes the file the last file-open dialog accepted, when it is audio or
    // video, for this upload; the dialog serves one upload only.
    void onProcessBeforeUpload(const QString &docGUID);
    // status 0: the upload succeeded and the link file is written.
    void onProcessAfterUpload(int status, const QString &docName, const QString &docURL, const QString &docGUID);

private:
    OpenFileDialogHookManager();

    QMap<QString, QString> m_pendingFiles;
    bool m_active = false;
};
