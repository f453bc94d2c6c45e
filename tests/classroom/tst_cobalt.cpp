// The Cobalt line as the other client, the start page and the user see it:
// the learning-performance messages, the room status by role, the teacher's
// server recording, the notifications the start page receives (plain and
// hostile ids) and the side panel's counters.
#include "agoratestfixture.h"
#include "reportserverfixture.h"

#include "model/classentry.h"
#include "model/clientcontext.h"
#include "model/notificationcenter.h"
#include "model/user.h"
#include "model/usermanager.h"
#include "model/userstate.h"
#include "classroom/cobalt/cobaltclientwebadapterplugin.h"
#include "classroom/cobalt/cobaltcontrolpanel.h"
#include "classroom/cobalt/cobaltexploreframe.h"
#include "classroom/cobaltplugincontext.h"
#include "im/defaultimsession.h"
#include "widgets/webadapter.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QSignalSpy>
#include <QWebFrame>
#include <QWebView>
#include <QtTest>

namespace {

// Compact output has no whitespace and QJsonObject keeps its keys sorted, so equal objects give
// equal text. The tests rely on this when they compare whole strings.
QString compact(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// Only sending is replaced: each call is stored in order instead of running the base class's
// sendMessage. The inherited signal_messageReceived stays usable, so a test plays the other client
// by emitting it.
class RecordingImSession : public DefaultImSession
{
public:
    QList<QPair<QString, QString>> sent; // text, target
    void sendMessage(const QString &message, const QString &target) override { sent.append({message, target}); }
};

// Wraps a command in the same envelope that the client sends, with the command nested as an object
// and not as a quoted string.
QString learning(const QJsonObject &command)
{
    return compact({{"api", "learningPerformance"}, {"command", command}, {"version", "1.0"}});
}

} // namespace

// The report server fixture and the recording session last for the whole run, while enter() gives
// each test a new user, class and plugin context. User states come from a UserManager singleton,
// so the tests work on ids of their own, such as u1, u9, r1 or q1, to keep their counters apart.
class TestCobalt : public QObject
{
    Q_OBJECT

    std::unique_ptr<ReportServerFixture> m_context;
    // Created in initTestCase() and owned by this object through the Qt parent, so no test deletes
    // it.
    RecordingImSession *m_im = nullptr;

    // Gives null when the current plugin context is of another type or absent. enter() checks this
    // once, so the tests use the result directly.
    CobaltPluginContext *cobalt()
    {
        return qobject_cast<CobaltPluginContext *>(ClientContext::instance()->pluginContext());
    }

    // Puts the client into class C1 with the given role. A student gets the id s1, while both
    // teacher and assistant get t1, the class's teacherId, so those two differ only in their type.
    void enter(const QString &role, const QString &category = "1vs1", int status = ClassEntry::StatusOngoing)
    {
        ClientContext *context = ClientContext::instance();
        // The user changes only while no class is set.
        context->clearCurrentClass();
        context->setCurrentUser(
            compact({{"id", role == "student" ? "s1" : "t1"}, {"name", "N"}, {"type", role}, {"token", "tok"}}));
        // The class is created with status 1, and setStatus() then applies the requested one. This
        // happens before the plugin context exists, so the context starts with the final status.
        context->setCurrentClass(compact({{"id", "C1"}, {"category", category}, {"status", 1}, {"teacherId", "t1"}}));
        QVERIFY(context->currentClass());
        context->currentClass()->setStatus(status);
        context->setPluginContext(std::make_unique<CobaltPluginContext>());
        QVERIFY(cobalt());
        // Drops whatever was sent while entering, so a test can count its own messages from zero.
        m_im->sent.clear();
    }

private slots:
    void initTestCase()
    {
        m_context = std::make_unique<ReportServerFixture>();
        QVERIFY(m_context->isReady());
        m_im = new RecordingImSession;
        m_im->setParent(this);
    }

    // Runs after each test, also after a failed one, so no class is left set for the next.
    void cleanup() { ClientContext::instance()->clearCurrentClass(); }

