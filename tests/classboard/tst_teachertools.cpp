// The teacher's classroom tools as the student and the teacher see them: a
// teacher board in this process and a student member in the room. The
// class timer restored after a restart (on the fake clock), rewards, the
// online test page and screen sharing.
#include "teacherboardfixture.h"

#include "fakeclock.h"
#include "logcapture.h"

#include "im/timersession.h"
#include "preview/mainwindowpreviewframe.h"
#include "stream/captureadapter.h"
#include "preview/classreward.h"
#include "tools/rewards/classrewardplayer.h"
#include "tools/onlinetest/webonlinetestdialog.h"
#include "tools/signin/signinview.h"
#include "tools/screenshare/sharescreenbutton.h"
#include "tools/screenshare/sharescreenwidget.h"
#include "tools/timer/teachertimerdialog.h"
#include "widgets/toasttipmanager.h"
#include "widgets/uiresourcemanager.h"

#include <QPushButton>
#include <QUrlQuery>

namespace {

const QString s1 = QStringLiteral("s1");

const QString timerSignal = QStringLiteral("signal_onRecievedTimerCmd");

QString uiString(const char *key)
{
    return UiResourceManager::instance()->getString(QLatin1String(key));
}

} // namespace

class TestTeacherTools : public QObject
{
    Q_OBJECT

private:
    TeacherBoardFixture f;

    QList<QJsonObject> streamMessages(const QString &name) const { return f.student(s1).messages(name); }

    bool waitStream(const QString &name, const QString &url, int type)
    {
        return QTest::qWaitFor(
            [&] {
                for (const QJsonObject &message : streamMessages(name)) {
                    if (message.value(QStringLiteral("streamUrl")).toString() == url &&
                        (type < 0 || message.value(QStringLiteral("streamType")).toVariant().toInt() == type)) {
                        return true;
                    }
                }
                return false;
            },
            waitMs);
    }

    ShareScreenWidget *shareWidget() const
    {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (auto *share = qobject_cast<ShareScreenWidget *>(widget); share && share->isVisible()) {
                return share;
            }
        }
        return nullptr;
    }

