// The interactive lesson's roster and its file: what a restarted client
// recovers, that a save killed at any moment leaves a whole earlier save, that
// the last save of a roster is on disk when its process ends right after it,
// and that a lesson id cannot put the file outside the data folder.
#include "classboard/classboardinfo.h"
#include "sanitizerslowdown.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTest>

#include <csignal>

#ifndef CLASSMODEL_CHILD
#error "CLASSMODEL_CHILD must name the child program"
#endif

namespace {

// The path depends on the organisation and application names, so a second process finds the same
// folder only if it runs under the same two names.
QString dataFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::DataLocation);
}

// The folder is made first because opening a QFile for writing does not create missing parents.
// The result is true only if the whole content was accepted; the file is closed when the local
// QFile goes out of scope, so a caller can load it straight away.
bool writeRoster(const QString &lessonId, const QByteArray &content)
{
    QDir().mkpath(dataFolder());
    QFile file(ClassBoardInfo::filePath(lessonId));
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

// A missing file, broken JSON and a root that is not an object all come back as an empty object.
// Callers then read a praise count of 0 and empty arrays, so a test must expect a non-zero count
// to tell a real save from none.
QJsonObject readRoster(const QString &lessonId)
{
    QFile file(ClassBoardInfo::filePath(lessonId));
    if (!file.open(QIODevice::ReadOnly)) {
        return QJsonObject();
    }
    return QJsonDocument::fromJson(file.readAll()).object();
}

// The lists hold weak pointers, and each one is dereferenced without a null check: the students
// must still be owned elsewhere, by the roster or the test, while this runs. The order of the list
// is kept, so comparisons check order too.
QStringList ids(const QList<QWeakPointer<StudentInfo>> &students)
{
    QStringList out;
    for (const auto &student : students) {
        out << student.toStrongRef()->id();
    }
    return out;
}

// The order is fixed: mode, organisation, application, lesson id. The two names are passed on
// because the test reads the child's file through its own data folder.
QStringList childArgs(const char *mode, const QString &lessonId)
{
    return {QLatin1String(mode), QCoreApplication::organizationName(), QCoreApplication::applicationName(), lessonId};
}

// A complete student entry with status 1, which the rows expect back as status 2. Rows that reject
// the whole file use it too, to show that even a valid student is dropped.
const QByteArray kStudent =
    R"({"id":"s1","name":"A","avatar":"","status":1,"scores":{},"ranks":{},"praise":2,"totalScore":0})";

} // namespace

// Each test works under lesson ids of its own, so no test reads a file that another one left.
// Where a saved file is checked, the roster that wrote it has gone out of scope or its process has
// ended first.
class TestClassBoardInfo : public QObject
{
    Q_OBJECT

private slots:
    // The statuses and totals stand in the order of the expected students. An empty groupMembers
    // column means that the row makes no check on groups.
    void loadingRules_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QStringList>("students");
        QTest::addColumn<int>("praiseCount");
        QTest::addColumn<QList<int>>("statuses");
        QTest::addColumn<QList<int>>("totals");
        QTest::addColumn<QStringList>("groupMembers");

