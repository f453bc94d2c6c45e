// The player view's rules on a scripted core player: how it opens urls,
// detects stalls and missed seeks, handles errors and core changes, and what
// the teacher's and the students' views emit for the class.
#include "markuptext.h"
#include "scriptedplayer.h"

#include "reportserverfixture.h"
#include "logcapture.h"

#include "documents/media/audioplayerview.h"
#include "documents/media/avdocitem.h"
#include "documents/media/changemediaplayerpopupview.h"
#include "documents/media/mediaplayerfactory.h"
#include "documents/media/videoplayerview.h"
#include "model/classruntimeinfo.h"
#include "model/clientcontext.h"
#include "model/notificationcenter.h"
#include "report/frequencyfilter.h"
#include "stream/sdkbase/windowsnapshotprovider.h"
#include "widgets/uiresourcemanager.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>

namespace {

// A view opened on a scripted core with a known duration.
struct OpenedView
{
    // Declared before the view, so it is built first and destroyed last: the view takes its core
    // from here while it opens, and the core is still tracked when the view goes. It also records
    // what was asked for (askedFor) and made (made), which the cases count.
    ScriptedCores cores;
    AudioPlayerView view;
    // Leaves the view in the middle of loading: setup, waits and open() are done, but the core has
    // reported nothing yet. Cases about errors or refused openings start from this state; the
    // others call load() first. The master flag picks the teacher's behaviour (true) or the
    // student's (false).
    OpenedView(bool master, const QString &urls = QStringLiteral("http://127.0.0.1/a.mp3"))
        : view(nullptr, master)
    {
        view.setupView();
        view.setWaits(1000, 1);
        view.open(urls);
    }
    // Looks up the newest core at each call, so after a core change the same expression reaches
    // the new player. Don't keep the returned pointer across a change. It can be null when that
    // core has already been deleted, which the retry loop further down checks for.
    ScriptedPlayer *core() { return cores.last(); }
    // Reports the duration first and loaded second, so the seek limit and the duration label are
    // already known when the view finishes loading. The default of 20000 ms is the 00:20 and the
    // upper seek limit that many cases expect.
    void load(qint64 durationMs = 20000)
    {
        core()->reportDuration(durationMs);
        core()->reportLoaded();
    }
};

QString labelText(QWidget *view, const char *name)
{
    auto *label = view->findChild<QLabel *>(QLatin1String(name));
    return label ? label->text() : QStringLiteral("<none>");
}

} // namespace

// Each case drives a view by making its scripted core report positions, states and errors, then
// checks three outlets: the calls recorded on the core, the signals the view emits for the class,
// and the hint shown. The view reads its settings from process-wide singletons, so cases can
// affect one another unless init() puts those settings back.
class TestAVPlayerView : public QObject
{
    Q_OBJECT

private:
    // One server for all cases, created in initTestCase() once the application object exists.
    // Requests of earlier cases may still be held in it, so a case that counts requests has to
    // empty it first.
    std::unique_ptr<ReportServerFixture> m_fixture;

private slots:
    // The server's configuration names "Qt" as media player, which is the default that the factory
    // table's empty row resolves to. The English UI tables are needed because cases compare button
    // texts such as "Retry".
    void initTestCase()
    {
        m_fixture = std::make_unique<ReportServerFixture>(QJsonObject{{"mediaPlayer", "Qt"}});
        QVERIFY(m_fixture->isReady());
        NotificationCenter::instance();
        UiResourceManager::instance()->loadUiTables(QStringLiteral("en"));
    }

    // Runs before every case and every data row. It undoes what cases leave behind in the shared
    // context: the large class mode, a remembered host, a stored core choice and an offline
    // channel. The language and the backupMixStream parameter are not reset here, so a case that
    // depends on one of them has to set it itself.
    void init()
    {
        ClientContext *context = ClientContext::instance();
        context->setClassMode(QStringLiteral("1vs1"));
        context->setLocalData(QStringLiteral("firstVodUrlHost"), QString());
        // A core change may leave its choice stored. Without clearing it, a later view could start
        // on VLC, and the cases that expect a change from Qt to VLC would fail depending on the
        // order they run in.
        context->setLocalData(QStringLiteral("coreMediaPlayer"), QString());
        context->runtimeInfo()->setChannelOnline(true);
    }