    void receivedStarsAndSpeakingTime()
    {
        enter("student");
        // The state is fetched before the first message because the spy needs an existing object
        // to watch.
        UserState *state = UserManager::instance()->getUserState("u1");
        QSignalSpy stars(state, &UserState::signal_userStarCountChanged);
        QSignalSpy interactive(cobalt(), &PluginContext::signal_onRecivedInteractiveCmd);
        const QString message = learning({{"cmd", "setStarInfo"}, {"whosStar", "u1"}, {"starCount", 3}});
        emit m_im->signal_messageReceived(message);
        QVERIFY(state->hasStarCount());
        QCOMPARE(state->starCount(), 3);
        QCOMPARE(stars.count(), 1);
        // The same count arrives a second time. The state already holds 3, so the change signal
        // must not fire again and the spy stays at 1.
        emit m_im->signal_messageReceived(message);
        QCOMPARE(stars.count(), 1);

        // A talk time command without timeSpan must leave the length at 0; the next one carries 75
        // and sets it.
        emit m_im->signal_messageReceived(learning({{"cmd", "setStudentTalkTime"}, {"whos", "u1"}}));
        QCOMPARE(state->speakLength(), 0);
        emit m_im->signal_messageReceived(learning({{"cmd", "setStudentTalkTime"}, {"whos", "u1"}, {"timeSpan", 75}}));
        QCOMPARE(state->speakLength(), 75);
        // Learning-performance messages are handled internally and must not also be passed on as
        // interactive commands.
        QCOMPARE(interactive.count(), 0);

        // An interactiveCmd message is passed on by signal, with the inner command as compact JSON
        // text first and the version second.
        const QJsonObject command{{"cmd", "x"}, {"n", 1}};
        emit m_im->signal_messageReceived(compact({{"api", "interactiveCmd"}, {"command", command}, {"version", "7"}}));
        QCOMPARE(interactive.count(), 1);
        QCOMPARE(interactive.first().at(0).toString(), compact(command));
        QCOMPARE(interactive.first().at(1).toString(), QStringLiteral("7"));
        // No check follows: the step passes when handling text that is not JSON simply returns.
        emit m_im->signal_messageReceived("not json");
    }

    void joinedUserGetsItsStarsOnlyOneToOne_data()
    {
        QTest::addColumn<QString>("category");
        QTest::addColumn<bool>("sent");
        QTest::newRow("mode 1") << "1vs1" << true;
        QTest::newRow("mode 2") << "1vsN" << false;
        QTest::newRow("mode 4") << "smallClass" << false;
    }

    void joinedUserGetsItsStarsOnlyOneToOne()
    {
        QFETCH(QString, category);
        QFETCH(bool, sent);
        enter("teacher", category);
        User *user = UserManager::instance()->addUser(compact({{"id", "u9"}, {"name", "New"}, {"type", "student"}}));
        QVERIFY(user);
        // The join handler is called directly, so the one message expected below comes from it and
        // not from addUser().
        cobalt()->onUserJoined(user);
        if (!sent) {
            QVERIFY(m_im->sent.isEmpty());
            return;
        }
        QCOMPARE(m_im->sent.size(), 1);
        // The whole text is compared, including the spaces in the outer envelope and the sorted
        // keys of the inner command. The new user u9 has no stars yet, so starCount is 0.
        QCOMPARE(m_im->sent.first().first,
                 QStringLiteral("{\"api\":\"learningPerformance\", \"command\": "
                                "{\"cmd\":\"setStarInfo\",\"fromAward\":0,\"starCount\":0,\"whosStar\":\"u9\"}, "
                                "\"version\": \"1.0\"}"));
        // No target is named here, in contrast to the speaking time, which is addressed to t1.
        QCOMPARE(m_im->sent.first().second, QString());
    }

    // One call by the student has four effects in 1vs1: its own state changes, a message goes to
    // t1, the notification signal fires and a report request is made. In 1vsN the state still
    // changes but no message is sent.
    void speakingTimeGoesToTheTeacherOnlyOneToOne()
    {
        enter("student");
        QSignalSpy notified(NotificationCenter::instance(), &NotificationCenter::signal_setSpeakingTime);
        cobalt()->setSpeakingTime(42);
        QCOMPARE(UserManager::instance()->getUserState("s1")->speakLength(), 42);
        QCOMPARE(m_im->sent.size(), 1);
        QCOMPARE(m_im->sent.first().second, QStringLiteral("t1"));
        QVERIFY(m_im->sent.first().first.contains("\"timeSpan\":42"));
        QCOMPARE(notified.count(), 1);
        // Other requests may be among those taken, so the loop only asks whether at least one
        // matches both query values.
        bool reported = false;
        for (const HttpFakeRequest &request : m_context->takeRequests())
            reported = reported || (queryValue(request, "subopt") == QLatin1String("speaktime") &&
                                    queryValue(request, "code") == QLatin1String("41"));
        QVERIFY(reported);

        // The value 43 differs from the earlier 42, so a length left over from the first half
        // could not pass the last check.
        enter("student", "1vsN");
        cobalt()->setSpeakingTime(43);
        QVERIFY(m_im->sent.isEmpty());
        QCOMPARE(UserManager::instance()->getUserState("s1")->speakLength(), 43);
    }

