// The assistant's board in a class entered through the real main window, the
// real signalling server and the business fake, while the teacher and a
// student (lumora_member processes) publish their cameras: where the
// assistant sees them, on screen grabs.
#include "channeltestkit.h"
#include "clientcontextscope.h"
#include "httpfake.h"
#include "mainwindowfixture.h"
#include "memberprocess.h"
#include "rtcservicescope.h"
#include "signallingserver.h"

#include "model/classentry.h"
#include "model/clientcontext.h"
#include "classboard/assistant/assistantclassboard.h"
#include "classboard/classboard.h"
#include "model/classcontroller.h"
#include "model/notificationcenter.h"
#include "classroom/classroompage.h"
#include "devices/devicecontroller.h"
#include "devices/remotedevicechecksession.h"
#include "devices/remotedevicecontroller.h"
#include "devices/test/stepdevicetestdialog.h"
#include "im/defaultimsession.h"
#include "platform/vedramedia/vedramediatest.h"
#include "preview/actorspreviewframe.h"
#include "preview/previewframe.h"
#include "preview/videoholder.h"
#include "stream/playeradapter.h"
#include "stream/streamsession.h"
#include "widgets/confirmdialog.h"
#include "widgets/toasttipmanager.h"
#include "widgets/uiresourcemanager.h"

#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QSet>
#include <QtTest>

#include <memory>

#ifndef LUMORA_ASSISTANT_CATEGORY
// Only a fallback for a build that defines no category itself. The value reaches the members'
// login, the join answer and the current class through one variable, so all of them agree on the
// category.
#define LUMORA_ASSISTANT_CATEGORY "1vsN"
#endif

namespace {

// The class id doubles as the room id. joinAnswer() and enterClass() spell the same digits inside
// their JSON text, so a change here has to be made there too, or the members and the assistant end
// up in different rooms.
const QString lessonId = QStringLiteral("900001");
// A stream id of its own for each use: a member keeps what it published.
QString freshStream(const char *user)
{
    // One counter serves all users, so the number is unique across them: a first call for t1 gives
    // "t1_cam1" and a following call for s1 gives "s1_cam2".
    static int next = 0;
    return QStringLiteral("%1_cam%2").arg(QLatin1String(user)).arg(++next);
}

QJsonObject cmd(const char *name, QJsonObject fields = QJsonObject())
{
    // The fields come in by value, so the caller's object stays as it was, and a "cmd" entry
    // already among them is replaced by the name.
    fields.insert(QStringLiteral("cmd"), QLatin1String(name));
    return fields;
}

HttpFakeReply joinAnswer(const QString &category)
{
    // The category is pasted between two raw strings without escaping, so it must hold no quote or
    // backslash. The business fake serves this as the reply to the class join request.
    return HttpFakeReply::json(QByteArray(R"({"status":"ok","time":"2026-12-12 09:00:00","data":{"id":"900001",)"
                                          R"("room_id":"900001","type":"1","category":")") +
                               category.toUtf8() +
                               R"(","status":1,"record_mode":1,"start_time":"2026-12-12 09:10:00",)"
                               R"("end_time":"2026-12-12 09:50:00"},"students":[{"id":"s1","name":"Bo"}]})");
}

// Window id 0 asks for the screen itself, so the image holds what is really displayed in that
// rectangle, including anything lying over the widget. The rectangle is in screen coordinates, as
// globalRect() returns them.
QImage grabScreen(const QRect &rect)
{
    return QGuiApplication::primaryScreen()->grabWindow(0, rect.x(), rect.y(), rect.width(), rect.height()).toImage();
}

