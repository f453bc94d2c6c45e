// The replay window of a finished class on scripted core players: time
// texts, loading, stall detection, the recovery chain, resumed positions and
// the loading time-out.
#include "mainwindowfixture.h"
#include "reportserverfixture.h"
#include "scriptedplayer.h"

#include "documents/media/mediaplayerfactory.h"
#include "model/clientcontext.h"
#include "model/notificationcenter.h"
#include "recording/replay/replayer.h"
#include "report/frequencyfilter.h"
#include "widgets/confirmdialog.h"
#include "widgets/uiresourcemanager.h"

#include <QApplication>
#include <QCursor>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <functional>

using ReplayerSpace::Replayer;

namespace {

// Returns once the timers due within the next few milliseconds (a deferred
// player switch) have had their turn.
void passTimersDue()
{
    QTimer marker;
    marker.setSingleShot(true);
    QSignalSpy fired(&marker, &QTimer::timeout);
    marker.start(10);
    QVERIFY(fired.wait(5000));
}

QString coverText(Replayer &r)
{
    auto *label = r.findChild<QLabel *>(QStringLiteral("coverLabel"));
    return label && label->isVisible() ? label->text() : QString();
}

} // namespace

class TestReplayer : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<ReportServerFixture> m_fixture;
    int m_key = 0;

    QString freshKey() { return QStringLiteral("lesson-%1").arg(++m_key); }