    void roomStatusByRole_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("startRequested");
        QTest::newRow("teacher, ongoing") << "teacher" << 2 << true;
        QTest::newRow("student, ongoing") << "student" << 2 << true;
        QTest::newRow("assistant, ongoing") << "assistant" << 2 << false;
        QTest::newRow("teacher, waiting") << "teacher" << 1 << false;
    }

    // Exactly one of the two signals is expected in each row. An ongoing class makes teacher and
    // student request the start, while the assistant, or a teacher in a waiting class, only gets
    // the status update.
    void roomStatusByRole()
    {
        QFETCH(QString, role);
        QFETCH(int, status);
        QFETCH(bool, startRequested);
        enter(role, "1vs1", status);
        // The spies are created after enter(), so signals raised while entering are not counted.
        QSignalSpy start(NotificationCenter::instance(), &NotificationCenter::signal_startClassReq);
        QSignalSpy updated(NotificationCenter::instance(), &NotificationCenter::signal_classStatusUpdated);
        cobalt()->checkRoomStatus(ClientContext::instance()->currentClass());
        QCOMPARE(start.count(), startRequested ? 1 : 0);
        QCOMPARE(updated.count(), startRequested ? 0 : 1);
    }

    // The Agora service on the engine stand-in, with both keys: the engine's
    // log shows what reached it for each role.
    void serverRecordingOnlyForTheTeacher()
    {
        // The last argument, rk, is the key that ends each recording line expected below.
        QVERIFY(
            agoratest::start(agoratest::config(QStringLiteral("vk"), QStringLiteral("dk"), 40, QStringLiteral("rk"))));
        QStringList seen;
        for (const QString role : {"student", "assistant", "teacher"}) {
            enter(role);
            QCOMPARE(ClientContext::instance()->currentUser()->type(), role);
            // Remembers the length of the engine's log after entering, so only parameters set by
            // the three calls below are looked at.
            const int mark = agoratest::engine()->parameterTexts().size();
            const ClassEntry *entry = ClientContext::instance()->currentClass();
            // For the teacher, the start and the status update of an ongoing class each produce a
            // start command, and the end produces the stop. That gives the two starts and one stop
            // expected below.
            cobalt()->classStarted(entry);
            cobalt()->classStatusUpdated(entry);
            cobalt()->classEnd(entry);
            for (const QString &text : agoratest::parametersSince(mark)) {
                if (text.contains(QLatin1String("recording_service"))) {
                    seen << role + QStringLiteral(": ") + text;
                }
            }
        }
        // Stopping comes before the comparison because a failing QCOMPARE returns at once and
        // would leave the service running for later tests.
        agoratest::stop();
        QCOMPARE(seen, (QStringList{"teacher: setString rtc.api.start_recording_service rk",
                                    "teacher: setString rtc.api.start_recording_service rk",
                                    "teacher: setString rtc.api.stop_recording_service rk"}));
    }

    // The texts are compared character by character, and their spacing differs: the report's body
    // has no space after its comma, while the other two have one.
    void notificationsAreTheTemplatesForPlainIds()
    {
        QCOMPARE(
            CobaltClientWebAdapterPlugin::studentReportNotification("C1", "C1"),
            QStringLiteral("{\"notify\":\"getStudentReport\", \"body\":{\"classroom_id\":\"C1\",\"room_id\":\"C1\"}}"));
        QCOMPARE(
            CobaltClientWebAdapterPlugin::classStarNotification("C1", "s1", 3),
            QStringLiteral("{\"notify\":\"setClassStar\", \"body\":{\"classroom_id\":\"C1\", \"student_id\":\"s1\", "
                           "\"star\":3}}"));
        QCOMPARE(CobaltClientWebAdapterPlugin::speakingTimeNotification("C1", "s1", 95),
                 QStringLiteral("{\"notify\":\"setClassSpeakingTime\", \"body\":{\"classroom_id\":\"C1\", "
                                "\"student_id\":\"s1\", \"speaking_time\":95}}"));
    }