// The stand-in's streams are moving grey bars: at least two grey levels
// across the middle of a grab that shows them, and the next grab differs.
[[maybe_unused]] bool showsMovingBars(const QRect &rect)
{
    // Counts the distinct grey levels along the middle row. A pixel counts as grey when red and
    // blue are within 7 of green, and greens are put in steps of 32 so that small differences do
    // not count: 40 and 60 both fall in step 1, 70 in step 2. A null image has no width and gives
    // 0.
    const auto levels = [](const QImage &image) {
        QSet<int> found;
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, image.height() / 2);
            if (qAbs(qRed(pixel) - qGreen(pixel)) < 8 && qAbs(qBlue(pixel) - qGreen(pixel)) < 8) {
                found.insert(qGreen(pixel) / 32);
            }
        }
        return found.size();
    };
    QImage first;
    // The comma expression stores a new grab on every poll before judging it, so after success
    // first holds the very image that showed the bars. The movement check below compares against
    // that one.
    if (!QTest::qWaitFor([&] { return (first = grabScreen(rect), levels(first) >= 2); }, 20000)) {
        return false;
    }
    return QTest::qWaitFor([&] { return grabScreen(rect) != first; }, 20000);
}

[[maybe_unused]] QRect globalRect(const QWidget *widget)
{
    return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
}

// The toast is looked up by its displayed text, not by its key, so the string tables loaded in
// init() must be in place before this is called.
[[maybe_unused]] bool toastShown(const char *key)
{
    return ToastTipManager::instance()->isTipShowing(UiResourceManager::instance()->getString(QLatin1String(key)));
}

// A stream-service acknowledgement as a member's client sends it.
[[maybe_unused]] QString serviceAck(const char *from)
{
    return QStringLiteral(
               R"({"api":"notifyChangeStreamServiceAck","serviceName":"zego","fromActorId":"%1","version":"1.0"})")
        .arg(QLatin1String(from));
}

// Builds the label expected on the prompt's button: cancelIn(20) is the text for "cancel" followed
// by "(20s)".
[[maybe_unused]] QString cancelIn(int seconds)
{
    return QStringLiteral("%1(%2s)")
        .arg(UiResourceManager::instance()->getString(QStringLiteral("cancel")))
        .arg(seconds);
}

[[maybe_unused]] StepDeviceTestDialog *visibleStepTest()
{
    // The list of top-level widgets includes hidden ones, so visibility is checked as well; a
    // dialog that exists but is not shown gives nullptr here.
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *test = qobject_cast<StepDeviceTestDialog *>(widget); test && test->isVisible()) {
            return test;
        }
    }
    return nullptr;
}

[[maybe_unused]] QJsonObject devices(const char *op, QJsonObject fields = QJsonObject())
{
    // Both keys are set after the caller's fields and win over entries of the same name. For
    // example, devices("accept", {{"target", "a1"}}) sends cmd "devices", op "accept" and target
    // "a1".
    fields.insert(QStringLiteral("cmd"), QStringLiteral("devices"));
    fields.insert(QStringLiteral("op"), QLatin1String(op));
    return fields;
}

} // namespace

// The servers, the compositor and the two member processes live as long as the executable, while
// the context, the media service and the main window are built anew by init() and dropped by
// cleanup(). A test seats its members first, then brings the assistant in with enterClass(), and
// only then has the members announce streams. m_seated and m_streams record what cleanup() must
// undo in the member processes.
class TestAssistantBoard : public QObject
{
    Q_OBJECT

private:
    ClientContext *context() const { return ClientContext::instance(); }

    // The member logs in and sits in the class room.
    void seat(Member &member, const QString &id, const QString &type, const QString &category)
    {
        // The three identity steps run in this order: login, start, then joining the room under
        // the same id and type. A failed QVERIFY here returns from this helper only; the calling
        // test function goes on to its next statement.
        QVERIFY(member.run({{"cmd", "login"},
                            {"user", id},
                            {"type", type},
                            {"name", id},
                            {"klass", lessonId},
                            {"category", category},
                            {"teacher", "t1"},
                            {"service", "rtc"},
                            {"presence", true}}));
        QVERIFY(member.run(cmd("start")));
        QVERIFY(member.run(
            cmd("join", {{"actorId", id}, {"actorName", id}, {"actorType", type}, {"appId", "7"}, {"roomId", lessonId}})));
        QVERIFY(member.run(cmd("enableSend", {{"on", true}})));
        // Reached only when every step succeeded, so cleanup() asks only fully seated members to
        // leave. The pointers are not owned; m_teacher and m_student keep the processes alive
        // until cleanupTestCase().
        m_seated << &member;
    }

