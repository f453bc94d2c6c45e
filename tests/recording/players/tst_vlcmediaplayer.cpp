// The VLC core player on Debian's libvlc, drawing into a real window under
// Xvfb, with media made at test time and served over HTTP by a server that
// can hold or cut its connections. Whether the network is up is the routing
// table the connectivity helpers read, written by the test.
#include "mediafixtures.h"
#include "statechanges.h"
#include "vlcpluginkeeper.h"

#include "logcapture.h"
#include "sanitizerslowdown.h"

#include "recording/players/vlcmediaplayer.h"

#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

namespace {

// libvlc's own start and its first pictures, as a safety net: a sanitizer
// build's players beside a loaded suite took more than twice the 20 s.
constexpr int slow = sanitizerSlowdown * 20000;

// The stall watch's tick for the stall rows, shortened from the player's
// second once the film plays: eleven ticks without a new position are a stall.
// A sanitizer build's libvlc stands still for seconds between pictures, so the
// tick widens by the factor the test's time-out does.
constexpr int stallWatchMs = sanitizerSlowdown * 300;

} // namespace

class TestVLCMediaPlayer : public QObject
{
    Q_OBJECT

private:
    MediaFixtures m_media;
    QProcess m_compositor;

    void setOnline(bool online) { m_media.setNetworkUp(online); }

    static QImage grab(QWidget *widget)
    {
        const QPoint at = widget->mapToGlobal(QPoint(0, 0));
        return QGuiApplication::primaryScreen()
            ->grabWindow(0, at.x(), at.y(), widget->width(), widget->height())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    }

    // Distinct colours on a coarse grid of the image.
    static int colours(const QImage &image)
    {
        QSet<QRgb> seen;
        for (int y = 4; y < image.height(); y += 8) {
            for (int x = 4; x < image.width(); x += 8) {
                seen.insert(image.pixel(x, y));
            }
        }
        return int(seen.size());
    }

private slots:
    void initTestCase()
    {
        QVERIFY(keepVlcPluginsLoaded());
        QVERIFY2(m_media.make() && m_media.makeFilm(), "gst-launch-1.0 could not make the media files");
        // Without a compositing manager a grab of a window another client
        // draws into reads black.
        m_compositor.start(QStringLiteral("xcompmgr"), QStringList());
        QVERIFY(m_compositor.waitForStarted(30000));
    }

    void init() { setOnline(true); }

    void cleanupTestCase()
    {
        m_compositor.terminate();
        m_compositor.waitForFinished(30000);
    }

    void playsIntoTheCanvasWindow()
    {
        QWidget canvas;
        canvas.setAttribute(Qt::WA_NativeWindow);
        canvas.resize(320, 240);
        canvas.move(100, 100);
        canvas.show();
        QVERIFY(QTest::qWaitForWindowExposed(&canvas));
        const QImage before = grab(&canvas);

        VLCMediaPlayer player;
        QVERIFY(player.hasCorePlayer());
        player.setCanvas(&canvas);
        QCOMPARE(player.canvas(), &canvas);
        QSignalSpy loaded(&player, &MediaPlayer::signal_loaded);
        QSignalSpy durations(&player, &MediaPlayer::signal_durationChanged);
        QSignalSpy states(&player, &MediaPlayer::signal_playStateChanged);
        player.addToPlaylist({m_media.url(QStringLiteral("film.mp4"))});
        QCOMPARE(player.currentFile(), m_media.url(QStringLiteral("film.mp4")));
        player.play();
        QCOMPARE(player.state(), QMediaPlayer::PlayingState);
        QVERIFY(loaded.wait(slow));
        QTRY_VERIFY_WITH_TIMEOUT(!durations.isEmpty(), slow);
        QVERIFY(qAbs(player.duration() - 20000) < 500);

        // The ball moves: two pictures some time apart differ, and both are
        // the film's, not the empty canvas.
        QVERIFY(QTest::qWaitFor([&] { return player.position() > 1000 && colours(grab(&canvas)) >= 4; }, slow));
        const QImage first = grab(&canvas);
        const qint64 at = player.position();
        QTRY_VERIFY_WITH_TIMEOUT(player.position() > at + 1000, slow);
        const QImage second = grab(&canvas);
        QVERIFY(first != before);
        QVERIFY(first != second);
        QCOMPARE(loaded.count(), 1);

        // Paused for many watchdog ticks: no stall, no reopening.
        LogCapture log;
        player.setWatchdogInterval(20);
        player.pause();
        QSignalSpy ticks(&player, &VLCMediaPlayer::signal_positionChanged2);
        QTRY_VERIFY_WITH_TIMEOUT(ticks.count() > 3 * VLCMediaPlayer::stallTicks, slow);
        QCOMPARE(log.countContaining(QStringLiteral("timeout")), 0);
        QCOMPARE(player.state(), QMediaPlayer::PausedState);
        QVERIFY(onlyRealChanges(states));
        QCOMPARE(states.last().at(0).value<QMediaPlayer::State>(), QMediaPlayer::PausedState);
    }

