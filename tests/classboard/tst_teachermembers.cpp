// Members joining, re-joining and leaving the teacher's class, as the
// student member and the business server see the teacher bring them up to
// date: a teacher board in this process and a student member in the room,
// both on the real signalling server.
#include "teacherboardfixture.h"

#include "classboard/teacherclasscontroller.h"
#include "model/usermanager.h"
#include "model/userstate.h"
#include "im/onlinelistcommunicator.h"
#include "preview/screenmask.h"
#include "widgets/toasttipmanager.h"
#include "widgets/uiresourcemanager.h"

namespace {

const QString s1 = QStringLiteral("s1");

const QString timerSignal = QStringLiteral("signal_onRecievedTimerCmd");
const QString docSignal = QStringLiteral("signal_onRecivedOnlineDocCmd");

} // namespace

class TestTeacherMembers : public QObject
{
    Q_OBJECT

private:
    TeacherBoardFixture f;

    // The student's join, sent again towards the teacher.
    bool joinAgain() { return f.student(s1).run(TeacherBoardFixture::command("rejoin", {{"target", f.teacherId()}})); }

    // A student's join as another client would send it, with its services.
    bool rawJoin(const QString &supported, const QString &current)
    {
        const QJsonObject join{{"api", "join"},
                               {"actorId", s1},
                               {"actorName", "Student"},
                               {"actorType", "student"},
                               {"appId", "app1"},
                               {"roomId", f.lesson()},
                               {"streamService", current},
                               {"supportStreamServices", supported}};
        return f.student(s1).run(TeacherBoardFixture::command(
            "raw", {{"text", QString::fromUtf8(QJsonDocument(join).toJson(QJsonDocument::Compact))},
                    {"target", f.teacherId()}}));
    }

    UserState *studentState() const { return UserManager::instance()->getUserState(s1); }

    // The student's answer to the teacher's join has been handled.
    bool waitStudentKnown() const
    {
        return QTest::qWaitFor(
            [&] { return UserManager::instance()->findUser(s1) && studentState() && studentState()->isInRoom(); },
            waitMs);
    }

    bool mutedAtStudent() const
    {
        for (const QJsonArray &args : f.student(s1).signalArgs(QStringLiteral("signal_audioMuted"))) {
            if (args.at(0).toString() == s1 && args.at(1).toBool()) {
                return true;
            }
        }
        return false;
    }

private slots:
    void initTestCase() { QVERIFY(f.start({s1}, QStringLiteral("rtc"), QStringLiteral("1vsN"))); }
    void cleanup()
    {
        f.leave();
        f.context()->setConfigParam(QStringLiteral("smallClassMode"), QString());
    }
    void cleanupTestCase() { f.finish(); }

    // The teacher's own join is answered by the student; the answer is
    // parsed as a join: the student is known, present and in the room.
    void theJoinAnswerIsParsedAsAJoin()
    {
        QVERIFY(f.enterClass(QStringLiteral("1vsN"), ClassEntry::StatusOngoing));
        QTRY_VERIFY_WITH_TIMEOUT(UserManager::instance()->findUser(s1), waitMs);
        QTRY_VERIFY_WITH_TIMEOUT(studentState() && studentState()->isOnline() && studentState()->isInRoom(), waitMs);
        QCOMPARE(UserManager::instance()->findUser(s1)->type(), QStringLiteral("student"));
    }