    void urlsAreSplitAndTheRememberedHostGoesFirst_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("opens");
        QTest::addColumn<QString>("opened");
        QTest::newRow("empty part between semicolons") << "http://a.example/x.mp3;;http://b.example/x.mp3"
                                                       << "" << true << "http://a.example/x.mp3";
        QTest::newRow("only a semicolon") << ";"
                                          << "" << false << "";
        QTest::newRow("remembered host picks the second") << "http://a.example/x.mp3;http://cdn.b.example/x.mp3"
                                                          << "b.example" << true << "http://cdn.b.example/x.mp3";
        QTest::newRow("single url ignores the host") << "http://a.example/x.mp3"
                                                     << "b.example" << true << "http://a.example/x.mp3";
        QTest::newRow("host found nowhere") << "http://a.example/x.mp3;http://c.example/x.mp3"
                                            << "b.example" << true << "http://a.example/x.mp3";
    }

    void urlsAreSplitAndTheRememberedHostGoesFirst()
    {
        QFETCH(QString, text);
        QFETCH(QString, host);
        QFETCH(bool, opens);
        QFETCH(QString, opened);
        ClientContext::instance()->setLocalData(QStringLiteral("firstVodUrlHost"), host);
        LogCapture log;
        ScriptedCores cores;
        AudioPlayerView view(nullptr, true);
        view.setupView();
        QCOMPARE(view.open(text), opens);
        // A refused opening must stop before a core is asked for, so the empty list of made cores
        // is checked as well as the return value and the log.
        if (!opens) {
            QVERIFY(log.contains(QStringLiteral("-- media url is empty")));
            QVERIFY(cores.made.isEmpty());
            return;
        }
        // The core gets a playlist of one url, the chosen one. The view keeps the rest of the list
        // to itself and hands over another url only after an error.
        QCOMPARE(cores.last()->playlist, QStringList{opened});
        QVERIFY(cores.last()->muted); // the preload plays muted
    }

    // Walks to the second url before loading, to show that the host stored is that of the url
    // which really loaded and not of the first one listed. From y.cdn.b.example.org the leading y
    // and cdn are dropped and b.example.org is stored, so another server below the same domain can
    // match at the next opening.
    void loadingRemembersTheHostOfTheUrlInUse()
    {
        OpenedView opened(true, QStringLiteral("http://x.a.example.com/1.mp3;http://y.cdn.b.example.org/1.mp3"));
        opened.core()->reportError(QMediaPlayer::ResourceError); // core changes once
        // The new core is made after the error handler has returned, so the test must wait for it.
        // Reporting the second error at once would send it to the old core, and the url list would
        // not be walked.
        QTRY_COMPARE(opened.cores.made.size(), 2);
        opened.core()->reportError(QMediaPlayer::ResourceError); // then the url list is walked
        QTRY_COMPARE(opened.core()->playlist, QStringList{"http://y.cdn.b.example.org/1.mp3"});
        opened.load();
        QCOMPARE(ClientContext::instance()->localData(QStringLiteral("firstVodUrlHost")),
                 QStringLiteral("b.example.org"));
    }

    // Two thresholds on how often the same position is repeated. More than 20 repeats are a stall,
    // which pauses the core and shows the hint. From 3 up to 20 repeats nothing happens until the
    // position moves again; then the teacher's view sends one control update and the student's
    // view asks for a resync. With 2 repeats the move passes silently.
    void stallsAndRecoveries_data()
    {
        QTest::addColumn<bool>("master");
        QTest::addColumn<int>("repeats");
        QTest::addColumn<bool>("stalled");
        QTest::addColumn<int>("controlUpdates");
        QTest::addColumn<int>("synchRequests");
        QTest::newRow("master, 20 repeats do not stall; moving on recovers") << true << 20 << false << 1 << 0;
        QTest::newRow("master, the 21st stalls") << true << 21 << true << 0 << 0;
        QTest::newRow("follower, the 21st stalls") << false << 21 << true << 0 << 0;
        QTest::newRow("master, 2 repeats then a move: quiet") << true << 2 << false << 0 << 0;
        QTest::newRow("master, 3 repeats then a move: update") << true << 3 << false << 1 << 0;
        QTest::newRow("follower, 3 repeats then a move: resync") << false << 3 << false << 0 << 1;
    }

    void stallsAndRecoveries()
    {
        QFETCH(bool, master);
        QFETCH(int, repeats);
        QFETCH(bool, stalled);
        QFETCH(int, controlUpdates);
        QFETCH(int, synchRequests);
        OpenedView opened(master);
        opened.load();
        opened.view.play(); // teacher's or remote play
        // This first report only sets the position to compare with, it is no repeat. A row with 21
        // repeats therefore reports 5000 ms 22 times in all.
        opened.core()->reportPosition(5000);
        // The spies start after play() and the first position, so whatever those emit is not
        // counted as a recovery.
        QSignalSpy updates(&opened.view, &AVPlayerBaseView::signal_controlUpdated);
        QSignalSpy synchs(&opened.view, &AVPlayerBaseView::signal_requestSynch);
        // Loading ends the preload with a pause, so the recorded calls are cleared here. Otherwise
        // the count of "pause" below would include that one and not just the pause caused by the
        // stall.
        opened.core()->calls.clear();
        for (int i = 0; i < repeats; ++i) {
            opened.core()->reportPosition(5000);
        }
        QCOMPARE(opened.view.hintKey(), stalled ? QStringLiteral("mediaNetworkError") : QString());
        QCOMPARE(opened.core()->countOf(QStringLiteral("pause")), stalled ? 1 : 0);
        if (stalled) {
            auto *action = opened.view.findChild<QPushButton *>(QStringLiteral("hintActionButton"));
            QCOMPARE(action->text(), QStringLiteral("Retry"));
            return;
        }
        // The position moves on after the repeats, which is what counts as the recovery. The
        // update sent to the class carries whole seconds, so 6000 ms becomes 6, together with the
        // playing state.
        opened.core()->reportPosition(6000);
        QCOMPARE(updates.count(), controlUpdates);
        if (controlUpdates) {
            QCOMPARE(updates.last(), (QVariantList{int(QMediaPlayer::PlayingState), 6}));
        }
        if (synchRequests) {
            QCOMPARE(synchs.count(), 0); // one second later, not at once
            QVERIFY(synchs.wait(3000));
        } else {
            // Waits longer than the one-second delay of a resync, so a request still pending would
            // be caught here. A shorter wait would let the quiet rows pass even if a resync were
            // on its way.
            QVERIFY(!synchs.wait(1300));
        }
        QCOMPARE(synchs.count(), synchRequests);
    }

    // After a remote seek the first reported position is compared with the target, here 10 s or
    // 10000 ms. The tolerance is 500 ms inclusive: 10500 is accepted, while 10501 makes the
    // student's view ask for the teacher's state again.
    void aMissedRemoteSeekAsksAgain_data()
    {
        QTest::addColumn<int>("landedAt");
        QTest::addColumn<bool>("asks");
        QTest::newRow("501 ms away") << 10501 << true;
        QTest::newRow("500 ms away") << 10500 << false;
        QTest::newRow("499 ms short") << 9501 << false;
    }

    void aMissedRemoteSeekAsksAgain()
    {
        QFETCH(int, landedAt);
        QFETCH(bool, asks);
        OpenedView opened(false);
        opened.load();
        QSignalSpy synchs(&opened.view, &AVPlayerBaseView::signal_requestSynch);
        opened.view.play(true, 10);
        QVERIFY(opened.core()->calls.contains(QStringLiteral("seek(10000)")));
        opened.core()->reportPosition(landedAt);
        // The request comes about a second after the report, so 1500 ms is enough both to see it
        // and to conclude that there is none.
        QCOMPARE(synchs.wait(1500), asks);
        // A second report compares nothing: the target was used up.
        synchs.clear();
        // This position is well over 500 ms from the old target in each row (for 9501 it is 11501,
        // which is 1501 ms away). A request now would mean that the target is still being
        // compared, and a student's view would keep asking during normal playback.
        opened.core()->reportPosition(landedAt + 2000);
        QVERIFY(!synchs.wait(1200));
    }

    // Follows a student's view from preload to remote control. The preload runs muted, and loading
    // pauses it; the first remote play then has to unmute the core as well as start it and seek.
    // Seconds from the class become milliseconds at the core, so 7 becomes seek(7000).
    void remoteCommandsOnAFollower()
    {
        OpenedView opened(false);
        // Puts the core into the playing state before it reports loaded, as in a running preload.
        // Without this the paused state checked afterwards would prove nothing.
        opened.core()->reportState(QMediaPlayer::PlayingState);
        opened.load();
        QCOMPARE(opened.core()->currentState, QMediaPlayer::PausedState); // the preload ends paused
        opened.view.play(true, 7);
        QCOMPARE(opened.core()->currentState, QMediaPlayer::PlayingState);
        QVERIFY(!opened.core()->muted);
        QVERIFY(opened.core()->calls.contains(QStringLiteral("seek(7000)")));
        opened.view.play(false, 9);
        QCOMPARE(opened.core()->currentState, QMediaPlayer::PausedState);
    }

    // The muted preload of a slow pipeline runs on before the core reports
    // the media loaded: the view still starts paused at the media's start,
    // for the teacher's first play and the student's view alike.
    void aPreloadThatRanOnEndsPausedAtTheStart_data()
    {
        QTest::addColumn<bool>("master");
        QTest::addColumn<qint64>("ranTo");
        QTest::newRow("teacher, ran on") << true << qint64(1700);
        QTest::newRow("student, ran on") << false << qint64(2300);
        QTest::newRow("student, loaded at once") << false << qint64(0);
    }

    // The order of the reports is the point: playing, then a position past the start, then loaded.
    // The view must answer with a pause and one seek(0). When the core is still at 0 it sends no
    // seek at all, which the last row checks.
    void aPreloadThatRanOnEndsPausedAtTheStart()
    {
        QFETCH(bool, master);
        QFETCH(qint64, ranTo);
        OpenedView opened(master);
        QSignalSpy controls(&opened.view, &AVPlayerBaseView::signal_controlUpdated);
        opened.core()->reportState(QMediaPlayer::PlayingState);
        if (ranTo > 0) {
            opened.core()->reportPosition(ranTo);
        }
        opened.load();
        QCOMPARE(opened.core()->currentState, QMediaPlayer::PausedState);
        QCOMPARE(opened.view.positionSeconds(), 0);
        QCOMPARE(opened.core()->countOf(QStringLiteral("seek(0)")), ranTo > 0 ? 1 : 0);
        // Going back is no seek of the teacher's: the class hears nothing of it.
        QCOMPARE(controls.count(), 0);
    }

    // The document's name as the player's title (the teacher's, or the one a
    // student's board received) shows as the text it is.
    void theTitleShowsTheNameAsWritten_data()
    {
        QTest::addColumn<bool>("video");
        QTest::newRow("audio") << false;
        QTest::newRow("video") << true;
    }

    void theTitleShowsTheNameAsWritten()
    {
        QFETCH(bool, video);
        ScriptedCores cores;
        std::unique_ptr<AVPlayerBaseView> view;
        if (video) {
            view = std::make_unique<VideoPlayerView>(nullptr, true);
        } else {
            view = std::make_unique<AudioPlayerView>(nullptr, true);
        }
        view->setupView();
        auto *title = view->findChild<QLabel *>(QStringLiteral("titleLabel"));
        QVERIFY(title);
        // Wide enough for the markup's first tags, as on a screen.
        title->resize(qMax(title->width(), 190), qMax(title->height(), 20));
        view->setTitle(markuptext::text());
        // The label must hold the tags as they were given. Escaping them before setText() would
        // also look right on screen but would fail here, so the plain display has to come from how
        // the label treats its text.
        QVERIFY(title->text().startsWith(QStringLiteral("<b>Unit</b>")));
        QVERIFY(markuptext::drawnAsPlainText(title));
    }

    // Seeks are given in seconds and limited to the range from 0 to the duration: with 20000 ms,
    // -5 becomes 0 and 99 becomes 20000. The label gains its hour field only above 3600000 ms, so
    // 3601000 reads 01:00:01 while exactly an hour is still written in the short form.
    void seeksClampAndLabelsFollowTheDuration_data()
    {
        QTest::addColumn<qint64>("duration");
        QTest::addColumn<int>("seekTo");
        QTest::addColumn<qint64>("sought");
        QTest::addColumn<QString>("durationText");
        QTest::newRow("before the start") << qint64(20000) << -5 << qint64(0) << "00:20";
        QTest::newRow("beyond the end") << qint64(20000) << 99 << qint64(20000) << "00:20";
        QTest::newRow("exactly an hour keeps mm:ss") << qint64(3600000) << 10 << qint64(10000) << "00:00";
        QTest::newRow("above an hour") << qint64(3601000) << 3601 << qint64(3601000) << "01:00:01";
    }

    void seeksClampAndLabelsFollowTheDuration()
    {
        QFETCH(qint64, duration);
        QFETCH(int, seekTo);
        QFETCH(qint64, sought);
        QFETCH(QString, durationText);
        OpenedView opened(true);
        opened.load(duration);
        QSignalSpy updates(&opened.view, &AVPlayerBaseView::signal_controlUpdated);
        opened.view.seek(seekTo);
        QVERIFY(opened.core()->calls.contains(QStringLiteral("seek(%1)").arg(sought)));
        // The class is told the limited second, not the requested one. For 99 on a 20 s medium the
        // update says 20, so students seek to the same place as the teacher's core.
        QCOMPARE(updates.last().at(1).toInt(), int(sought / 1000));
        QCOMPARE(labelText(&opened.view, "durationLabel"), durationText);
    }

    // The teacher's panel: the slider seeks where it is let go, the arrow
    // keys move 5 s within the media, and only a drag that moved the panel
    // tells the class its geometry.
    void theTeachersAudioPanelInput()
    {
        OpenedView opened(true);
        opened.load(20000);
        opened.view.show();
        auto *slider = opened.view.findChild<QSlider *>(QStringLiteral("audioPlayerSlider"));
        QVERIFY(slider && slider->isEnabled());
        // Reads the latest seek out of the recorded calls, so each step checks its own effect
        // without clearing the list. An empty string means that no seek was made yet.
        const auto lastSeek = [&opened] {
            const QStringList seeks = opened.core()->calls.filter(QStringLiteral("seek("));
            return seeks.isEmpty() ? QString() : seeks.last();
        };
        // A release alone is enough to seek, and its x position is mapped onto the duration: the
        // left edge gives 0, the full width gives 20000 ms.
        QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(0, slider->height() / 2));
        QCOMPARE(lastSeek(), QStringLiteral("seek(0)"));
        QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(slider->width(), slider->height() / 2));
        QCOMPARE(lastSeek(), QStringLiteral("seek(20000)"));

        // Each row gives the position before the key, the key and the expected seek. The 5 s step
        // is limited at both ends: 2000 minus 5000 becomes 0, and 18000 plus 5000 becomes 20000.
        const struct
        {
            qint64 at;
            Qt::Key key;
            const char *seek;
        } arrows[] = {{10000, Qt::Key_Right, "seek(15000)"},
                      {10000, Qt::Key_Left, "seek(5000)"},
                      {2000, Qt::Key_Left, "seek(0)"},
                      {18000, Qt::Key_Right, "seek(20000)"}};
        for (const auto &arrow : arrows) {
            // The arrow keys count from the position the core last reported, so it is set anew
            // before each key. Otherwise a step would depend on the rows before it.
            opened.core()->reportPosition(arrow.at);
            QTest::keyRelease(slider, arrow.key);
            QCOMPARE(lastSeek(), QLatin1String(arrow.seek));
        }

        auto *content = opened.view.findChild<QWidget *>(QStringLiteral("contentWindow"));
        QVERIFY(content);
        QSignalSpy geometry(&opened.view, &AVPlayerBaseView::signal_geometryUpdated);
        // Points are local to the content window and are turned into global ones when the event is
        // built. Once the panel has moved, the same local point lies elsewhere on the screen. The
        // release event carries no held button, because in Qt the buttons state no longer includes
        // the one just released.
        const auto mouse = [content](QEvent::Type type, QPoint at) {
            QMouseEvent event(type, at, content->mapToGlobal(at), Qt::LeftButton,
                              type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(content, &event);
        };
        // A click without a move in between must leave the geometry signal silent, or each click
        // on the panel would be sent to the class as a new position.
        mouse(QEvent::MouseButtonPress, QPoint(10, 10));
        mouse(QEvent::MouseButtonRelease, QPoint(10, 10));
        QCOMPARE(geometry.count(), 0);
        // The panel follows the pointer.
        const QPoint expected = opened.view.pos() + QPoint(30, 20);
        mouse(QEvent::MouseButtonPress, QPoint(10, 10));
        // The pointer goes from (10, 10) to (40, 30), so the panel moves by (30, 20). The release
        // uses the same local point on the panel that has already moved and must not shift it a
        // second time; the position check below would show a doubled offset.
        mouse(QEvent::MouseMove, QPoint(40, 30));
        mouse(QEvent::MouseButtonRelease, QPoint(40, 30));
        QCOMPARE(geometry.count(), 1);
        QCOMPARE(opened.view.pos(), expected);
        QCOMPARE(geometry.at(0).at(1).toRect(), opened.view.geometry());
    }

    // In the large class the panel sits inside the board: a drag keeps the
    // pointer where it took the panel all the same.
    void aPanelInsideTheBoardFollowsThePointer()
    {
        // Both settings must be in place before the view is set up, since that is when it becomes
        // either a child of the board or a window of its own.
        ClientContext::instance()->setClassMode(QStringLiteral("largeClass"));
        ClientContext::instance()->setConfigParam(QStringLiteral("backupMixStream"), QStringLiteral("false"));
        ScriptedCores cores;
        QWidget board;
        // The board is placed away from the screen's origin on purpose. Mixing up global and board
        // coordinates would then put the panel off by about the board's own offset, which would
        // stay hidden with a board at (0, 0).
        board.setGeometry(50, 60, 1000, 700);
        // The board is the parent and deletes the view, so the raw pointer needs no delete. The
        // board is declared after the scripted cores and therefore goes before them.
        auto *view = new AudioPlayerView(&board, true);
        view->setupView();
        QVERIFY(!view->isWindow());
        view->installContainerFilter(&board);
        view->move(100, 100);
        board.show();
        auto *content = view->findChild<QWidget *>(QStringLiteral("contentWindow"));
        QVERIFY(content);
        const QPoint at(10, 10);
        for (const auto &[type, to] :
             {std::pair{QEvent::MouseButtonPress, at}, std::pair{QEvent::MouseMove, at + QPoint(30, 20)},
              std::pair{QEvent::MouseButtonRelease, at + QPoint(30, 20)}}) {
            QMouseEvent event(type, to, content->mapToGlobal(to), Qt::LeftButton,
                              type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(content, &event);
        }
        // In board coordinates: started at (100, 100), dragged by (30, 20).
        QCOMPARE(view->pos(), QPoint(130, 120));
    }

    // A student's panel follows the teacher: it cannot be dragged, and its
    // disabled controls show the teacher's play state.
    void theStudentsAudioPanelFollows()
    {
        OpenedView opened(false);
        opened.load(20000);
        opened.view.show();
        auto *slider = opened.view.findChild<QSlider *>(QStringLiteral("audioPlayerSlider"));
        auto *play = opened.view.findChild<QPushButton *>(QStringLiteral("qyTogglePlayButton"));
        QVERIFY(slider && play);
        QVERIFY(!slider->isEnabled());
        QVERIFY(!play->isEnabled());
        QVERIFY(play->styleSheet().contains(QLatin1String("icon_qy_audio_play_disabled")));
        opened.core()->reportState(QMediaPlayer::PlayingState);
        // The disabled button still changes its icon with the reported state. The check retries
        // because the style may be updated after the report has returned.
        QTRY_VERIFY(play->styleSheet().contains(QLatin1String("icon_qy_audio_pause_disabled")));
        QVERIFY(!opened.view.findChild<QPushButton *>(QStringLiteral("minimizeVideoButton")));
        QVERIFY(opened.view.findChild<QPushButton *>(QStringLiteral("refreshAudioButton")));

        auto *content = opened.view.findChild<QWidget *>(QStringLiteral("contentWindow"));
        QSignalSpy geometry(&opened.view, &AVPlayerBaseView::signal_geometryUpdated);
        const QPoint before = opened.view.pos();
        // The same kind of drag that moves the teacher's panel, sent straight to the content
        // window. On a student's view it must neither move the panel nor emit a geometry, since
        // the position comes from the teacher.
        for (const auto &[type, at] :
             {std::pair{QEvent::MouseButtonPress, QPoint(10, 10)}, std::pair{QEvent::MouseMove, QPoint(60, 40)},
              std::pair{QEvent::MouseButtonRelease, QPoint(60, 40)}}) {
            QMouseEvent event(type, at, content->mapToGlobal(at), Qt::LeftButton,
                              type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(content, &event);
        }
        QCOMPARE(opened.view.pos(), before);
        QCOMPARE(geometry.count(), 0);
    }

    // Seeks are limited by the known duration. Had the zero been taken over, seek(15) would be cut
    // down to 0; that it arrives as 15000 shows that the 20 s are still the limit, as does the
    // label.
    void aZeroDurationAfterAKnownOneIsIgnored()
    {
        OpenedView opened(true);
        opened.load(20000);
        opened.core()->reportDuration(0);
        QCOMPARE(labelText(&opened.view, "durationLabel"), QStringLiteral("00:20"));
        opened.view.seek(15);
        QVERIFY(opened.core()->calls.contains(QStringLiteral("seek(15000)")));
    }

    // No load() here, so the first opening is still under way. The second url must be turned down
    // without touching the core, whose playlist still holds the first one.
    void openingWhileLoadingIsRefused()
    {
        OpenedView opened(true);
        LogCapture log;
        QVERIFY(opened.view.isLoading());
        QVERIFY(!opened.view.open(QStringLiteral("http://127.0.0.1/other.mp3")));
        QVERIFY(log.contains(QStringLiteral("-- is loading, cannot open another new media")));
        QCOMPARE(opened.core()->playlist, QStringList{"http://127.0.0.1/a.mp3"});
    }

    // The codes are the values of QMediaPlayer::Error, plus -1 from outside that enum. Errors that
    // another core might overcome (1, 2 and -1) change the core without a hint, the others show
    // one. Only the network error offers a retry. Every code but 0 is still passed on through
    // signal_status_error, even when the core change hides it from the user.
    void errorTable_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("hint");
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("coreChanges");
        QTest::addColumn<int>("statusErrors");
        QTest::newRow("no error") << 0 << ""
                                  << "" << false << 0;
        QTest::newRow("resource: core changes") << 1 << ""
                                                << "" << true << 1;
        QTest::newRow("format: core changes") << 2 << ""
                                              << "" << true << 1;
        QTest::newRow("-1: core changes") << -1 << ""
                                          << "" << true << 1;
        QTest::newRow("network") << 3 << "mediaNetworkError"
                                 << "Retry" << false << 1;
        QTest::newRow("access denied") << 4 << "mediaFileError"
                                       << "" << false << 1;
        QTest::newRow("service missing") << 5 << "mediaFileError"
                                         << "" << false << 1;
    }

    void errorTable()
    {
        QFETCH(int, code);
        QFETCH(QString, hint);
        QFETCH(QString, button);
        QFETCH(bool, coreChanges);
        QFETCH(int, statusErrors);
        OpenedView opened(true);
        QSignalSpy errors(&opened.view, &AVPlayerBaseView::signal_status_error);
        opened.core()->reportError(code);
        QCOMPARE(errors.count(), statusErrors);
        QCOMPARE(opened.view.hintKey(), hint);
        auto *action = opened.view.findChild<QPushButton *>(QStringLiteral("hintActionButton"));
        // The view is not shown in this case, so isVisible() would be false for any child.
        // isVisibleTo() tells whether the button would appear if the view were shown.
        QCOMPARE(action->isVisibleTo(&opened.view) ? action->text() : QString(), button);
        if (coreChanges) {
            // The change is carried out after the error handler returns, hence the retrying check.
            // The second core must be asked for as VLC and get the same url again.
            QTRY_COMPARE(opened.cores.made.size(), 2);
            QCOMPARE(opened.cores.askedFor.last(), QStringLiteral("VLC"));
            QCOMPARE(opened.core()->playlist, QStringList{"http://127.0.0.1/a.mp3"});
        } else {
            // Gives a deferred core change time to happen before the count is checked. Without the
            // pause the check would pass even if a change had been scheduled.
            QTest::qWait(20);
            QCOMPARE(opened.cores.made.size(), 1);
        }
    }

    // VLC without its engine gives a Qt core, yet the change is reported as
    // the one the view asked for: to "VLC".
    void aCoreChangeReportsTheCoreAskedFor()
    {
        // Earlier cases' changes are no flood of this one.
        FrequencyFilter::instance()->reset();
        // Drops the requests of earlier cases, so the single change counted below belongs to this
        // view.
        m_fixture->takeRequests();
        OpenedView opened(true);
        opened.cores.vlcAnswersAs = QStringLiteral("Qt");
        opened.core()->reportError(-1);
        QTRY_COMPARE(opened.cores.made.size(), 2);
        QCOMPARE(opened.cores.askedFor.last(), QStringLiteral("VLC"));
        QCOMPARE(opened.core()->name(), QStringLiteral("Qt"));
        QList<HttpFakeRequest> changes;
        for (const HttpFakeRequest &request : m_fixture->takeRequests()) {
            if (queryValue(request, QStringLiteral("code")) == QLatin1String("1033")) {
                changes << request;
            }
        }
        QCOMPARE(changes.size(), 1);
        // The report writes the old core as "QT" although the player calls itself "Qt"; the
        // comparison is case-sensitive.
        QCOMPARE(queryValue(changes.first(), QStringLiteral("from_player")), QStringLiteral("QT"));
        QCOMPARE(queryValue(changes.first(), QStringLiteral("to_player")), QStringLiteral("VLC"));
    }

    // Three errors in a row take three different paths. The first changes the core, the second
    // moves on from 1.mp3 to 2.mp3 without a hint, and the third finds no url left and shows the
    // network hint. The index then returns to 0, so that a retry begins with the first url again.
    void aResourceErrorAfterTheCoreChangeWalksTheUrlsOnce()
    {
        OpenedView opened(true, QStringLiteral("http://127.0.0.1/1.mp3;http://127.0.0.1/2.mp3"));
        opened.core()->reportError(QMediaPlayer::ResourceError);
        QTRY_COMPARE(opened.cores.made.size(), 2);
        opened.core()->reportError(QMediaPlayer::ResourceError);
        // Checked without waiting: unlike the core change, the step to the next url happens within
        // the error report itself.
        QCOMPARE(opened.core()->playlist, QStringList{"http://127.0.0.1/2.mp3"});
        QCOMPARE(opened.view.hintKey(), QString());
        opened.core()->reportError(QMediaPlayer::ResourceError);
        QCOMPARE(opened.view.hintKey(), QStringLiteral("mediaNetworkError"));
        QCOMPARE(opened.view.urlIndex(), 0);
    }

    // The core change that yields a player of the same name (VLC without its
    // engine answers as Qt) must not change again at every following error.
    void anUnplayableUrlChangesTheCoreAtMostOncePerOpening()
    {
        OpenedView opened(true);
        // Has to be set before the first error, because the replacement core is made in response
        // to it.
        opened.cores.vlcAnswersAs = QStringLiteral("Qt");
        LogCapture log;
        // A minute of the view's retries: every reopen fails again.
        for (int round = 0; round < 60; ++round) {
            // The newest core may already be deleted while its replacement is still to come. Such
            // a round reports nothing and just lets the event loop run.
            if (ScriptedPlayer *core = opened.core()) {
                core->reportError(QMediaPlayer::FormatError);
            }
            QTest::qWait(2);
            if (opened.view.hintKey() == QLatin1String("mediaNetworkError")) {
                break;
            }
        }
        QCOMPARE(opened.view.hintKey(), QStringLiteral("mediaNetworkError"));
        // Two cores for the whole opening, the first and its one replacement, however many rounds
        // it took to reach the hint.
        QCOMPARE(opened.cores.made.size(), 2);
        QCOMPARE(log.countStartingWith(QStringLiteral("AVPlayerBaseView::changeCorePlayer")), 1);
        // Errors that arrive while the hint is already shown must not start another change either,
        // so both counts have to stay as they were.
        for (int i = 0; i < 30; ++i) {
            opened.core()->reportError(QMediaPlayer::FormatError);
        }
        QTest::qWait(20);
        QCOMPARE(opened.cores.made.size(), 2);
        QCOMPARE(log.countStartingWith(QStringLiteral("AVPlayerBaseView::changeCorePlayer")), 1);
        // A new opening may change once more.
        opened.view.close();
        // Closing and opening again gives back the one allowed change. The log is still the same
        // capture, so the total rises from 1 to 2.
        opened.view.open(QStringLiteral("http://127.0.0.1/a.mp3"));
        opened.core()->reportError(QMediaPlayer::FormatError);
        QTRY_COMPARE(log.countStartingWith(QStringLiteral("AVPlayerBaseView::changeCorePlayer")), 2);
    }

    // The same button does different work by role. On the teacher's side a retry makes a new core
    // and opens the url again. On a student's side it keeps the core and asks the class for the
    // current state, at once and without the one-second delay that follows a stutter.
    void theRetryButtonPerMode()
    {
        {
            OpenedView master(true);
            master.load();
            master.core()->reportError(QMediaPlayer::NetworkError);
            auto *action = master.view.findChild<QPushButton *>(QStringLiteral("hintActionButton"));
            QCOMPARE(action->text(), QStringLiteral("Retry"));
            action->click();
            // The teacher's Qt core is made anew and the url opened again.
            QTRY_COMPARE(master.cores.made.size(), 2);
            QCOMPARE(master.core()->playlist, QStringList{"http://127.0.0.1/a.mp3"});
        }
        {
            OpenedView follower(false);
            follower.load();
            QSignalSpy synchs(&follower.view, &AVPlayerBaseView::signal_requestSynch);
            follower.core()->reportError(QMediaPlayer::NetworkError);
            follower.view.findChild<QPushButton *>(QStringLiteral("hintActionButton"))->click();
            QCOMPARE(synchs.count(), 1);
            QCOMPARE(follower.cores.made.size(), 1);
        }
        {
            OpenedView withOk(true);
            withOk.core()->reportError(QMediaPlayer::AccessDeniedError);
            auto *action = withOk.view.findChild<QPushButton *>(QStringLiteral("hintActionButton"));
            QVERIFY(!action->isVisibleTo(&withOk.view)); // the audio panel shows no "ok"
            // click() works on a hidden button as long as it is enabled, so this also checks that
            // the invisible action of a file error makes no new core.
            action->click();
            QCOMPARE(withOk.cores.made.size(), 1);
        }
    }

    // When playback recovers while the channel is offline, the update for the class is held back
    // and sent once on reconnection. It carries the state and position at the core, 12000 ms as
    // 12.
    void anErrorResumedOfflineIsSentAfterTheReconnection()
    {
        OpenedView opened(true);
        opened.load();
        opened.view.play();
        // Sets the core's position directly instead of reporting it, so the view can only learn of
        // the 12 s by asking the core.
        opened.core()->currentPosition = 12000;
        QSignalSpy updates(&opened.view, &AVPlayerBaseView::signal_controlUpdated);
        ClientContext::instance()->runtimeInfo()->setChannelOnline(false);
        emit opened.core()->signal_errorResumed(3);
        QCOMPARE(updates.count(), 0);
        QCOMPARE(opened.view.statusText(), QStringLiteral("error 3 resumed"));
        // The channel is put online before the reconnection is announced, so that the held update
        // meets a working channel when the signal arrives.
        ClientContext::instance()->runtimeInfo()->setChannelOnline(true);
        emit NotificationCenter::instance()->signal_networkReconnected();
        QCOMPARE(updates.count(), 1);
        QCOMPARE(updates.last(), (QVariantList{int(QMediaPlayer::PlayingState), 12}));
        // A second reconnection has nothing left to send. If the pending update were not used up,
        // each later reconnection would send the class the same recovery again.
        emit NotificationCenter::instance()->signal_networkReconnected();
        QCOMPARE(updates.count(), 1);
    }

    void downloadStates()
    {
        ScriptedCores cores;
        // Must be set before the view opens its url: with a downloading core the view holds back
        // the play that otherwise starts the preload until the media is there.
        cores.downloads = true;
        AudioPlayerView view(nullptr, true);
        view.setupView();
        QVERIFY(view.open(QStringLiteral("http://127.0.0.1/a.mp3")));
        QCOMPARE(cores.last()->countOf(QStringLiteral("play")), 0); // waits for the download
        emit cores.last()->signal_downloadingMedia();
        QCOMPARE(view.hintKey(), QStringLiteral("downloadingMedia"));
        emit cores.last()->signal_mediaDownloaded();
        QCOMPARE(view.hintKey(), QString());
        QCOMPARE(cores.last()->countOf(QStringLiteral("play")), 1);
        emit cores.last()->signal_mediaDownloadError(1, QStringLiteral("gone"));
        QCOMPARE(view.hintKey(), QStringLiteral("failedToDownloadMedia"));
        // In the error table -1 leads to a core change without a hint. After a failed download the
        // same code ends in the file error hint instead.
        cores.last()->reportError(-1);
        QCOMPARE(view.hintKey(), QStringLiteral("mediaFileError"));
    }

    void videoFramesGoToTheSnapshotProviderOverOneConnection()
    {
        OpenedView opened(true);
        WindowSnapShotProvider provider;
        opened.view.setVideoDataOutput(&provider);
        QVERIFY(opened.core()->calls.contains(QStringLiteral("videoOutput(1,4)")));
        // Setting the same provider twice must leave one connection, or each frame would be
        // delivered to it twice. Passing null afterwards removes it, here before the provider,
        // which is declared after the view, is destroyed.
        opened.view.setVideoDataOutput(&provider);
        QCOMPARE(opened.core()->videoDataReceivers(), 1);
        opened.view.setVideoDataOutput(nullptr);
        QCOMPARE(opened.core()->videoDataReceivers(), 0);
    }

    // The position is saved in whole seconds, so 7400 ms becomes 7 and the reopened core is
    // started at 7000. Closing deletes both view and core, which means the item itself has to
    // carry the position over to the next opening.
    void closingAndReopeningAnItemResumesAtTheSavedPosition()
    {
        ScriptedCores cores;
        AudioDocItem item(QStringLiteral("a2"), nullptr, QStringLiteral("http://127.0.0.1/a.mp3"));
        QVERIFY(item.open());
        cores.last()->reportDuration(20000);
        cores.last()->reportLoaded();
        cores.last()->reportPosition(7400);
        item.closeView();
        QVERIFY(!item.isOpened());
        QVERIFY(!item.playerView());
        // Without a view the item falls back to a rectangle of one pixel at the origin.
        QCOMPARE(item.geometry(), QRect(0, 0, 1, 1));
        QCOMPARE(item.savedPosition(), 7);
        QCOMPARE(cores.made.size(), 1);
        // The list keeps its entry while the pointer in it has become null, so its size still
        // tells how many cores were made.
        QVERIFY(!cores.made.first()); // the core went with its view
        QVERIFY(item.open());
        QCOMPARE(item.playerView()->positionSeconds(), 7); // the resume position until the core gets there
        QVERIFY(cores.last()->calls.contains(QStringLiteral("start(7000)")));
        cores.last()->reportDuration(20000);
        cores.last()->reportLoaded();
        item.playerView()->play();
        // The first play after reopening seeks to the saved second, although the core was already
        // told to start there.
        QVERIFY(cores.last()->calls.contains(QStringLiteral("seek(7000)")));
    }

    // What is made and what is stored can differ. The stored choice keeps the text that was asked
    // for, so "QT" and "Other" are stored as they stand while both give a Qt player. An empty
    // request stores the default it was resolved to, and Zego leaves the setting empty, as init()
    // had set it.
    void theFactoryNamesAndStoresTheCore_data()
    {
        QTest::addColumn<QString>("asked");
        QTest::addColumn<QString>("made");
        QTest::addColumn<QString>("stored");
        QTest::newRow("empty: the configured default") << ""
                                                       << "Qt"
                                                       << "Qt";
        QTest::newRow("VLC, its engine started") << "VLC"
                                                 << "VLC"
                                                 << "VLC";
        QTest::newRow("QT") << "QT"
                            << "Qt"
                            << "QT";
        QTest::newRow("unknown name") << "Other"
                                      << "Qt"
                                      << "Other";
        QTest::newRow("Zego is not stored") << "Zego"
                                            << "Zego"
                                            << "";
    }

    void theFactoryNamesAndStoresTheCore()
    {
        QFETCH(QString, asked);
        QFETCH(QString, made);
        QFETCH(QString, stored);
        // Counts are compared with this starting value instead of zero, so players that are alive
        // for other reasons do not disturb the check. The inner block ends the player's life
        // before the last comparison.
        const int before = MediaPlayer::liveCount();
        {
            std::unique_ptr<MediaPlayer> player(createMediaPlayer(asked));
            QCOMPARE(player->name(), made);
            QCOMPARE(ClientContext::instance()->localData(QStringLiteral("coreMediaPlayer")), stored);
            QCOMPARE(MediaPlayer::liveCount(), before + 1);
        }
        QCOMPARE(MediaPlayer::liveCount(), before);
    }

    void thePopUpOpensRightNearTheLeftEdgeAndKeepsItsCountdown_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<int>("width");
        QTest::newRow("en") << "en" << 311;
        QTest::newRow("ch") << "ch" << 226;
    }

    // The button sits 10 pixels from the left edge, where a popup of 226 or 311 pixels has no room
    // on its left, so it must open to the right. Its x is the button's x plus 23: the button's
    // width of 13 and a gap of 10.
    void thePopUpOpensRightNearTheLeftEdgeAndKeepsItsCountdown()
    {
        QFETCH(QString, language);
        QFETCH(int, width);
        // Set before the popup is built, because its width depends on the language.
        ClientContext::instance()->setLanguage(language);
        QWidget button;
        button.setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
        button.setGeometry(10, 300, 13, 13);
        button.show();
        ChangeMediaPlayerPopupView popup(nullptr);
        popup.setup();
        QCOMPARE(popup.width(), width);
        popup.setVisible(true);
        popup.show(&button, true);
        QVERIFY(popup.pointsLeft());
        QCOMPARE(popup.x(), button.mapToGlobal(QPoint()).x() + 23);
        QVERIFY(popup.isTimerRunning());
        QSignalSpy change(&popup, &ChangeMediaPlayerPopupView::signal_changeMediaPlayer);
        popup.setShowInterval(100000); // a restart would use this
        button.move(20, 300);
        // The second call follows the button to its new place, so x goes from 33 to 43 when the
        // window system puts the button exactly where it was asked to.
        popup.show(&button, false);
        QCOMPARE(popup.x(), button.mapToGlobal(QPoint()).x() + 23);
        popup.findChild<QPushButton *>(QStringLiteral("changeMediaPlayerLink"))->click();
        QCOMPARE(change.count(), 1);
        QVERIFY(!popup.isVisible());
        // init() does not reset the language, so it is put back here for the cases that compare
        // English texts.
        ClientContext::instance()->setLanguage(QStringLiteral("en"));
    }

    // With backupMixStream at "false" the large class is bound to the Zego core: a change by the
    // user asks for Zego again, the change button is left out and the panel lives inside its
    // parent. With "true" the button is back and the panel is a window of its own, even though it
    // was given a parent.
    void theLargeClassAlwaysGetsTheZegoCore()
    {
        ClientContext::instance()->setClassMode(QStringLiteral("largeClass"));
        ClientContext::instance()->setConfigParam(QStringLiteral("backupMixStream"), QStringLiteral("false"));
        OpenedView opened(true);
        QCOMPARE(opened.core()->name(), QStringLiteral("Zego"));
        opened.view.onChangeCorePlayerByUser();
        // The first entry comes from the opening and the second from the user's change, so the
        // request does lead to a new core, but to one of the same kind.
        QCOMPARE(opened.cores.askedFor, (QStringList{"Zego", "Zego"}));
        QVERIFY(!opened.view.findChild<QPushButton *>(QStringLiteral("changeCorePlayerButton")));
        QWidget mainWindow;
        auto *inside = new AudioPlayerView(&mainWindow, true);
        inside->setupView();
        QVERIFY(!inside->isWindow());
        // The parameter is read while a view is set up. The panel made before this line keeps its
        // form, and the next one follows the new value.
        ClientContext::instance()->setConfigParam(QStringLiteral("backupMixStream"), QStringLiteral("true"));
        auto *mixed = new AudioPlayerView(&mainWindow, true);
        mixed->setupView();
        QVERIFY(mixed->findChild<QPushButton *>(QStringLiteral("changeCorePlayerButton")));
        QVERIFY(mixed->isWindow());

        // The video window follows the same rule.
        VideoPlayerView video(nullptr, true);
        video.setupView();
        QVERIFY(video.findChild<QPushButton *>(QStringLiteral("changeCorePlayerButton")));
        ClientContext::instance()->setConfigParam(QStringLiteral("backupMixStream"), QStringLiteral("false"));
        VideoPlayerView zegoOnly(nullptr, true);
        zegoOnly.setupView();
        QVERIFY(!zegoOnly.findChild<QPushButton *>(QStringLiteral("changeCorePlayerButton")));
        QVERIFY(!zegoOnly.findChild<ChangeMediaPlayerPopupView *>());
    }
};

// Creates the application before the test object, which the widgets need, and runs the private
// slots in the order of their declaration.
QTEST_MAIN(TestAVPlayerView)
#include "tst_avplayerview.moc"