    void aLocalPathOpensNothing()
    {
        VLCMediaPlayer player;
        LogCapture log;
        const int requests = m_media.requestsFor(QStringLiteral("film.mp4"));
        QSignalSpy loaded(&player, &MediaPlayer::signal_loaded);
        player.addToPlaylist({m_media.path(QStringLiteral("film.mp4"))});
        QVERIFY(log.contains(QStringLiteral("can not play local file now")));
        player.setWatchdogInterval(20);
        QSignalSpy ticks(&player, &VLCMediaPlayer::signal_positionChanged2);
        // Reported playing, though nothing plays: the watchdog says so.
        player.play();
        QCOMPARE(player.state(), QMediaPlayer::PlayingState);
        QTRY_VERIFY_WITH_TIMEOUT(log.countContaining(QStringLiteral("timeout")) >= 2, slow);
        QVERIFY(ticks.count() >= 2 * VLCMediaPlayer::stallTicks);
        QCOMPARE(loaded.count(), 0);
        QCOMPARE(m_media.requestsFor(QStringLiteral("film.mp4")), requests);
    }

    // The address playing given again, by a new list or by its index: it
    // plays on, neither stopped nor loaded again.
    void theSameAddressIsNotOpenedAgain()
    {
        VLCMediaPlayer player;
        const QString url = m_media.url(QStringLiteral("a.mp3"));
        QSignalSpy loaded(&player, &MediaPlayer::signal_loaded);
        QSignalSpy states(&player, &MediaPlayer::signal_playStateChanged);
        player.addToPlaylist({url});
        player.play();
        QVERIFY(loaded.wait(slow));
        QTRY_VERIFY_WITH_TIMEOUT(player.position() > 1000, slow);
        const int requests = m_media.requestsFor(QStringLiteral("a.mp3"));
        player.addToPlaylist({url, m_media.url(QStringLiteral("film.mp4"))});
        player.setPlaylistIndex(0);
        const qint64 at = player.position();
        QTRY_VERIFY_WITH_TIMEOUT(player.position() > at + 500, slow);
        QCOMPARE(player.currentFile(), url);
        QCOMPARE(player.state(), QMediaPlayer::PlayingState);
        QCOMPARE(states.count(), 1);
        QCOMPARE(loaded.count(), 1);
        QCOMPARE(m_media.requestsFor(QStringLiteral("a.mp3")), requests);
    }

    // A start position set before playing is where playback starts, held
    // within 0 and the duration the engine then reports; a seek before the
    // media is loaded becomes the start position.
    void startPositions_data()
    {
        QTest::addColumn<int>("how");
        QTest::addColumn<qint64>("asked");
        QTest::addColumn<qint64>("from");
        QTest::addColumn<qint64>("to");
        QTest::newRow("start position") << 0 << qint64(8000) << qint64(7000) << qint64(12000);
        QTest::newRow("seek before loading") << 1 << qint64(8000) << qint64(7000) << qint64(12000);
        QTest::newRow("negative: from the start") << 0 << qint64(-4000) << qint64(0) << qint64(4000);
        QTest::newRow("beyond the duration: to the end") << 0 << qint64(90000) << qint64(17000) << qint64(20000);
    }

