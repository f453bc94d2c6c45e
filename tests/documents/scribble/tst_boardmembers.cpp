// A teacher and a student, each a lumora_member process with its board window
// on the X display, in one class through the real signalling server and the
// scribble server: the colour the teacher hands out, a stroke drawn on the
// teacher's whiteboard as the student's screen shows it, page by page, and a
// late student pulling the strokes.
#include "memberprocess.h"
#include "scribble/scribbleserver.h"
#include "signallingserver.h"

#include <QJsonArray>
#include <QTest>

#include <memory>

namespace {

// Both logins and joins are built from these ids, so the two members land in the same class with
// the same teacher.
const QString teacherId = QStringLiteral("7001");
const QString studentId = QStringLiteral("8001");
const QString lesson = QStringLiteral("lesson-1");

// Builds one command for a member process. The "cmd" key goes in last and insert() replaces an
// existing key, so the name passed here wins over one in fields; cmd("start") gives just
// {"cmd":"start"}.
QJsonObject cmd(const char *name, QJsonObject fields = QJsonObject())
{
    fields.insert(QStringLiteral("cmd"), QLatin1String(name));
    return fields;
}

// The two members differ only in user and type. Class, category and teacher must be the same for
// both, or they would not meet in one class.
QJsonObject login(const QString &user, const QString &type)
{
    return cmd("login", {{"user", user},
                         {"type", type},
                         {"name", "Member"},
                         {"klass", lesson},
                         {"category", "1vs1"},
                         {"teacher", teacherId},
                         {"service", "agora"},
                         {"presence", true}});
}

QJsonObject join(const QString &user, const QString &type)
{
    return cmd("join", {{"actorId", user}, {"actorName", "Member"}, {"actorType", type}, {"appId", "app1"},
                        {"roomId", lesson}});
}

// Colours come back as JSON numbers, hence the double, which holds a 32-bit value exactly.
// Thresholds let blended edge pixels pass: 0xffd20000 has red 210, green 0 and blue 0. A missing
// array element reads as 0, which is neither ink nor paper, so a poll on it simply goes on.
bool isInk(double argb)
{
    const QRgb color = QRgb(argb);
    // The teacher's red pen over the white board.
    return qRed(color) > 150 && qGreen(color) < 100 && qBlue(color) < 100;
}

bool isPaper(double argb)
{
    const QRgb color = QRgb(argb);
    return qRed(color) > 240 && qGreen(color) > 240 && qBlue(color) > 240;
}

} // namespace

// The two tests share one class session, set up once in initTestCase(), and Qt Test runs them in
// the order they are declared. The second builds on the document, page and stroke the first leaves
// behind, so it cannot run alone. Both members are driven by JSON commands through run(), and what
// the student displays is read back by polling.
class TestBoardMembers : public QObject
{
    Q_OBJECT

private:
    SignallingServer m_signalling;
    ScribbleServer m_scribble;
    std::unique_ptr<Member> m_teacher;
    std::unique_ptr<Member> m_student;

    // The tests pass role 1 for the teacher and 2 for the student; lesson and server are the same
    // for both, so they share one scribble room.
    QJsonObject enter(const QString &user, int role)
    {
        return cmd("scribbleEnter", {{"server", m_scribble.url()},
                                     {"role", role},
                                     {"lesson", lesson},
                                     {"user", user},
                                     {"roomType", 1}});
    }

    // The colours the student's screen shows at the points.
    QJsonArray studentPixels(const QJsonArray &points)
    {
        // A failed command gives an empty array, whose elements read as undefined rather than
        // crash, so callers can index it directly inside a wait.
        QJsonObject result;
        if (!m_student->run(cmd("pixels", {{"points", points}}), &result))
            return {};
        return result.value(QStringLiteral("colors")).toArray();
    }

    bool studentShows(const QString &docId, int page)
    {
        // The page change travels from teacher to student through the server, so the student is
        // asked again and again until document and page both match or waitMs runs out.
        return QTest::qWaitFor(
            [&] {
                QJsonObject shown;
                return m_student->run(cmd("shown"), &shown) && shown.value("docId").toString() == docId &&
                       shown.value("page").toInt() == page;
            },
            waitMs);
    }

private slots:
    void initTestCase()
    {
        // The servers come first because each member is given the signalling address when it
        // starts, and enter() asks the scribble server for its own.
        QVERIFY(m_signalling.start());
        QVERIFY(m_scribble.start());
        m_teacher = std::make_unique<Member>();
        m_student = std::make_unique<Member>();
        QVERIFY(m_teacher->start(m_signalling.url()));
        QVERIFY(m_student->start(m_signalling.url()));
        // Each step is done for both members before the next one begins: login, join, start,
        // sending, class status.
        QVERIFY(m_teacher->run(login(teacherId, "teacher")));
        QVERIFY(m_student->run(login(studentId, "student")));
        QVERIFY(m_teacher->run(join(teacherId, "teacher")));
        QVERIFY(m_student->run(join(studentId, "student")));
        QVERIFY(m_teacher->run(cmd("start")));
        QVERIFY(m_student->run(cmd("start")));
        QVERIFY(m_teacher->run(cmd("enableSend", {{"on", true}})));
        QVERIFY(m_student->run(cmd("enableSend", {{"on", true}})));
        QVERIFY(m_teacher->run(cmd("classStatus", {{"status", 2}})));
        QVERIFY(m_student->run(cmd("classStatus", {{"status", 2}})));
    }

