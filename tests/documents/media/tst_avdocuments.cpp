// Audio and video documents on the real Qt player (GStreamer), with media
// made at test time and served over HTTP: what the teacher's window shows,
// what the report server hears about each opening, and the student's adapter.
#include "mediafixtures.h"

#include "reportserverfixture.h"
#include "logcapture.h"

#include "model/clientcontext.h"
#include "model/notificationcenter.h"
#include "documents/media/audioplayerview.h"
#include "documents/media/avdocadapter.h"
#include "documents/media/avdocitem.h"
#include "documents/model/doccontainer.h"
#include "stream/mediaplayer.h"
#include "documents/media/mediaplayerfactory.h"
#include "recording/players/qtmediaplayer.h"
#include "stream/sdkbase/windowsnapshotprovider.h"
#include "widgets/uiresourcemanager.h"

#include <QGuiApplication>
#include <QScopeGuard>
#include <QScreen>
#include <QSet>
#include <QSignalSpy>
#include <QTest>

class TestAVDocuments : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<ReportServerFixture> m_fixture;
    MediaFixtures m_media;

    QList<HttpFakeRequest> reports(const QString &opt)
    {
        m_fixture->settle();
        return m_fixture->requestsWithOpt(opt);
    }
    QStringList openResults(const QString &docId)
    {
        QStringList extras;
        for (const HttpFakeRequest &request : reports(QStringLiteral("open_doc_ret"))) {
            if (queryValue(request, QStringLiteral("docid")) == docId) {
                extras << queryValue(request, QStringLiteral("extra"));
            }
        }
        return extras;
    }
    int openings(const QString &docId)
    {
        int count = 0;
        for (const HttpFakeRequest &request : reports(QStringLiteral("open_doc"))) {
            count += queryValue(request, QStringLiteral("extra")).startsWith(QStringLiteral("docid-") + docId + ',');
        }
        return count;
    }