    // The start page's callback gets each notification on its role's client;
    // a hostile id arrives as data and runs nothing.
    void startPageReceivesNotifications_data()
    {
        QTest::addColumn<QString>("studentId");
        QTest::newRow("plain") << "s1";
        // The id holds a quote, brackets, a U+2028 line separator and a closing script tag, all of
        // which mean something in JavaScript or HTML. It must come back unchanged as student_id.
        QTest::newRow("hostile") << "s1\"});window.hacked=1;//\u2028'</script>";
    }

    void startPageReceivesNotifications()
    {
        QFETCH(QString, studentId);
        QWebView view;
        WebAdapter page(&view, "webAdapter");
        // The page's callback stores each argument as JSON text, so the test sees what the script
        // really received.
        view.setHtml("<html><script>window.got = [];"
                     "function notify(x) { window.got.push(JSON.stringify(x)); }</script></html>");
        // Waits until the page's script has run, since a notification sent earlier would find no
        // callback.
        QTRY_COMPARE(view.page()->mainFrame()->evaluateJavaScript("typeof notify").toString(),
                     QStringLiteral("function"));
        // Returns the notifications since the previous call and empties the page's list, so the
        // teacher's results don't leak into the student's.
        auto received = [&] {
            QList<QJsonObject> list;
            const QStringList texts = view.page()->mainFrame()->evaluateJavaScript("window.got").toStringList();
            for (const QString &text : texts)
                list << QJsonDocument::fromJson(text.toUtf8()).object();
            view.page()->mainFrame()->evaluateJavaScript("window.got = []");
            return list;
        };

        enter("teacher");
        {
            // The inner scope destroys this plugin before the student's is created; otherwise both
            // would answer the same signals.
            CobaltClientWebAdapterPlugin plugin(&page, "notify");
            emit NotificationCenter::instance()->signal_setStarNum(studentId, 3);
            emit NotificationCenter::instance()->signal_setStarNum(studentId, 0);
            emit NotificationCenter::instance()->signal_setSpeakingTime(studentId, 30);
            emit NotificationCenter::instance()->signal_classStarted(ClientContext::instance()->currentClass());
            const auto got = received();
            // Four signals give two notifications: the 3 stars and, for the started class, the
            // report request. Zero stars and the speaking time send nothing from a teacher.
            QCOMPARE(got.size(), 2);
            QCOMPARE(got.at(0).value("notify").toString(), QStringLiteral("setClassStar"));
            QCOMPARE(got.at(0).value("body").toObject().value("student_id").toString(), studentId);
            QCOMPARE(got.at(0).value("body").toObject().value("star"), QJsonValue(3));
            QCOMPARE(got.at(1).value("notify").toString(), QStringLiteral("getStudentReport"));
            ClassEntry *entry = ClientContext::instance()->currentClass();
            entry->setStatus(ClassEntry::StatusFinished);
            emit NotificationCenter::instance()->signal_classStatusUpdated(entry);
            // A finished class reported through the status update gives the teacher's page no
            // further notification.
            QVERIFY(received().isEmpty());
        }
        enter("student");
        {
            CobaltClientWebAdapterPlugin plugin(&page, "notify");
            emit NotificationCenter::instance()->signal_setStarNum(studentId, 3);
            emit NotificationCenter::instance()->signal_setSpeakingTime(studentId, 30);
            const auto got = received();
            // The roles are reversed for a student: the stars are skipped and only the speaking
            // time is sent.
            QCOMPARE(got.size(), 1);
            QCOMPARE(got.at(0).value("notify").toString(), QStringLiteral("setClassSpeakingTime"));
            QCOMPARE(got.at(0).value("body").toObject().value("student_id").toString(), studentId);
            QCOMPARE(got.at(0).value("body").toObject().value("speaking_time"), QJsonValue(30));
        }
        // A variable that was never set evaluates to undefined, which arrives here as a null
        // QVariant.
        QVERIFY(view.page()->mainFrame()->evaluateJavaScript("window.hacked").isNull());
    }

