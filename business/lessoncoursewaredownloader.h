#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class BigFileDownloader;

// Fetches a large class's audio and video courseware into the local media
// cache before it is played: asks the business service for the lesson's
// courseware list, keeps at most five media URLs of each answer and downloads
// them one after the other. One process-wide instance; GUI thread.
//
// It also defines the media cache's naming, which the media players and the
// file-open dialog hook share: in the folder "media" of the application data
// folder, a URL's file is named by the MD5 of the URL and the URL's suffix;
// "<md5>.<suffix>" while downloading, "s_<md5>.<suffix>" once complete,
// "<md5>.link" for a link to a local copy.
class LessonCoursewareDownloader : public QObject
{
    Q_OBJECT

public:
    // Most media URLs taken from one list answer.
    static constexpr int MaxEntriesPerAnswer = 5;

    // Made on first use; connects to the business service of the client
    // context, which must exist by then.
    static LessonCoursewareDownloader *instance();

    // Asks for the list unless already started.
    void start();
    // force: aborts the current download and drops every entry; otherwise the
    // current download finishes and the rest is dropped.
    void stop(bool force);
    bool isStarted() const { return m_started; }

    // The URL being downloaded; empty when idle.
    QString downloadingUrl() const;
    // The download of downloadingUrl, or null; it stays this object's.
    BigFileDownloader *currentDownloader() const { return m_downloader; }

    // The media folder, made when missing; false when it cannot be made.
    static bool ensureMediaFolder(QString &folder);
    // 32 lower-case hex digits of the MD5 of the URL's UTF-8 bytes.
    static QString mediaFileStem(const QString &url);
    // The text after the last dot of the URL's last path segment, fit for a
    // file name (nothing of it can leave the folder).
    static QString mediaFileSuffix(const QString &url);
    static QString downloadingFilePath(const QString &folder, const QString &url);
    static QString finishedFilePath(const QString &folder, const QString &url);
    static QString linkFilePath(const QString &folder, const QString &url);

public slots:
    void getLessonCourseware();
    void onGetLessonCoursewareSuccess(const QStringList &urlList);
    void onGetLessonCoursewareFailed(const QString &errorMsg);
    void downloadLessonCoursewares();
    void downloadCourseware();
    void downloadFile();
    void onFileDownloaded(QString localFilePath);
    void onFileDownloadError(int error, QString errorString);

private:
    LessonCoursewareDownloader();
    ~LessonCoursewareDownloader() override;

    void releaseDownloader();
    // Goes on with the next entry once control is back in the event loop.
    void moveOnLater();

    BigFileDownloader *m_downloader = nullptr;
    QStringList m_urls;
    int m_index = -1;
    bool m_started = false;
};
