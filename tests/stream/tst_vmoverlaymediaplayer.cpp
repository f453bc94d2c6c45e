/*
 * Runs VmOverlayMediaPlayer against a fake media library and a fake HTTP media server, from the
 * playlist entry to the file the library is told to open. An entry may be a local path or an
 * address; an address is resolved through a link file or a finished download in the cache
 * directory, or else downloaded there. The tests watch the player's signals and read what arrived
 * at the library through VedraMediaSdk::Test. The servers and the client context live for the
 * whole run, while init() resets the library, the request list and the cache before each test. A
 * player needs its overlay target before play().
 */
#include "platform/vedramedia/vedramediatest.h"
#include "stream/vm/vmoverlaymediaplayer.h"

#include "clientcontextscope.h"
#include "httpfake.h"
#include "logcapture.h"

#include "model/clientcontext.h"
#include "business/lessoncoursewaredownloader.h"
#include "foundation/fileutils.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

const QString ListPath = QStringLiteral("/file/get/clilistlessondoc");

// An overlay target of the library for the length of a test.
struct Target
{
    Target()
        : target(VedraMediaSdk::CreateOverlayTarget())
    {}
    // The tests that use a Target declare it ahead of the player, so the player is destroyed
    // first. In the reverse order the player could still hold a released target during its own
    // destruction.
    ~Target() { target->release(); }
    VedraMediaSdk::IOverlayTarget *target;
};

// Returns an empty path if the file cannot be opened. An existing file is overwritten, and the
// QFile destructor has closed it by the time the caller uses the path. The content need not be
// real media, since the playing time comes from setOverlayDuration.
QString writeFile(const QString &path, const QByteArray &content = QByteArray("media"))
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return QString();
    }
    file.write(content);
    return path;
}

// Compares the whole path and counts since the last clearRequests(), which init() calls. A count
// of 1 shows that a file was fetched once and then reused.
int requestsFor(const HttpFake &fake, const QString &path)
{
    int count = 0;
    for (const HttpFakeRequest &request : fake.requests()) {
        count += request.path == path ? 1 : 0;
    }
    return count;
}

} // namespace

class TestVmOverlayMediaPlayer : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<HttpFake> m_media;
    std::unique_ptr<ClientContextScope> m_context;
    // The directory in which the player looks for its cached files; tests plant links and
    // downloads here to steer it.
    QString m_cache;
    QTemporaryDir m_dir;

private slots:
    void initTestCase()
    {
        m_media = std::make_unique<HttpFake>();
        QVERIFY(m_media->start());
        m_context = std::make_unique<ClientContextScope>();
        QVERIFY(m_context->isReady());
        QVERIFY(ensureAppDataSubDir(QStringLiteral("media"), m_cache));
        QVERIFY(LessonCoursewareDownloader::instance());
    }

    void init()
    {
        VedraMediaSdk::Test::reset();
        // Short enough to play to the end within a test; localFilePlaysToItsEnd expects it back as
        // 600 ms.
        VedraMediaSdk::Test::setOverlayDuration(0.6f);
        m_media->clearRequests();
        // A copy left by an earlier test would be taken for a finished download and no request
        // would be made. This removes the directory too, so it has to be created again.
        QDir(m_cache).removeRecursively();
        QVERIFY(ensureAppDataSubDir(QStringLiteral("media"), m_cache));
    }

    void cleanupTestCase() { m_media->stop(); }

    void localFilePlaysToItsEnd();
    void pauseHoldsThePositionAndStopEnds();
    void playWithoutTargetOnlyLogs();
    void pathsThatDoNotFitTheRecordFail_data();
    void pathsThatDoNotFitTheRecordFail();
    void addressIsFetchedIntoTheCacheAndPlayed_data();
    void addressIsFetchedIntoTheCacheAndPlayed();
    void cachedCopiesAreUsedWithoutDownload();
    void downloadErrorIsPassedOn();
    void coursewareDownloadIsSharedNotDeleted();
    void settingsAreBounded();
};