    // This client enters the class through the main window as the role.
    ClassBoard *enterClass(const QString &role, const QString &category)
    {
        // The reply has to be registered before joinClassRoom() below, since the join request is
        // answered from it.
        m_business.setReply(QStringLiteral("POST"), QStringLiteral("/tovanli/class/join"), joinAnswer(category));
        const QString user = QStringLiteral(R"({"id":"a1","type":"%1","name":"Cy","token":"t"})").arg(role);
        // The same JSON goes to the signalling accounts and to the context, so the server knows
        // the user this client presents. The id "a1" is also the target that the members' answers
        // name later, so it must not change alone.
        SignallingAccounts::enrolUser(user);
        context()->setCurrentUser(user);
        context()->setCurrentClass(QStringLiteral(R"({"id":"900001","title":"Fractions","type":"1",)"
                                                  R"("category":"%1","status":1,"roomid":"900001",)"
                                                  R"("teacherId":"t1"})")
                                       .arg(category));
        // Without a current class there is nothing to join. The null result reaches the caller's
        // QVERIFY, as with the other failures in this helper.
        if (!context()->currentClass()) {
            return nullptr;
        }
        context()->setJoinState(1);
        context()->classController()->deviceController()->setDeviceTestSuppressed(true);
        // The session is a singleton and may still be open, so it is opened only when closed;
        // cleanup() closes it again after each test function.
        if (!DefaultImSession::instance()->isOpened()) {
            DefaultImSession::instance()->open(QString());
        }
        m_windows->mainWindow->joinClassRoom(context()->currentClass());
        ClassRoomPage *page = m_windows->mainWindow->classRoomPage();
        // Entry counts as complete when the window has stopped joining, a stream session exists
        // and that session is in its room. The session is tested for null before it is asked,
        // because it may not exist during the first polls. After 60 s the helper gives up and
        // returns nullptr.
        if (!page || !QTest::qWaitFor(
                         [this] {
                             return !m_windows->mainWindow->isJoining() && StreamSession::current() &&
                                    StreamSession::current()->isInStreamRoom();
                         },
                         60000)) {
            return nullptr;
        }
        return page->classBoard();
    }

    // Members are destroyed in reverse order of declaration, so the servers outlive the processes
    // and windows that talk to them, and the window goes before the media service and the context,
    // the order cleanup() uses as well.
    SignallingServer m_server;
    HttpFake m_business;
    std::unique_ptr<Member> m_student;
    QList<Member *> m_seated;
    // The stream each seated member announced, needed because the member must be told the url to
    // remove and the media side the name to stop.
    QHash<Member *, QString> m_streams;
    QProcess m_compositor;
    std::unique_ptr<Member> m_teacher;
    std::unique_ptr<ClientContextScope> m_scope;
    std::unique_ptr<RtcServiceScope> m_rtc;
    std::unique_ptr<MainWindowFixture> m_windows;

private slots:
    void initTestCase()
    {
        // Without a compositing manager every see-through part of the
        // classroom reads black.
        m_compositor.start(QStringLiteral("xcompmgr"), QStringList());
        // This confirms only that the process was launched. If the program is not installed, the
        // whole executable fails here and no test function runs.
        QVERIFY(m_compositor.waitForStarted(30000));
        // Both servers must be up before anything else: the members get the signalling address
        // when they start, and init() writes the addresses of both into the configuration.
        QVERIFY(m_server.start());
        QVERIFY(m_business.start());
        // The chat page that init() names as imPageUrl, answered with an empty document.
        m_business.setReply(QStringLiteral("GET"), QStringLiteral("/im/chat.html"),
                            HttpFakeReply{200, "<html><body></body></html>", "text/html", {}, 0, false});
        m_teacher = std::make_unique<Member>();
        QVERIFY(m_teacher->start(m_server.url()));
        m_student = std::make_unique<Member>();
        QVERIFY(m_student->start(m_server.url()));
        // Made before any board, which follows it from its set-up.
        RemoteDeviceCheckSession::initialize();
    }

