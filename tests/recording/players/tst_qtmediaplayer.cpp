// The Qt core player on Qt Multimedia (GStreamer), with media made at test
// time and served over HTTP with byte ranges; and the play-list and name
// rules every core player shares.
#include "mediafixtures.h"
#include "statechanges.h"

#include "recording/players/qtmediaplayer.h"
#include "recording/players/vlcmediaplayer.h"
#include "recording/players/zegomediaplayer.h"
#include "stream/playlist4qtav.h"

#include <QMediaObject>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <QVideoWidget>
#include <QWidget>

namespace {

constexpr int slow = 20000;

} // namespace

class TestQtMediaPlayer : public QObject
{
    Q_OBJECT

private:
    MediaFixtures m_media;

    // A player on the media, loaded and playing past its first second.
    void startPlaying(QtMediaPlayer &player, const QString &name = QStringLiteral("a.mp3"))
    {
        QSignalSpy loaded(&player, &MediaPlayer::signal_loaded);
        player.addToPlaylist({m_media.url(name)});
        player.play();
        QVERIFY(loaded.count() > 0 || loaded.wait(slow));
        QTRY_VERIFY_WITH_TIMEOUT(player.duration() > 0 && player.position() > 1000, slow);
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(m_media.make() && m_media.makeFilm(), "gst-launch-1.0 could not make the media files");
    }

    // Steps on one list, from empty: what the index and the current media
    // are after each, and whether the index was announced.
    void playListRules_data()
    {
        QTest::addColumn<QString>("steps");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("media");
        QTest::addColumn<QList<int>>("announced");
        QTest::newRow("index on an empty list") << "i0" << -1 << "" << QList<int>{};
        QTest::newRow("adding makes nothing current") << "a a" << -1 << "" << QList<int>{};
        QTest::newRow("an index in the list") << "a a i1" << 1 << "u1" << QList<int>{1};
        QTest::newRow("negative index") << "a i0 i-1" << 0 << "u0" << QList<int>{0};
        QTest::newRow("index equal to count") << "a a i0 i2" << 0 << "u0" << QList<int>{0};
        QTest::newRow("the current index again") << "a i0 i0" << 0 << "u0" << QList<int>{0};
        QTest::newRow("clear, then index 0 again") << "a i0 c a i0" << 0 << "u0" << QList<int>{0, 0};
        QTest::newRow("clear leaves no index") << "a i0 c" << -1 << "" << QList<int>{0};
    }

    void playListRules()
    {
        QFETCH(QString, steps);
        QFETCH(QList<int>, announced);
        PlayList4QtAV list;
        QSignalSpy changes(&list, &PlayList4QtAV::currentIndexChanged);
        for (const QString &step : steps.split(QLatin1Char(' '))) {
            if (step == QLatin1String("a")) {
                QVERIFY(list.addMedia(QStringLiteral("u%1").arg(list.count())));
            } else if (step == QLatin1String("c")) {
                QVERIFY(list.clear());
                QCOMPARE(list.count(), 0);
            } else {
                list.setCurrentIndex(step.mid(1).toInt());
            }
        }
        QTEST(list.currentIndex(), "index");
        QTEST(list.currentMedia(), "media");
        QList<int> seen;
        for (const QList<QVariant> &change : changes) {
            seen << change.at(0).toInt();
        }
        QCOMPARE(seen, announced);
    }

    // A user keeps its player while isType answers true for the wanted
    // name: an empty name keeps only the Qt player.
    void namesAPlayerAnswersTo_data()
    {
        QTest::addColumn<QString>("player");
        QTest::addColumn<QString>("asked");
        QTest::addColumn<bool>("answer");
        QTest::newRow("Qt: Qt") << "Qt"
                                << "Qt" << true;
        QTest::newRow("Qt: empty") << "Qt"
                                   << "" << true;
        QTest::newRow("Qt: VLC") << "Qt"
                                 << "VLC" << false;
        QTest::newRow("Qt: qt") << "Qt"
                                << "qt" << false;
        QTest::newRow("VLC: VLC") << "VLC"
                                  << "VLC" << true;
        QTest::newRow("VLC: empty") << "VLC"
                                    << "" << false;
        QTest::newRow("VLC: vlc") << "VLC"
                                  << "vlc" << false;
        QTest::newRow("Zego: empty") << "Zego"
                                     << "" << false;
        QTest::newRow("Zego: Zego") << "Zego"
                                    << "Zego" << true;
    }

