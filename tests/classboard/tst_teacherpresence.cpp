// Whether the student's board counts the teacher as in the room, how the
// class record follows the teacher, and the wait for an absent teacher.
#include "classboard/student/teacherpresence.h"

#include "model/classentry.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>

class TestTeacherPresence : public QObject
{
    Q_OBJECT

private slots:
    // Only the id of the teacher in the room is the teacher: never an empty
    // id (an actor without one), and nobody once the teacher left.
    void recognisesTheTeacherInTheRoom()
    {
        TeacherPresence presence;
        QVERIFY(!presence.isPresent());
        QVERIFY(!presence.isTeacher(QString()));
        presence.arrive(QStringLiteral("t1"));
        QVERIFY(presence.isPresent());
        QVERIFY(presence.isTeacher(QStringLiteral("t1")));
        QVERIFY(!presence.isTeacher(QStringLiteral("t2")));
        QVERIFY(!presence.isTeacher(QString()));
        presence.leave();
        QVERIFY(!presence.isPresent());
        QVERIFY(!presence.isTeacher(QStringLiteral("t1")));
    }

    void updatesTheClassRecord_data()
    {
        QTest::addColumn<QString>("recorded");
        QTest::addColumn<QString>("teacher");
        QTest::addColumn<bool>("changed");
        QTest::newRow("another teacher") << "t0" << "t1" << true;
        QTest::newRow("no teacher recorded") << "" << "t1" << true;
        QTest::newRow("the same teacher") << "t1" << "t1" << false;
    }

    // The record names the teacher in the room; the caller learns whom it
    // named before, for its log.
    void updatesTheClassRecord()
    {
        QFETCH(QString, recorded);
        QFETCH(QString, teacher);
        QFETCH(bool, changed);
        ClassEntry record(QStringLiteral("{\"id\":\"1\"}"));
        record.setTeacherId(recorded);
        TeacherPresence presence;
        presence.arrive(teacher);
        QString former = QStringLiteral("untouched");
        QCOMPARE(presence.updateRecord(&record, &former), changed);
        QCOMPARE(record.teacherId(), teacher);
        QCOMPARE(former, changed ? recorded : QStringLiteral("untouched"));
        QVERIFY(!presence.updateRecord(nullptr, &former));
    }

    // The wait ends after its delay, and each wait ends on its own.
    void waitsForTheTeacher()
    {
        TeacherPresence presence;
        presence.setAbsenceDelayMs(200);
        QSignalSpy over(&presence, &TeacherPresence::absenceDelayOver);
        QElapsedTimer elapsed;
        elapsed.start();
        presence.awaitTeacher();
        presence.awaitTeacher();
        QTRY_COMPARE_WITH_TIMEOUT(over.count(), 2, 20000);
        QVERIFY(elapsed.elapsed() >= 190);
    }
};

QTEST_GUILESS_MAIN(TestTeacherPresence)
#include "tst_teacherpresence.moc"