void TestVmOverlayMediaPlayer::localFilePlaysToItsEnd()
{
    Target target;
    VmOverlayMediaPlayer player;
    player.setOverlayTarget(target.target);
    // 100 ms is the smallest interval the player accepts, which leaves room for several position
    // signals in a clip of 600 ms.
    player.setNotifyInterval(100);
    const QString file = writeFile(m_dir.filePath(QStringLiteral("local.mp3")));
    QSignalSpy loaded(&player, &MediaPlayer::signal_loaded);
    QSignalSpy duration(&player, &MediaPlayer::signal_durationChanged);
    QSignalSpy positions(&player, &MediaPlayer::signal_positionChanged);
    QSignalSpy ended(&player, &MediaPlayer::signal_playEnd);
    QSignalSpy states(&player, &MediaPlayer::signal_playStateChanged);

    player.addToPlaylist({file});
    // A local file needs no download, so it is ready as soon as addToPlaylist returns, without a
    // turn of the event loop.
    QVERIFY(player.isMediaDownloaded());
    QCOMPARE(player.currentFile(), file);
    player.play();
    QCOMPARE(player.state(), QMediaPlayer::PlayingState);
    QCOMPARE(QString::fromStdString(VedraMediaSdk::Test::overlayFile()), file);
    QCOMPARE(VedraMediaSdk::Test::overlayVolume(), 100.0f);

    QVERIFY(loaded.wait(5000));
    // The library counts in seconds and the player in milliseconds: 0.6 becomes 600. The duration
    // must have been announced by the time loading is.
    QCOMPARE(duration.first().first().toLongLong(), qint64(600));
    QVERIFY(ended.wait(5000));
    QCOMPARE(loaded.count(), 1);
    // Positions rise while playing; the last one is the duration.
    QVERIFY(positions.count() >= 2);
    QCOMPARE(positions.last().first().toLongLong(), qint64(600));
    QCOMPARE(player.state(), QMediaPlayer::StoppedState);
    QCOMPARE(states.last().at(0).value<QMediaPlayer::State>(), QMediaPlayer::StoppedState);
    // The end unloads the media and resets the duration, but the playlist entry stays: play()
    // below works without adding the file again.
    QVERIFY(!player.isMediaLoaded());
    QCOMPARE(player.duration(), qint64(0));

    // Muting goes to the library as a zero volume.
    player.play();
    player.setMute(true);
    QCOMPARE(VedraMediaSdk::Test::overlayVolume(), 0.0f);
}

void TestVmOverlayMediaPlayer::pauseHoldsThePositionAndStopEnds()
{
    // Replaces the 0.6 seconds from init(), so that the clip cannot end by itself before the seek
    // to 20000 and the stop.
    VedraMediaSdk::Test::setOverlayDuration(30.0f);
    Target target;
    VmOverlayMediaPlayer player;
    player.setOverlayTarget(target.target);
    player.setNotifyInterval(100);
    player.addToPlaylist({writeFile(m_dir.filePath(QStringLiteral("long.mp4")))});
    QSignalSpy loaded(&player, &MediaPlayer::signal_loaded);
    // Set before play(), because the position can be applied only once the media is loaded.
    player.setStartPosition(5000);
    player.play();
    QVERIFY(loaded.wait(5000));
    QTRY_VERIFY(player.position() >= 5000);
    player.pause();
    QCOMPARE(player.state(), QMediaPlayer::PausedState);
    // Seeking while paused must be remembered for the resume. Starting from about 5000, playback
    // alone would not get to 20000 within the wait below, so the seek has to be what brings it
    // there.
    player.seek(20000);
    player.play();
    QCOMPARE(player.state(), QMediaPlayer::PlayingState);
    QTRY_VERIFY(player.position() >= 20000);
    // No event loop runs between stop() and the check, so the end signal has to come from within
    // stop().
    QSignalSpy ended(&player, &MediaPlayer::signal_playEnd);
    player.stop();
    QCOMPARE(ended.count(), 1);
    QCOMPARE(player.state(), QMediaPlayer::StoppedState);
}

