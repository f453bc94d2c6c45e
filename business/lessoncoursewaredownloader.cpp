/*
 * Downloads a lesson's mp3 and mp4 files one after the other into the media folder. A start asks
 * the business service for the list, the answer fills m_urls, and downloadCourseware moves m_index
 * through it while downloadFile makes one downloader per entry. Success and error both lead back
 * to downloadCourseware through the event loop, until the index passes the end and the state is
 * idle again. An m_index of -1 means that no entry is being worked on, and m_started decides
 * whether a list answer is accepted.
 */
#include "lessoncoursewaredownloader.h"

#include "model/classentry.h"
#include "model/clientcontext.h"
#include "business/bigfiledownloader.h"
#include "business/businessservice.h"
#include "model/user.h"
#include "foundation/fileutils.h"
#include "foundation/md5.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QUrl>

namespace {

bool isMediaUrl(const QString &url)
{
    // The end of the whole text is tested, so a URL with a query after ".mp4" does not count as
    // media.
    return url.endsWith(QLatin1String(".mp3"), Qt::CaseInsensitive) ||
           url.endsWith(QLatin1String(".mp4"), Qt::CaseInsensitive);
}

} // namespace

LessonCoursewareDownloader *LessonCoursewareDownloader::instance()
{
    static LessonCoursewareDownloader downloader;
    return &downloader;
}

LessonCoursewareDownloader::LessonCoursewareDownloader()
{
    const ClientContext *context = ClientContext::instance();
    BusinessService *service = context ? context->businessService() : nullptr;
    // The service signals are connected nowhere else, and the static instance is built once, so
    // the service has to exist before the first call of instance().
    if (!service) {
        qWarning() << "LessonCoursewareDownloader::LessonCoursewareDownloader: no business service";
        return;
    }
    connect(service, &BusinessService::signal_getLessonCoursewareSuccess, this,
            &LessonCoursewareDownloader::onGetLessonCoursewareSuccess);
    connect(service, &BusinessService::signal_getLessonCoursewareFailed, this,
            &LessonCoursewareDownloader::onGetLessonCoursewareFailed);
}

LessonCoursewareDownloader::~LessonCoursewareDownloader()
{
    releaseDownloader();
}

bool LessonCoursewareDownloader::ensureMediaFolder(QString &folder)
{
    return ensureAppDataSubDir(QStringLiteral("media"), folder);
}

QString LessonCoursewareDownloader::mediaFileStem(const QString &url)
{
    return utility::md5Hex(url);
}

QString LessonCoursewareDownloader::mediaFileSuffix(const QString &url)
{
    // Decoding comes first so that an encoded slash (%2F) is cut like a real one. A path
    // /a/b/song.mp3 leaves song.mp3 and gives the suffix mp3. With no separator both searches
    // return -1, and mid(0) keeps the whole text.
    QString segment = QUrl(url).path(QUrl::FullyDecoded);
    segment = segment.mid(qMax(segment.lastIndexOf(QLatin1Char('/')), segment.lastIndexOf(QLatin1Char('\\'))) + 1);
    const int dot = segment.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : utility::safeFileName(segment.mid(dot + 1));
}

QString LessonCoursewareDownloader::downloadingFilePath(const QString &folder, const QString &url)
{
    // The three-argument form of arg replaces all places in one pass, so a percent sign followed
    // by a digit in the folder's name is not taken for a placeholder.
    return QStringLiteral("%1/%2.%3").arg(folder, mediaFileStem(url), mediaFileSuffix(url));
}

QString LessonCoursewareDownloader::finishedFilePath(const QString &folder, const QString &url)
{
    return QStringLiteral("%1/s_%2.%3").arg(folder, mediaFileStem(url), mediaFileSuffix(url));
}

QString LessonCoursewareDownloader::linkFilePath(const QString &folder, const QString &url)
{
    return QStringLiteral("%1/%2.link").arg(folder, mediaFileStem(url));
}

void LessonCoursewareDownloader::start()
{
    if (m_started) {
        return;
    }
    qDebug() << "LessonCoursewareDownloader::start";
    m_started = true;
    getLessonCourseware();
}

// Without force the list is cut behind the current entry: at index 1 of five, mid(0, 2) keeps
// entries 0 and 1, and the next step finds the end. When idle, index -1 gives mid(0, 0), an empty
// list.
void LessonCoursewareDownloader::stop(bool force)
{
    qDebug().nospace() << "LessonCoursewareDownloader::stop: " << force;
    if (force) {
        releaseDownloader();
        m_urls.clear();
        m_index = -1;
    } else {
        // The current entry finishes; nothing after it is started.
        m_urls = m_urls.mid(0, m_index + 1);
    }
    // Cleared even while the current file is still loading, so later list answers are dropped and
    // a new start may ask again.
    m_started = false;
}

QString LessonCoursewareDownloader::downloadingUrl() const
{
    if (!m_urls.isEmpty() && m_index >= 0 && m_index < m_urls.size()) {
        return m_urls.at(m_index);
    }
    return QString();
}

void LessonCoursewareDownloader::getLessonCourseware()
{
    qDebug() << "LessonCoursewareDownloader::getLessonCourseware";
    const ClientContext *context = ClientContext::instance();
    const ClassEntry *currentClass = context ? context->currentClass() : nullptr;
    const User *user = context ? context->currentUser() : nullptr;
    if (!currentClass || !user || !context->businessService()) {
        // Without a lesson and a token there is nothing to ask; a later start asks again.
        qDebug() << "LessonCoursewareDownloader::getLessonCourseware: no current class or user";
        // Undoes the flag set by start, which would otherwise return early the next time.
        m_started = false;
        return;
    }
    context->businessService()->getLessonCourseware(currentClass->lessonId(), user->token());
}