    void cleanupTestCase()
    {
        m_teacher.reset();
        m_student.reset();
        m_compositor.terminate();
        // terminate() only asks the process to end; waiting here keeps the QProcess from being
        // destroyed while its program still runs.
        m_compositor.waitForFinished(30000);
    }

    void init()
    {
        // The context comes first because everything built later in this function reads its
        // settings, and it needs the business fake's address, which is known only once
        // initTestCase() has started it.
        m_scope = std::make_unique<ClientContextScope>(
            QStringLiteral("{\"businessServerUrl\":\"%1\",\"startMode\":\"isolated\",\"appId\":\"7\","
                           "\"streamService\":\"rtc\",\"closepingtest\":\"1\"}")
                .arg(m_business.baseUrl())
                .toUtf8());
        QVERIFY(m_scope->isReady());
        // The main and the backup address are the same server, so a client that falls back still
        // meets the members there.
        const QJsonObject channel{{"imserverUrl", m_server.url()},
                                  {"imserverUrlbackup", m_server.url()},
                                  {"imPageUrl", QString(m_business.baseUrl() + QStringLiteral("/im/chat.html"))},
                                  {"streamService", "rtc"},
                                  {"streamSessionEnabledAfterJoinClass", "true"},
                                  {"closepingtest", "1"}};
        serveChannelConfig(m_business, m_business.baseUrl() + QStringLiteral("/r"), channel);
        // Loaded before the window is built and before any lookup by key: the tests compare
        // dialog, button and toast texts with entries of these tables.
        UiResourceManager::instance()->loadUiTables(QStringLiteral("en"));
        m_rtc = std::make_unique<RtcServiceScope>();
        m_windows = std::make_unique<MainWindowFixture>();
        m_windows->show();
        // The picture checks read real screen pixels, so the window must be on the screen before a
        // test begins.
        QVERIFY(QTest::qWaitForWindowExposed(m_windows->mainWindow));
    }

    void cleanup()
    {
        // The session is closed while the window and context still exist. The resets that follow
        // take things down in the reverse order of init(), users before what they use.
        if (DefaultImSession *im = DefaultImSession::instance(); im && im->isOpened()) {
            im->close();
        }
        m_windows.reset();
        m_rtc.reset();
        m_scope.reset();
        // The member processes go on into the next test function, so each must drop its stream and
        // leave the room. Results are not checked, so one failed command does not keep the
        // remaining steps from running.
        for (Member *member : qAsConst(m_seated)) {
            member->run(cmd("removeStream", {{"url", m_streams.value(member)}}));
            member->run(cmd("leave"));
            VedraMediaSdk::Test::stopRemote(m_streams.value(member).toStdString());
        }
        m_seated.clear();
        m_streams.clear();
    }