void TestVmOverlayMediaPlayer::playWithoutTargetOnlyLogs()
{
    VmOverlayMediaPlayer player;
    QSignalSpy states(&player, &MediaPlayer::signal_playStateChanged);
    player.addToPlaylist({writeFile(m_dir.filePath(QStringLiteral("alone.mp3")))});
    LogCapture log;
    player.play();
    QVERIFY(log.countStartingWith(QStringLiteral("VmOverlayMediaPlayer::play(): ")) == 1);
    // The refused play() leaves the state as it was and does not announce a change.
    QCOMPARE(states.count(), 0);
    QCOMPARE(VedraMediaSdk::Test::overlayStarts(), 0);
}

void TestVmOverlayMediaPlayer::pathsThatDoNotFitTheRecordFail_data()
{
    QTest::addColumn<int>("utf8Bytes");
    QTest::addColumn<bool>("reachesLibrary");
    // The path and its NUL must end before the record's value at byte 4120.
    QTest::newRow("4119 bytes") << 4119 << true;
    // With its NUL this path covers bytes 0 to 4120 and would run one byte into the value. The
    // 4119 row ends with its NUL at byte 4119 and just fits.
    QTest::newRow("4120 bytes") << 4120 << false;
    QTest::newRow("5000 bytes") << 5000 << false;
}

void TestVmOverlayMediaPlayer::pathsThatDoNotFitTheRecordFail()
{
    QFETCH(int, utf8Bytes);
    QFETCH(bool, reachesLibrary);
    // No file of such a path can exist here (PATH_MAX is 4096), so the path
    // goes straight to the opening step that checks it.
    struct Opener : VmOverlayMediaPlayer
    {
        using VmOverlayMediaPlayer::openFile;
    };
    Target target;
    QString path = QStringLiteral("/");
    // This character takes two bytes in UTF-8, so bytes and characters differ: the 4119 and the
    // 4120 byte path both have 2061 characters, and a check of QString::size() could not tell them
    // apart. The loop stops early enough never to pass the wanted size.
    while (path.toUtf8().size() + 2 < utf8Bytes) {
        path += QChar(0x00e9);
    }
    // Single-byte letters fill the rest: two after 4117 bytes for the first row, one after 4119
    // for the second.
    while (path.toUtf8().size() < utf8Bytes) {
        path += QLatin1Char('a');
    }
    QCOMPARE(path.toUtf8().size(), utf8Bytes);
    Opener player;
    player.setOverlayTarget(target.target);
    QSignalSpy errors(&player, &MediaPlayer::signal_error);
    player.openFile(path);
    // The path that fits fails as well, because no such file exists. Both failures give one error
    // with -1, so the tell-tale is whether the library received the path.
    QCOMPARE(errors.count(), 1);
    QCOMPARE(errors.first().first().toInt(), -1);
    QCOMPARE(QString::fromStdString(VedraMediaSdk::Test::overlayFile()) == path, reachesLibrary);
    // A path that does not fit never reaches the library: the client refuses
    // it, not the library's own check of the record.
    QCOMPARE(VedraMediaSdk::Test::overlayRequests(), reachesLibrary ? 1 : 0);
    QCOMPARE(VedraMediaSdk::Test::overlayStarts(), 0);
}

void TestVmOverlayMediaPlayer::addressIsFetchedIntoTheCacheAndPlayed_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("suffix");
    QTest::newRow("mp3") << "song.mp3"
                         << ".mp3";
    // The cached name does not keep the .flv ending but gets .mp4.
    QTest::newRow("other") << "film.flv"
                           << ".mp4";
}