    void pageAnswersUpdateTheStatesAndTheOtherClient()
    {
        enter("teacher");
        // No page is needed, because this test only feeds answers in through
        // commonNotifyCallback().
        CobaltClientWebAdapterPlugin plugin(nullptr, QString());
        plugin.commonNotifyCallback(
            "1",
            compact({{"notify", "setClassStar"},
                     {"body", QJsonObject{{"status", 1}, {"data", QJsonObject{{"uid", "fresh"}, {"star_num", 4}}}}}}));
        // The answer to a star award sends one message with fromAward 1 but does not itself mark
        // the local state as having a star count.
        QVERIFY(!UserManager::instance()->getUserState("fresh")->hasStarCount());
        QCOMPARE(m_im->sent.size(), 1);
        QVERIFY(m_im->sent.first().first.contains("\"fromAward\":1"));
        const QJsonArray reports{QJsonObject{{"student_id", "r1"}, {"lesson_score", 5}, {"speak_time", 61}},
                                 QJsonObject{{"student_id", "r2"}, {"lesson_score", 7}, {"speak_time", 9}}};
        plugin.commonNotifyCallback(
            "2", compact({{"notify", "getStudentReport"},
                          {"body", QJsonObject{{"data", QJsonObject{{"student_reports", reports}}}}}}));
        QCOMPARE(UserManager::instance()->getUserState("r2")->starCount(), 7);
        QCOMPARE(UserManager::instance()->getUserState("r1")->speakLength(), 61);
        // One message from the award plus one for each of the two reports makes three, and the
        // report messages carry fromAward 0.
        QCOMPARE(m_im->sent.size(), 3);
        QVERIFY(m_im->sent.at(2).first.contains("\"fromAward\":0"));
    }

    void panelCounters_data()
    {
        QTest::addColumn<int>("seconds");
        QTest::addColumn<int>("stars");
        QTest::addColumn<QString>("minuteText");
        QTest::addColumn<QString>("secondText");
        QTest::addColumn<QString>("starText");
        QTest::newRow("59 s, 0 stars") << 59 << 0 << "00"
                                       << "59"
                                       << "00";
        QTest::newRow("60 s, 9 stars") << 60 << 9 << "01"
                                       << "00"
                                       << "09";
        QTest::newRow("3599 s, 10 stars") << 3599 << 10 << "59"
                                          << "59"
                                          << "10";
        // Minutes are not wrapped into hours: 6000 / 60 gives 100, so the label grows to three
        // digits, while smaller values are padded to two.
        QTest::newRow("6000 s, 10 stars") << 6000 << 10 << "100"
                                          << "00"
                                          << "10";
    }

    void panelCounters()
    {
        QFETCH(int, seconds);
        QFETCH(int, stars);
        QFETCH(QString, minuteText);
        QFETCH(QString, secondText);
        QFETCH(QString, starText);
        enter("teacher");
        CobaltExploreFrame frame;
        frame.setup();
        frame.show();
        CobaltControlPanel *panel = frame.controlPanel();
        QVERIFY(panel && panel->isVisible());
        QVERIFY(!frame.imFrame()->isVisible());
        // Each row gets its own student, such as p59 or p3599, so counters from an earlier row
        // cannot affect it.
        const QString student = QStringLiteral("p%1").arg(seconds);
        UserState *state = UserManager::instance()->getUserState(student);
        state->setHasStarCount(true);
        state->setStarCount(stars);
        state->setSpeakLength(seconds);
        // A teacher's stream binds nothing; the first student's stream binds
        // and shows its present counters.
        panel->slotStreamAdded(compact({{"actorId", "t1"}, {"actorType", "teacher"}}));
        QVERIFY(!panel->boundState());
        panel->slotStreamAdded(compact({{"actorId", student}, {"actorType", "student"}}));
        QCOMPARE(panel->boundState(), state);
        QCOMPARE(panel->findChild<QLabel *>("label_speaking_minute")->text(), minuteText);
        QCOMPARE(panel->findChild<QLabel *>("label_speaking_second")->text(), secondText);
        QCOMPARE(panel->findChild<QLabel *>("label_StartCount")->text(), starText);
        // After binding, the panel follows the state: with 10 stars in the row it must now show a
        // count of 11.
        state->setStarCount(stars + 1);
        QCOMPARE(panel->starCount(), stars + 1);
    }

    void otherModesShowTheChat()
    {
        enter("teacher", "1vsN");
        CobaltExploreFrame frame;
        frame.setup();
        frame.show();
        QVERIFY(frame.imFrame() && frame.imFrame()->isVisible());
        QVERIFY(!frame.controlPanel()->isVisible());
        UserState *state = UserManager::instance()->getUserState("q1");
        // Even with a student bound explicitly, the panel stays idle in this mode: 125 seconds
        // would read 02 minutes, yet the label keeps 00.
        frame.controlPanel()->bindStudent("q1");
        state->setSpeakLength(125);
        QCOMPARE(frame.controlPanel()->findChild<QLabel *>("label_speaking_minute")->text(), QStringLiteral("00"));
    }
};

// Provides the main function with the application object that the widgets and the web view need.
// The moc output is included after it because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(TestCobalt)
#include "tst_cobalt.moc"