    // One class a process: in this suite a second class joined by the same
    // process did not receive the members' streams, so each test function
    // runs in an executable of its own (the remote-check build defines
    // LUMORA_ASSISTANT_REMOTE_CHECK).
#ifndef LUMORA_ASSISTANT_REMOTE_CHECK
    // The teacher's camera published for the main view goes to the core
    // video, a student's for a tile to a tile of the actors frame.
    void streamsWhereTheAssistantSeesThem()
    {
        // The class's category; a build of this test per class mode sets it.
        const QString category = QStringLiteral(LUMORA_ASSISTANT_CATEGORY);
        seat(*m_teacher, QStringLiteral("t1"), QStringLiteral("teacher"), category);
        seat(*m_student, QStringLiteral("s1"), QStringLiteral("student"), category);
        auto noDialogs = std::make_unique<DialogAnswerer>(true);
        // The cast gives null both when entering failed and when the role led to another kind of
        // board, so the check below covers the two cases together.
        auto *board = qobject_cast<AssistantClassBoard *>(enterClass(QStringLiteral("assistant"), category));
        QVERIFY(board);
        // The category decides the mode: "smallClass" must give 4, while the default "1vsN" must
        // give 2.
        QCOMPARE(context()->classMode(), category == QLatin1String("smallClass") ? 4 : 2);
        QVERIFY2(noDialogs->texts.isEmpty(), qPrintable(noDialogs->texts.join(QLatin1Char('|'))));

        // The teacher's camera, for the main view.
        const QString teacherStream = freshStream("t1");
        // Recorded before the stream is published, so cleanup() can still stop it when a later
        // check ends the test early.
        m_streams.insert(m_teacher.get(), teacherStream);
        // The media has to exist before the member announces its url over signalling, because the
        // board starts to play it on that announcement.
        VedraMediaSdk::Test::publishRemote(teacherStream.toStdString(), 320, 240, 15, 300);
        QVERIFY(m_teacher->run(cmd("addStream", {{"url", teacherStream}, {"streamType", 3}, {"playMode", 1}})));
        // The entry appears only after the announcement has travelled through the server. Waiting
        // for it first matters, as the next condition dereferences it.
        QTRY_VERIFY_WITH_TIMEOUT(board->playerEntry(teacherStream), 20000);
        VideoHolder *core = board->coreVideoHolder();
        QTRY_VERIFY_WITH_TIMEOUT(core && core->userId() == QLatin1String("t1") &&
                                     core->source() == board->playerEntry(teacherStream)->player(),
                                 20000);
        QTRY_VERIFY(core->previewFrame()->isVisible());
        // The rectangle is computed once, before the polling starts, so the frame must already be
        // visible in its final place.
        QVERIFY(showsMovingBars(globalRect(core->previewFrame())));

        // The student's camera, for a tile.
        const QString studentStream = freshStream("s1");
        m_streams.insert(m_student.get(), studentStream);
        VedraMediaSdk::Test::publishRemote(studentStream.toStdString(), 320, 240, 15, 300);
        QVERIFY(m_student->run(cmd("addStream", {{"url", studentStream}, {"streamType", 3}, {"playMode", 2}})));
        QTRY_VERIFY_WITH_TIMEOUT(board->playerEntry(studentStream), 20000);
        QWidget *tile = nullptr;
        // The lambda is called inside the condition, so each retry searches the holders again and
        // sets tile as a side effect. Once the wait succeeds, tile points to a visible frame of
        // s1.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                for (VideoHolder *holder : board->actorsPreviewFrame()->videoHolders()) {
                    if (holder->userId() == QLatin1String("s1") && holder->previewFrame() &&
                        holder->previewFrame()->isVisible()) {
                        tile = holder->previewFrame();
                    }
                }
                return tile != nullptr;
            }(),
            20000);
        // Arriving second, the student's stream must not have replaced the teacher's in the core
        // video.
        QVERIFY(core->source() != board->playerEntry(studentStream)->player());
        QVERIFY(showsMovingBars(globalRect(tile)));
        QVERIFY2(noDialogs->texts.isEmpty(), qPrintable(noDialogs->texts.join(QLatin1Char('|'))));

        // The assistant asks the teacher's process for another service twice
        // while the first request is pending: the teacher receives one
        // request; only the teacher's acknowledgement of it shows.
        const QString prompt = UiResourceManager::instance()->getString(QStringLiteral("notifyChangeStreamSdkPrompt"));
        // The spy is set up before the first request and counts every acknowledgement that
        // arrives, whoever sent it: 1 after the student's and 2 after the teacher's.
        QSignalSpy acks(StreamSession::current(), &StreamSession::signal_notifyChangeStreamServiceAck);
        board->requestChangeStreamSdk(QStringLiteral("zego"), false);
        // Compared without waiting, so the prompt must be raised and answered inside the call. The
        // exact match also relies on no dialog having come up before.
        QCOMPARE(noDialogs->texts, QStringList{prompt});
        QVERIFY(toastShown("sendChangeStreamService"));
        QVERIFY(m_teacher->waitForSignal(QStringLiteral("signal_notifyChangeStreamService")));
        QCOMPARE(m_teacher->signalArgs(QStringLiteral("signal_notifyChangeStreamService")).first(),
                 (QJsonArray{QStringLiteral("zego"), QStringLiteral("a1")}));
        // Clears the first toast, so that the next check can be met only by one the second request
        // shows.
        ToastTipManager::instance()->closeAll();
        board->requestChangeStreamSdk(QStringLiteral("zego"), false);
        QCOMPARE(noDialogs->texts, (QStringList{prompt, prompt}));
        QVERIFY(toastShown("sendChangeStreamService"));
        ToastTipManager::instance()->closeAll();
        QVERIFY(m_student->run(cmd("raw", {{"text", serviceAck("s1")}, { "target", "a1" }})));
        // The signal may already have come while the member command was running. wait() would then
        // look for a further one and time out, so the count is tested first.
        QVERIFY(acks.count() == 1 || acks.wait(20000));
        // Meaningful only after the signal has arrived: the student's acknowledgement was
        // received, yet it must not raise the toast.
        QVERIFY(!toastShown("teacherIsChangingStreamService"));
        QVERIFY(m_teacher->run(cmd("raw", {{"text", serviceAck("t1")}, { "target", "a1" }})));
        QTRY_COMPARE_WITH_TIMEOUT(acks.count(), 2, 20000);
        QVERIFY(toastShown("teacherIsChangingStreamService"));
        // The teacher's acknowledgement went out after anything the second
        // request could have sent.
        QCOMPARE(m_teacher->signalArgs(QStringLiteral("signal_notifyChangeStreamService")).size(), 1);
    }