private slots:
    void initTestCase()
    {
        m_fixture = std::make_unique<ReportServerFixture>(QJsonObject{{"mediaPlayer", "Qt"}});
        QVERIFY(m_fixture->isReady());
        NotificationCenter::instance();
        UiResourceManager::instance()->loadUiTables(QStringLiteral("en"));
        QVERIFY2(m_media.make(), "gst-launch-1.0 could not make the media files");
        // A view that changes its core to VLC hears that player's errors
        // only while the network is up.
        m_media.setNetworkUp(true);
    }

    void anOpenedItemOnlyShowsItsViewAgain()
    {
        AudioDocItem item(QStringLiteral("a1"), nullptr, m_media.url(QStringLiteral("a.mp3")));
        LogCapture log;
        QVERIFY(item.open());
        QSignalSpy loaded(item.playerView(), &AVPlayerBaseView::signal_loaded);
        QVERIFY(loaded.wait(20000));
        QTRY_COMPARE(openResults(QStringLiteral("a1")), QStringList{"success:a1"});
        item.playerView()->setVisible(false);
        QVERIFY(item.open());
        QVERIFY(item.playerView()->isVisible());
        QCOMPARE(log.countStartingWith(QStringLiteral("AVPlayerBaseView::open:")), 1);
        QCOMPARE(openings(QStringLiteral("a1")), 1);
        QCOMPARE(item.playerView()->size(), QSize(353, 60));
        QCOMPARE(item.geometry(), item.playerView()->geometry());
    }

    void aVideoWindowIs640By360AfterEachOpen()
    {
        VideoDocItem item(QStringLiteral("v1"), nullptr, m_media.url(QStringLiteral("v.mp4")));
        item.setDisplayName(QStringLiteral("Lesson film"));
        QVERIFY(item.open());
        QCOMPARE(item.playerView()->size(), QSize(640, 360));
        QSignalSpy loaded(item.playerView(), &AVPlayerBaseView::signal_loaded);
        QVERIFY(loaded.wait(20000));
        QTRY_COMPARE(openResults(QStringLiteral("v1")), QStringList{"success:v1"});
        item.playerView()->resize(300, 200);
        item.closeView();
        QVERIFY(item.open());
        QCOMPARE(item.playerView()->size(), QSize(640, 360));
        QVERIFY(!item.isFullScreen());
    }

    void onlyTheFirstLoadResultIsReported_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("missing file (404)") << "missing.mp3";
        QTest::newRow("an HTML page under a media name") << "page.mp3";
    }

    void onlyTheFirstLoadResultIsReported()
    {
        QFETCH(QString, file);
        const QString id = QStringLiteral("bad-") + file;
        AudioDocItem item(id, nullptr, m_media.url(file));
        QSignalSpy errors(item.playerView(), &AVPlayerBaseView::signal_status_error);
        QVERIFY(item.open());
        QVERIFY(errors.wait(20000));
        // The view changes its core once and fails again; that error is not reported.
        QTRY_VERIFY_WITH_TIMEOUT(errors.count() >= 2, 20000);
        QTRY_COMPARE(item.playerView()->hintKey(), QStringLiteral("mediaNetworkError"));
        const QStringList results = openResults(id);
        QCOMPARE(results.size(), 1);
        QVERIFY2(results.first().startsWith(QStringLiteral("failed,code:%1,msg:").arg(errors.first().at(0).toInt())),
                 qPrintable(results.first()));
        QCOMPARE(results.first(), QStringLiteral("failed,code:%1,msg:").arg(errors.first().at(0).toInt()) +
                                      errors.first().at(1).toString());
    }

    void theStudentsAdapterJoinsBackupsAndOpensATextOnce()
    {
        VideoDocAdapter adapter(QStringLiteral("v2"), nullptr);
        LogCapture log;
        const QString first = m_media.url(QStringLiteral("missing.mp4"));
        const QStringList backups{m_media.url(QStringLiteral("v.mp4")), m_media.url(QStringLiteral("b.mp4"))};
        QVERIFY(adapter.openPresentation(first, backups));
        QCOMPARE(adapter.currentUrl(), first + ';' + backups.join(';'));
        QCOMPARE(adapter.playerView()->urls(), QStringList{first} + backups);
        QVERIFY(adapter.openPresentation(first, backups));
        QCOMPARE(log.countStartingWith(QStringLiteral("AVPlayerBaseView::open:")), 1);
        QVERIFY(!adapter.openPresentation(QString()));
        QCOMPARE(adapter.playerView()->size(), QSize(640, 360));
        QCOMPARE(adapter.docType(), 7);
        QVERIFY(adapter.isAVDoc());
    }

    // A teacher's audio whose player stops moving while it plays: the teacher
    // seeks, and the link sends nothing for the seek's byte range on a
    // connection that stays open (the pipeline waits for ever, playing at
    // the same second, as a wedged pipeline does). The player loads the media
    // once more where it stood and plays on; students and the report server
    // hear nothing of it. A link that stalls every time ends in the view's
    // network hint with its retry, after a bounded number of loads.
    void aPlayerThatStopsMovingLoadsAgainWhereItStood_data()
    {
        QTest::addColumn<int>("heldRequests");
        QTest::newRow("the link stalls once: plays on") << 1;
        QTest::newRow("the link stalls every time: network hint") << -1;
    }

    void aPlayerThatStopsMovingLoadsAgainWhereItStood()
    {
        QFETCH(int, heldRequests);
        MediaFixtures link;
        QVERIFY(link.share(m_media));
        setMediaPlayerMaker([](const QString &) {
            auto *player = new QtMediaPlayer;
            player->setProgressWait(2000);
            return player;
        });
        const auto restore = qScopeGuard([] { setMediaPlayerMaker({}); });
        LogCapture log;
        const QString id = QStringLiteral("stall%1").arg(heldRequests);
        AudioDocItem item(id, nullptr, link.url(QStringLiteral("a.mp3")));
        QVERIFY(item.open());
        AVPlayerBaseView *view = item.playerView();
        QSignalSpy loaded(view, &AVPlayerBaseView::signal_loaded);
        QVERIFY(loaded.wait(20000));
        QSignalSpy updates(view, &AVPlayerBaseView::signal_controlUpdated);
        view->play(true, 0);
        QTRY_VERIFY_WITH_TIMEOUT(view->positionSeconds() >= 1, 20000);
        link.holdAfter(QStringLiteral("a.mp3"), 0, heldRequests);
        const int requestsBefore = link.requestsFor(QStringLiteral("a.mp3"));
        QSignalSpy positions(view->corePlayer(), &MediaPlayer::signal_positionChanged);
        view->seek(8);
        QTRY_VERIFY_WITH_TIMEOUT(log.countContaining(QStringLiteral("without moving, loading again")) >= 1, 20000);
        QVERIFY(link.requestsFor(QStringLiteral("a.mp3")) > requestsBefore);
        if (heldRequests == 1) {
            QTRY_VERIFY_WITH_TIMEOUT(view->positionSeconds() >= 10, 20000);
            // A load that itself stands still past the wait (a busy machine)
            // is loaded once more; that is all.
            QVERIFY(log.countContaining(QStringLiteral("without moving, loading again")) <=
                    QtMediaPlayer::maxStallReloads);
            QCOMPARE(view->hintKey(), QString());
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(view->hintKey(), QStringLiteral("mediaNetworkError"), 30000);
            QCOMPARE(log.countContaining(QStringLiteral("without moving, loading again")),
                     QtMediaPlayer::maxStallReloads);
            QCOMPARE(log.countContaining(QStringLiteral("giving up")), 1);
        }
        // The view never went back to the start (an mp3 seek lands within a
        // second or so of its second), and the students were told nothing
        // but the play and the seek.
        for (const QList<QVariant> &position : positions) {
            QVERIFY2(position.at(0).toLongLong() >= 6000, qPrintable(position.at(0).toString()));
        }
        QVERIFY(!updates.isEmpty());
        for (const QList<QVariant> &update : updates) {
            QCOMPARE(update.at(0).toInt(), 1);
        }
        QCOMPARE(loaded.count(), 1);
        QCOMPARE(openResults(id), QStringList{QStringLiteral("success:") + id});
        item.closeView();
    }

    // A film played on the teacher's board: the board's capture draws the
    // film's frames over its slide area (what the class's stream carries),
    // while the film's own window still shows it.
    void aFilmsFramesReachTheBoardsCaptureWhileItsWindowShowsIt()
    {
        QWidget board;
        board.setAutoFillBackground(true);
        QPalette palette = board.palette();
        palette.setColor(QPalette::Window, QColor(0x20, 0x40, 0x60));
        board.setPalette(palette);
        board.resize(640, 360);
        board.show();
        QVERIFY(QTest::qWaitForWindowExposed(&board));
        WindowSnapShotProvider capture;
        capture.setSourceWidget(&board);
        const QRect slide(40, 20, 320, 240);
        capture.setOverlayGeometry(QRect(board.mapToGlobal(slide.topLeft()), slide.size()));

        // The frames come from the Qt player; an earlier failure may have
        // left VLC as the stored choice.
        ClientContext::instance()->setLocalData(QStringLiteral("coreMediaPlayer"), QStringLiteral("Qt"));
        VideoDocItem item(QStringLiteral("vf"), nullptr, m_media.url(QStringLiteral("v.mp4")));
        QVERIFY(item.open());
        AVPlayerBaseView *view = item.playerView();
        QSignalSpy loaded(view, &AVPlayerBaseView::signal_loaded);
        QVERIFY(loaded.wait(20000));
        view->setVideoDataOutput(&capture);
        capture.start();
        view->play(true, 0);

        // Colours of one row across the slide area of the captured frame: the
        // test pattern's bars where the board alone is one colour.
        const auto captured = [&capture, slide] {
            void *data = nullptr;
            int width = 0;
            int height = 0;
            QSet<quint32> seen;
            if (!capture.image(&data, &width, &height) || width < slide.right() || height < slide.bottom()) {
                return 0;
            }
            const int y = slide.top() + slide.height() / 3;
            for (int x = slide.left(); x <= slide.right(); x += 8) {
                seen.insert(static_cast<const quint32 *>(data)[y * width + x] | 0xff000000u);
            }
            return int(seen.size());
        };
        QTRY_VERIFY_WITH_TIMEOUT(captured() >= 6, 20000);
        const auto shown = [view] {
            const QRect area(view->mapToGlobal(QPoint(0, 0)), view->size());
            const QImage grab = QGuiApplication::primaryScreen()
                                    ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
                                    .toImage();
            QSet<QRgb> seen;
            for (int x = 0; x < grab.width(); x += 8) {
                seen.insert(grab.pixel(x, grab.height() / 3));
            }
            return int(seen.size());
        };
        QTRY_VERIFY_WITH_TIMEOUT(shown() >= 6, 20000);
        item.closeView();
    }

    void containersMakeAudioAndVideoItems_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("file");
        QTest::newRow("video") << 7 << "v.mp4";
        QTest::newRow("audio") << 8 << "a.mp3";
    }

    void containersMakeAudioAndVideoItems()
    {
        QFETCH(int, type);
        QFETCH(QString, file);
        const int before = MediaPlayer::liveCount();
        {
            QWidget board;
            DocContainer container(QStringLiteral("c-%1").arg(type), &board, nullptr, nullptr, m_media.url(file), type);
            auto *item = qobject_cast<AVDocItem *>(container.docItem().get());
            QVERIFY(item);
            QCOMPARE(item->docType(), type);
            QVERIFY(!item->adapter());
            QVERIFY(item->isFloating());
            QVERIFY(!item->isPaged());
            QCOMPARE(item->isFixed(), type == 8);
            QVERIFY(!container.controlBar());
            QVERIFY(item->open());
            container.updateSnapshot();
            QVERIFY(!container.thumbnail(false).isNull()); // the "playing" icon
        }
        QCOMPARE(MediaPlayer::liveCount(), before);
    }
};

QTEST_MAIN(TestAVDocuments)
#include "tst_avdocuments.moc"
