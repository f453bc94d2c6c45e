/*
 * Checks how a class is read from its JSON text and how it is then started and ended, with a fake
 * HTTP server answering for the real one. Parsing is tested by a table: a row names a JSON text, a
 * question and the expected answer, and the question's name picks the function that is put to the
 * parsed ClassEntry. Tests that start or end a class first make a user and that class current in
 * the client context, then judge the entry by its return values, status, signals or recorded
 * requests. The server is shared between tests, so its recorded requests are cleared before each
 * one.
 */
#include "clientcontextscope.h"
#include "fakeclock.h"
#include "httpfake.h"
#include "logcapture.h"

#include "model/classentry.h"
#include "model/clientcontext.h"
#include "model/notificationcenter.h"
#include "model/user.h"
#include "model/usermanager.h"
#include "preview/classreward.h"

#include <QSignalSpy>
#include <QTest>

#include <functional>
#include <memory>

namespace {

using Question = std::function<QVariant(const ClassEntry &)>;

// Maps a question's name to a call on the entry, so that one test function can check getters of
// different return types: each answer is wrapped in a QVariant. A new getter needs an entry here
// before a data row can name it.
const QHash<QString, Question> &questions()
{
    // Built once, on the first call, and shared after that; this is also what makes it valid to
    // return a reference.
    static const QHash<QString, Question> table{
        {"id", [](const ClassEntry &e) { return QVariant(e.id()); }},
        {"isValid", [](const ClassEntry &e) { return QVariant(e.isValid()); }},
        {"roomId", [](const ClassEntry &e) { return QVariant(e.roomId()); }},
        {"courseId", [](const ClassEntry &e) { return QVariant(e.courseId()); }},
        {"type", [](const ClassEntry &e) { return QVariant(e.type()); }},
        {"title", [](const ClassEntry &e) { return QVariant(e.title()); }},
        {"startTime", [](const ClassEntry &e) { return QVariant(e.startTime()); }},
        {"endTime", [](const ClassEntry &e) { return QVariant(e.endTime()); }},
        {"actualStartTime", [](const ClassEntry &e) { return QVariant(e.actualStartTime()); }},
        {"actualEndTime", [](const ClassEntry &e) { return QVariant(e.actualEndTime()); }},
        {"initialStatus", [](const ClassEntry &e) { return QVariant(e.initialStatus()); }},
        {"status", [](const ClassEntry &e) { return QVariant(e.status()); }},
        {"isActive", [](const ClassEntry &e) { return QVariant(e.isActive()); }},
        {"category", [](const ClassEntry &e) { return QVariant(e.category()); }},
        {"section", [](const ClassEntry &e) { return QVariant(e.section()); }},
        {"teacherId", [](const ClassEntry &e) { return QVariant(e.teacherId()); }},
        {"teacherName", [](const ClassEntry &e) { return QVariant(e.teacherName()); }},
        {"institutionId", [](const ClassEntry &e) { return QVariant(e.institutionId()); }},
        {"isInstitutionClass", [](const ClassEntry &e) { return QVariant(e.isInstitutionClass()); }},
        {"lessonSlideUrl", [](const ClassEntry &e) { return QVariant(e.lessonSlideUrl()); }},
        {"slideBackupUrls", [](const ClassEntry &e) { return QVariant(e.slideBackupUrls()); }},
        {"isExperienceLesson", [](const ClassEntry &e) { return QVariant(e.isExperienceLesson()); }},
        {"isLiteWeightClassEntry", [](const ClassEntry &e) { return QVariant(e.isLiteWeightClassEntry()); }},
        {"command", [](const ClassEntry &e) { return QVariant(e.command()); }},
        {"needLianMai", [](const ClassEntry &e) { return QVariant(e.needLianMai()); }},
        {"recordMode", [](const ClassEntry &e) { return QVariant(e.recordMode()); }},
        {"lessonId", [](const ClassEntry &e) { return QVariant(e.lessonId()); }},
        {"classType", [](const ClassEntry &e) { return QVariant(e.classType()); }},
        {"configClassType", [](const ClassEntry &e) { return QVariant(e.configClassType()); }},
        {"timeRangeText", [](const ClassEntry &e) { return QVariant(e.timeRangeText()); }},
    };
    return table;
}

// Reads a time in the one format the test data uses. A text that does not fit gives an invalid
// QDateTime, which equals any other invalid one, so a mistyped expectation could match a time that
// was never parsed.
QDateTime at(const char *text)
{
    return QDateTime::fromString(QLatin1String(text), QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

// The application settings text with the fake server's address filled in. The server has to be
// listening by then, which holds because initTestCase() starts it before the first init().
QByteArray appIniFor(const HttpFake &server)
{
    return QStringLiteral("{\"appId\":\"app1\",\"businessServerUrl\":\"%1\"}").arg(server.baseUrl()).toUtf8();
}

} // namespace

// One server serves the whole run, while the client context is set up and taken down around each
// test function and each data row, as Qt Test calls init() and cleanup() for every row. State a
// test leaves in the context therefore does not reach the next one.
class TestClassEntry : public QObject
{
    Q_OBJECT

private:
    // Declared before the scope, so it is destroyed after it and still exists while the scope goes
    // away.
    HttpFake m_server;
    // Holds the context for the current test only: made in init(), reset in cleanup().
    std::unique_ptr<ClientContextScope> m_scope;

    ClientContext *context() const { return ClientContext::instance(); }

    // A user of the type made current through the fake's user configuration,
    // then the class made current through its class configuration.
    ClassEntry *enter(const QString &type, const QString &classJson)
    {
        // The user comes first, since the kind of user matters to what the class gets: a parent,
        // for one, ends up without a class controller.
        context()->setCurrentUser(
            QStringLiteral("{\"type\":\"%1\",\"id\":\"u1\",\"name\":\"N\",\"token\":\"tk\"}").arg(type));
        // A null result makes the caller's QVERIFY(entry) fail at once, instead of a later check
        // failing for a less obvious reason.
        if (!context()->currentUser()) {
            return nullptr;
        }
        context()->setCurrentClass(classJson);
        // Drops whatever was requested while entering, so that request(0) in a test is the first
        // request its own actions cause and a count of 0 means they sent nothing. The returned
        // entry belongs to the context and is used only until cleanup() clears the class.
        m_server.clearRequests();
        return context()->currentClass();
    }

private slots:
    void initTestCase()
    {
        // QSignalSpy can only record an argument whose type is registered with the meta-type
        // system under the name used in the signal's signature.
        qRegisterMetaType<const ClassEntry *>("const ClassEntry*");
        QVERIFY(m_server.start());
    }

    void init()
    {
        // Paths without a reply of their own get an empty JSON object, so an unplanned request is
        // still answered.
        m_server.setDefaultReply(HttpFakeReply::json("{}"));
        // The user's configuration names the fake as the business server again, so that requests
        // made after setting a user still arrive here.
        m_server.setReply(QStringLiteral("POST"), QStringLiteral("/service/ini/user"),
                          HttpFakeReply::json(QStringLiteral("{\"status\":1,\"data\":{\"businessServerUrl\":\"%1\"}}")
                                                  .arg(m_server.baseUrl())
                                                  .toUtf8()));
        // Read when enter() makes a class current.
        m_server.setReply(QStringLiteral("POST"), QStringLiteral("/service/ini/class"),
                          HttpFakeReply::json("{\"status\":1,\"data\":{\"streamService\":\"agora\"}}"));
        // Created after the replies are in place, so that any request made while the context is
        // set up already finds its answer.
        m_scope = std::make_unique<ClientContextScope>(appIniFor(m_server));
        QVERIFY(m_scope->isReady());
        m_server.clearRequests();
    }

    void cleanup()
    {
        // Undone in the reverse order of enter(): the class, then the user, and the scope last,
        // after the calls that work on the context.
        context()->clearCurrentClass();
        context()->setCurrentUser(QString());
        m_scope.reset();
    }

    // Rows of JSON text, question name and expected answer. The answer column is declared as
    // QVariant, so each expected value has to be wrapped explicitly; a bare int or bool would not
    // match the column's type.
    void questionsOfAParsedClass_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("question");
        QTest::addColumn<QVariant>("answer");

        // An ordinary class, with neither an institution nor a lesson type; its status goes
        // through the mapping from the server's numbers to the entry's.
        const QString waiting =
            QStringLiteral("{\"id\":\"9\",\"roomid\":\"r\",\"status\":0,\"category\":\"smallClass\"}");
        QTest::newRow("id") << waiting << "id" << QVariant("9");
        QTest::newRow("valid") << waiting << "isValid" << QVariant(true);
        QTest::newRow("room") << waiting << "roomId" << QVariant("r");
        // There is no course field in this text, so the answer comes from the room id.
        QTest::newRow("course is the room") << waiting << "courseId" << QVariant("r");
        // The entry counts one higher than the server for the known values: 0, 1, 2 and 3 become 1
        // waiting, 2 ongoing, 3 finished and 4 expired.
        QTest::newRow("server 0 is waiting") << waiting << "status" << QVariant(1);
        QTest::newRow("initial status") << waiting << "initialStatus" << QVariant(1);
        QTest::newRow("waiting is active") << waiting << "isActive" << QVariant(true);
        QTest::newRow("small class type") << waiting << "classType" << QVariant(7);
        QTest::newRow("plain lesson id") << waiting << "lessonId" << QVariant("9");
        QTest::newRow("type missing") << waiting << "type" << QVariant("");
        QTest::newRow("type") << "{\"id\":\"9\",\"type\":\"2\"}"
                              << "type" << QVariant("2");
        QTest::newRow("no institution") << waiting << "isInstitutionClass" << QVariant(false);

        const QString statusOf = QStringLiteral("{\"id\":\"9\",\"status\":%1}");
        QTest::newRow("server 1 ongoing") << statusOf.arg(1) << "status" << QVariant(2);
        QTest::newRow("server 2 finished") << statusOf.arg(2) << "status" << QVariant(3);
        QTest::newRow("finished not active") << statusOf.arg(2) << "isActive" << QVariant(false);
        QTest::newRow("server 3 expired") << statusOf.arg(3) << "status" << QVariant(4);
        // A number outside the known ones becomes 0 and is not shifted to 8.
        QTest::newRow("server 7 unknown") << statusOf.arg(7) << "status" << QVariant(0);

        // With an institution id the status is taken over unshifted, so 0 stays 0 where the
        // ordinary class above turns it into 1. The lesson id joins both ids with an underscore: 9
        // and 12 give "9_12".
        const QString institution = QStringLiteral("{\"id\":\"9\",\"status\":0,\"institutionId\":12}");
        QTest::newRow("institution status as sent") << institution << "status" << QVariant(0);
        QTest::newRow("institution lesson id") << institution << "lessonId" << QVariant("9_12");
        QTest::newRow("institution class") << institution << "isInstitutionClass" << QVariant(true);
        QTest::newRow("institution id") << institution << "institutionId" << QVariant(12);

        // Lesson type 2 takes precedence over the institution id when the lesson id is formed: it
        // stays "9" although institution 12 is given. The actual start time is sent but must not
        // be reported.
        const QString experience = QStringLiteral("{\"id\":\"9\",\"status\":0,\"institutionId\":12,\"lessonType\":2,"
                                                  "\"actualStartTime\":\"2019-03-05 09:31:00\"}");
        QTest::newRow("experience lesson id") << experience << "lessonId" << QVariant("9");
        QTest::newRow("experience status as sent") << experience << "status" << QVariant(0);
        QTest::newRow("experience") << experience << "isExperienceLesson" << QVariant(true);
        QTest::newRow("experience has no actual times") << experience << "actualStartTime" << QVariant(QDateTime());

        // An empty string counts as a missing value here: the empty teacher_id gives way to
        // teacherId, and the empty category to scenario.
        const QString fallbacks =
            QStringLiteral("{\"id\":\"1\",\"teacher_id\":\"\",\"teacherId\":\"t\",\"category\":\"\","
                           "\"scenario\":\"1vsN\",\"needLianMai\":2,\"teacher_name\":\"Tea\"}");
        QTest::newRow("teacherId fallback") << fallbacks << "teacherId" << QVariant("t");
        QTest::newRow("scenario fallback") << fallbacks << "category" << QVariant("1vsN");
        // Only 1 is expected to mean yes, so 2 is false rather than true for being non-zero; the
        // row with the text "1" shows that a string is accepted as well.
        QTest::newRow("needLianMai 2") << fallbacks << "needLianMai" << QVariant(false);
        QTest::newRow("teacher name") << fallbacks << "teacherName" << QVariant("Tea");
        QTest::newRow("needLianMai text 1") << "{\"id\":\"1\",\"needLianMai\":\"1\"}"
                                            << "needLianMai" << QVariant(true);

        // The actual times are sent under two spellings each. The "actul" spelling is asked first:
        // for the start it is empty and the other one supplies 09:31, for the end it is filled and
        // 10:14 wins over 10:20.
        const QString timed = QStringLiteral(
            "{\"id\":\"1\",\"title\":\"T\",\"startTime\":\"2019-03-05 09:30:00\",\"endTime\":\"2019-03-05 10:15:00\","
            "\"actulstartTime\":\"\",\"actualStartTime\":\"2019-03-05 09:31:00\","
            "\"actulendTime\":\"2019-03-05 10:14:00\",\"actualEndTime\":\"2019-03-05 10:20:00\",\"section\":4}");
        QTest::newRow("title") << timed << "title" << QVariant("T");
        QTest::newRow("start") << timed << "startTime" << QVariant(at("2019-03-05 09:30:00"));
        QTest::newRow("end") << timed << "endTime" << QVariant(at("2019-03-05 10:15:00"));
        QTest::newRow("actual start fallback") << timed << "actualStartTime" << QVariant(at("2019-03-05 09:31:00"));
        QTest::newRow("actual end first") << timed << "actualEndTime" << QVariant(at("2019-03-05 10:14:00"));
        QTest::newRow("section") << timed << "section" << QVariant(4);
        // Month and day are written without leading zeros, and the date appears once, taken to
        // cover both times.
        QTest::newRow("time range") << timed << "timeRangeText" << QVariant("2019.3.5 09:30-10:15");
        // Only the form with a space between date and time is read; the "T" of an ISO time leaves
        // the start time invalid.
        QTest::newRow("ISO time is no time") << "{\"id\":\"1\",\"startTime\":\"2019-03-05T09:30:00\"}"
                                             << "startTime" << QVariant(QDateTime());

        // The upper-case category separates the two class type getters: configClassType() ignores
        // case and gives 7, classType() compares exactly and falls to 3.
        const QString extras = QStringLiteral(
            "{\"id\":\"1\",\"lesson_slide_url\":\"http://s\",\"lesson_slide_backup_url\":[\"http://b1\",\"http://b2\"],"
            "\"lessonType\":4,\"command\":\"cmd\",\"record_mode\":3,\"category\":\"SMALLCLASS\"}");
        QTest::newRow("slide") << extras << "lessonSlideUrl" << QVariant("http://s");
        QTest::newRow("backup slides") << extras << "slideBackupUrls"
                                       << QVariant(
                                              QStringList{QStringLiteral("http://b1"), QStringLiteral("http://b2")});
        QTest::newRow("light weight") << extras << "isLiteWeightClassEntry" << QVariant(true);
        QTest::newRow("command") << extras << "command" << QVariant("cmd");
        QTest::newRow("record mode") << extras << "recordMode" << QVariant(3);
        QTest::newRow("config type any case") << extras << "configClassType" << QVariant(7);
        QTest::newRow("class type exact case") << extras << "classType" << QVariant(3);

        // Text that does not parse must still give an entry that can be asked: it is invalid, and
        // its strings are empty.
        QTest::newRow("not json invalid") << "not json"
                                          << "isValid" << QVariant(false);
        QTest::newRow("not json category") << "not json"
                                           << "category" << QVariant("");
        QTest::newRow("not json type") << "not json"
                                       << "type" << QVariant("");
    }

    void questionsOfAParsedClass()
    {
        QFETCH(QString, json);
        QFETCH(QString, question);
        QFETCH(QVariant, answer);
        // Without this check an unknown name would fetch an empty std::function, and calling that
        // throws instead of naming the bad row.
        QVERIFY2(questions().contains(question), qPrintable(question));
        const ClassEntry entry(json);
        QCOMPARE(questions().value(question)(entry), answer);
    }

    // Constructing an entry has a side effect: it fills the shared UserManager with the students
    // of the class.
    void studentsOfTheClassJoinTheRoster()
    {
        const ClassEntry entry(QStringLiteral(
            "{\"id\":\"1\",\"students\":[{\"id\":\"s1\",\"name\":\"A\"},{\"id\":\"s2\",\"name\":\"B\"}]}"));
        QVERIFY(UserManager::instance()->findStudent(QStringLiteral("s2")));
        // The empty list replaces the roster rather than adding to it, so s1 is gone even though
        // the first entry is still alive. The last class parsed decides who is listed.
        const ClassEntry next(QStringLiteral("{\"id\":\"2\",\"students\":[]}"));
        QVERIFY(!UserManager::instance()->findStudent(QStringLiteral("s1")));
    }

    // A local time is the given time plus the difference between the local clock and the server's
    // time, passed as the second argument.
    void localTimesFollowTheServerOffset()
    {
        FakeClock clock;
        clock.setDateTime(at("2024-03-01 10:00:00"));
        ClassEntry entry(QStringLiteral("{\"id\":\"1\"}"));
        // The local clock reads 10:00 and the server 10:02, so the local one is two minutes behind
        // and 10:30 becomes 10:28.
        entry.setLocalStartTime(at("2024-03-01 10:30:00"), at("2024-03-01 10:02:00"));
        // Each call works out its own offset: here the server reads 09:59, the local clock is one
        // minute ahead, and 11:30 becomes 11:31.
        entry.setLocalEndTime(at("2024-03-01 11:30:00"), at("2024-03-01 09:59:00"));
        QCOMPARE(entry.localStartTime(), at("2024-03-01 10:28:00"));
        QCOMPARE(entry.localEndTime(), at("2024-03-01 11:31:00"));
    }

    // The full course of an ordinary class: waiting (1), ongoing (2), finished (3), with the
    // server confirming each step.
    void startAndEndAgainstTheServer()
    {
        ClassEntry *entry = enter(QStringLiteral("teacher"), QStringLiteral("{\"id\":\"c1\",\"status\":0}"));
        QVERIFY(entry);
        NotificationCenter *hub = NotificationCenter::instance();
        QSignalSpy started(hub, &NotificationCenter::signal_classStarted);
        QSignalSpy ended(hub, &NotificationCenter::signal_classEnd);

        // The answer has to be queued before startClass(), which returns only when the outcome is
        // known. Its "time" field is what becomes the actual start time.
        m_server.queueReply(QStringLiteral("POST"), QStringLiteral("/tovanli/class/start"),
                            HttpFakeReply::json("{\"status\":\"ok\",\"time\":\"2024-03-01 09:20:00\","
                                                "\"data\":{\"status\":1,\"app_id\":\"app1\",\"room_id\":\"c1\"}}"));
        int requestResult = -1;
        // The two results differ: the return value 0 says the class was started, while
        // requestResult 1 says how the request itself went.
        QCOMPARE(entry->startClass(requestResult), 0);
        QCOMPARE(requestResult, 1);
        QCOMPARE(entry->status(), 2);
        QCOMPARE(entry->actualStartTime(), at("2024-03-01 09:20:00"));
        QCOMPARE(started.count(), 1);
        const HttpFakeRequest start = m_server.request(0);
        QCOMPARE(start.part("room_id"), QByteArray("c1"));
        QCOMPARE(start.part("record_mode"), QByteArray("0"));

        m_server.queueReply(QStringLiteral("POST"), QStringLiteral("/tovanli/class/end"),
                            HttpFakeReply::json("{\"status\":\"ok\",\"time\":\"2024-03-01 10:00:00\","
                                                "\"data\":{\"status\":2}}"));
        QVERIFY(entry->endClass(requestResult));
        QCOMPARE(entry->status(), 3);
        QCOMPARE(entry->actualEndTime(), at("2024-03-01 10:00:00"));
        // Ending moves the planned end as well, to the time in the server's answer.
        QCOMPARE(entry->endTime(), at("2024-03-01 10:00:00"));
        QCOMPARE(ended.count(), 1);

        // Neither runs again from the wrong state, and nothing is sent.
        QCOMPARE(entry->startClass(requestResult), 1);
        // The two requests are the start and the end above; the refused start added none.
        QCOMPARE(m_server.requestCount(), 2);
    }

    // A refusal has its own return value, 2, apart from the 1 that stands for a wrong state or a
    // timeout. The class stays waiting and nobody is told of a start.
    void startRefusedForALessonInTheFuture()
    {
        ClassEntry *entry = enter(QStringLiteral("teacher"), QStringLiteral("{\"id\":\"c1\",\"status\":0}"));
        QVERIFY(entry);
        m_server.queueReply(QStringLiteral("POST"), QStringLiteral("/tovanli/class/start"),
                            HttpFakeReply::json("{\"status\":\"fail\",\"message\":\"lesson date > today\","
                                                "\"data\":{\"status\":0}}"));
        QSignalSpy started(NotificationCenter::instance(), &NotificationCenter::signal_classStarted);
        int requestResult = -1;
        QCOMPARE(entry->startClass(requestResult), 2);
        QCOMPARE(requestResult, 2);
        QCOMPARE(entry->status(), 1);
        QCOMPARE(started.count(), 0);
    }

    void endRefusedKeepsTheServersStatus()
    {
        // Server status 1 is ongoing, so the entry begins at 2 and can be ended.
        ClassEntry *entry = enter(QStringLiteral("teacher"), QStringLiteral("{\"id\":\"c1\",\"status\":1}"));
        QVERIFY(entry);
        m_server.queueReply(QStringLiteral("POST"), QStringLiteral("/tovanli/class/end"),
                            HttpFakeReply::json("{\"status\":\"fail\",\"message\":\"no\",\"data\":{\"status\":1}}"));
        int requestResult = -1;
        QVERIFY(!entry->endClass(requestResult));
        QCOMPARE(requestResult, 2);
        // The refusal carries server status 1, which maps to the 2 the entry already had.
        QCOMPARE(entry->status(), 2);
    }

    // The request is received but never answered, so only the timeout can end the call.
    void startWithoutAnAnswerIsAnException()
    {
        ClassEntry *entry = enter(QStringLiteral("teacher"), QStringLiteral("{\"id\":\"c1\",\"status\":0}"));
        QVERIFY(entry);
        m_server.queueReply(QStringLiteral("POST"), QStringLiteral("/tovanli/class/start"), HttpFakeReply::never());
        FakeClock clock;
        // Moving the fake clock as soon as the start request arrives lets the timeout pass without
        // a real wait. This has to be connected beforehand, because startClass() does not return
        // until it is over.
        connect(&m_server, &HttpFake::requestReceived, this, [&](int index) {
            if (m_server.request(index).path == QLatin1String("/tovanli/class/start")) {
                clock.advance(21000);
            }
        });
        QSignalSpy exception(entry, &ClassEntry::signal_classActionException);
        int requestResult = -1;
        QCOMPARE(entry->startClass(requestResult), 1);
        // Tells a missing answer (4) apart from a refusal (2) and a success (1).
        QCOMPARE(requestResult, 4);
        QCOMPARE(exception.count(), 1);
        QCOMPARE(exception.first().first().toString(), QStringLiteral("timeout"));
        QCOMPARE(entry->status(), 1);
        // The lambda refers to the local clock, but the connection is tied to the test object,
        // which lives on. It is removed here so that a later start request cannot reach a clock
        // that is gone.
        disconnect(&m_server, &HttpFake::requestReceived, this, nullptr);
    }

    void startWithoutAClassControllerIsUnrecorded()
    {
        // A parent gets no class controller.
        ClassEntry *entry = enter(QStringLiteral("parent"), QStringLiteral("{\"id\":\"c1\",\"status\":0}"));
        QVERIFY(entry);
        QVERIFY(!context()->classController());
        m_server.queueReply(QStringLiteral("POST"), QStringLiteral("/tovanli/class/start"),
                            HttpFakeReply::json("{\"status\":\"ok\",\"data\":{\"status\":1}}"));
        int requestResult = -1;
        // The start must not depend on the controller: it succeeds, and the record mode is sent as
        // 0.
        QCOMPARE(entry->startClass(requestResult), 0);
        QCOMPARE(m_server.request(0).part("record_mode"), QByteArray("0"));
    }

    // An institution's class is started through signals: startClass() only asks on the hub, and
    // the class changes once a response with its id comes back. No request goes to the server.
    void institutionClassAsksItsPage()
    {
        // Status 1 is taken as sent because of the institution id, so this class is waiting, not
        // ongoing.
        ClassEntry *entry =
            enter(QStringLiteral("teacher"), QStringLiteral("{\"id\":\"c1\",\"status\":1,\"institutionId\":4}"));
        QVERIFY(entry);
        NotificationCenter *hub = NotificationCenter::instance();
        QSignalSpy asked(hub, &NotificationCenter::signal_startClassReq);
        QSignalSpy failed(hub, &NotificationCenter::signal_startClassFailed);
        QSignalSpy started(hub, &NotificationCenter::signal_classStarted);
        int requestResult = -1;
        QCOMPARE(entry->startClass(requestResult), 0);
        // Asked twice on purpose: listening for the response must not be set up twice, or the
        // start would be announced twice below.
        QCOMPARE(entry->startClass(requestResult), 0);
        QCOMPARE(requestResult, 1);
        QCOMPARE(asked.count(), 2);
        QCOMPARE(m_server.requestCount(), 0);

        // A response for another class has to pass unnoticed; taken for this one, it would add a
        // second start to the count.
        emit hub->signal_startClassResponse(QStringLiteral("other"), true, QString());
        emit hub->signal_startClassResponse(QStringLiteral("c1"), false, QStringLiteral("busy"));
        QCOMPARE(failed.count(), 1);
        QCOMPARE(failed.first().at(1).toString(), QStringLiteral("busy"));
        // An earlier refusal does not end the matter: a later positive response still starts the
        // class.
        emit hub->signal_startClassResponse(QStringLiteral("c1"), true, QString());
        QCOMPARE(entry->status(), 2);
        QCOMPARE(started.count(), 1); // heard once, however often start was pressed
    }

    void rewardsAreAskedForOnceTheClassRuns()
    {
        ClassEntry *entry = enter(QStringLiteral("teacher"), QStringLiteral("{\"id\":\"c1\",\"status\":0}"));
        QVERIFY(entry);
        QSharedPointer<ClassReward> reward = context()->classReward();
        QVERIFY(reward);
        // While the class is waiting the call declines by returning false, and sends nothing.
        QVERIFY(!reward->getRewardFromServer());
        QCOMPARE(m_server.requestCount(), 0);
        entry->setStatus(ClassEntry::StatusOngoing);
        QVERIFY(reward->getRewardFromServer());
        // The request goes out after the call has returned, so the test has to wait for it before
        // looking at its path.
        QVERIFY(m_server.waitForRequests(1));
        // Only the beginning of the path is compared, which leaves what follows it open.
        QVERIFY(m_server.request(0).path.startsWith(QLatin1String("/kestrel/lesson/c1/award")));
    }

    // Lesson type 2 changes status without asking the server: start and end both succeed with no
    // request recorded.
    void experienceLessonStartsAndEndsLocally()
    {
        // Set before enter(), so that it is in place for anything requested while the user and
        // class are made current.
        m_server.setReply(QStringLiteral("GET"), QStringLiteral("/user/iniinfo"),
                          HttpFakeReply::json("{\"status\":1,\"data\":{\"institution\":[0,77]}}"));
        ClassEntry *entry =
            enter(QStringLiteral("teacher"), QStringLiteral("{\"id\":\"c1\",\"status\":1,\"lessonType\":2}"));
        QVERIFY(entry);
        // Puts the entry in the waiting state explicitly, so that the start does not rest on how
        // the status was parsed.
        entry->setStatus(1);
        int requestResult = -1;
        QCOMPARE(entry->startClass(requestResult), 0);
        QCOMPARE(entry->status(), 2);
        QVERIFY(entry->endClass(requestResult));
        QCOMPARE(entry->status(), 3);
        // With no server answer to supply a time, only its validity is checked, not its value.
        QVERIFY(entry->actualEndTime().isValid());
        QCOMPARE(m_server.requestCount(), 0);
    }
};

// The include that follows brings in the moc output, needed because the Q_OBJECT class is defined
// in this source file and not in a header.
QTEST_MAIN(TestClassEntry)
#include "tst_classentry.moc"