#else
    // The assistant asks a student (a second process) to check the
    // student's devices: the prompt counts down from 20 s, and the
    // student's acceptance opens the step test on the student's video.
    void remoteCheckOpensTheStepTest()
    {
        seat(*m_student, QStringLiteral("s1"), QStringLiteral("student"), QStringLiteral("1vsN"));
        auto *board = qobject_cast<AssistantClassBoard *>(enterClass(QStringLiteral("assistant"), QStringLiteral("1vsN")));
        QVERIFY(board);
        const QString studentStream = freshStream("s1");
        VedraMediaSdk::Test::publishRemote(studentStream.toStdString(), 320, 240, 15, 300);
        QVERIFY(m_student->run(cmd("addStream", {{"url", studentStream}, {"streamType", 3}, {"playMode", 2}})));
        QTRY_VERIFY_WITH_TIMEOUT(board->playerEntry(studentStream), 20000);
        // The student's client takes device checks from here on; it leaves
        // the class room with its own devices (no stream to take back).
        QVERIFY(m_student->run(devices("start")));
        m_seated.removeAll(m_student.get());
        RemoteDeviceCheckSession *check = RemoteDeviceCheckSession::instance();
        QTRY_VERIFY(check->isEnabled());

        QString firstButton;
        bool accepted = false;
        bool busy = false;
        QString testUser;
        QObject *testPlayer = nullptr;
        QTimer driver;
        // The emitted signal may not return until the prompt is gone, so the test body cannot act
        // meanwhile. This timer does it from within: its first phase lets the student accept once
        // the prompt shows, its second reads and closes the step test.
        connect(&driver, &QTimer::timeout, this, [&] {
            // Timer ticks that arrive while the member calls below are waiting must not send a
            // second acceptance.
            if (busy) {
                return;
            }
            if (!accepted) {
                ConfirmDialog *prompt = board->remoteCheckPrompt();
                auto *ok = prompt ? prompt->findChild<QPushButton *>(QStringLiteral("okButton")) : nullptr;
                if (ok && prompt->isVisible()) {
                    // Read before the member calls, because the count-down goes on while they wait
                    // and the label would no longer be the first one.
                    firstButton = ok->text();
                    busy = true;
                    // The student must have received the request before it can accept it, so the
                    // order of the two operands matters.
                    accepted = m_student->waitForSignal(QStringLiteral("signal_deviceCheckRequest")) &&
                               m_student->run(devices("accept", {{"target", "a1"}, {"type", "assistant"}}));
                    busy = false;
                }
                return;
            }
            for (QWidget *widget : QApplication::topLevelWidgets()) {
                auto *test = qobject_cast<StepDeviceTestDialog *>(widget);
                if (test && test->isVisible() && testUser.isEmpty()) {
                    RemoteDeviceController *remote = check->remoteDeviceController();
                    // The dash marks a missing controller. It ends the wait at once and then fails
                    // the comparison with "s1", instead of leaving the test to time out.
                    testUser = remote ? remote->remoteUserId() : QStringLiteral("-");
                    testPlayer = remote ? remote->remotePlayer() : nullptr;
                    test->reject();
                }
            }
        });
        // The driver must be running before the signal is emitted, or nothing would answer the
        // prompt.
        driver.start(20);
        emit NotificationCenter::instance()->signal_remoteCheckDevices(QStringLiteral("s1"));
        QTRY_VERIFY_WITH_TIMEOUT(!testUser.isEmpty(), 30000);
        driver.stop();
        QVERIFY(accepted);
        QCOMPARE(firstButton,
                 QStringLiteral("%1(20s)").arg(UiResourceManager::instance()->getString(QStringLiteral("cancel"))));
        QCOMPARE(testUser, QStringLiteral("s1"));
        // The step test must use the same player object the board already has for the student's
        // stream, not a second one.
        QCOMPARE(testPlayer, board->playerEntry(studentStream)->player());
        check->closeCheckDevices();
        // The total of requests the student should have received so far. It goes up before each
        // new round, because the student's signals add up and an earlier request would otherwise
        // satisfy the wait.
        int requests = 1;

        // The student refuses: the prompt goes and the assistant is told.
        bool refused = false;
        // Drops the previous round's lambda; otherwise both would run on each tick and the old one
        // would still act on the prompt.
        driver.disconnect(this);
        connect(&driver, &QTimer::timeout, this, [&] {
            ConfirmDialog *prompt = board->remoteCheckPrompt();
            if (busy || refused || !prompt || !prompt->isVisible()) {
                return;
            }
            busy = true;
            refused = m_student->waitForSignal(QStringLiteral("signal_deviceCheckRequest"), requests) &&
                      m_student->run(devices("reject", {{"target", "a1"}}));
            busy = false;
        });
        ++requests;
        driver.start(20);
        emit NotificationCenter::instance()->signal_remoteCheckDevices(QStringLiteral("s1"));
        driver.stop();
        // Checked with no wait: the refusal has to have ended the prompt before the emit returned.
        QVERIFY(refused);
        QVERIFY(!board->remoteCheckPrompt());
        QTRY_VERIFY(toastShown("remoteUserRejectDeviceCheck"));
        QVERIFY(!check->remoteDeviceController());

        // Nobody answers: the button counts down to 1 s and the student is
        // told that the check is over (the count-down's second is shortened).
        ClassBoardWaits waits;
        // At 50 ms a step the 20 steps take about one second. The driver looks every 5 ms, about
        // ten times a step, so each label should be seen before it changes.
        waits.remoteCheckTickMs = 50;
        board->setWaits(waits);
        // Earlier rounds may already have left such signals, so the check below asks for one more
        // than this number.
        const int closedBefore = m_student->signalArgs(QStringLiteral("signal_deviceCheckClosed")).size();
        QStringList buttonTexts;
        driver.disconnect(this);
        connect(&driver, &QTimer::timeout, this, [&] {
            ConfirmDialog *prompt = board->remoteCheckPrompt();
            auto *ok = prompt ? prompt->findChild<QPushButton *>(QStringLiteral("okButton")) : nullptr;
            // A text is added only when it differs from the last one, which leaves one entry for
            // each step of the count-down.
            if (ok && (buttonTexts.isEmpty() || buttonTexts.last() != ok->text())) {
                buttonTexts << ok->text();
            }
        });
        ++requests;
        driver.start(5);
        emit NotificationCenter::instance()->signal_remoteCheckDevices(QStringLiteral("s1"));
        driver.stop();
        QVERIFY(!board->remoteCheckPrompt());
        QVERIFY(!buttonTexts.isEmpty());
        QCOMPARE(buttonTexts.first(), cancelIn(20));
        QVERIFY2(buttonTexts.contains(cancelIn(1)), qPrintable(buttonTexts.join(QLatin1Char('|'))));
        QVERIFY(m_student->waitForSignal(QStringLiteral("signal_deviceCheckRequest"), requests));
        QVERIFY(m_student->waitForSignal(QStringLiteral("signal_deviceCheckClosed"), closedBefore + 1));
        QVERIFY(!check->remoteDeviceController());

        // The student accepts while another modal dialog is up: the step test
        // waits for that dialog and opens when it closes.
        QSignalSpy acceptances(check, &RemoteDeviceCheckSession::signal_deviceCheckAccept);
        QDialog other(m_windows->mainWindow);
        other.show();
        m_windows->mainWindow->setModalDialog(&other);
        ++requests;
        // Asks through the session directly, so the board's prompt does not come up and the test
        // body can drive the student itself.
        QVERIFY(check->requestCheckDevices(QStringLiteral("s1")));
        QVERIFY(m_student->waitForSignal(QStringLiteral("signal_deviceCheckRequest"), requests));
        QVERIFY(m_student->run(devices("accept", {{"target", "a1"}, {"type", "assistant"}})));
        QVERIFY(acceptances.count() == 1 || acceptances.wait(20000));
        // Gives an opening that was queued by the acceptance the chance to happen, so that the
        // absence checked next says something.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        QVERIFY(!visibleStepTest());
        testUser.clear();
        testPlayer = nullptr;
        driver.disconnect(this);
        connect(&driver, &QTimer::timeout, this, [&] {
            if (StepDeviceTestDialog *test = visibleStepTest(); test && testUser.isEmpty()) {
                RemoteDeviceController *remote = check->remoteDeviceController();
                testUser = remote ? remote->remoteUserId() : QStringLiteral("-");
                testPlayer = remote ? remote->remotePlayer() : nullptr;
                test->reject();
            }
        });
        // Started before the other dialog is released, since the step test may open during either
        // of the next two calls and has to be closed by the driver.
        driver.start(20);
        m_windows->mainWindow->setModalDialog(nullptr);
        other.close();
        QTRY_VERIFY_WITH_TIMEOUT(!testUser.isEmpty(), 30000);
        driver.stop();
        QCOMPARE(testUser, QStringLiteral("s1"));
        QCOMPARE(testPlayer, board->playerEntry(studentStream)->player());
        check->closeCheckDevices();
    }
#endif
};

QTEST_MAIN(TestAssistantBoard)
#include "tst_assistantboard.moc"