    void startPositions()
    {
        QFETCH(int, how);
        QFETCH(qint64, asked);
        QFETCH(qint64, from);
        QFETCH(qint64, to);
        VLCMediaPlayer player;
        player.addToPlaylist({m_media.url(QStringLiteral("film.mp4"))});
        if (how == 0) {
            player.setStartPosition(asked);
        } else {
            player.seek(asked);
        }
        QSignalSpy positions(&player, &MediaPlayer::signal_positionChanged);
        QSignalSpy ended(&player, &MediaPlayer::signal_playEnd);
        QSignalSpy loaded(&player, &MediaPlayer::signal_loaded);
        player.play();
        QVERIFY(loaded.wait(slow));
        // The first report after the start lands where asked.
        QTRY_VERIFY_WITH_TIMEOUT(!positions.isEmpty() && positions.last().at(0).toLongLong() > from, slow);
        QVERIFY2(positions.last().at(0).toLongLong() <= to, qPrintable(positions.last().at(0).toString()));
        if (asked > 20000) {
            QVERIFY(ended.wait(slow));
        }
    }

    void endsNearTheDurationAreNormal_data()
    {
        QTest::addColumn<int>("position");
        QTest::addColumn<int>("startPosition");
        QTest::addColumn<bool>("normal");
        QTest::newRow("at the duration") << 20000 << 0 << true;
        QTest::newRow("2999 ms before") << 17001 << 0 << true;
        QTest::newRow("3000 ms before") << 17000 << 0 << true;
        QTest::newRow("3001 ms before") << 16999 << 0 << false;
        QTest::newRow("early, with a start position to apply") << 1000 << 5000 << true;
        QTest::newRow("at the start") << 0 << 0 << false;
    }

    void endsNearTheDurationAreNormal()
    {
        QFETCH(int, position);
        QFETCH(int, startPosition);
        QTEST(VLCMediaPlayer::isNormalEnd(position, 20000, startPosition), "normal");
    }

    // The link breaks a third into the film: the engine ends early, the
    // player opens the film again where it broke off and plays on to the
    // real end, which it reports once.
    void aBrokenLinkIsReopenedWhereItBrokeOff()
    {
        MediaFixtures link;
        QVERIFY(link.share(m_media));
        QFile film(m_media.path(QStringLiteral("film.mp4")));
        // libvlc's own reconnections break there too; the player's opening
        // anew goes through, however soon it comes.
        link.cutOnceAfter(QStringLiteral("film.mp4"), film.size() / 3);
        VLCMediaPlayer player;
        LogCapture log;
        QSignalSpy resumed(&player, &MediaPlayer::signal_errorResumed);
        QSignalSpy ended(&player, &MediaPlayer::signal_playEnd);
        QSignalSpy positions(&player, &MediaPlayer::signal_positionChanged);
        QSignalSpy states(&player, &MediaPlayer::signal_playStateChanged);
        player.addToPlaylist({link.url(QStringLiteral("film.mp4"))});
        player.play();
        QVERIFY(ended.wait(5 * slow));
        QCOMPARE(log.count(QStringLiteral("VLCMediaPlayer::onEnd(): Abnormal End")), 1);
        QVERIFY(!resumed.isEmpty());
        QCOMPARE(resumed.first().at(0).toInt(), -1);
        QVERIFY(link.requestsFor(QStringLiteral("film.mp4")) >= 2);
        // Played on from where it broke: no report went back to the start
        // after the break.
        qint64 highest = 0;
        for (const QList<QVariant> &report : positions) {
            const qint64 at = report.at(0).toLongLong();
            QVERIFY2(at >= highest - 1500 || at == 0, qPrintable(QStringLiteral("%1 after %2").arg(at).arg(highest)));
            highest = qMax(highest, at);
        }
        QVERIFY(positions.last().at(0).toLongLong() > 19000);
        QCOMPARE(ended.count(), 1);
        QCOMPARE(player.state(), QMediaPlayer::StoppedState);
        QVERIFY(onlyRealChanges(states));
    }

    // The link stops sending on an open connection a third into the film.
    // Online, after eleven unmoving ticks the player says the network is
    // back and opens the film again where it stood, and plays on; offline,
    // it only mutes the sound.
    void aStallReopensOnlineAndMutesOffline_data()
    {
        QTest::addColumn<bool>("online");
        QTest::newRow("online") << true;
        QTest::newRow("offline") << false;
    }