    // A student joining an ongoing class gets the documents on show, the pen
    // colour, the states and the timer; the teacher asks the server for the
    // student's rewards.
    void aJoinIsBroughtUpToDate()
    {
        QVERIFY(f.enterClass(QStringLiteral("1vsN"), ClassEntry::StatusOngoing));
        QVERIFY(f.waitReceived(s1, QStringLiteral("openDoc"), 1, docSignal));
        QVERIFY(waitStudentKnown());
        f.student(s1).clearSignals();
        f.business.clearRequests();

        QVERIFY(joinAgain());
        QVERIFY(f.waitReceived(s1, QStringLiteral("openDoc"), 1, docSignal));
        QCOMPARE(f.received(s1, QStringLiteral("openDoc"), docSignal)
                     .constFirst()
                     .value(QStringLiteral("docUrl"))
                     .toString(),
                 QStringLiteral("0.blank"));
        QVERIFY(f.student(s1).waitForSignal(QStringLiteral("signal_onSetScribbleColor")));
        QVERIFY(f.student(s1).waitForSignal(QStringLiteral("signal_onReceivedUserState")));
        QVERIFY(f.waitReceived(s1, QStringLiteral("close"), 1, timerSignal));
        QCOMPARE(
            f.received(s1, QStringLiteral("close"), timerSignal).constFirst().value(QStringLiteral("index")).toString(),
            QStringLiteral("0"));
        // The floating tiles' layout mode came before the timer.
        const QList<QJsonObject> layouts = f.received(s1, QStringLiteral("floatPreviewLayoutMode"));
        QCOMPARE(layouts.size(), 1);
        QCOMPARE(layouts.constFirst().value(QStringLiteral("mode")).toInt(), f.board->autoLayoutMode());
        QVERIFY(QTest::qWaitFor(
            [&] {
                for (const HttpFakeRequest &request : f.business.requests()) {
                    if (request.target.contains(QLatin1String("/award")) && request.target.contains(s1)) {
                        return true;
                    }
                }
                return false;
            },
            waitMs));
        QVERIFY(studentState()->isOnline());
        QVERIFY(studentState()->isInRoom());
    }

    // The mute rules of a join by class mode, small-class kind and the
    // joining member's role.
    void muteRulesOfAJoin_data()
    {
        QTest::addColumn<QString>("category");
        QTest::addColumn<QString>("smallClassMode");
        QTest::addColumn<bool>("muteAll");
        QTest::addColumn<QString>("role");
        QTest::addColumn<bool>("muted");
        QTest::newRow("one-to-many, mute-all")
            << QStringLiteral("1vsN") << QString() << true << QStringLiteral("student") << true;
        QTest::newRow("small class super")
            << QStringLiteral("smallClass") << QStringLiteral("super") << false << QStringLiteral("student") << true;
        QTest::newRow("small class super, an assistant")
            << QStringLiteral("smallClass") << QStringLiteral("super") << false << QStringLiteral("assistant") << false;
    }

    void muteRulesOfAJoin()
    {
        QFETCH(QString, category);
        QFETCH(QString, smallClassMode);
        QFETCH(bool, muteAll);
        QFETCH(QString, role);
        QFETCH(bool, muted);
        f.context()->setConfigParam(QStringLiteral("smallClassMode"), smallClassMode);
        QVERIFY(f.enterClass(category, ClassEntry::StatusOngoing));
        QVERIFY(waitStudentKnown());
        auto *controller = qobject_cast<TeacherClassController *>(f.board->classController());
        QVERIFY(controller);
        if (muteAll != controller->isMutingAllAudio()) {
            controller->toggleMuteAllAudio();
        }
        // Unmuted first, so that a mute is a change the student hears of.
        controller->deviceController()->setAudioMuted(false, s1);
        f.student(s1).clearSignals();
        if (role == QLatin1String("student")) {
            QVERIFY(joinAgain());
            QVERIFY(f.waitReceived(s1, QStringLiteral("close"), 1, timerSignal));
            QCOMPARE(controller->deviceController()->isAudioMuted(s1), muted);
            if (muted) {
                QVERIFY(QTest::qWaitFor([&] { return mutedAtStudent(); }, waitMs));
            }
        } else {
            // Another member of that role joins the class.
            const QString id = QStringLiteral("a1");
            Member member;
            QVERIFY(member.start(f.signalling.url()));
            QVERIFY(member.run(TeacherBoardFixture::command("login", {{"user", id},
                                                                      {"type", role},
                                                                      {"name", "Helper"},
                                                                      {"klass", f.lesson()},
                                                                      {"category", category},
                                                                      {"teacher", f.teacherId()},
                                                                      {"service", f.service},
                                                                      {"presence", true}})));
            QVERIFY(member.run(TeacherBoardFixture::command("join", {{"actorId", id},
                                                                     {"actorName", "Helper"},
                                                                     {"actorType", role},
                                                                     {"appId", "app1"},
                                                                     {"roomId", f.lesson()}})));
            QVERIFY(member.run(TeacherBoardFixture::command("start")));
            QVERIFY(member.run(TeacherBoardFixture::command("enableSend", {{"on", true}})));
            // The teacher has brought the member up to date (the timer comes
            // last); a student joining after it is muted after the member would be.
            QVERIFY(QTest::qWaitFor([&] { return !member.messages(timerSignal).isEmpty(); }, waitMs));
            QVERIFY(joinAgain());
            QVERIFY(QTest::qWaitFor([&] { return mutedAtStudent(); }, waitMs));
            bool heardMute = false;
            for (const QJsonArray &args : member.signalArgs(QStringLiteral("signal_audioMuted"))) {
                heardMute = heardMute || (args.at(0).toString() == id && args.at(1).toBool());
            }
            QCOMPARE(heardMute, muted);
            QVERIFY(member.run(TeacherBoardFixture::command("leave")));
        }
        if (controller->isMutingAllAudio()) {
            controller->toggleMuteAllAudio();
        }
    }

