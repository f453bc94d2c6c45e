// The Zego media player on the stand-in's media-player module (libvlc): the
// media folder it shares with the courseware pre-downloader and real play of
// a film made at test time.
#include "clientcontextscope.h"
#include "mediafixtures.h"
#include "scheduledtimers.h"
#include "vlcpluginkeeper.h"

#include "business/bigfiledownloader.h"
#include "business/lessoncoursewaredownloader.h"
#include "foundation/fileutils.h"
#include "model/clientcontext.h"
#include "recording/players/zegomediaplayer.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

// Lower-case hex of the MD5 over the address's UTF-8 bytes, 32 characters. The tests build the
// expected file names from it, so it must be given the very string that goes to addToPlaylist().
QString md5(const QString &url)
{
    return QString::fromLatin1(QCryptographicHash::hash(url.toUtf8(), QCryptographicHash::Md5).toHex());
}

// Creates the file or truncates an existing one; the data is flushed and the file closed when the
// local QFile goes out of scope, before the caller goes on. The one-byte default does where a test
// checks only which file is chosen and never plays it.
QString writeFile(const QString &path, const QByteArray &data = QByteArray("x"))
{
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(data);
    return path;
}

// Copies each frame during its emission, as every receiver must.
struct FrameCopy
{
    // Guards the fields below: take() runs on whichever thread emits the frame, while the test
    // reads from its own.
    QMutex mutex;
    QByteArray last;
    int width = 0;
    int height = 0;
    int format = 0;
    int count = 0;

    void take(const char *data, int w, int h, int f)
    {
        QMutexLocker lock(&mutex);
        // This QByteArray constructor makes a deep copy, so the bytes outlive the emission. The
        // size reckons four bytes a pixel without row padding: 320 x 240 gives 307200 bytes.
        last = QByteArray(data, w * h * 4);
        width = w;
        height = h;
        format = f;
        ++count;
    }
    // The mutex is not recursive: code that already holds it must read the fields directly, as
    // calling this would deadlock.
    int frames()
    {
        QMutexLocker lock(&mutex);
        return count;
    }
};

} // namespace

class TestZegoMediaPlayer : public QObject
{
    Q_OBJECT

private:
    MediaFixtures m_media;
    // Held by pointer so that the context lives from initTestCase() to cleanupTestCase() and not
    // as long as the test object.
    std::unique_ptr<ClientContextScope> m_context;
    // Path of the shared media folder, filled in by init() before each test. It has no trailing
    // slash, so the tests put one in themselves.
    QString m_folder;

    QString film() const { return m_media.path(QStringLiteral("film.mp4")); }

private slots:
    void initTestCase()
    {
        // The engine plays through libvlc.
        QVERIFY(keepVlcPluginsLoaded());
        QVERIFY2(m_media.make() && m_media.makeFilm(), "gst-launch-1.0 could not make the media files");
        m_context = std::make_unique<ClientContextScope>();
        QVERIFY(m_context->isReady());
        QVERIFY(LessonCoursewareDownloader::instance());
    }

    // Runs before each test and each data row. It takes back the start failure
    // engineErrorsArePassedOn() sets, and empties the media folder: the first call yields the
    // path, the second makes the folder anew after the removal. Without that, a copy kept by one
    // test would spare the next its download.
    void init()
    {
        ZegoStandInMedia::failStarts(0);
        QVERIFY(ensureAppDataSubDir(QStringLiteral("media"), m_folder));
        QDir(m_folder).removeRecursively();
        QVERIFY(ensureAppDataSubDir(QStringLiteral("media"), m_folder));
    }

    void cleanupTestCase() { m_context.reset(); }