    void namesAPlayerAnswersTo()
    {
        QFETCH(QString, player);
        QFETCH(QString, asked);
        std::unique_ptr<MediaPlayer> made;
        if (player == QLatin1String("Qt")) {
            made = std::make_unique<QtMediaPlayer>();
        } else if (player == QLatin1String("VLC")) {
            made = std::make_unique<VLCMediaPlayer>();
        } else {
            made = std::make_unique<ZegoMediaPlayer>();
        }
        QCOMPARE(made->name(), player);
        QTEST(made->isType(asked), "answer");
        QCOMPARE(made->state(), QMediaPlayer::StoppedState);
        QCOMPARE(made->canvas(), nullptr);
    }

    void theVideoCoversTheCanvas()
    {
        QWidget canvas;
        canvas.resize(320, 180);
        canvas.show();
        QtMediaPlayer player;
        player.setCanvas(&canvas);
        auto *video = canvas.findChild<QVideoWidget *>();
        QVERIFY(video);
        QCOMPARE(video->geometry(), QRect(0, 0, 320, 180));
        canvas.resize(500, 300);
        QCOMPARE(video->geometry(), QRect(0, 0, 500, 300));
        player.setCanvas(&canvas);
        QCOMPARE(canvas.findChildren<QVideoWidget *>().size(), 1);
        player.setCanvas(nullptr);
        QTRY_COMPARE(canvas.findChildren<QVideoWidget *>().size(), 0);
        QCOMPARE(player.canvas(), nullptr);
    }

    // Before the duration is known every seek lands at 0; beyond it, at
    // the duration. The caller hears the position at once.
    void seeksAreHeldWithinTheDuration()
    {
        QtMediaPlayer player;
        QSignalSpy positions(&player, &MediaPlayer::signal_positionChanged);
        player.seek(5000);
        QCOMPARE(positions.count(), 1);
        QCOMPARE(positions.last().at(0).toLongLong(), qint64(0));
        QCOMPARE(player.position(), qint64(0));
        player.seek(-10);
        QCOMPARE(positions.count(), 1);

        startPlaying(player);
        const qint64 duration = player.duration();
        QVERIFY(duration > 15000);
        player.seek(duration + 60000);
        QCOMPARE(positions.last().at(0).toLongLong(), duration);
        QCOMPARE(player.position(), duration);
    }

    // After a seek the position is the sought one, and the engine's own
    // reports stay back, until playback lands within a second of it.
    void aSeekHoldsThePositionUntilItLands()
    {
        QtMediaPlayer player;
        player.setNotifyInterval(100);
        startPlaying(player);
        QSignalSpy positions(&player, &MediaPlayer::signal_positionChanged);
        QElapsedTimer sinceSeek;
        sinceSeek.start();
        player.seek(12000);
        QCOMPARE(positions.count(), 1);
        QCOMPARE(player.position(), qint64(12000));
        QTRY_VERIFY_WITH_TIMEOUT(positions.count() > 1, slow);
        // The first engine report passed on is never one from before the
        // seek, and no further on than playback from the sought position
        // could have come (on a quiet machine, within the tolerance; a busy
        // one may report only later).
        const qint64 first = positions.at(1).at(0).toLongLong();
        QVERIFY2(first >= 12000 - QtMediaPlayer::seekTolerance, qPrintable(QString::number(first)));
        QVERIFY2(first <= 12000 + QtMediaPlayer::seekTolerance + sinceSeek.elapsed(),
                 qPrintable(QStringLiteral("%1 after %2 ms").arg(first).arg(sinceSeek.elapsed())));
        QTRY_VERIFY_WITH_TIMEOUT(player.position() > 12500, slow);
    }