    // Leaving the "super" small class mutes the student and clears his
    // presence; he joins again afterwards.
    void leavingTheSuperSmallClass()
    {
        f.context()->setConfigParam(QStringLiteral("smallClassMode"), QStringLiteral("super"));
        QVERIFY(f.enterClass(QStringLiteral("smallClass"), ClassEntry::StatusOngoing));
        QVERIFY(waitStudentKnown());
        DeviceController *devices = f.board->classController()->deviceController();
        devices->setAudioMuted(false, s1);
        // On the stage when he leaves.
        f.board->onEnableStreamTalk(true);
        f.board->controlUserStream(s1, 3);
        QVERIFY(f.waitAuthorizations(s1, 1));
        QVERIFY(f.board->coHostUsers().contains(s1));
        QVERIFY(f.student(s1).run(TeacherBoardFixture::command("leave")));
        QTRY_VERIFY_WITH_TIMEOUT(!studentState()->isInRoom(), waitMs);
        QVERIFY(!studentState()->isOnline());
        QVERIFY(devices->isAudioMuted(s1));
        QVERIFY(f.board->coHostUsers().isEmpty());
        // Back in the room for the tests that follow.
        QVERIFY(f.student(s1).run(TeacherBoardFixture::command("join", {{"actorId", s1},
                                                                        {"actorName", "Student"},
                                                                        {"actorType", "student"},
                                                                        {"appId", "app1"},
                                                                        {"roomId", f.lesson()}})));
        QVERIFY(f.student(s1).run(TeacherBoardFixture::command("start")));
        QTRY_VERIFY_WITH_TIMEOUT(studentState()->isInRoom(), waitMs);
    }

    void pickingTheStudentsService_data()
    {
        QTest::addColumn<QString>("classService");
        QTest::addColumn<QString>("supported");
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("picked");
        QTest::newRow("nothing listed") << "rtc"
                                        << ""
                                        << "zego"
                                        << "rtc";
        QTest::newRow("the class's service listed") << "rtc"
                                                    << "zego;rtc"
                                                    << "zego"
                                                    << "rtc";
        QTest::newRow("a service the teacher lacks") << "rtc"
                                                     << "vm;other"
                                                     << "vm"
                                                     << "vm";
        QTest::newRow("agora and zego while the class uses rtc") << "rtc"
                                                                 << "agora;zego"
                                                                 << "agora"
                                                                 << "agora";
        QTest::newRow("empty entries skipped") << "rtc"
                                               << ";;zego;agora"
                                               << "zego"
                                               << "zego";
        QTest::newRow("none in common") << "rtc"
                                        << "foo;bar"
                                        << "zego"
                                        << "";
    }

    void pickingTheStudentsService()
    {
        QFETCH(QString, classService);
        QFETCH(QString, supported);
        QFETCH(QString, current);
        QFETCH(QString, picked);
        // A finished class: the board is set up without entering the room.
        QVERIFY(f.enterClass(QStringLiteral("1vsN"), ClassEntry::StatusFinished));
        f.context()->setStreamService(classService);
        QCOMPARE(f.board->pickStreamServiceForStudent(supported, current), picked);
    }

