// Co-hosting ("lianmai") of a large-class student with a real teacher: the
// teacher is a lumora_member process that announces the class's mixed stream
// and invites the student through the real signalling server; what the
// student answers, publishes and withdraws is what the teacher receives.
#include "studentroom.h"

#include "logcapture.h"
#include "mainwindowfixture.h"

#include "app/mainwindow.h"
#include "stream/streamcontextmanager.h"
#include "stream/streamsession.h"
#include "stream/streamtalkermonitor.h"
#include "widgets/confirmdialog.h"
#include "widgets/uiresourcemanager.h"

#include <QJsonArray>
#include <QTimer>

class TestStudentCoHosting : public QObject
{
    Q_OBJECT

private:
    StudentRoom m_room;
    std::unique_ptr<MainWindowFixture> m_windows;
    int m_mixes = 0;

    DeviceController *devices() const { return ClientContext::instance()->classController()->deviceController(); }
    QString ownStream() const { return ClientContext::instance()->classController()->cameraStreamId(); }

    // The reasons of the refusals the teacher received.
    QStringList refusals() const
    {
        QStringList reasons;
        for (const QJsonArray &args : m_room.teacher->signalArgs(QStringLiteral("signal_rejectTalk"))) {
            if (args.at(0).toString() == m_room.studentId)
                reasons << args.at(2).toString();
        }
        return reasons;
    }

    // The student's own stream as the teacher saw it added or removed.
    QList<QJsonObject> ownStreamMessages(const char *signal) const
    {
        QList<QJsonObject> found;
        for (const QJsonObject &message : m_room.teacher->messages(QLatin1String(signal))) {
            if (message.value(QStringLiteral("streamUrl")).toString() == ownStream())
                found.append(message);
        }
        return found;
    }

    bool invite(bool prompt)
    {
        return m_room.teacher->run(StudentRoom::cmd(
            "authorizeStream", {{"actorId", m_room.studentId}, {"streamType", 3}, {"prompt", prompt}}));
    }

    bool withdraw()
    {
        return m_room.teacher->run(
            StudentRoom::cmd("authorizeStream", {{"actorId", m_room.studentId}, {"streamType", 0}, {"prompt", false}}));
    }

    // The teacher announces (again) the class's mixed stream.
    bool announceMix()
    {
        const QString mix = QStringLiteral("mix-%1").arg(++m_mixes);
        return m_room.teacher->run(StudentRoom::cmd("addLargeClassStream", {{"url", mix}, {"teacherUrl", "cam-t1"}})) &&
               QTest::qWaitFor([&] { return m_room.board->largeClassStreamMessage().contains(mix); }, waitMs);
    }

    // The student takes the stage without a prompt; true once the teacher sees the stream.
    bool onStage()
    {
        m_room.teacher->clearSignals();
        return invite(false) && QTest::qWaitFor([&] { return !ownStreamMessages("signal_streamAdded").isEmpty(); },
                                                waitMs);
    }