private slots:
    void initTestCase() { QVERIFY(f.start({s1}, QStringLiteral("rtc"), QStringLiteral("1vsN"))); }
    void cleanup()
    {
        if (f.board) {
            f.board->unshareScreen();
        }
        f.leave();
        f.context()->setConfigParam(QStringLiteral("onlinetestUrl"), QString());
    }
    void cleanupTestCase() { f.finish(); }

    // A running or paused timer stored before a restart comes back after
    // entering; one whose time has passed is closed for the class.
    void restoredTimer_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<int>("seconds");
        QTest::addColumn<int>("elapsedMs");
        QTest::addColumn<QString>("sent");
        QTest::addColumn<int>("shown");
        QTest::newRow("running, time passed") << 1 << 60 << 61000 << QStringLiteral("close") << -1;
        QTest::newRow("running, its whole time passed") << 1 << 300 << 300000 << QStringLiteral("close") << -1;
        QTest::newRow("running") << 1 << 300 << 100500 << QStringLiteral("start") << 200;
        QTest::newRow("paused") << 2 << 120 << 90000 << QStringLiteral("pause") << 120;
    }

    void restoredTimer()
    {
        QFETCH(int, state);
        QFETCH(int, seconds);
        QFETCH(int, elapsedMs);
        QFETCH(QString, sent);
        QFETCH(int, shown);
        FakeClock clock;
        const QJsonObject stored{{"index", "7"},
                                 {"seconds", seconds},
                                 {"starttime", double(clock.currentMSecsSinceEpoch() - elapsedMs)},
                                 {"state", state}};
        f.context()->setLocalData(QStringLiteral("timer_L100_0_t1"),
                                  QString::fromUtf8(QJsonDocument(stored).toJson(QJsonDocument::Compact)));
        QVERIFY(f.enterClass(QStringLiteral("1vsN"), ClassEntry::StatusOngoing));
        QVERIFY(f.waitReceived(s1, QStringLiteral("sync"), 1, timerSignal));

        auto *dialog = f.board->findChild<TeacherTimerDialog *>();
        const QJsonObject sync = f.received(s1, QStringLiteral("sync"), timerSignal).constFirst();
        QCOMPARE(sync.value(QStringLiteral("state")).toString(), sent);
        QCOMPARE(sync.value(QStringLiteral("index")).toString(), QStringLiteral("7"));
        if (shown < 0) {
            QVERIFY(!dialog);
            QCOMPARE(sync.value(QStringLiteral("seconds")).toInt(), 0);
        } else {
            QVERIFY(dialog);
            QVERIFY(dialog->isVisible());
            // The class got the time the window showed as it came back; a
            // running window has counted on since, a second a tick.
            QCOMPARE(sync.value(QStringLiteral("seconds")).toInt(), shown);
            QCOMPARE(dialog->state(), state);
            if (state == TimerDialog::Running) {
                QVERIFY2(dialog->seconds() <= shown && dialog->seconds() > shown - waitMs / 1000,
                         qPrintable(QString::number(dialog->seconds())));
            } else {
                QCOMPARE(dialog->seconds(), shown);
            }
            // A restore starts no sync timer.
            QVERIFY(!dialog->isSyncTimerRunning());
            // A second restore finds the dialog and leaves it alone.
            f.board->restoreTimer();
            QCOMPARE(f.board->findChildren<TeacherTimerDialog *>().size(), 1);
        }

        // The timer's state for one user, as a joining user gets it: close
        // (index 0) without a dialog, else the dialog's state. It also marks
        // the end of what the restore sent.
        f.board->syncTimerToUser(s1);
        const int expected = 2;
        QVERIFY(QTest::qWaitFor([&] { return f.received(s1, QString(), timerSignal).size() >= expected; }, waitMs));
        const QList<QJsonObject> all = f.received(s1, QString(), timerSignal);
        if (shown < 0) {
            QCOMPARE(all.size(), 2);
            QCOMPARE(all.at(1).value(QStringLiteral("cmd")).toString(), QStringLiteral("close"));
            QCOMPARE(all.at(1).value(QStringLiteral("index")).toString(), QStringLiteral("0"));
        } else {
            QCOMPARE(all.constLast().value(QStringLiteral("cmd")).toString(), QStringLiteral("sync"));
            QCOMPARE(all.constLast().value(QStringLiteral("state")).toString(), sent);
            QCOMPARE(all.constLast().value(QStringLiteral("index")).toString(), QString::number(dialog->timerIndex()));
        }
        f.context()->setLocalData(QStringLiteral("timer_L100_0_t1"), QString());
    }

    // A stopped dialog: "close" outside the large class, nothing in it.
    void stoppedTimerByMode_data()
    {
        QTest::addColumn<QString>("category");
        QTest::addColumn<bool>("sent");
        QTest::newRow("one-to-many") << QStringLiteral("1vsN") << true;
        QTest::newRow("large class") << QStringLiteral("largeClass") << false;
    }

    void stoppedTimerByMode()
    {
        QFETCH(QString, category);
        QFETCH(bool, sent);
        FakeClock clock;
        const QJsonObject stored{{"index", "4"}, {"seconds", 90}, {"starttime", 0.0}, {"state", 2}};
        f.context()->setLocalData(QStringLiteral("timer_L100_0_t1"),
                                  QString::fromUtf8(QJsonDocument(stored).toJson(QJsonDocument::Compact)));
        QVERIFY(f.enterClass(QStringLiteral("1vsN"), ClassEntry::StatusOngoing));
        QTRY_VERIFY_WITH_TIMEOUT(f.board->findChild<TeacherTimerDialog *>(), waitMs);
        // The class mode the board reads from now on.
        f.context()->setClassMode(category);
        f.context()->setLocalData(QStringLiteral("timer_L100_0_t1"), QString());
        auto *dialog = f.board->findChild<TeacherTimerDialog *>();
        dialog->resetCountdown();
        QVERIFY(f.waitReceived(s1, QStringLiteral("sync"), 1, timerSignal));
        f.student(s1).clearSignals();

        f.board->syncTimerToUser(s1);
        // A close of another timer marks the end of what the sync sent.
        TimerSession::instance()->sendClose(99, s1);
        QVERIFY(f.waitReceived(s1, QStringLiteral("close"), 1, timerSignal));
        const QList<QJsonObject> syncs = f.received(s1, QStringLiteral("sync"), timerSignal);
        QCOMPARE(syncs.size(), sent ? 1 : 0);
        if (sent) {
            QCOMPARE(syncs.constFirst().value(QStringLiteral("state")).toString(), QStringLiteral("close"));
        }
    }

    // Members who come late get the teacher's timer as it is: a running one
    // as a "sync" "start" with the time it shows, a paused one as "pause".
    // The teacher's own buttons drive it; a student, an assistant alike.
    void lateMembersGetTheTimer()
    {
        QVERIFY(f.enterClass(QStringLiteral("1vsN"), ClassEntry::StatusOngoing));
        f.board->slot_onClickTimer();
        auto *dialog = f.board->findChild<TeacherTimerDialog *>();
        QVERIFY(dialog);
        QVERIFY(dialog->isVisible());
        dialog->setSeconds(90);
        QTest::mouseClick(dialog->startButton(), Qt::LeftButton);
        QVERIFY(f.waitReceived(s1, QStringLiteral("start"), 1, timerSignal));
        QCOMPARE(f.received(s1, QStringLiteral("start"), timerSignal).constFirst().value(QStringLiteral("seconds")).toInt(),
                 90);

        const auto joinLate = [this](Member &member, const QString &id, const QString &role) {
            return member.start(f.signalling.url()) &&
                   member.run(TeacherBoardFixture::command("login", {{"user", id},
                                                                     {"type", role},
                                                                     {"name", "Late"},
                                                                     {"klass", f.lesson()},
                                                                     {"category", "1vsN"},
                                                                     {"teacher", f.teacherId()},
                                                                     {"service", f.service},
                                                                     {"presence", true}})) &&
                   member.run(TeacherBoardFixture::command("join", {{"actorId", id},
                                                                    {"actorName", "Late"},
                                                                    {"actorType", role},
                                                                    {"appId", "app1"},
                                                                    {"roomId", f.lesson()}})) &&
                   member.run(TeacherBoardFixture::command("start")) &&
                   member.run(TeacherBoardFixture::command("enableSend", {{"on", true}}));
        };
        const auto timerSyncOf = [](Member &member) {
            QJsonObject sync;
            // An empty object when none came in time.
            (void)QTest::qWaitFor(
                [&] {
                    for (const QJsonObject &command : member.messages(timerSignal)) {
                        if (command.value(QStringLiteral("cmd")).toString() == QLatin1String("sync")) {
                            sync = command;
                        }
                    }
                    return !sync.isEmpty();
                },
                waitMs);
            return sync;
        };

        Member student;
        QVERIFY(joinLate(student, QStringLiteral("s9"), QStringLiteral("student")));
        const QJsonObject running = timerSyncOf(student);
        QCOMPARE(running.value(QStringLiteral("state")).toString(), QStringLiteral("start"));
        QCOMPARE(running.value(QStringLiteral("index")).toString(), QString::number(dialog->timerIndex()));
        const int sent = running.value(QStringLiteral("seconds")).toInt();
        QVERIFY2(sent <= 90 && sent >= dialog->seconds(), qPrintable(QString::number(sent)));

        QTest::mouseClick(dialog->pauseContinueButton(), Qt::LeftButton);
        QCOMPARE(dialog->state(), int(TimerDialog::Paused));
        const int paused = dialog->seconds();
        Member assistant;
        QVERIFY(joinLate(assistant, QStringLiteral("a9"), QStringLiteral("assistant")));
        const QJsonObject pausedSync = timerSyncOf(assistant);
        QCOMPARE(pausedSync.value(QStringLiteral("state")).toString(), QStringLiteral("pause"));
        QCOMPARE(pausedSync.value(QStringLiteral("seconds")).toInt(), paused);

        // The close button ends it for the class and forgets it.
        dialog->slot_onCloseBtnClicked(false);
        QVERIFY(f.waitReceived(s1, QStringLiteral("close"), 1, timerSignal));
        QCOMPARE(f.received(s1, QStringLiteral("close"), timerSignal).constLast().value(QStringLiteral("cause")).toString(),
                 QStringLiteral("close"));
        QCOMPARE(f.context()->localData(QStringLiteral("timer_L100_0_t1")), QString());
        QVERIFY(student.run(TeacherBoardFixture::command("leave")));
        QVERIFY(assistant.run(TeacherBoardFixture::command("leave")));
    }

    void firedRewardsQueueOnThePlayer()
    {
        QVERIFY(f.enterClass(QStringLiteral("1vsN"), ClassEntry::StatusOngoing));
        // What setting the board's class does.
        f.board->connectClassReward();
        ClassReward *reward = f.context()->classReward().data();
        QVERIFY(reward);
        emit reward->onRewardFired({s1}, 1);
        emit reward->onRewardFired({s1}, 2);
        auto *player = f.windows->mainWindow->findChild<ClassRewardPlayer *>();
        QVERIFY(player);
        QVERIFY(player->frameCount() > 0);
        QVERIFY(player->isPlaying());
        QCOMPARE(player->queuedRewards(), 2);
        // The first animation ends; the board stands outside the main
        // window's classroom here, so the counts find no tiles and both
        // rewards wait for the next one.
        QVERIFY(!f.windows->mainWindow->classBoardView());
        QTRY_VERIFY_WITH_TIMEOUT(!player->isPlaying(), waitMs);
        QVERIFY(player->isHidden());
        QCOMPARE(player->queuedRewards(), 2);
    }

    void rewardFailures_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("institution");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("logged");
        QTest::newRow("too frequent") << 1 << false << uiString("classreward_too_frequency") << false;
        QTest::newRow("limit") << 2 << false << uiString("classreward_max_reward") << true;
        QTest::newRow("not supported") << 3 << false << uiString("classreward_not_supported") << true;
        QTest::newRow("network") << 4 << false << uiString("classreward_neterror") << true;
        QTest::newRow("other code") << 5 << false << QString() << true;
    }

    void rewardFailures()
    {
        QFETCH(int, code);
        QFETCH(bool, institution);
        QFETCH(QString, text);
        QFETCH(bool, logged);
        QJsonObject extra;
        if (institution) {
            extra.insert(QStringLiteral("institutionId"), 5);
        }
        // A finished class: the failure handler needs no room.
        QVERIFY(f.enterClass(QStringLiteral("1vsN"), ClassEntry::StatusFinished, extra));
        f.board->connectClassReward();
        ClassReward *reward = f.context()->classReward().data();
        LogCapture log;
        const QStringList shown =
            TeacherBoardFixture::answeringDialogs([&] { emit reward->onSendRewardFailed(ClassReward::ClassRewardErrorCode(code)); });
        // (An institution class's row only looks at the log.)
        if (!institution) {
            QCOMPARE(shown, text.isEmpty() ? QStringList() : QStringList{text});
        }
        QCOMPARE(log.count(QtCriticalMsg, QStringLiteral("onSendClassRewardFailed: code=")), logged ? 1 : 0);
    }

    void onlineTestInTheLargeClass()
    {
        const QString address = f.business.baseUrl() + QStringLiteral("/onlinetest/index.html");
        f.context()->setConfigParam(QStringLiteral("onlinetestUrl"), address);
        QVERIFY(f.enterClass(QStringLiteral("1vsN"), ClassEntry::StatusOngoing));
        f.context()->setClassMode(QStringLiteral("largeClass"));
        QSignalSpy opened(f.board.data(), &TeacherClassBoard::signal_onlineTestOpened);
        QSignalSpy closed(f.board.data(), &TeacherClassBoard::signal_onlineTestClosed);
        f.board->openOnlineTest();
        auto *popup = f.board->findChild<WebOnlineTestPopup *>();
        QVERIFY(popup);
        QCOMPARE(opened.count(), 1);
        QCOMPARE(popup->url(), address);
        QCOMPARE(popup->height(), 200);
        QVERIFY(popup->isVisible());
        popup->close();
        QTRY_COMPARE(closed.count(), 1);
    }

    // The small class's dialog: the address with every value encoded and
    // the online count.
    void onlineTestInTheSmallClass()
    {
        const QString address = f.business.baseUrl() + QStringLiteral("/onlinetest/index.html");
        f.context()->setConfigParam(QStringLiteral("onlinetestUrl"), address);
        const QString language = QStringLiteral("en&x=1#y z");
        f.context()->setLocalData(QStringLiteral("language"), language);
        QVERIFY(f.enterClass(QStringLiteral("smallClass"), ClassEntry::StatusOngoing));
        QTRY_VERIFY_WITH_TIMEOUT(UserManager::instance()->onlineStudentIds().contains(s1), waitMs);
        QUrl shown;
        QTimer closer;
        connect(&closer, &QTimer::timeout, this, [&] {
            for (QWidget *widget : QApplication::topLevelWidgets()) {
                if (auto *dialog = qobject_cast<WebOnlineTestDialog *>(widget); dialog && dialog->isVisible()) {
                    shown = QUrl(dialog->url());
                    dialog->close();
                }
            }
        });
        closer.start(20);
        f.board->openOnlineTest();
        QTRY_VERIFY_WITH_TIMEOUT(shown.isValid(), waitMs);
        closer.stop();
        f.context()->setLocalData(QStringLiteral("language"), QString());

        const QUrlQuery query(shown);
        QCOMPARE(shown.adjusted(QUrl::RemoveQuery), QUrl(address));
        QCOMPARE(query.queryItems().size(), 7);
        QCOMPARE(query.queryItemValue(QStringLiteral("deviceName")), QStringLiteral("pc"));
        QCOMPARE(query.queryItemValue(QStringLiteral("classType")), QStringLiteral("7"));
        QCOMPARE(query.queryItemValue(QStringLiteral("userRole")), QStringLiteral("teacher"));
        QCOMPARE(query.queryItemValue(QStringLiteral("language"), QUrl::FullyDecoded), language);
        QCOMPARE(query.queryItemValue(QStringLiteral("cid")), f.lesson());
        QCOMPARE(query.queryItemValue(QStringLiteral("tid")), f.teacherId());
        QCOMPARE(query.queryItemValue(QStringLiteral("onlinecnt")), QStringLiteral("1"));
        QVERIFY(!f.board->findChild<WebOnlineTestDialog *>());
        // Once the dialog has closed, the class's test dialogs are closed too.
        const QString onlineTestSignal = QStringLiteral("signal_onRecivedOnlineTestCmd");
        QVERIFY(f.waitReceived(s1, QStringLiteral("closedialog"), 1, onlineTestSignal));
        QCOMPARE(
            f.received(s1, QStringLiteral("closedialog"), onlineTestSignal).constFirst().value(QStringLiteral("id")),
            QJsonValue(QStringLiteral("-1")));
    }

    void noOnlineTestWithoutAnAddress()
    {
        QVERIFY(f.enterClass(QStringLiteral("1vsN"), ClassEntry::StatusOngoing));
        f.context()->setClassMode(QStringLiteral("largeClass"));
        QSignalSpy opened(f.board.data(), &TeacherClassBoard::signal_onlineTestOpened);
        f.board->openOnlineTest();
        QCOMPARE(opened.count(), 0);
        QVERIFY(!f.board->findChild<WebOnlineTestPopup *>());
    }

    // Sharing in the one-to-many class: the camera stream gives way to the
    // screen stream, the teacher is told to mute the class, a second share
    // changes nothing; ending from the frame puts the camera back and the
    // document on show.
    void shareAndCancelInTheOneToManyClass()
    {
        QVERIFY(f.enterClass(QStringLiteral("1vsN"), ClassEntry::StatusOngoing));
        QVERIFY(f.board->screenCapture());
        ClassController *controller = f.board->classController();
        const QString camera = controller->cameraStreamId();
        const QString screen = controller->screenStreamId();
        QVERIFY(waitStream(QStringLiteral("signal_streamAdded"), camera, 3));
        // The student is known and can be heard: the teacher is told to mute.
        QTRY_VERIFY_WITH_TIMEOUT(UserManager::instance()->findUser(s1), waitMs);
        controller->deviceController()->setAudioMuted(false, s1);

        const QStringList tips = TeacherBoardFixture::answeringDialogs([&] {
            f.board->shareScreen();
            f.board->shareScreen();
        });
        QCOMPARE(tips, QStringList{uiString("ShareScreenMuteTipsText")});
        QVERIFY(controller->isSharingScreen());
        QCOMPARE(f.board->contentMode(), 1);
        // The report server hears of the share once.
        const auto shareReports = [&] {
            int found = 0;
            for (const HttpFakeRequest &request : f.reports->mainLine().requests()) {
                const QUrlQuery &query = request.query;
                found += query.queryItemValue(QStringLiteral("opt")) == QLatin1String("useropt") &&
                         query.queryItemValue(QStringLiteral("subopt")) == QLatin1String("screen_share") &&
                         query.queryItemValue(QStringLiteral("code")) == QLatin1String("52");
            }
            return found;
        };
        QTRY_COMPARE_WITH_TIMEOUT(shareReports(), 1, waitMs);
        ShareScreenWidget *widget = shareWidget();
        QVERIFY(widget);
        QVERIFY(waitStream(QStringLiteral("signal_streamRemoved"), camera, -1));
        QVERIFY(waitStream(QStringLiteral("signal_streamAdded"), screen, 6));
        // The frame captures the computer's sound: every other member is muted.
        QVERIFY(controller->deviceController()->isAllAudioMuted());
        auto *capture = dynamic_cast<IScreenCapture *>(f.board->screenCapture());
        QVERIFY(capture);
        QCOMPARE(QRect(capture->captureContent().screenPosition, capture->captureContent().screenSize),
                 widget->shareArea());

        // Moving the frame moves the running capture when the move ends (as
        // the release of a drag of its bar does).
        widget->move(widget->pos() + QPoint(40, 30));
        widget->onMoveFinished();
        QTRY_COMPARE(QRect(capture->captureContent().screenPosition, capture->captureContent().screenSize),
                     widget->shareArea());

        const int cameraAdds = streamMessages(QStringLiteral("signal_streamAdded")).size();
        QTest::mouseClick(widget->endButton(), Qt::LeftButton);
        QVERIFY(!controller->isSharingScreen());
        QCOMPARE(f.board->contentMode(), 2);
        QVERIFY(waitStream(QStringLiteral("signal_streamRemoved"), screen, -1));
        QTRY_VERIFY_WITH_TIMEOUT(streamMessages(QStringLiteral("signal_streamAdded")).size() > cameraAdds, waitMs);
        const QJsonObject back = streamMessages(QStringLiteral("signal_streamAdded")).constLast();
        QCOMPARE(back.value(QStringLiteral("streamUrl")).toString(), camera);
        QCOMPARE(back.value(QStringLiteral("playMode")).toVariant().toInt(), 2);
        QTRY_VERIFY(!shareWidget());
        // Ending again does nothing.
        f.board->unshareScreen();
    }

    // In the small class the label over the slide area sits centred near
    // the board's bottom, and follows the board while the teacher shares.
    void theShareLabelFollowsTheBoard()
    {
        QVERIFY(f.enterClass(QStringLiteral("smallClass"), ClassEntry::StatusOngoing));
        TeacherBoardFixture::answeringDialogs([&] { f.board->shareScreen(); });
        MainWindowPreviewFrame *core = f.board->coreVideoFrame();
        auto *label = core->findChild<QLabel *>(QStringLiteral("ShareScreenOnCourseware"));
        QVERIFY(label);
        QVERIFY(label->isVisible());
        QVERIFY(!label->pixmap(Qt::ReturnByValue).isNull());
        MainWindowPreviewFrame *slide = f.board->sliderFrame();
        TeacherClassBoard *board = f.board;
        const auto expected = [&] {
            const QPoint onBoard((board->width() - slide->width()) / 2, board->height() - 10 - slide->height());
            return QRect(core->mapFromGlobal(board->mapToGlobal(onBoard)), slide->size());
        };
        QCOMPARE(label->geometry(), expected());
        const int before = board->width();
        f.page->resize(f.page->size() + QSize(160, 0));
        QTRY_VERIFY_WITH_TIMEOUT(board->width() != before, waitMs);
        QTRY_COMPARE(label->geometry(), expected());
        f.board->unshareScreen();
        QTRY_VERIFY(!core->findChild<QLabel *>(QStringLiteral("ShareScreenOnCourseware")));
    }

    // In the large class the teacher's camera stays on while sharing: the
    // class hears of no stream going or coming, no mute tip shows and no
    // label covers the slides; ending keeps the camera as it was.
    void theLargeClassKeepsTheCamera()
    {
        QVERIFY(f.enterClass(QStringLiteral("largeClass"), ClassEntry::StatusOngoing));
        ClassController *controller = f.board->classController();
        CaptureAdapter *camera = f.board->cameraCapture();
        QVERIFY(camera);
        QTRY_VERIFY_WITH_TIMEOUT(!camera->isStopped(), waitMs);
        controller->deviceController()->setAudioMuted(false, s1);
        f.student(s1).clearSignals();

        const QStringList tips = TeacherBoardFixture::answeringDialogs([&] { f.board->shareScreen(); });
        QVERIFY(tips.isEmpty());
        QVERIFY(controller->isSharingScreen());
        QVERIFY(!camera->isStopped());
        QVERIFY(!f.board->coreVideoFrame()->findChild<QLabel *>(QStringLiteral("ShareScreenOnCourseware")));
        f.board->unshareScreen();
        QVERIFY(!controller->isSharingScreen());
        QVERIFY(!camera->isStopped());

        // A timer close sent after both, on the same channel, marks the end
        // of what they sent.
        TimerSession::instance()->sendClose(99, s1);
        QVERIFY(f.waitReceived(s1, QStringLiteral("close"), 1, timerSignal));
        QVERIFY(streamMessages(QStringLiteral("signal_streamRemoved")).isEmpty());
        for (const QJsonObject &added : streamMessages(QStringLiteral("signal_streamAdded"))) {
            QVERIFY(added.value(QStringLiteral("streamUrl")).toString() != controller->screenStreamId());
        }
    }

    // The large class refuses sharing while a student co-hosts.
    void refusedWhileACoHostIsOnStage()
    {
        QVERIFY(f.enterClass(QStringLiteral("1vsN"), ClassEntry::StatusOngoing, {{"needLianMai", 1}}));
        f.context()->setClassMode(QStringLiteral("largeClass"));
        ClassController *controller = f.board->classController();
        controller->setHasStreamTalker(true);
        f.board->shareScreen();
        QVERIFY(!controller->isSharingScreen());
        QVERIFY(ToastTipManager::instance()->isTipShowing(uiString("forbitShareScreenOnLianMai")));
        QVERIFY(!shareWidget());
        controller->setHasStreamTalker(false);
    }

    // The roll call's page starts before it has the parameters (nothing is
    // sent), then asks for them and starts: the student receives one
    // "signIn" with the key, the teacher's id and the answer time.
    void theRollCallReachesTheStudent()
    {
        QVERIFY(f.enterClass(QStringLiteral("largeClass"), ClassEntry::StatusOngoing));
        HttpFakeReply page;
        page.body = "<html><body><script>\n"
                    "window.onload = function () {\n"
                    "    window.webAdapter.startSignIn();\n"
                    "    var request = new XMLHttpRequest();\n"
                    "    request.open('POST', '/rollcall/params', false);\n"
                    "    request.send(window.webAdapter.getRollcallParams());\n"
                    "    window.webAdapter.startSignIn();\n"
                    "};\n"
                    "</script>roll call</body></html>";
        page.contentType = "text/html; charset=utf-8";
        f.business.setReply(QStringLiteral("GET"), QStringLiteral("/rollcall"), page);
        f.business.setReply(QStringLiteral("POST"), QStringLiteral("/roll/setkey"),
                            HttpFakeReply::json("{\"status\":1,\"data\":\"KEY-1\"}"));
        f.context()->setConfigParam(QStringLiteral("largeClassSignIn"), f.business.baseUrl() + QStringLiteral("/rollcall"));
        f.context()->setConfigParam(QStringLiteral("signinDuration"), QStringLiteral("25"));
        f.student(s1).clearSignals();
        emit NotificationCenter::instance()->signal_LargeClassSignIn();
        const QString signIn = QStringLiteral("signal_largeClassSignIn");
        QVERIFY(f.waitReceived(s1, QStringLiteral("start"), 1, signIn));
        const QJsonObject command = f.received(s1, QString(), signIn).constFirst();
        QCOMPARE(command, (QJsonObject{{"cmd", "start"}, {"id", "KEY-1"}, {"teacherId", f.teacherId()}, {"duration", 25}}));
        f.context()->setConfigParam(QStringLiteral("signinDuration"), QString());
        emit NotificationCenter::instance()->signal_CloseLargeClassSignInView();
        QTRY_VERIFY(!findSignInView());
    }

private:
    static SignInView *findSignInView()
    {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (auto *view = qobject_cast<SignInView *>(widget))
                return view;
        }
        return nullptr;
    }
};

QTEST_MAIN(TestTeacherTools)
#include "tst_teachertools.moc"