    void cachedMediaPlaysWithoutDownload_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("stored"); // %1 = key; "link" = a link file to the film
        // The stored name has its ending in lower case, though the address ends in capitals.
        QTest::newRow("finished MP3 in capitals") << "Song.MP3"
                                                  << "s_%1.mp3";
        // An flv address is looked up under an mp4 name: the ending of the kept copy does not
        // follow the address here.
        QTest::newRow("finished other film") << "clip.flv"
                                             << "s_%1.mp4";
        QTest::newRow("link to an uploaded file") << "up.mp4"
                                                  << "link";
    }

    void cachedMediaPlaysWithoutDownload()
    {
        QFETCH(QString, name);
        QFETCH(QString, stored);
        const QString url = m_media.url(name);
        QString expected;
        if (stored == QLatin1String("link")) {
            // The link file is named after the bare key, without the s_ of finished downloads, and
            // holds the film's path as UTF-8 text. The player has to report that path as its
            // current file, not the link's.
            writeFile(m_folder + QLatin1Char('/') + md5(url) + QStringLiteral(".link"), film().toUtf8());
            expected = film();
        } else {
            expected = writeFile(m_folder + QLatin1Char('/') + stored.arg(md5(url)));
        }
        ZegoMediaPlayer player;
        QSignalSpy downloading(&player, &MediaPlayer::signal_downloadingMedia);
        // Only the first name counts.
        player.addToPlaylist({url, film()});
        QCOMPARE(player.currentFile(), expected);
        QVERIFY(player.isMediaDownloaded());
        QCOMPARE(downloading.count(), 0);
        QCOMPARE(m_media.requestsFor(name), 0);
    }

    // Follows one download through its two names: key.mp4 while it runs, s_key.mp4 once finished.
    // Only the second counts as downloaded, which is why a file under the first name must not be
    // played.
    void downloadReplacesAStaleTargetAndIsKept()
    {
        const QString url = m_media.url(QStringLiteral("film.mp4"));
        const QString target = m_folder + QLatin1Char('/') + md5(url) + QStringLiteral(".mp4");
        // Larger than nothing on purpose: were the new data appended to it, the finished file
        // would come out 100000 bytes longer than the film and fail the size check below.
        writeFile(target, QByteArray(100000, 'z')); // left by another download
        auto player = std::make_unique<ZegoMediaPlayer>();
        QSignalSpy downloading(player.get(), &MediaPlayer::signal_downloadingMedia);
        QSignalSpy downloaded(player.get(), &MediaPlayer::signal_mediaDownloaded);
        player->addToPlaylist({url});
        // Checked without running the event loop, so the signal has to come from within
        // addToPlaylist() itself. Until the download is done there is no current file.
        QCOMPARE(downloading.count(), 1);
        QVERIFY(!player->isMediaDownloaded());
        QVERIFY(player->currentFile().isEmpty());
        QVERIFY(downloaded.wait(20000));
        const QString finished = m_folder + QStringLiteral("/s_") + md5(url) + QStringLiteral(".mp4");
        QCOMPARE(player->currentFile(), finished);
        QVERIFY(player->isMediaDownloaded());
        QCOMPARE(QFileInfo(finished).size(), QFileInfo(film()).size());
        QVERIFY(!QFile::exists(target));

        // A later player, in a later class, plays the kept copy.
        player = std::make_unique<ZegoMediaPlayer>();
        // The file is known as soon as the call returns, and the server's count stays at 1 from
        // the first download: the copy on disk was enough.
        player->addToPlaylist({url});
        QCOMPARE(player->currentFile(), finished);
        QCOMPARE(m_media.requestsFor(QStringLiteral("film.mp4")), 1);
    }

    void downloadErrorIsPassedOn()
    {
        ZegoMediaPlayer player;
        QSignalSpy errors(&player, &MediaPlayer::signal_mediaDownloadError);
        player.addToPlaylist({m_media.url(QStringLiteral("missing.mp3"))});
        QVERIFY(errors.wait(20000));
        QCOMPARE(errors.count(), 1);
        QVERIFY(!player.isMediaDownloaded());
        QVERIFY(player.currentFile().isEmpty());
    }

    // A download finishes on its worker thread just as the user sets a new
    // play list, its result already on its way to the player: the new list
    // stays, and the old address's file is no reason to tell a download.
    void aNewListOutrunsTheOldDownload_data()
    {
        QTest::addColumn<QString>("next"); // "film": a local file; "kept": a finished copy of another URL
        QTest::newRow("a local film") << "film";
        QTest::newRow("a kept download") << "kept";
    }

    void aNewListOutrunsTheOldDownload()
    {
        QFETCH(QString, next);
        HttpFake server;
        QSemaphore answer;
        const QByteArray body = QByteArray(5000, 'm');
        // Holds the reply back until the test releases the semaphore, so the download cannot
        // finish before the second receiver is connected further down. The 60 s limit keeps a
        // failed test from blocking the server for good.
        server.setHandler([&answer, body](const HttpFakeRequest &) {
            answer.tryAcquire(1, 60000);
            HttpFakeReply reply;
            reply.contentType = "audio/mpeg";
            reply.body = body;
            return reply;
        });
        QVERIFY(server.start());
        const QString old = server.baseUrl() + QStringLiteral("/old.mp3");
        QString nextName = film();
        QString expected = film();
        if (next == QLatin1String("kept")) {
            nextName = m_media.url(QStringLiteral("kept.mp3"));
            expected = writeFile(m_folder + QStringLiteral("/s_") + md5(nextName) + QStringLiteral(".mp3"));
        }

        ZegoMediaPlayer player;
        QSignalSpy downloaded(&player, &MediaPlayer::signal_mediaDownloaded);
        QSignalSpy failed(&player, &MediaPlayer::signal_mediaDownloadError);
        player.addToPlaylist({old});
        // The player owns its downloader as a QObject child, which lets the test reach it without
        // an accessor.
        auto *downloader = player.findChild<BigFileDownloader *>();
        QVERIFY(downloader);
        // Runs on the worker thread right after the player's own queued
        // receiver was handed the result.
        QSemaphore finished;
        connect(
            downloader, &BigFileDownloader::signal_downloaded, downloader, [&finished] { finished.release(); },
            Qt::DirectConnection);
        answer.release();
        // Blocks this thread without running its event loop, so the result queued for the player
        // stays undelivered. Waiting with a signal spy or QTRY_ macro would deliver it here, and
        // the new list would no longer come first.
        QVERIFY(finished.tryAcquire(1, 60000));
        player.addToPlaylist({nextName});
        QCOMPARE(player.currentFile(), expected);
        // Only now does the old download's result reach the player, after the new list is set. The
        // checks that follow show that it changes neither the current file nor the downloaded
        // state, and sends no signal.
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents();
        QCOMPARE(player.currentFile(), expected);
        QVERIFY(player.isMediaDownloaded());
        QCOMPARE(downloaded.count(), 0);
        QCOMPARE(failed.count(), 0);
        server.stop();
    }

    // A player asks for an address the courseware pre-downloader is already fetching. It has to
    // join that transfer instead of starting a second one, and its own end must not cancel it.
    void coursewareDownloadIsSharedAndKept()
    {
        ClientContext *context = ClientContext::instance();
        context->setCurrentUser(QStringLiteral(R"({"type":"teacher","id":"t1","name":"T","token":"tok1"})"));
        context->setCurrentClass(QStringLiteral(R"({"id":"L7","category":"largeClass","status":1})"));
        HttpFake slowServer;
        QVERIFY(slowServer.start());
        const QString url = slowServer.baseUrl() + QStringLiteral("/m/lesson.mp3");
        HttpFakeReply slow = HttpFakeReply::streamed(3000);
        slow.delayMs = 1500; // the pre-downloader's transfer is still running
        slowServer.setReply(QStringLiteral("GET"), QStringLiteral("/m/lesson.mp3"), slow);
        const QByteArray list =
            QJsonDocument(QJsonObject{{QStringLiteral("status"), 1},
                                      {QStringLiteral("data"),
                                       QJsonArray{QJsonObject{{QStringLiteral("attach_convert_url"), url}}}}})
                .toJson(QJsonDocument::Compact);
        // The pre-downloader learns the address from this list, so the reply has to be in place
        // before start().
        m_context->configServer().setReply(QStringLiteral("POST"), QStringLiteral("/file/get/clilistlessondoc"),
                                           HttpFakeReply::json(list));
        LessonCoursewareDownloader *courseware = LessonCoursewareDownloader::instance();
        courseware->start();
        QTRY_COMPARE_WITH_TIMEOUT(courseware->downloadingUrl(), url, 20000);
        QVERIFY(courseware->currentDownloader());
        const QString target = m_folder + QLatin1Char('/') + md5(url) + QStringLiteral(".mp3");
        // The player has to meet an existing target file. Here it must leave it alone, unlike the
        // leftover in downloadReplacesAStaleTargetAndIsKept(), because a running download is
        // writing to it.
        if (!QFile::exists(target)) {
            writeFile(target, QByteArray()); // opened by the downloader's thread any moment
        }

        auto player = std::make_unique<ZegoMediaPlayer>();
        QSignalSpy downloading(player.get(), &MediaPlayer::signal_downloadingMedia);
        player->addToPlaylist({url});
        QCOMPARE(downloading.count(), 1);
        QVERIFY(QFile::exists(target));
        // The player goes away mid-download; the pre-downloader's download
        // goes on and finishes into the shared name.
        player.reset();
        QTRY_VERIFY_WITH_TIMEOUT(!courseware->isStarted(), 20000);
        int requests = 0;
        for (const HttpFakeRequest &request : slowServer.requests()) {
            // The comparison adds 1 or 0. A total of 1 means the player made no request of its
            // own.
            requests += request.path == QLatin1String("/m/lesson.mp3");
        }
        QCOMPARE(requests, 1);
        const QString finished = m_folder + QStringLiteral("/s_") + md5(url) + QStringLiteral(".mp3");
        QCOMPARE(QFileInfo(finished).size(), qint64(3000));
        slowServer.stop();
    }

    void playsAndReportsPositionsAtTheInterval()
    {
        FrameCopy frames;
        ZegoMediaPlayer player;
        // A direct connection runs take() inside the emission, while the frame's memory is still
        // valid; a queued one would read the pointer later.
        connect(
            &player, &MediaPlayer::signal_outputVideoData, &player,
            [&frames](const char *data, int w, int h, int f) { frames.take(data, w, h, f); }, Qt::DirectConnection);
        player.setVideoDataOutput(true, 4);
        // Asks for less than the player grants: the timer check below expects 100 ms, so 50 is
        // raised.
        player.setNotifyInterval(50);
        player.setStartPosition(5000);
        QSignalSpy loaded(&player, &MediaPlayer::signal_loaded);
        QSignalSpy positions(&player, &MediaPlayer::signal_positionChanged);
        player.addToPlaylist({film()});
        player.play();
        QCOMPARE(player.state(), QMediaPlayer::PlayingState);
        QVERIFY(loaded.wait(20000));
        QVERIFY(qAbs(player.duration() - 20000) < 200);
        // The start position was applied; the ticks are scheduled every
        // 100 ms, not 50 (the schedule, which a busy machine's late ticks do
        // not change, as they would the gaps between them), and they come.
        const QList<int> intervals = scheduledTimerIntervals(&player);
        QVERIFY2(intervals.contains(100) && !intervals.contains(50), qPrintable(QString::number(intervals.size())));
        const int before = positions.size();
        QTRY_VERIFY_WITH_TIMEOUT(positions.size() >= before + 9, 20000);
        // The engine seeks to the start position on its own threads: a loaded
        // machine may report the first ticks from before it.
        QTRY_VERIFY_WITH_TIMEOUT(positions.last().first().toLongLong() >= 5000, 20000);

        // Frames of the asked format reach the receiver whole: the ball film's
        // size, not a black picture.
        QTRY_VERIFY_WITH_TIMEOUT(frames.frames() >= 3, 20000);
        {
            // Frames keep coming, so the fields are read under the lock. The block ends before
            // stop(), as a lock still held would leave the emitting thread stuck in take().
            QMutexLocker lock(&frames.mutex);
            QCOMPARE(frames.width, 320);
            QCOMPARE(frames.height, 240);
            QCOMPARE(frames.format, 4);
            // In a black picture the three colour bytes of each pixel are zero, so at least 230400
            // of the 307200 bytes are, well over the 153600 allowed here, whatever the fourth byte
            // holds.
            QVERIFY(frames.last.count('\0') < frames.last.size() / 2);
        }

        // After a stop the next play starts from the beginning.
        player.stop();
        // stop() gives up the engine's player before it returns, and the current media no longer
        // counts as downloaded. The play list stays, so play() works again without a new
        // addToPlaylist().
        QVERIFY(!player.isMediaDownloaded());
        QCOMPARE(ZegoStandInMedia::livePlayers(), 0);
        player.play();
        QVERIFY(loaded.wait(20000));
        const int restarted = positions.count();
        QTRY_VERIFY_WITH_TIMEOUT(positions.count() > restarted, 20000);
        // The start position of 5000 is used up by the first play; had it been kept, reports after
        // the restart would begin there.
        QVERIFY(positions.last().first().toLongLong() < 5000);
    }

    void engineErrorsArePassedOn()
    {
        ZegoMediaPlayer player;
        QSignalSpy errors(&player, &MediaPlayer::signal_error);
        // Has to be set before play(), which starts the engine. The code 7 comes through unchanged
        // with an empty text, and the media never counts as loaded.
        ZegoStandInMedia::failStarts(7);
        player.addToPlaylist({film()});
        player.play();
        QVERIFY(errors.wait(20000));
        QCOMPARE(errors.first().at(0).toInt(), 7);
        QVERIFY(errors.first().at(1).toString().isEmpty());
        QVERIFY(!player.isMediaLoaded());
    }

    // Destroys the player while frames are arriving. The frame store is declared before the player
    // and so outlives it, even when a check fails and the test returns early.
    void destructionMidPlayIsClean()
    {
        FrameCopy frames;
        auto player = std::make_unique<ZegoMediaPlayer>();
        connect(
            player.get(), &MediaPlayer::signal_outputVideoData, player.get(),
            [&frames](const char *data, int w, int h, int f) { frames.take(data, w, h, f); }, Qt::DirectConnection);
        player->setVideoDataOutput(true, 4);
        QSignalSpy loaded(player.get(), &MediaPlayer::signal_loaded);
        player->addToPlaylist({film()});
        player->play();
        QVERIFY(loaded.wait(20000));
        // Waits for a real frame, so that the engine is delivering pictures when the player is
        // destroyed, not merely loaded.
        QTRY_VERIFY_WITH_TIMEOUT(frames.frames() > 0, 20000);
        QCOMPARE(ZegoStandInMedia::livePlayers(), 1);
        player.reset();
        QCOMPARE(ZegoStandInMedia::livePlayers(), 0);
        // Taken after the destructor has returned: from here on no frame may arrive, neither from
        // an engine thread nor from an event still pending, which the qWait(0) lets run.
        const int seen = frames.frames();
        QTest::qWait(0);
        QCOMPARE(frames.frames(), seen);
    }
};

QTEST_MAIN(TestZegoMediaPlayer)
#include "tst_zegomediaplayer.moc"
