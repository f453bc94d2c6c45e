/*
 * Checks how the store keeps experience lessons: creating, starting, expiring and ending them,
 * their published message and send switch, their chat text and a user's last scenario. Tests write
 * through the store's singleton under a fake clock, then read back through the store and, where
 * the stored form matters, through a StoreInspector on the same file. Row counts and queries
 * without a WHERE clause rely on init() giving a test a store with no lesson rows. Status 1 is a
 * created lesson, 2 a started one and 3 an ended one.
 */
#include "fakeclock.h"
#include "storeinspector.h"
#include "tempappdir.h"

#include "foundation/textutils.h"
#include "store/zsqlitemanager.h"

#include <QCoreApplication>

#include <QTest>

#include <memory>

namespace {

const QString User = QStringLiteral("u1");
const QString Lesson = QStringLiteral("trial-1");
const QString Type = QStringLiteral("1");
const QString Scenario = QStringLiteral("1vs1");
// This is 360,000,000 ms. The LL suffix keeps the arithmetic in 64 bits; ten times this value, as
// used below, no longer fits in a 32-bit int.
constexpr qint64 HundredHoursMs = 100LL * 3600 * 1000;

zSqliteManager *store()
{
    return zSqliteManager::instance();
}

// Gathers the return value and the out-parameters of one getLastTempNotEndLession() call. The
// result is 0 when an open lesson was found and -1 when not. The other fields can be filled in the
// -1 case as well, as they are for a lesson that this very call ends.
struct Lookup
{
    int result = 0;
    QString classId, classType, scenario;
    int status = 0;
    QDateTime start, end;
};

Lookup lookup(const QString &userId)
{
    Lookup found;
    found.result = store()->getLastTempNotEndLession(userId, found.classId, found.classType, found.scenario,
                                                     found.status, found.start, found.end);
    return found;
}

} // namespace

class TestExperienceLesson : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TempAppDir> m_app;
    std::unique_ptr<FakeClock> m_clock;

    QString dbPath() const { return m_app->dataFilePath(QStringLiteral("data/serialization.data")); }