    // Invites the student with the prompt and runs action on the prompt once
    // it shows; returns the seconds it showed then, -1 when the invitation
    // failed or no prompt came. The prompt runs its own loop, which may begin
    // while the teacher's command is still waited for (a slow member process
    // answers after the student got the invitation): the watch runs from
    // before the invitation.
    int answerInvitation(const std::function<void(ConfirmDialog *)> &action)
    {
        int seconds = -1;
        QTimer user;
        user.setInterval(20);
        connect(&user, &QTimer::timeout, this, [&] {
            ConfirmDialog *prompt = m_room.board->streamTalkPrompt();
            if (!prompt || !prompt->isVisible())
                return;
            user.stop();
            seconds = m_room.board->streamTalkPromptSecondsLeft();
            action(prompt);
        });
        user.start();
        if (!invite(true))
            return -1;
        if (!QTest::qWaitFor([&] { return seconds >= 0 && !m_room.board->streamTalkPrompt(); }, waitMs))
            return -1;
        return seconds;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_room.start());
        m_windows = std::make_unique<MainWindowFixture>();
        QVERIFY(MainWindow::instance());
        QVERIFY(m_room.enter(QStringLiteral("largeClass"), {{"needLianMai", 1}}, [this] {
            // The stream service as the program starts it, with a working
            // microphone as the device test left it.
            StreamContextManager::instance()->initializeStreamContext();
            StreamContextManager::instance()->updateStreamContext(false);
            QTRY_VERIFY_WITH_TIMEOUT(StreamSession::current(), waitMs);
            devices()->setCurrentMicrophone(QStringLiteral("mic-1"));
        }));
        QCOMPARE(ClientContext::instance()->classMode(), 3);
        QVERIFY(announceMix());
    }

    void init() { m_room.teacher->clearSignals(); }

    void cleanup()
    {
        ClientContext::instance()->setConfigParam(QStringLiteral("lianMaiPromptTime"), QString());
        devices()->setCurrentMicrophone(QStringLiteral("mic-1"));
        if (m_room.board && m_room.board->isStreamAuthorized()) {
            QVERIFY(withdraw());
            QTRY_VERIFY_WITH_TIMEOUT(!m_room.board->isStreamAuthorized(), waitMs);
        }
    }

    void cleanupTestCase()
    {
        m_room.stop();
        m_windows.reset();
    }

    // The invitation's prompt: refusing sends "manual", letting it run out
    // "timeout", a withdrawal closes it and sends nothing; each answer is
    // reported once with its button.
    void promptAnswers_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("config");
        QTest::addColumn<int>("seconds");
        QTest::addColumn<QString>("sent");
        QTest::addColumn<QString>("button");
        QTest::newRow("refused") << "refuse" << "15" << 15 << "manual" << "refuse";
        QTest::newRow("ran out") << "wait" << "1" << 1 << "timeout" << "auto_refuse";
        QTest::newRow("withdrawn") << "withdraw" << "soon" << 10 << QString() << "refuse";
    }

    void promptAnswers()
    {
        QFETCH(QString, action);
        QFETCH(QString, config);
        QFETCH(int, seconds);
        QFETCH(QString, sent);
        QFETCH(QString, button);
        ClientContext::instance()->setConfigParam(QStringLiteral("lianMaiPromptTime"), config);
        const int answered = m_room.reports(QStringLiteral("1013")).size();
        const int shown = answerInvitation([&](ConfirmDialog *prompt) {
            if (action == QLatin1String("refuse"))
                prompt->clickCancel();
            else if (action == QLatin1String("withdraw"))
                withdraw();
        });
        QCOMPARE(shown, seconds);
        QVERIFY(!m_room.board->streamTalkPrompt());
        QVERIFY(m_room.flushed());
        QCOMPARE(refusals(), sent.isEmpty() ? QStringList() : QStringList{sent});
        QVERIFY(!m_room.board->isStreamAuthorized());
        QTRY_COMPARE_WITH_TIMEOUT(m_room.reports(QStringLiteral("1013")).size(), answered + 1, waitMs);
        QCOMPARE(m_room.reports(QStringLiteral("1013")).constLast().queryItemValue(QStringLiteral("btn_name")), button);
    }

    // Another modal dialog holds the window: the invitation is answered "busy".
    void busyWhileAnotherDialogIsOpen()
    {
        QWidget other;
        MainWindow::instance()->setModalDialog(&other);
        QVERIFY(invite(true));
        QTRY_COMPARE_WITH_TIMEOUT(refusals(), QStringList{QStringLiteral("busy")}, waitMs);
        MainWindow::instance()->setModalDialog(nullptr);
        QVERIFY(!m_room.board->streamTalkPrompt());
        QVERIFY(!m_room.board->isStreamAuthorized());
    }

    // Agreeing without a working microphone refuses with "notSupport".
    void brokenMicrophoneRefuses()
    {
        devices()->setCurrentMicrophone(QString());
        QVERIFY(devices()->microphoneState(m_room.studentId) != 1);
        LogCapture log;
        QVERIFY(answerInvitation([](ConfirmDialog *prompt) { prompt->clickOk(); }) >= 0);
        QTRY_COMPARE_WITH_TIMEOUT(refusals(), QStringList{QStringLiteral("notSupport")}, waitMs);
        QVERIFY(!m_room.board->isStreamAuthorized());
        QVERIFY(ownStreamMessages("signal_streamAdded").isEmpty());
        QVERIFY(log.countContaining(QStringLiteral("rejectTalkDueToMicException")) >= 1 ||
                log.countContaining(UiResourceManager::instance()->getString(
                    QStringLiteral("rejectTalkDueToMicException"))) >= 1);
    }

    // Agreeing puts the student on stage: the teacher receives the own
    // stream (type 3, play mode 2) and its camera and microphone states;
    // the watchdog running out ends it with report 1012.
    void onStageUntilTheWatchdogEnds()
    {
        QVERIFY(answerInvitation([](ConfirmDialog *prompt) { prompt->clickOk(); }) >= 0);
        QTRY_COMPARE_WITH_TIMEOUT(ownStreamMessages("signal_streamAdded").size(), 1, waitMs);
        const QJsonObject added = ownStreamMessages("signal_streamAdded").constFirst();
        QCOMPARE(added.value(QStringLiteral("streamType")).toVariant().toInt(), 3);
        QCOMPARE(added.value(QStringLiteral("playMode")).toVariant().toInt(), 2);
        QTRY_VERIFY_WITH_TIMEOUT(m_room.teacher->signalArgs(QStringLiteral("signal_streamDeviceStatusUpdated")).size() >= 2,
                                 waitMs);
        QStringList types;
        for (const QJsonObject &status : m_room.teacher->messages(QStringLiteral("signal_streamDeviceStatusUpdated")))
            types << status.value(QStringLiteral("streamType")).toVariant().toString();
        QVERIFY2(types.contains(QStringLiteral("1")) && types.contains(QStringLiteral("2")), qPrintable(types.join(',')));
        QVERIFY(m_room.board->isStreamAuthorized());
        QVERIFY(ClientContext::instance()->classController()->hasStreamTalker());
        QCOMPARE(m_room.board->maskKey(), QStringLiteral("waitingForLianMai"));

        StreamTalkerPingAcker *watchdog = m_room.board->streamTalkerPingAcker();
        QVERIFY(watchdog);
        QVERIFY(watchdog->timerId() != 0);
        emit watchdog->signal_pingTimeout(m_room.studentId);
        QTRY_COMPARE_WITH_TIMEOUT(ownStreamMessages("signal_streamRemoved").size(), 1, waitMs);
        QVERIFY(!m_room.board->isStreamAuthorized());
        QVERIFY(!ClientContext::instance()->classController()->hasStreamTalker());
        QTRY_COMPARE_WITH_TIMEOUT(m_room.reports(QStringLiteral("1012")).size(), 1, waitMs);
        const QUrlQuery report = m_room.reports(QStringLiteral("1012")).constFirst();
        QCOMPARE(report.queryItemValue(QStringLiteral("guestid")), m_room.studentId);
        QCOMPARE(report.queryItemValue(QStringLiteral("reason")), QStringLiteral("3"));
    }

    // Co-hosting ends when the mixed stream goes, when the teacher joins
    // again and at class end; the teacher sees the own stream removed.
    void coHostingStops_data()
    {
        QTest::addColumn<QString>("event");
        QTest::newRow("mixed stream removed") << "removeMix";
        QTest::newRow("teacher joins") << "teacherJoin";
        QTest::newRow("class end") << "classEnd";
    }

    void coHostingStops()
    {
        QFETCH(QString, event);
        if (m_room.board->largeClassStreamMessage().isEmpty())
            QVERIFY(announceMix());
        QVERIFY(onStage());
        QVERIFY(ClientContext::instance()->classController()->hasStreamTalker());
        if (event == QLatin1String("removeMix")) {
            const QString mix = QStringLiteral("mix-%1").arg(m_mixes);
            QVERIFY(m_room.teacher->run(StudentRoom::cmd("removeStream", {{"url", mix}})));
        } else if (event == QLatin1String("teacherJoin")) {
            m_room.board->userJoined(StudentRoom::compact({{"api", "join"},
                                                          {"actorId", m_room.teacherId},
                                                          {"actorName", "Teacher"},
                                                          {"actorType", "teacher"},
                                                          {"roomId", m_room.room}}));
        } else {
            m_room.board->classEnd(ClientContext::instance()->currentClass());
        }
        QTRY_COMPARE_WITH_TIMEOUT(ownStreamMessages("signal_streamRemoved").size(), 1, waitMs);
        QVERIFY(!ClientContext::instance()->classController()->hasStreamTalker());
        QVERIFY(!m_room.board->streamTalkerPingAcker());
    }
};

QTEST_MAIN(TestStudentCoHosting)
#include "tst_studentcohosting.moc"