    void aStallReopensOnlineAndMutesOffline()
    {
        QFETCH(bool, online);
        MediaFixtures link;
        QVERIFY(link.share(m_media));
        QFile film(m_media.path(QStringLiteral("film.mp4")));
        // Every request (libvlc's own reconnections too) stalls there until
        // the player has noticed.
        link.holdAfter(QStringLiteral("film.mp4"), film.size() / 3, -1);
        setOnline(online);
        VLCMediaPlayer player;
        LogCapture log;
        QSignalSpy loaded(&player, &MediaPlayer::signal_loaded);
        QSignalSpy networkBack(&player, &MediaPlayer::signal_networkResumed);
        QSignalSpy resumed(&player, &MediaPlayer::signal_errorResumed);
        player.addToPlaylist({link.url(QStringLiteral("film.mp4"))});
        player.play();
        QVERIFY(loaded.wait(slow));
        // The short watch starts with the film moving: a loaded machine's
        // libvlc may take seconds over its first pictures, which the player's
        // own eleven seconds allow.
        QTRY_VERIFY_WITH_TIMEOUT(player.position() > 1000, slow);
        player.setWatchdogInterval(stallWatchMs);
        QTRY_VERIFY_WITH_TIMEOUT(log.countContaining(QStringLiteral("): timeout")) >= 1, 2 * slow);
        const qint64 stoodAt = player.position();
        QVERIFY(stoodAt > 1000);
        if (online) {
            link.holdAfter(QStringLiteral("film.mp4"), 0, 0);
            QVERIFY(networkBack.count() >= 1);
            QTRY_VERIFY_WITH_TIMEOUT(player.position() > stoodAt + 2000, 2 * slow);
            QVERIFY(!resumed.isEmpty());
            QCOMPARE(log.count(QStringLiteral("VLCMediaPlayer::innerSetMute(): true")), 0);
        } else {
            QCOMPARE(networkBack.count(), 0);
            QCOMPARE(log.count(QStringLiteral("VLCMediaPlayer::innerSetMute(): true")), 1);
            QCOMPARE(player.position(), stoodAt);
        }
        player.stop();
        link.server.stop();
    }

    // An engine error (the server answers 404) reaches the caller half a
    // second later as -1 when the network is up; offline the player stays
    // quiet and waits.
    void anErrorIsReportedOnlyOnline_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("online");
        QTest::newRow("404, online") << "missing.mp4" << true;
        QTest::newRow("404, offline") << "missing.mp4" << false;
        // It opens and ends at once, without a length or a moment played.
        QTest::newRow("an HTML page under a media name, online") << "page.mp3" << true;
    }

    void anErrorIsReportedOnlyOnline()
    {
        QFETCH(QString, file);
        QFETCH(bool, online);
        setOnline(online);
        VLCMediaPlayer player;
        player.setWatchdogInterval(50);
        LogCapture log;
        QSignalSpy errors(&player, &MediaPlayer::signal_error);
        QSignalSpy states(&player, &MediaPlayer::signal_playStateChanged);
        QSignalSpy ended(&player, &MediaPlayer::signal_playEnd);
        player.addToPlaylist({m_media.url(file)});
        player.play();
        QTRY_VERIFY_WITH_TIMEOUT(log.contains(QStringLiteral("VLCMediaPlayer::onError(): ") + m_media.url(file)), slow);
        QElapsedTimer sinceError;
        sinceError.start();
        if (online) {
            QVERIFY(errors.wait(slow));
            QVERIFY(sinceError.elapsed() >= 400);
            QCOMPARE(errors.first().at(0).toInt(), -1);
            QCOMPARE(errors.first().at(1).toString(), QStringLiteral("Unknown Error"));
            QCOMPARE(player.state(), QMediaPlayer::StoppedState);
        } else {
            // Long past the half second: the watchdog keeps the stopped
            // player in sight instead.
            QSignalSpy ticks(&player, &VLCMediaPlayer::signal_positionChanged2);
            QTRY_VERIFY_WITH_TIMEOUT(ticks.count() >= 3 * VLCMediaPlayer::stallTicks, slow);
            QVERIFY(sinceError.elapsed() >= 1000);
            QCOMPARE(errors.count(), 0);
        }
        QCOMPARE(ended.count(), 0);
        QVERIFY(onlyRealChanges(states));
    }
};

QTEST_MAIN(TestVLCMediaPlayer)
#include "tst_vlcmediaplayer.moc"