    // A seek that cannot land (a server without byte ranges: the stream
    // plays on from where it was) is applied again on the engine's next five
    // reports and given up on the sixth: until then the player shows the
    // sought position, then the engine's own again.
    void aSeekThatCannotLandIsGivenUpAfterItsRetries()
    {
        HttpFake unseekable;
        QFile song(m_media.path(QStringLiteral("a.mp3")));
        QVERIFY(song.open(QIODevice::ReadOnly));
        HttpFakeReply whole;
        whole.contentType = "audio/mpeg";
        whole.headers << qMakePair(QByteArray("Accept-Ranges"), QByteArray("none"));
        whole.body = song.readAll();
        unseekable.setReply(QStringLiteral("GET"), QStringLiteral("/a.mp3"), whole);
        QVERIFY(unseekable.start());

        QWidget canvas; // the video widget leads to the engine
        QtMediaPlayer player;
        player.setCanvas(&canvas);
        player.setNotifyInterval(100);
        QSignalSpy loaded(&player, &MediaPlayer::signal_loaded);
        player.addToPlaylist({unseekable.baseUrl() + QStringLiteral("/a.mp3")});
        player.play();
        QVERIFY(loaded.wait(slow));
        QTRY_VERIFY_WITH_TIMEOUT(player.duration() > 15000 && player.position() > 1000, slow);
        auto *video = canvas.findChild<QVideoWidget *>();
        QVERIFY(video);
        auto *engine = qobject_cast<QMediaPlayer *>(video->mediaObject());
        QVERIFY(engine);
        QVERIFY(!engine->isSeekable());

        const qint64 sought = player.duration() - 2000;
        int heldReports = 0;
        bool released = false;
        // Connected after the player's own receiver: each report is seen
        // as the player left it. Only reports of the buffered media count
        // against the retries.
        connect(engine, &QMediaPlayer::positionChanged, this, [&](qint64 at) {
            if (released || engine->mediaStatus() != QMediaPlayer::BufferedMedia) {
                return;
            }
            QVERIFY2(qAbs(at - sought) > QtMediaPlayer::seekTolerance, qPrintable(QString::number(at)));
            ++heldReports;
            released = player.position() != sought;
        });
        player.seek(sought);
        QCOMPARE(player.position(), sought);
        QTRY_VERIFY_WITH_TIMEOUT(released, slow);
        // Five applications again, and the sixth report gives up.
        QCOMPARE(heldReports, 6);
        QVERIFY(player.position() < sought - QtMediaPlayer::seekTolerance);
        unseekable.stop();
    }

    // The end of a played media is passed on once, and the position then
    // reads 0 until playback starts again.
    void anEndIsPassedOnOnceAndThePositionReadsZero()
    {
        QtMediaPlayer player;
        QSignalSpy ended(&player, &MediaPlayer::signal_playEnd);
        QSignalSpy states(&player, &MediaPlayer::signal_playStateChanged);
        startPlaying(player, QStringLiteral("film.mp4"));
        player.seek(player.duration() - 1500);
        QVERIFY(ended.wait(slow));
        QCOMPARE(ended.count(), 1);
        QCOMPARE(player.position(), qint64(0));
        QVERIFY(onlyRealChanges(states));
    }

    void anM3uListInCapitalsIsLoadedAsAPlayList()
    {
        QTemporaryDir dir;
        const QString list = dir.filePath(QStringLiteral("LESSON.M3U"));
        QFile file(list);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("#EXTM3U\n" + m_media.path(QStringLiteral("a.mp3")).toUtf8() + "\n");
        file.close();
        QtMediaPlayer player;
        QSignalSpy loaded(&player, &MediaPlayer::signal_loaded);
        player.addToPlaylist({list});
        player.setPlaylistIndex(0);
        player.play();
        QVERIFY(loaded.wait(slow));
        QCOMPARE(player.currentFile(), QUrl::fromLocalFile(m_media.path(QStringLiteral("a.mp3"))).toString());
        QTRY_VERIFY_WITH_TIMEOUT(player.position() > 500, slow);
    }

    // Engine failures reach the caller once, with the key of their kind.
    void errorsAreReportedOncePerList_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("key");
        QTest::newRow("404") << "missing.mp3" << int(QMediaPlayer::ResourceError) << "mediaNetworkError";
        QTest::newRow("an HTML page under a media name")
            << "page.mp3" << int(QMediaPlayer::FormatError) << "mediaFileError";
    }

    void errorsAreReportedOncePerList()
    {
        QFETCH(QString, file);
        QtMediaPlayer player;
        QSignalSpy errors(&player, &MediaPlayer::signal_error);
        player.addToPlaylist({m_media.url(file)});
        player.play();
        QVERIFY(errors.wait(slow));
        QTEST(errors.first().at(0).toInt(), "code");
        QTEST(errors.first().at(1).toString(), "key");
        // The list given again is reported again.
        QCOMPARE(errors.count(), 1);
        player.addToPlaylist({m_media.url(file)});
        player.play();
        QTRY_COMPARE_WITH_TIMEOUT(errors.count(), 2, slow);
    }
};

QTEST_MAIN(TestQtMediaPlayer)
#include "tst_qtmediaplayer.moc"