private slots:
    void initTestCase()
    {
        m_fixture = std::make_unique<ReportServerFixture>(QJsonObject{{"mediaPlayer", "Qt"}});
        QVERIFY(m_fixture->isReady());
        NotificationCenter::instance();
        UiResourceManager::instance()->loadUiTables(QStringLiteral("en"));
    }

    void init()
    {
        ClientContext::instance()->setLocalData(QStringLiteral("coreMediaPlayer"), QString());
        ClientContext::instance()->setConfigParam(QStringLiteral("replayLoadingTimeOut"), QString());
    }

    void anEmptyListHidesTheWindowAndPlaysNothing()
    {
        ScriptedCores cores;
        Replayer r;
        r.show();
        r.replay(freshKey(), {});
        QVERIFY(!r.isVisible());
        QVERIFY(!r.canvas()->isVisible());
        QCOMPARE(cores.last()->countOf(QStringLiteral("play")), 0);
    }

    void timeTexts_data()
    {
        QTest::addColumn<QList<qint64>>("durations");
        QTest::addColumn<qint64>("positionMs");
        QTest::addColumn<QString>("duration");
        QTest::addColumn<QString>("position");
        QTest::newRow("a later zero keeps 02:05") << QList<qint64>{125000, 0} << qint64(0) << "02:05"
                                                  << "";
        QTest::newRow("an hour") << QList<qint64>{3600000} << qint64(0) << "01:00:00"
                                 << "00:00:00";
        QTest::newRow("just below an hour") << QList<qint64>{3599000} << qint64(61000) << "59:59"
                                            << "01:01";
        QTest::newRow("61 s of two hours") << QList<qint64>{7200000} << qint64(61000) << "02:00:00"
                                           << "00:01:01";
    }

    void timeTexts()
    {
        QFETCH(QList<qint64>, durations);
        QFETCH(qint64, positionMs);
        QFETCH(QString, duration);
        QFETCH(QString, position);
        ScriptedCores cores;
        Replayer r;
        r.replay(freshKey(), {QStringLiteral("http://127.0.0.1/a.mp4")});
        for (qint64 d : durations) {
            cores.last()->reportDuration(d);
        }
        cores.last()->reportPosition(1500); // loaded
        QVERIFY(!r.isLoading());
        cores.last()->reportPosition(positionMs);
        const QList<QLabel *> labels = r.findChildren<QLabel *>();
        QStringList texts;
        for (QLabel *label : labels) {
            texts << label->text();
        }
        QVERIFY2(texts.contains(duration), qPrintable(texts.join(QLatin1Char('|'))));
        if (!position.isEmpty()) {
            QVERIFY2(texts.contains(position), qPrintable(texts.join(QLatin1Char('|'))));
        }
    }

    void loadingEndsPastOneSecond()
    {
        ScriptedCores cores;
        Replayer r;
        r.show();
        QSignalSpy loaded(&r, &Replayer::signal_loaded);
        const QString key = freshKey();
        r.replay(key, {QStringLiteral("http://127.0.0.1/a.mp4")});
        QCOMPARE(coverText(r), QStringLiteral("loading..."));
        cores.last()->reportPosition(500);
        QVERIFY(coverText(r).isEmpty());
        cores.last()->reportPosition(800);
        QVERIFY(r.isLoading());
        QCOMPARE(loaded.count(), 0);
        cores.last()->reportPosition(1200);
        QVERIFY(!r.isLoading());
        QCOMPARE(loaded.count(), 1);
        QCOMPARE(loaded.first().first().toString(), key);
        // A key never saved starts at 0.
        QVERIFY(cores.last()->calls.contains(QStringLiteral("seek(0)")));
    }

    // The canvas in the video layer shows only once the replay's picture
    // moves: before its first frame a core player's output is a black window
    // at the film's own size in the canvas's corner, under "loading...". A
    // player switch hides it again until the new player's picture moves; a
    // window shown again while loading keeps it hidden.
    void theCanvasShowsOnceThePictureMoves()
    {
        ScriptedCores cores;
        MainWindowFixture windows;
        windows.show();
        Replayer r;
        QCOMPARE(r.canvas()->parentWidget(), windows.videoLayer.data());
        // A core player asks for the canvas's native window as it opens the
        // media, and sizes its output to it: the hidden window takes each
        // new place of the replay at once.
        r.canvas()->winId();
        r.show();
        r.replay(freshKey(), {QStringLiteral("https://127.0.0.1/a.mp4")});
        QCOMPARE(coverText(r), QStringLiteral("loading..."));
        cores.last()->reportPosition(0);
        QVERIFY(!r.canvas()->isVisible());
        r.resize(640, 480);
        QVERIFY(!r.canvas()->isVisible());
        QCOMPARE(r.canvas()->windowHandle()->geometry().size(), QSize(640, 480));
        r.hide();
        r.show();
        QVERIFY(!r.canvas()->isVisible());
        r.replay(freshKey(), {QStringLiteral("https://127.0.0.1/a.mp4")});
        cores.last()->reportPosition(400);
        QVERIFY(coverText(r).isEmpty());
        QVERIFY(r.canvas()->isVisible());
        QCOMPARE(r.canvas()->size(), r.size());
        cores.last()->reportPosition(1500);
        cores.last()->reportPosition(2000);
        QVERIFY(r.canvas()->isVisible());

        // The other core player starts over with its own output.
        cores.last()->reportError(1);
        QTRY_COMPARE(cores.last()->name(), QStringLiteral("VLC"));
        QVERIFY(r.isLoading());
        QVERIFY(!r.canvas()->isVisible());
        cores.last()->reportPosition(300);
        QVERIFY(r.canvas()->isVisible());
        r.hide();
        QVERIFY(!r.canvas()->isVisible());
    }

    void twentyOneRepetitionsAreAStall_data()
    {
        QTest::addColumn<QList<int>>("runs");
        QTest::addColumn<bool>("stalls");
        QTest::newRow("22 reports") << QList<int>{22} << true;
        QTest::newRow("21 reports") << QList<int>{21} << false;
        QTest::newRow("21, a new one, 21") << QList<int>{21, 21} << false;
    }

    void twentyOneRepetitionsAreAStall()
    {
        QFETCH(QList<int>, runs);
        QFETCH(bool, stalls);
        ScriptedCores cores;
        Replayer r;
        r.show();
        r.replay(freshKey(), {QStringLiteral("http://127.0.0.1/a.mp4")});
        ScriptedPlayer *core = cores.last();
        core->reportPosition(2000);
        qint64 at = 3000;
        for (int run : runs) {
            for (int i = 0; i < run; ++i) {
                core->reportPosition(at);
            }
            at += 1000;
        }
        QCOMPARE(core->countOf(QStringLiteral("pause")), stalls ? 1 : 0);
        QCOMPARE(coverText(r), stalls ? QStringLiteral("Sorry, this video is not able to play.") : QString());
    }

    // Qt player fails: VLC resumes at the saved place; VLC fails on https:
    // the same urls over http; a third failure shows the failure text.
    void errorsRecoverInOrder()
    {
        ScriptedCores cores;
        Replayer r;
        r.show();
        const QString key = freshKey();
        const QStringList urls{QStringLiteral("https://127.0.0.1/a.mp4"), QStringLiteral("https://127.0.0.1/b.mp4")};
        r.replay(key, urls);
        QCOMPARE(cores.last()->name(), QStringLiteral("Qt"));
        cores.last()->reportPosition(1500);
        cores.last()->reportPosition(42000);
        cores.last()->reportError(1);
        QTRY_COMPARE(cores.last()->name(), QStringLiteral("VLC"));
        QCOMPARE(cores.made.size(), 2);
        QVERIFY(cores.made.first().isNull()); // the Qt player is gone
        QCOMPARE(cores.last()->playlist, urls);
        cores.last()->reportPosition(1200);
        QVERIFY(cores.last()->calls.contains(QStringLiteral("seek(42000)")));

        cores.last()->reportError(1);
        QCOMPARE(cores.last()->playlist,
                 (QStringList{QStringLiteral("http://127.0.0.1/a.mp4"), QStringLiteral("http://127.0.0.1/b.mp4")}));
        QVERIFY(r.isLoading());
        cores.last()->reportError(1);
        QCOMPARE(coverText(r), QStringLiteral("Sorry, this video is not able to play."));
        QCOMPARE(cores.made.size(), 2);
    }

    // Where the VLC engine cannot start the factory answers a Qt player for
    // "VLC": the replay switches once, goes on over plain http and then
    // shows the failure text, however many errors come.
    void aPlayerThatCannotStartIsSwitchedToOnce()
    {
        ScriptedCores cores;
        cores.vlcAnswersAs = QStringLiteral("Qt");
        Replayer r;
        r.show();
        const QStringList urls{QStringLiteral("https://127.0.0.1/a.mp4")};
        r.replay(freshKey(), urls);
        cores.last()->reportError(1);
        QTRY_COMPARE(cores.askedFor.count(QStringLiteral("VLC")), 1);
        QCOMPARE(cores.last()->name(), QStringLiteral("Qt"));
        QCOMPARE(cores.last()->playlist, QStringList{QStringLiteral("http://127.0.0.1/a.mp4")});
        QVERIFY(r.isLoading());
        for (int error = 0; error < 10; ++error) {
            cores.last()->reportError(error % 2 ? 2 : -1);
            passTimersDue();
        }
        QCOMPARE(coverText(r), QStringLiteral("Sorry, this video is not able to play."));
        QCOMPARE(cores.made.size(), 2);

        // A new replay (a line change) may switch once again.
        r.replay(freshKey(), {QStringLiteral("http://127.0.0.1/b.mp4")});
        cores.last()->reportError(1);
        QTRY_COMPARE(cores.askedFor.count(QStringLiteral("VLC")), 2);
        QCOMPARE(coverText(r), QStringLiteral("Sorry, this video is not able to play."));
    }

    void otherCodesFailAtOnce()
    {
        ScriptedCores cores;
        Replayer r;
        r.show();
        r.replay(freshKey(), {QStringLiteral("https://127.0.0.1/a.mp4")});
        cores.last()->reportError(4);
        QCOMPARE(coverText(r), QStringLiteral("Sorry, this video is not able to play."));
        QTest::qWait(5);
        QCOMPARE(cores.made.size(), 1);
    }

    void aReopenedKeyResumes()
    {
        ScriptedCores cores;
        const QString key = freshKey();
        {
            Replayer r;
            r.replay(key, {QStringLiteral("http://127.0.0.1/a.mp4")});
            cores.last()->reportPosition(1500);
            cores.last()->reportPosition(73000);
            r.savePlayRecord();
        }
        QCOMPARE(CPlayPosRecorder::instance().record(key).position, 73000);
        QCOMPARE(CPlayPosRecorder::instance().record(QStringLiteral("never")).key, QString());
        Replayer again;
        again.replay(key, {QStringLiteral("http://127.0.0.1/a.mp4")});
        cores.last()->reportPosition(1100);
        QVERIFY(cores.last()->calls.contains(QStringLiteral("seek(73000)")));
    }

    void aClickOnTheSliderSeeksProportionally()
    {
        ScriptedCores cores;
        Replayer r;
        r.resize(800, 450);
        r.show();
        r.replay(freshKey(), {QStringLiteral("http://127.0.0.1/a.mp4")});
        cores.last()->reportDuration(400000);
        cores.last()->reportPosition(1500);
        auto *slider = r.findChild<QSlider *>(QStringLiteral("videoSlider"));
        QVERIFY(slider);
        slider->setFixedWidth(200);
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(50, 5), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(slider, &release);
        QVERIFY2(cores.last()->calls.contains(QStringLiteral("seek(100000)")),
                 qPrintable(cores.last()->calls.join(QLatin1Char(' '))));
    }

    // Every replay, also of an empty list, and the play, pause and end of a
    // replay the user started reach the server as the window's actions.
    void theWindowReportsItsActions()
    {
        ScriptedCores cores;
        Replayer r;
        r.show();
        m_fixture->takeRequests();
        // Each step alone: the rate limit refuses a repeat within a second.
        const auto step = [](const std::function<void()> &act) {
            FrequencyFilter::instance()->reset();
            act();
        };
        const QString key = freshKey();
        step([&] { r.replay(key, {}); });
        step([&] { r.replay(key, {QStringLiteral("http://127.0.0.1/a.mp4")}); });
        ScriptedPlayer *core = cores.last();
        core->reportPosition(1500);
        step([&] {
            r.play(); // the scripted core is playing at once, without a report
            emit core->signal_playStateChanged(QMediaPlayer::PlayingState, QMediaPlayer::StoppedState);
        });
        step([&] { core->reportState(QMediaPlayer::PausedState); });
        step([&] { core->reportState(QMediaPlayer::PlayingState); });
        step([&] { core->reportState(QMediaPlayer::StoppedState); });
        // An end the user did not start (a stop after a switch) is no "playend".
        step([&] { core->reportState(QMediaPlayer::PlayingState); });
        step([&] { core->reportState(QMediaPlayer::StoppedState); });
        QStringList actions;
        for (const HttpFakeRequest &request : m_fixture->takeRequests()) {
            if (queryValue(request, QStringLiteral("module")) == QLatin1String("replay") &&
                queryValue(request, QStringLiteral("code")) == QLatin1String("59")) {
                QCOMPARE(queryValue(request, QStringLiteral("extra")), QStringLiteral("replayer_action"));
                actions << queryValue(request, QStringLiteral("action"));
            }
        }
        // The reports travel side by side: their order on arrival is open.
        actions.sort();
        QCOMPARE(actions.join(QLatin1Char(' ')), QStringLiteral("pause play play play playend replay replay"));
    }

    // The bar hides on the fourth tick away from the play button, stays
    // while the pointer rests on the button and comes back with a move.
    void theControlBarHidesOnTheFourthTick()
    {
        ScriptedCores cores;
        Replayer r;
        r.setGeometry(100, 100, 800, 450);
        r.show();
        QVERIFY(QTest::qWaitForWindowExposed(&r));
        r.replay(freshKey(), {QStringLiteral("http://127.0.0.1/a.mp4")});
        ScriptedPlayer *core = cores.last();
        core->reportDuration(60000);
        core->reportPosition(1500);
        r.play();
        core->reportState(QMediaPlayer::PlayingState);
        auto *toggle = r.findChild<QPushButton *>(QStringLiteral("togglePlayButton"));
        QWidget *bar = toggle->parentWidget();
        QTRY_VERIFY(bar->isVisible());

        // Away from the window: no move reaches it meanwhile.
        const QPoint away(1500, 900);
        QCursor::setPos(away);
        QTRY_COMPARE(QCursor::pos(), away);
        for (int tick = 1; tick <= 3; ++tick) {
            r.timeout();
            QVERIFY2(bar->isVisible(), qPrintable(QString::number(tick)));
        }
        r.timeout();
        QVERIFY(bar->isHidden());
        r.mouseMoved();
        QVERIFY(bar->isVisible());

        const QPoint onButton = toggle->mapToGlobal(toggle->rect().center());
        QCursor::setPos(onButton);
        QTRY_COMPARE(QCursor::pos(), onButton);
        for (int tick = 1; tick <= 6; ++tick) {
            r.timeout();
        }
        QVERIFY(bar->isVisible());

        // While stopped a move does not bring the bar back.
        QCursor::setPos(away);
        QTRY_COMPARE(QCursor::pos(), away);
        for (int tick = 1; tick <= 4; ++tick) {
            r.timeout();
        }
        QVERIFY(bar->isHidden());
        core->reportState(QMediaPlayer::StoppedState);
        r.mouseMoved();
        QVERIFY(bar->isHidden());
    }

    void loadingTimeOut_data()
    {
        QTest::addColumn<QString>("configured");
        QTest::addColumn<int>("ms");
        QTest::newRow("unset") << "" << 300000;
        QTest::newRow("a number") << "60000" << 60000;
        QTest::newRow("below the floor") << "100" << 5000;
        QTest::newRow("zero") << "0" << 300000;
        QTest::newRow("negative") << "-5" << 300000;
        QTest::newRow("not a number") << "soon" << 300000;
    }

    void loadingTimeOut()
    {
        QFETCH(QString, configured);
        QFETCH(int, ms);
        ClientContext::instance()->setConfigParam(QStringLiteral("replayLoadingTimeOut"), configured);
        QCOMPARE(Replayer::loadingTimeOutMs(), ms);
    }

    // The tip of the time-out runs its own loop; the window deleted under it
    // does not restart anything (AddressSanitizer sees any late use).
    void deletedUnderTheTimeOutTip()
    {
        ScriptedCores cores;
        MainWindowFixture windows;
        windows.show();
        ClientContext::instance()->setConfigParam(QStringLiteral("replayLoadingTimeOut"), QStringLiteral("1"));
        QCOMPARE(Replayer::loadingTimeOutMs(), 5000);
        QPointer<Replayer> r = new Replayer;
        QCOMPARE(r->canvas()->parentWidget(), windows.videoLayer.data());
        r->replay(freshKey(), {QStringLiteral("http://127.0.0.1/a.mp4")});
        bool tipSeen = false;
        QTimer poll;
        connect(&poll, &QTimer::timeout, [&] {
            ConfirmDialog *modal = nullptr;
            for (QWidget *top : QApplication::topLevelWidgets()) {
                auto *dialog = qobject_cast<ConfirmDialog *>(top);
                for (QLabel *label :
                     dialog && dialog->isVisible() ? dialog->findChildren<QLabel *>() : QList<QLabel *>()) {
                    if (label->text() == QLatin1String("Loading replay is timeout, and try to load it again!")) {
                        modal = dialog;
                    }
                }
            }
            if (modal && r) {
                tipSeen = true;
                delete r.data();
                modal->clickOk();
            }
        });
        poll.start(20);
        QTRY_VERIFY_WITH_TIMEOUT(tipSeen, 20000);
        QTRY_VERIFY(windows.mainWindow && windows.mainWindow->canShowModalDialog());
        QVERIFY(r.isNull());
        QVERIFY(cores.last() == nullptr);
        QCOMPARE(cores.made.size(), 1);
    }
};

QTEST_MAIN(TestReplayer)
#include "tst_replayer.moc"