void TestVmOverlayMediaPlayer::addressIsFetchedIntoTheCacheAndPlayed()
{
    QFETCH(QString, name);
    QFETCH(QString, suffix);
    const QString url = m_media->baseUrl() + QStringLiteral("/m/") + name;
    m_media->setReply(QStringLiteral("GET"), QStringLiteral("/m/") + name, HttpFakeReply::streamed(2000));
    Target target;
    VmOverlayMediaPlayer player;
    player.setOverlayTarget(target.target);
    QSignalSpy downloading(&player, &MediaPlayer::signal_downloadingMedia);
    QSignalSpy downloaded(&player, &MediaPlayer::signal_mediaDownloaded);
    player.addToPlaylist({url});
    // The download is announced from within addToPlaylist, while the file becomes usable only
    // after signal_mediaDownloaded.
    QCOMPARE(downloading.count(), 1);
    QVERIFY(!player.isMediaDownloaded());
    QVERIFY(downloaded.wait(10000));

    // The hash covers the whole address with host and port, so equal paths on different servers
    // get different files. It is worked out here independently, to check the player's own path
    // functions.
    const QString stem = QString::fromLatin1(QCryptographicHash::hash(url.toUtf8(), QCryptographicHash::Md5).toHex());
    // The s_ prefix marks a complete file; while the download runs, the same name is used without
    // it. A partial file therefore is not mistaken for a finished one.
    const QString finished = m_cache + QStringLiteral("/s_") + stem + suffix;
    QCOMPARE(VmOverlayMediaPlayer::finishedPath(m_cache, url), finished);
    QCOMPARE(VmOverlayMediaPlayer::downloadingPath(m_cache, url), m_cache + QLatin1Char('/') + stem + suffix);
    QVERIFY(QFile::exists(finished));
    QVERIFY(!QFile::exists(VmOverlayMediaPlayer::downloadingPath(m_cache, url)));
    QCOMPARE(QFileInfo(finished).size(), qint64(2000));
    QCOMPARE(player.currentFile(), finished);
    QVERIFY(player.isMediaDownloaded());
    player.play();
    QCOMPARE(QString::fromStdString(VedraMediaSdk::Test::overlayFile()), finished);
    // Playing uses the cached file and does not ask the server a second time.
    QCOMPARE(requestsFor(*m_media, QStringLiteral("/m/") + name), 1);
}

void TestVmOverlayMediaPlayer::cachedCopiesAreUsedWithoutDownload()
{
    const QString linked = m_media->baseUrl() + QStringLiteral("/m/linked.mp4");
    const QString local = writeFile(m_dir.filePath(QStringLiteral("copy.mp4")));
    // A link file holds nothing but the UTF-8 path of a local file that stands in for the address.
    QFile link(VmOverlayMediaPlayer::linkPath(m_cache, linked));
    QVERIFY(link.open(QIODevice::WriteOnly));
    link.write(local.toUtf8());
    // This QFile object lives until the end of the test, so it must be closed here for the path to
    // be on disk when the player reads it.
    link.close();

    // A link to a file that is gone falls back to the finished download.
    const QString stale = m_media->baseUrl() + QStringLiteral("/m/stale.mp3");
    writeFile(VmOverlayMediaPlayer::linkPath(m_cache, stale), m_dir.filePath(QStringLiteral("gone.mp3")).toUtf8());
    const QString finished = writeFile(VmOverlayMediaPlayer::finishedPath(m_cache, stale));

    VmOverlayMediaPlayer player;
    QSignalSpy downloading(&player, &MediaPlayer::signal_downloadingMedia);
    player.addToPlaylist({linked});
    QCOMPARE(player.currentFile(), local);
    player.addToPlaylist({stale});
    QCOMPARE(player.currentFile(), finished);
    QVERIFY(player.isMediaDownloaded());
    // Both addresses were settled from the cache. The request list was emptied by init(), so zero
    // covers this whole test.
    QCOMPARE(downloading.count(), 0);
    QCOMPARE(m_media->requests().size(), 0);
}

void TestVmOverlayMediaPlayer::downloadErrorIsPassedOn()
{
    m_media->setReply(QStringLiteral("GET"), QStringLiteral("/m/missing.mp3"), HttpFakeReply::json("{}", 404));
    VmOverlayMediaPlayer player;
    QSignalSpy errors(&player, &MediaPlayer::signal_mediaDownloadError);
    player.addToPlaylist({m_media->baseUrl() + QStringLiteral("/m/missing.mp3")});
    QVERIFY(errors.wait(10000));
    // The failure is handed on by signal, and no current file is set that play() could try to
    // open.
    QCOMPARE(errors.first().first().toInt(), 1);
    QVERIFY(!player.isMediaDownloaded());
    QVERIFY(player.currentFile().isEmpty());
}