        // The null QByteArray means that no file is written at all, which is a different case from
        // a file with empty content.
        QTest::newRow("no file") << QByteArray() << QStringList() << 0 << QList<int>() << QList<int>() << QStringList();
        QTest::newRow("not json") << QByteArray("{\"students\":[") << QStringList() << 0 << QList<int>() << QList<int>()
                                  << QStringList();
        QTest::newRow("no praise count: nothing")
            << QByteArray("{\"students\":[" + kStudent + "],\"groups\":[]}") << QStringList() << 0 << QList<int>()
            << QList<int>() << QStringList();
        QTest::newRow("no groups: nothing") << QByteArray("{\"students\":[" + kStudent + "],\"praiseCount\":3}")
                                            << QStringList() << 0 << QList<int>() << QList<int>() << QStringList();
        QTest::newRow("students not an array: the count only")
            << QByteArray("{\"students\":{},\"groups\":[],\"praiseCount\":3}") << QStringList() << 3 << QList<int>()
            << QList<int>() << QStringList();
        // s1 goes from status 1 to 2 and s2 keeps 3. s3 is skipped because it has no "praise" key,
        // and "s4" because it is a string and not an object; neither stops the others from
        // loading.
        QTest::newRow("present becomes offline, others stay, incomplete skipped")
            << QByteArray(
                   R"({"praiseCount":5,"groups":[],"students":[)" + kStudent +
                   R"(,{"id":"s2","name":"B","avatar":"","status":3,"scores":{},"ranks":{},"praise":0,"totalScore":1},
                            {"id":"s3","name":"C","avatar":"","status":1,"scores":{},"ranks":{},"totalScore":1},
                            "s4"]})")
            << QStringList{"s1", "s2"} << 5 << QList<int>{2, 3} << QList<int>{0, 1} << QStringList();
        // The stored total of 10 is the starting point and each loaded score is added to it: 10 +
        // 4 + 6 = 20. Only ranking brings the total back to the sum of the scores.
        QTest::newRow("stored scores add to the stored total")
            << QByteArray(
                   R"({"praiseCount":0,"groups":[],"students":[{"id":"s1","name":"A","avatar":"","status":2,
                      "scores":{"1":4,"2":6},"ranks":{"1":2},"praise":0,"totalScore":10}]})")
            << QStringList{"s1"} << 0 << QList<int>{2} << QList<int>{20} << QStringList();
        // Of the three members listed for g1 only s1 is a loaded student; "nobody" is unknown and
        // the last entry has no id. g2 has no "ranks" key and is dropped whole, so one group is
        // left.
        QTest::newRow("a group keeps only loaded members")
            << QByteArray(R"({"praiseCount":1,"students":[)" + kStudent +
                          R"(],"groups":[{"id":"g1","name":"G","maxcount":4,"totalScore":0,"scores":{"1":3},"ranks":{},
                             "students":[{"id":"s1"},{"id":"nobody"},{}]},
                           {"id":"g2","name":"no ranks","maxcount":4,"totalScore":0,"scores":{},"students":[]}]})")
            << QStringList{"s1"} << 1 << QList<int>{2} << QList<int>{0} << QStringList{"s1"};
    }

    void loadingRules()
    {
        QFETCH(QByteArray, content);
        // The first 12 characters of the row names all differ, so each row has its own file. A new
        // row must keep that.
        const QString lessonId = QStringLiteral("load-") + QString::fromLatin1(QTest::currentDataTag()).left(12);
        // A file left by an earlier run would otherwise be loaded in the row that expects none.
        QFile::remove(ClassBoardInfo::filePath(lessonId));
        if (!content.isNull()) {
            QVERIFY(writeRoster(lessonId, content));
        }
        ClassBoardInfo roster(lessonId, QStringLiteral("t1"));
        // Loading reports success in every row, also for a missing or unreadable file; what was
        // recovered shows only in the roster's content.
        QVERIFY(roster.loadFromFile());
        QTEST(ids(roster.students()), "students");
        QTEST(roster.praiseCount(), "praiseCount");
        QList<int> statuses;
        QList<int> totals;
        for (const auto &student : roster.students()) {
            statuses << student.toStrongRef()->status();
            totals << student.toStrongRef()->totalScore();
            QCOMPARE(student.toStrongRef()->withinGroupRank(), 0);
        }
        QTEST(statuses, "statuses");
        QTEST(totals, "totals");
        QFETCH(QStringList, groupMembers);
        if (!groupMembers.isEmpty()) {
            QCOMPARE(roster.groups().size(), 1);
            const GroupInfoPtr group = roster.findGroup(QStringLiteral("g1"));
            QCOMPARE(ids(group->students()), groupMembers);
            QCOMPARE(group->score(1), 3);
            // Loading also restores the link from the student back to its group, which the group
            // name in the student's JSON goes with.
            QCOMPARE(roster.findStudent(QStringLiteral("s1"))->group().toStrongRef(), group);
            QCOMPARE(roster.studentJson(QStringLiteral("s1")).value("gname").toString(), QStringLiteral("G"));
        }
    }

    // Ranking recomputes the totals from the scores.
    void ranking()
    {
        ClassBoardInfo roster(QStringLiteral("rank"), QStringLiteral("t1"));
        auto a = StudentInfoPtr::create("a", "A", "");
        auto b = StudentInfoPtr::create("b", "B", "");
        auto c = StudentInfoPtr::create("c", "C", "");
        // The scores that follow are added to this value, so the total stands at 20 until ranking
        // recomputes it as 4 + 6 = 10.
        a->setTotalScore(10);
        a->setScore(1, 4);
        a->setScore(2, 6);
        b->setScore(1, 30);
        b->setScore(1, 1); // replaced: the old value stays in the total until ranked
        QCOMPARE(b->totalScore(), 31);
        for (const auto &student : {a, b, c}) {
            QVERIFY(roster.addStudent(student));
        }
        QVERIFY(!roster.addStudent(StudentInfoPtr::create("a", "again", "")));
        QCOMPARE(roster.findStudent("a")->name(), QStringLiteral("A"));
        // By the old totals b would lead with 31. Ranking first recomputes them from the scores, a
        // to 10 and b to 1, and sorts after that, so a comes first.
        const QList<StudentInfoPtr> ranked = roster.rankStudents();
        QCOMPARE(ranked.at(0), a);
        QCOMPARE(a->totalScore(), 10);
        QCOMPARE(b->totalScore(), 1);

        auto g1 = GroupInfoPtr::create("g1", "One", 2);
        // With a maximum of 0 the group counts as full while it is empty. It still takes a student
        // below: isFull only reports, and addStudent does not enforce the limit.
        auto g2 = GroupInfoPtr::create("g2", "Two", 0);
        QVERIFY(g2->isFull());
        QVERIFY(g1->addStudent(b));
        QVERIFY(g1->addStudent(c));
        // Refused because c is already a member, not because the group is full.
        QVERIFY(!g1->addStudent(c));
        QVERIFY(g1->isFull());
        QVERIFY(g2->addStudent(a));
        QVERIFY(roster.addGroup(g1));
        QVERIFY(roster.addGroup(g2));
        QVERIFY(!roster.addGroup(GroupInfoPtr::create("g1", "dup", 1)));
        // The group totals come from the members: g2 has the 10 of a, g1 has 1 from b and 0 from
        // c. This relies on the students having been ranked above.
        QCOMPARE(roster.rankGroups().constFirst(), g2);
        QCOMPARE(g1->totalScore(), 1);
        // The group's score under key 1 is taken from its members' scores under that key: b has 1
        // and c has none.
        g1->updateScore(1);
        QCOMPARE(g1->score(1), 1);
        // Equal ranks: the later member first.
        b->setRank(1, 1);
        c->setRank(1, 1);
        QCOMPARE(g1->studentsByRank(1), (QList<StudentInfoPtr>{c, b}));
        // Ranks sort upwards, so b with 1 now comes before c with 2, whatever the order of
        // joining.
        c->setRank(1, 2);
        QCOMPARE(g1->studentsByRank(1), (QList<StudentInfoPtr>{b, c}));

        QVERIFY(g1->removeStudent("b"));
        QVERIFY(!g1->removeStudent("b"));
        QCOMPARE(b->group().toStrongRef(), g1); // left as it was
        QVERIFY(roster.removeStudent("b"));
        QVERIFY(!roster.removeStudent("b"));
        QVERIFY(!roster.removeGroup("nope"));
        // An unknown id gives an empty object, so a removed student leaves no data behind in this
        // lookup.
        QVERIFY(roster.studentJson("b").isEmpty());
    }

    // A saved roster comes back whole in a new roster of the lesson.
    void savedAndLoadedAgain()
    {
        const QString lessonId = QStringLiteral("again");
        QFile::remove(ClassBoardInfo::filePath(lessonId));
        {
            ClassBoardInfo roster(lessonId, QStringLiteral("t1"));
            QVERIFY(roster.loadFromFile());
            // Loading without a file must not create one; the removal above makes this check
            // meaningful.
            QVERIFY(!QFile::exists(ClassBoardInfo::filePath(lessonId)));
            // The quote, the backslash and the line separator U+2028 need care in JSON. The id is
            // written both in the student list and in the group's member list, and the two must
            // still match after loading for the student to find its group again.
            auto s = StudentInfoPtr::create("s\"1\\", "Name \u2028", "http://a/1.png");
            s->setScore(3, 9);
            s->setRank(3, 1);
            s->setPraise(4);
            roster.addStudent(s);
            auto g = GroupInfoPtr::create("g", "G", 6);
            g->addStudent(s);
            g->setScore(3, 9);
            roster.addGroup(g);
            roster.setPraiseCount(7);
        }
        // Read before the second roster exists, so that this is purely what the first one stored;
        // the groups are compared with it at the end.
        const QJsonObject stored = readRoster(lessonId);
        QCOMPARE(stored.value("praiseCount").toInt(), 7);
        ClassBoardInfo again(lessonId, QStringLiteral("t1"));
        again.loadFromFile();
        const StudentInfoPtr s = again.findStudent(QStringLiteral("s\"1\\"));
        QVERIFY(s);
        QCOMPARE(s->name(), QStringLiteral("Name \u2028"));
        QCOMPARE(s->praise(), 4);
        QCOMPARE(s->rank(3), 1);
        // The status is not stored knowledge to trust after a restart: a recovered student counts
        // as offline until seen again.
        QCOMPARE(s->status(), int(StudentInfo::Status::Offline));
        QCOMPARE(s->group().toStrongRef(), again.findGroup(QStringLiteral("g")));
        // Turning the loaded groups back into JSON must give the stored array exactly, which
        // covers the group fields not checked one by one.
        QCOMPARE(ClassBoardInfo::groupsToJson(again.groups()), stored.value("groups").toArray());
    }

    void theLessonIdStaysInsideTheFolder_data()
    {
        QTest::addColumn<QString>("lessonId");
        QTest::addColumn<QString>("fileName");
        QTest::newRow("plain") << "123_45"
                               << "classboardinfo123_45";
        QTest::newRow("parent") << "../x"
                                << "classboardinfox";
        QTest::newRow("absolute") << "/tmp/x"
                                  << "classboardinfotmpx";
        QTest::newRow("backslash and dots") << "..\\..\\y"
                                            << "classboardinfoy";
        // The literal is split because a hex escape takes in every hex digit that follows: without
        // the split, "\x01c" would be read as one escape and the letter c would be lost.
        QTest::newRow("control characters") << "a\nb\x01"
                                               "c"
                                            << "classboardinfoabc";
        // Percent sequences are not decoded, so they remain plain characters of the file name and
        // never turn into dots or a slash.
        QTest::newRow("percent stays") << "%2e%2e%2fz"
                                       << "classboardinfo%2e%2e%2fz";
    }

    void theLessonIdStaysInsideTheFolder()
    {
        QFETCH(QString, lessonId);
        QFETCH(QString, fileName);
        const QString path = ClassBoardInfo::filePath(lessonId);
        QCOMPARE(QFileInfo(path).absolutePath(), QDir(dataFolder()).absolutePath());
        QCOMPARE(QFileInfo(path).fileName(), fileName);
        QFile::remove(path);
        {
            ClassBoardInfo roster(lessonId, QStringLiteral("t1"));
            roster.setPraiseCount(1);
        }
        // Shows that saving uses the same cleaned path that filePath returns, and not the raw
        // lesson id.
        QVERIFY(QFile::exists(path));
        QVERIFY(QFile::remove(path));
    }

    // The child must end by itself with exit code 0 before the file is read. The expected 42 and 3
    // are the values of its last save, so an earlier save left on disk would fail here.
    void theLastSaveIsOnDiskWhenTheProcessEndsRightAfter()
    {
        const QString lessonId = QStringLiteral("exit");
        QFile::remove(ClassBoardInfo::filePath(lessonId));
        QProcess child;
        // The child's error output goes through to the test's own, while its standard output stays
        // readable through the QProcess.
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QStringLiteral(CLASSMODEL_CHILD), childArgs("roster-exit", lessonId));
        QVERIFY(child.waitForFinished(30000));
        QCOMPARE(child.exitCode(), 0);
        const QJsonObject stored = readRoster(lessonId);
        QCOMPARE(stored.value("praiseCount").toInt(), 42);
        QCOMPARE(stored.value("students").toArray().size(), 3);
    }

    // Killed at random moments while saving, the roster's file always holds
    // one whole save: every student there with the save's praise count.
    void aKilledSaverLeavesAWholeSave()
    {
        const QString lessonId = QStringLiteral("killed");
        QFile::remove(ClassBoardInfo::filePath(lessonId));
        int lastSeen = 0;
        // Each round starts a process, which a sanitizer build makes several
        // times slower: it kills fewer, at as many kinds of moment.
        const int rounds = 200 / sanitizerSlowdown;
        // The file is not removed between rounds, so each new child starts with whatever the
        // killed one before it left in the folder.
        for (int round = 0; round < rounds; ++round) {
            QProcess child;
            child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            child.start(QStringLiteral(CLASSMODEL_CHILD), childArgs("roster-loop", lessonId));
            QVERIFY(child.waitForStarted(10000));
            // Killed after 1 to 3 finished saves: by then it is inside a later one.
            const int saves = 1 + int(QRandomGenerator::global()->bounded(3));
            // Output is collected over several reads, since a read may bring part of a line or
            // several lines. Each newline counts as one finished save.
            QByteArray output;
            QVERIFY(QTest::qWaitFor(
                [&] {
                    output += child.readAllStandardOutput();
                    return output.count('\n') >= saves;
                },
                sanitizerSlowdown * 30000));
            ::kill(pid_t(child.processId()), SIGKILL);
            // Waiting for the end makes sure that no writer is left when the file is read.
            QVERIFY(child.waitForFinished(10000));

            const QJsonObject stored = readRoster(lessonId);
            const int praise = stored.value("praiseCount").toInt();
            // A missing or cut file would read as 0. At least one save was reported before the
            // kill, so a count of 1 or more must be there.
            QVERIFY2(praise >= 1, qPrintable(QStringLiteral("round %1").arg(round)));
            const QJsonArray students = stored.value("students").toArray();
            QCOMPARE(students.size(), 300);
            // Each save gives every student the same praise value as the roster's count, so a file
            // mixed from two saves would show a student that differs.
            for (const QJsonValue &student : students) {
                QCOMPARE(student.toObject().value("praise").toInt(), praise);
            }
            QCOMPARE(stored.value("groups").toArray().at(0).toObject().value("students").toArray().size(), 300);
            lastSeen = praise;
        }
        // Also fails if the slowdown factor is so large that the division gives 0 rounds and
        // nothing was tested.
        QVERIFY(lastSeen >= 1);
        // The next load recovers the last whole save and sweeps away what
        // the cut saves left.
        ClassBoardInfo roster(lessonId, QStringLiteral("t1"));
        roster.loadFromFile();
        QCOMPARE(roster.praiseCount(), lastSeen);
        // The wildcard and the Hidden filter also catch leftovers with a suffix added to the name;
        // after the load only the roster's own file may remain.
        QCOMPARE(QDir(dataFolder()).entryList({QStringLiteral("classboardinfokilled*")}, QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("classboardinfokilled")});
    }
};

// Runs on a QCoreApplication without a display, which is enough here and supplies the application
// name that the data folder is built from.
QTEST_GUILESS_MAIN(TestClassBoardInfo)
#include "tst_classboardinfo.moc"