private slots:
    void init()
    {
        // The clock is in place before the store opens and goes last in cleanup(), so fake time
        // covers the whole use of the store by a test.
        m_clock = std::make_unique<FakeClock>();
        m_app = std::make_unique<TempAppDir>();
        QVERIFY(store()->open());
    }

    void cleanup()
    {
        QCoreApplication::processEvents();
        m_app.reset();
        m_clock.reset();
    }

    void createdLessonIsNeverEndedByTheLookup()
    {
        store()->insertExperienceLesson(Lesson, User, Type, Scenario);
        // That is 1,000 hours, ten times the limit for a started lesson. The limit counts from the
        // start time, and this lesson has none, so it stays open with status 1.
        m_clock->advance(10 * HundredHoursMs);
        const Lookup found = lookup(User);
        QCOMPARE(found.result, 0);
        QCOMPARE(found.classId, Lesson);
        QCOMPARE(found.classType, Type);
        QCOMPARE(found.scenario, Scenario);
        QCOMPARE(found.status, 1);
        QVERIFY(!found.start.isValid());
        QVERIFY(!found.end.isValid());
        QCOMPARE(lookup(QStringLiteral("someone else")).result, -1);
    }

    void startedLessonEndsAfterAHundredHours_data()
    {
        QTest::addColumn<qint64>("elapsedMs");
        QTest::addColumn<bool>("ended");
        // The two rows sit on either side of the limit: 359,999,999 ms leaves the lesson open and
        // 360,000,000 ms ends it, so the limit itself already counts as over.
        QTest::newRow("one millisecond short") << HundredHoursMs - 1 << false;
        QTest::newRow("exactly 100 hours") << HundredHoursMs << true;
    }

    void startedLessonEndsAfterAHundredHours()
    {
        QFETCH(qint64, elapsedMs);
        QFETCH(bool, ended);
        const QDateTime start = m_clock->currentDateTime();
        // This creates the row as well as starting it; no insertExperienceLesson() comes first.
        store()->updateTempLessionStartTime(Lesson, User, Type, Scenario);
        store()->saveExperienceLessonChatLog(Lesson, User, Scenario, QStringLiteral("<p>hello</p>"));

        m_clock->advance(elapsedMs);
        const Lookup found = lookup(User);
        // The lookup does the ending itself. For an expired lesson it returns -1 and writes status
        // 3 to the row, but still hands back the lesson as it was before, which is why the status
        // below is 2 in both cases.
        QCOMPARE(found.result, ended ? -1 : 0);
        QCOMPARE(found.classId, Lesson);
        QCOMPARE(found.status, 2);
        QCOMPARE(found.start, start);

        StoreInspector inspector(dbPath());
        QCOMPARE(inspector.value(QStringLiteral("SELECT c_class_status FROM t_temp_lesson;")).toInt(), ended ? 3 : 2);
        // The end time is stored as text, to the second. An open lesson has none, and that reads
        // as an empty string.
        QCOMPARE(inspector.value(QStringLiteral("SELECT c_class_end_time FROM t_temp_lesson;")).toString(),
                 ended ? m_clock->currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")) : QString());
        QCOMPARE(store()->getExperienceLessonChatLog(Lesson, User, Scenario).isEmpty(), ended);
        if (ended) {
            QCOMPARE(lookup(User).result, -1);
        }
    }

    void restartingALessonResetsItsRow()
    {
        store()->insertExperienceLesson(Lesson, User, Type, Scenario);
        QVERIFY(store()->isEnableAllSendMsessage(Lesson, User, Scenario));
        store()->setPublishMessage(Lesson, User, Scenario, QStringLiteral("homework on page 3"));
        store()->setDisableAllMessage(Lesson, User, Scenario, true);
        QCOMPARE(store()->getPublishMessage(Lesson, User, Scenario), QStringLiteral("homework on page 3"));
        QVERIFY(!store()->isEnableAllSendMsessage(Lesson, User, Scenario));

        // Starting a lesson that already has a row sets it back: the message is emptied, sending
        // is enabled again and the status becomes 2.
        store()->updateTempLessionStartTime(Lesson, User, Type, Scenario);
        QCOMPARE(store()->getPublishMessage(Lesson, User, Scenario), QString());
        QVERIFY(store()->isEnableAllSendMsessage(Lesson, User, Scenario));
        QCOMPARE(lookup(User).status, 2);

        // Another user's insert for the same key changes nothing.
        store()->insertExperienceLesson(Lesson, QStringLiteral("u2"), QStringLiteral("9"), Scenario);
        const Lookup found = lookup(User);
        QCOMPARE(found.result, 0);
        QCOMPARE(found.status, 2);
        // The row keeps its owner, so u2 has no lesson of its own after the insert.
        QCOMPARE(lookup(QStringLiteral("u2")).result, -1);

        // A lesson without a row neither allows nor takes messages.
        QVERIFY(!store()->isEnableAllSendMsessage(QStringLiteral("none"), User, Scenario));
        store()->setPublishMessage(QStringLiteral("none"), User, Scenario, QStringLiteral("lost"));
        QCOMPARE(store()->getPublishMessage(QStringLiteral("none"), User, Scenario), QString());
    }

    // A row gives one chat text in three forms: as saved, as stored in the table and as read back.
    // Storing turns a double quote into &&&&. Reading turns that marker into an escaped quote and
    // also escapes apostrophes, backslashes and line breaks, so the result can stand inside a
    // quoted script string.
    void chatTextComesBackReadyForAScriptString_data()
    {
        QTest::addColumn<QString>("saved");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("readBack");
        QTest::newRow("double quotes") << QStringLiteral("<p class=\"me\">hi</p>")
                                       << QStringLiteral("<p class=&&&&me&&&&>hi</p>")
                                       << QStringLiteral("<p class=\\\"me\\\">hi</p>");
        QTest::newRow("apostrophe") << QStringLiteral("it's") << QStringLiteral("it's") << QStringLiteral("it\\'s");
        // Without the C++ escapes, C:\tmp\'x is stored unchanged and read back as C:\\tmp\\\'x:
        // both backslashes are doubled and the apostrophe gets one of its own, which makes three
        // in a row before it.
        QTest::newRow("backslash") << QStringLiteral("C:\\tmp\\'x") << QStringLiteral("C:\\tmp\\'x")
                                   << QStringLiteral("C:\\\\tmp\\\\\\'x");
        // A typed &&&& looks the same in the table as a replaced quote, so it is read back as an
        // escaped quote.
        QTest::newRow("marker already in text")
            << QStringLiteral("a&&&&b") << QStringLiteral("a&&&&b") << QStringLiteral("a\\\"b");
        // A raw line break or line separator would end the script's string.
        QTest::newRow("line breaks") << QStringLiteral("a\r\nb") << QStringLiteral("a\r\nb")
                                     << QStringLiteral("a\\r\\nb");
        QTest::newRow("separators") << (QStringLiteral("a") + QChar(0x2028) + QChar(0x2029))
                                    << (QStringLiteral("a") + QChar(0x2028) + QChar(0x2029))
                                    << QStringLiteral("a\\u2028\\u2029");
    }

    void chatTextComesBackReadyForAScriptString()
    {
        QFETCH(QString, saved);
        QFETCH(QString, stored);
        QFETCH(QString, readBack);
        QCOMPARE(store()->getExperienceLessonChatLog(Lesson, User, Scenario), QString());
        store()->saveExperienceLessonChatLog(Lesson, User, Scenario, saved);
        QCOMPARE(store()->getExperienceLessonChatLog(Lesson, User, Scenario), readBack);
        StoreInspector inspector(dbPath());
        QCOMPARE(inspector.value(QStringLiteral("SELECT c_class_chat_text FROM t_temp_lesson_chat_log;")).toString(),
                 stored);

        // Ending the lesson deletes its chat row, not just the text in it.
        store()->endExperienceLessonStatus(Lesson, User, Type, Scenario);
        QCOMPARE(inspector.count(QStringLiteral("t_temp_lesson_chat_log")), 0);
    }

    // Values are data, never statement text: quotes, Qt's %1 markers, column
    // names and SQL all come back as they went in, and no other row changes.
    void hostileTextsStayData_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("double quotes") << QStringLiteral("say \"hi\"");
        QTest::newRow("apostrophes") << QStringLiteral("O'Brien's class");
        // In a statement built with chained arg() calls, markers inside a value would be replaced
        // by the values that follow.
        QTest::newRow("arg markers") << QStringLiteral("%1 %2 %10 %14");
        // SQLite takes a double-quoted word that names a column as that column, so pasted between
        // double quotes this text would stand for the row's user id.
        QTest::newRow("column name") << QStringLiteral("c_user_id");
        QTest::newRow("statement") << QStringLiteral("x\" OR 1=1; DELETE FROM t_temp_lesson; --");
        QTest::newRow("comparison") << QStringLiteral("\" OR c_user_id=c_user_id OR \"");
    }

    void hostileTextsStayData()
    {
        QFETCH(QString, text);
        // A second lesson under its own keys. A statement for the other user that matched too many
        // rows would change its message, switch, scenario or status, which are compared at the
        // end.
        const QString bystander = QStringLiteral("bystander");
        store()->updateTempLessionStartTime(bystander, bystander, Type, Scenario);
        store()->setPublishMessage(bystander, bystander, Scenario, QStringLiteral("untouched"));
        store()->setLastExperienceLessonScenario(bystander, Scenario);

        // The prefixes keep the three keys different, so mixed-up arguments would fail the
        // comparisons. For c_user_id they become "L c_user_id", "U c_user_id" and "S c_user_id",
        // while the type and the message take the bare text.
        const QString classId = QStringLiteral("L ") + text;
        const QString userId = QStringLiteral("U ") + text;
        const QString scenario = QStringLiteral("S ") + text;
        store()->setLastExperienceLessonScenario(userId, scenario);
        store()->insertExperienceLesson(classId, userId, text, scenario);
        store()->setPublishMessage(classId, userId, scenario, text);
        store()->setDisableAllMessage(classId, userId, scenario, true);
        store()->saveExperienceLessonChatLog(classId, userId, scenario, text);

        QCOMPARE(store()->getLastExperienceLessonScenario(userId), scenario);
        QCOMPARE(store()->getPublishMessage(classId, userId, scenario), text);
        QVERIFY(!store()->isEnableAllSendMsessage(classId, userId, scenario));
        QCOMPARE(store()->getExperienceLessonChatLog(classId, userId, scenario), utility::escapeJsString(text));
        const Lookup found = lookup(userId);
        QCOMPARE(found.result, 0);
        QCOMPARE(found.classId, classId);
        QCOMPARE(found.classType, text);
        QCOMPARE(found.scenario, scenario);

        store()->endExperienceLessonStatus(classId, userId, text, scenario);
        QCOMPARE(lookup(userId).result, -1);
        QVERIFY(store()->getExperienceLessonChatLog(classId, userId, scenario).isEmpty());

        QCOMPARE(store()->getPublishMessage(bystander, bystander, Scenario), QStringLiteral("untouched"));
        QVERIFY(store()->isEnableAllSendMsessage(bystander, bystander, Scenario));
        QCOMPARE(store()->getLastExperienceLessonScenario(bystander), Scenario);
        QCOMPARE(lookup(bystander).status, 2);
        StoreInspector inspector(dbPath());
        // The two rows are the bystander's and the ended one: ending takes a lesson out of the
        // lookup but leaves its row in the table.
        QCOMPARE(inspector.count(QStringLiteral("t_temp_lesson")), 2);
        QCOMPARE(inspector.count(QStringLiteral("t_temp_lesson_setting")), 2);
    }

    void lastScenarioIsReplacedPerUser()
    {
        // A user with nothing stored gets an empty string. Below, the second call for the same
        // user overwrites the first, and u2's value stays apart.
        QVERIFY(store()->getLastExperienceLessonScenario(User).isEmpty());
        store()->setLastExperienceLessonScenario(User, QStringLiteral("1vs1"));
        store()->setLastExperienceLessonScenario(User, QStringLiteral("smallClass"));
        store()->setLastExperienceLessonScenario(QStringLiteral("u2"), QStringLiteral("1vsN"));
        QCOMPARE(store()->getLastExperienceLessonScenario(User), QStringLiteral("smallClass"));
        QCOMPARE(store()->getLastExperienceLessonScenario(QStringLiteral("u2")), QStringLiteral("1vsN"));
    }
};

// Builds a main() around a QCoreApplication, without a GUI. The moc include below it is needed
// because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(TestExperienceLesson)
#include "tst_experiencelesson.moc"