void LessonCoursewareDownloader::onGetLessonCoursewareSuccess(const QStringList &urlList)
{
    qDebug().noquote().nospace() << "LessonCoursewareDownloader::onGetLessonCoursewareSuccess: "
                                 << urlList.join(QLatin1Char(','));
    // An answer that arrives after stop belongs to a class that is over.
    if (!m_started) {
        return;
    }
    int taken = 0;
    // Entries that are not media do not use up the limit: of two PDFs followed by seven mp3 files,
    // the first five mp3 files are taken.
    for (const QString &url : urlList) {
        if (!isMediaUrl(url)) {
            continue;
        }
        m_urls.append(url);
        if (++taken == MaxEntriesPerAnswer) {
            break;
        }
    }
    // With a download under way the new entries are just appended and reached in turn. When idle,
    // even an answer without media goes on from here, because downloadCourseware then finds the
    // end at once and clears m_started.
    if (m_index == -1) {
        downloadLessonCoursewares();
    }
}

void LessonCoursewareDownloader::onGetLessonCoursewareFailed(const QString &errorMsg)
{
    qDebug().noquote().nospace() << "LessonCoursewareDownloader::onGetLessonCoursewareFailed: " << errorMsg;
}

void LessonCoursewareDownloader::downloadLessonCoursewares()
{
    qDebug().noquote().nospace() << "LessonCoursewareDownloader::downloadLessonCourseware: "
                                 << m_urls.join(QLatin1Char(','));
    downloadCourseware();
}

void LessonCoursewareDownloader::downloadCourseware()
{
    // From idle, -1 becomes 0, the first entry. With three entries, the step after index 2 gives
    // 3, which ends the run and resets the state.
    ++m_index;
    if (m_index < m_urls.size()) {
        downloadFile();
        return;
    }
    releaseDownloader();
    m_urls.clear();
    m_index = -1;
    m_started = false;
}

void LessonCoursewareDownloader::downloadFile()
{
    QString folder;
    if (!ensureMediaFolder(folder)) {
        // Paths without their folder would land in the working folder.
        qWarning() << "LessonCoursewareDownloader::downloadFile: no media folder";
        releaseDownloader();
        // Queued instead of called directly, since downloadCourseware calls this method and a run
        // of failing entries would nest one level deeper each time.
        moveOnLater();
        return;
    }
    const QString url = m_urls.at(m_index);
    const QString localPath = downloadingFilePath(folder, url);
    const QString finishedPath = finishedFilePath(folder, url);
    qDebug().noquote().nospace() << "LessonCoursewareDownloader::downloadFile: URL = " << url
                                 << ", LocalFilePath = " << localPath << ", SuccessLocalFilePath = " << finishedPath;

    // The previous entry's downloader goes before its pointer is overwritten, so at most one
    // exists at a time.
    releaseDownloader();
    m_downloader = new BigFileDownloader(url, localPath, this);
    // Both connections are queued because their slots go on to releaseDownloader, which deletes
    // the sender. A direct call would destroy the downloader inside its own signal.
    connect(m_downloader, &BigFileDownloader::signal_downloaded, this, &LessonCoursewareDownloader::onFileDownloaded,
            Qt::QueuedConnection);
    connect(m_downloader, &BigFileDownloader::signal_downloadError, this,
            &LessonCoursewareDownloader::onFileDownloadError, Qt::QueuedConnection);

    if (QFile::exists(finishedPath)) {
        qDebug() << "LessonCoursewareDownloader::downloadFile: already downloaded";
        // Sends the finished case down the normal success path. The rename there does nothing,
        // since QFile::rename does not overwrite an existing target, and the list moves on.
        emit m_downloader->signal_downloaded(localPath);
        return;
    }
    // The lock lives in this block alone, so its destructor gives the path free before the
    // download below starts writing to it.
    if (QFile::exists(localPath)) {
        // A partial file written to within the stale time (30 s) belongs to a
        // download still running elsewhere; an older one is taken over.
        QLockFile lock(localPath);
        if (!lock.tryLock(0)) {
            qDebug() << "LessonCoursewareDownloader::downloadFile: already downloading";
            moveOnLater();
            return;
        }
    }
    m_downloader->start();
}

void LessonCoursewareDownloader::onFileDownloaded(QString localFilePath)
{
    const QFileInfo info(localFilePath);
    // Must give the same name as finishedFilePath, or the existence check in downloadFile would
    // miss the file: media/ab.mp3 becomes media/s_ab.mp3.
    const QString successPath = info.path() + QStringLiteral("/s_") + info.fileName();
    QFile::rename(localFilePath, successPath);
    qDebug().noquote().nospace() << "LessonCoursewareDownloader::onFileDownloaded: localFilePath = " << localFilePath
                                 << ", successLocalFilePath = " << successPath;
    downloadCourseware();
}

void LessonCoursewareDownloader::onFileDownloadError(int error, QString errorString)
{
    qDebug().noquote().nospace() << "LessonCoursewareDownloader::onFileDownloadError: code = " << error
                                 << ", msg = " << errorString;
    // A failed entry is skipped, not retried, so one bad URL does not hold up the rest.
    downloadCourseware();
}

void LessonCoursewareDownloader::releaseDownloader()
{
    if (!m_downloader) {
        return;
    }
    // Disconnecting first keeps signals sent during the downloader's destruction from moving the
    // list on.
    disconnect(m_downloader, nullptr, this, nullptr);
    delete m_downloader;
    m_downloader = nullptr;
}

void LessonCoursewareDownloader::moveOnLater()
{
    QMetaObject::invokeMethod(this, &LessonCoursewareDownloader::downloadCourseware, Qt::QueuedConnection);
}