    // A student who lists agora and zego while the class uses rtc makes the
    // class move to agora: the request reaches the business server and the
    // window is masked until the answer.
    void aStudentsServiceSwitchesTheClass()
    {
        QVERIFY(f.enterClass(QStringLiteral("1vsN"), ClassEntry::StatusOngoing));
        f.context()->setStreamService(QStringLiteral("rtc"));
        QVERIFY(waitStudentKnown());
        f.business.clearRequests();
        QVERIFY(rawJoin(QStringLiteral("agora;zego"), QStringLiteral("agora")));
        QVERIFY(QTest::qWaitFor(
            [&] { return !f.businessRequests(QStringLiteral("/service/changeStreamService")).isEmpty(); }, waitMs));
        const HttpFakeRequest request = f.businessRequests(QStringLiteral("/service/changeStreamService")).constFirst();
        QCOMPARE(request.part("stream_name"), QByteArray("agora"));
        QCOMPARE(request.part("force"), QByteArray("1"));
        QCOMPARE(request.part("user_id"), f.teacherId().toUtf8());
        QCOMPARE(request.part("lesson_id"), f.lesson().toUtf8());
        QCOMPARE(request.part("lesson_type"), QByteArray("3"));
        auto *mask = f.windows->mainWindow->findChild<ScreenMask *>();
        QVERIFY(mask);
        QVERIFY(!mask->isHidden());
        f.board->classController()->setChangingStreamService(false);
        f.windows->mainWindow->maskScreen(false, QString());
    }

    void noServiceInCommonShowsTheToast()
    {
        QVERIFY(f.enterClass(QStringLiteral("1vsN"), ClassEntry::StatusOngoing));
        f.context()->setStreamService(QStringLiteral("rtc"));
        QVERIFY(waitStudentKnown());
        f.student(s1).clearSignals();
        f.business.clearRequests();
        QVERIFY(rawJoin(QStringLiteral("foo;bar"), QStringLiteral("zego")));
        const QString text =
            UiResourceManager::instance()->getString(QStringLiteral("studentStreamServiceNotSupported"));
        QTRY_VERIFY_WITH_TIMEOUT(ToastTipManager::instance()->isTipShowing(text), waitMs);
        // The join goes on: the student is brought up to date.
        QVERIFY(f.waitReceived(s1, QStringLiteral("close"), 1, timerSignal));
        QVERIFY(f.businessRequests(QStringLiteral("/service/changeStreamService")).isEmpty());
    }

    // The member list's notice of a student in the room resends his states,
    // the teacher's device states and his mute states.
    void theMemberListNoticeResendsStates()
    {
        QVERIFY(f.enterClass(QStringLiteral("1vsN"), ClassEntry::StatusOngoing));
        QVERIFY(waitStudentKnown());
        DeviceController *devices = f.board->classController()->deviceController();
        devices->setAudioMuted(true, s1);
        f.student(s1).clearSignals();
        studentState()->setOnline(false);

        OnlineMemberItem item;
        item.uid = s1;
        f.board->slotMemberEnterRoom(item);
        QVERIFY(studentState()->isOnline());
        QVERIFY(f.student(s1).waitForSignal(QStringLiteral("signal_onReceivedUserState")));
        QVERIFY(f.student(s1).waitForSignal(QStringLiteral("signal_streamDeviceStatusUpdated"), 2));
        QVERIFY(QTest::qWaitFor([&] { return mutedAtStudent(); }, waitMs));
        QVERIFY(f.student(s1).waitForSignal(QStringLiteral("signal_videoMuted")));

        f.board->slotMemberOffline(s1, true);
        QVERIFY(!studentState()->isOnline());
        // Unknown members change nothing.
        OnlineMemberItem stranger;
        stranger.uid = QStringLiteral("nobody");
        f.board->slotMemberEnterRoom(stranger);
        QVERIFY(!UserManager::instance()->findUser(QStringLiteral("nobody")));
    }
};

QTEST_MAIN(TestTeacherMembers)
#include "tst_teachermembers.moc"