    void cleanupTestCase()
    {
        // The member processes go while both servers, which are plain members of the class, still
        // exist.
        m_student.reset();
        m_teacher.reset();
    }

    void studentGetsTheTeachersColourAndStrokes()
    {
        QVERIFY(m_teacher->run(enter(teacherId, 1)));
        // The teacher shows the document before the student enters, so the student has to learn
        // document and page on entry.
        QVERIFY(m_teacher->run(cmd("showDoc", {{"docId", "wb-1"}, {"page", 0}})));
        QVERIFY(m_student->run(enter(studentId, 2)));

        // The teacher's room hands the entering student the first pen colour.
        QVERIFY(m_student->waitForSignal(QStringLiteral("signal_onSetScribbleColor")));
        // The first recorded emission is checked, and its first argument is the colour; it is
        // compared as a double because it arrived through JSON.
        QCOMPARE(m_student->signalArgs(QStringLiteral("signal_onSetScribbleColor")).first().at(0).toDouble(),
                 double(0xff00afe9u));

        // The student follows the teacher's document and page.
        QVERIFY(studentShows(QStringLiteral("wb-1"), 0));
        // The stroke below runs from (100,100) to (500,300), so its midpoint is (300,200) and must
        // turn to ink. (900,600) lies far off the line and must stay paper.
        const QJsonArray points{QJsonArray{300, 200}, QJsonArray{900, 600}};
        QJsonArray before = studentPixels(points);
        // Blank paper before the stroke proves that the ink found later comes from it.
        QVERIFY(isPaper(before.at(0).toDouble()));

        QVERIFY(m_teacher->run(cmd("draw", {{"from", QJsonArray{100, 100}},
                                            {"to", QJsonArray{500, 300}},
                                            {"color", double(0xffd20000u)},
                                            {"width", 8}})));
        QVERIFY(QTest::qWaitFor([&] { return isInk(studentPixels(points).at(0).toDouble()); }, waitMs));
        QVERIFY(isPaper(studentPixels(points).at(1).toDouble()));

        // Another page of the same document has none of it.
        QVERIFY(m_teacher->run(cmd("showDoc", {{"docId", "wb-1"}, {"page", 1}})));
        QVERIFY(studentShows(QStringLiteral("wb-1"), 1));
        // The reported page number and the painted pixels are separate answers, so the pixels are
        // polled too.
        QVERIFY(QTest::qWaitFor([&] { return isPaper(studentPixels(points).at(0).toDouble()); }, waitMs));
        QVERIFY(m_teacher->run(cmd("showDoc", {{"docId", "wb-1"}, {"page", 0}})));
        QVERIFY(studentShows(QStringLiteral("wb-1"), 0));
        // The ink is back without a new stroke: strokes are kept for each page and not lost on a
        // page change.
        QVERIFY(QTest::qWaitFor([&] { return isInk(studentPixels(points).at(0).toDouble()); }, waitMs));
    }

    void lateStudentPullsTheStoredStrokes()
    {
        // The student comes back to a room whose strokes it has not seen.
        QVERIFY(m_student->run(cmd("scribbleLeave")));
        // Drawn while the student is out of the room, so the stroke can reach it only through the
        // pull on entry.
        QVERIFY(m_teacher->run(cmd("draw", {{"from", QJsonArray{700, 500}},
                                            {"to", QJsonArray{1100, 650}},
                                            {"color", double(0xffd20000u)},
                                            {"width", 8}})));
        // Two strokes are the one from the first test and the one just drawn. Waiting for both on
        // the server keeps the student from entering before the second is stored.
        QTRY_COMPARE_WITH_TIMEOUT(m_scribble.strokes(lesson, QStringLiteral("wb-1"), 0).size(), 2, waitMs);
        // Signals recorded during the earlier entry would otherwise satisfy the wait and spoil the
        // count of one below.
        m_student->clearSignals();
        QVERIFY(m_student->run(enter(studentId, 2)));
        QVERIFY(m_student->waitForSignal(QStringLiteral("signal_pullStaticStrokesEnd")));
        QVERIFY(m_student->signalArgs(QStringLiteral("signal_pullStaticStrokesBegin")).size() == 1);
        QVERIFY(studentShows(QStringLiteral("wb-1"), 0));
        // One point on each stroke: (300,200) is the middle of the first, and (700,500) to
        // (1100,650) has its middle at (900,575).
        const QJsonArray points{QJsonArray{300, 200}, QJsonArray{900, 575}};
        QVERIFY(QTest::qWaitFor(
            [&] {
                // Both points are read from one answer, so they describe the same moment of the
                // screen.
                const QJsonArray colors = studentPixels(points);
                return isInk(colors.at(0).toDouble()) && isInk(colors.at(1).toDouble());
            },
            waitMs));
    }
};

QTEST_MAIN(TestBoardMembers)
#include "tst_boardmembers.moc"