void TestVmOverlayMediaPlayer::coursewareDownloadIsSharedNotDeleted()
{
    ClientContext *context = ClientContext::instance();
    context->setCurrentUser(QStringLiteral(R"({"type":"teacher","id":"t1","name":"T","token":"tok1"})"));
    context->setCurrentClass(QStringLiteral(R"({"id":"L7","category":"largeClass","status":1})"));
    QVERIFY(context->currentClass());
    const QString url = m_media->baseUrl() + QStringLiteral("/m/lesson.mp3");
    HttpFakeReply slow = HttpFakeReply::streamed(3000);
    // Keeps the download under way while the player joins it. Without the delay it could be
    // finished first, and the player would take the cached file instead of sharing the download.
    slow.delayMs = 1500;
    m_media->setReply(QStringLiteral("GET"), QStringLiteral("/m/lesson.mp3"), slow);
    // The lesson's document list names a single attachment, whose address is the one the player is
    // given later.
    const QByteArray list =
        QJsonDocument(
            QJsonObject{{QStringLiteral("status"), 1},
                        {QStringLiteral("data"), QJsonArray{QJsonObject{{QStringLiteral("attach_convert_url"), url}}}}})
            .toJson(QJsonDocument::Compact);
    m_context->configServer().setReply(QStringLiteral("POST"), ListPath, HttpFakeReply::json(list));
    LessonCoursewareDownloader *courseware = LessonCoursewareDownloader::instance();
    courseware->start();
    // The downloader must have reached this address before the player asks for it, otherwise the
    // player would start a download of its own.
    QTRY_COMPARE_WITH_TIMEOUT(courseware->downloadingUrl(), url, 10000);
    QVERIFY(courseware->currentDownloader());
    const QString inProgress = VmOverlayMediaPlayer::downloadingPath(m_cache, url);
    // Makes sure that a file in progress exists even if no byte has arrived yet. An existing one
    // is left alone, because writeFile would truncate what the downloader is writing.
    if (!QFile::exists(inProgress)) {
        writeFile(inProgress, QByteArray());
    }

    // Held by pointer so that the player can be destroyed while the courseware downloader is still
    // there.
    auto player = std::make_unique<VmOverlayMediaPlayer>();
    QSignalSpy downloaded(player.get(), &MediaPlayer::signal_mediaDownloaded);
    player->addToPlaylist({url});
    QVERIFY(downloaded.wait(10000));
    const QString finished = VmOverlayMediaPlayer::finishedPath(m_cache, url);
    QCOMPARE(player->currentFile(), finished);
    QCOMPARE(QFileInfo(finished).size(), qint64(3000));
    // One request served both, so the player waited for the running download and did not open a
    // second one.
    QCOMPARE(requestsFor(*m_media, QStringLiteral("/m/lesson.mp3")), 1);
    // The courseware downloader goes on and ends its own download; the
    // player, deleted now, leaves it alone.
    player.reset();
    QTRY_VERIFY_WITH_TIMEOUT(!courseware->isStarted(), 10000);
    QVERIFY(!courseware->currentDownloader());
}

void TestVmOverlayMediaPlayer::settingsAreBounded()
{
    VmOverlayMediaPlayer player;
    // Too small an interval is raised to 100, and the negative start position below becomes 0.
    player.setNotifyInterval(50);
    QCOMPARE(player.notifyInterval(), 100);
    player.setStartPosition(-5);
    QCOMPARE(player.startPosition(), qint64(0));
    QVERIFY(player.isType(QStringLiteral("VmOverlay")));
    QCOMPARE(player.name(), QStringLiteral("VmOverlay"));
    QVERIFY(player.downloadsMedia());
    // An empty playlist has nothing to fetch and so counts as downloaded.
    player.addToPlaylist({});
    QVERIFY(player.isMediaDownloaded());
    // A missing local file leaves nothing to play.
    player.addToPlaylist({m_dir.filePath(QStringLiteral("nothing.mp3"))});
    QVERIFY(player.currentFile().isEmpty());
}

QTEST_MAIN(TestVmOverlayMediaPlayer)
#include "tst_vmoverlaymediaplayer.moc"
