// A student's countdown window following a real teacher (a lumora_member
// process) through the signalling server: the window opens at the teacher's
// time and counts, pauses, goes on, takes a sync and closes as the commands
// say; a command of another version or for another student changes nothing.
#include "studentroom.h"

#include "tools/timer/timerdialog.h"

class TestStudentTimer : public QObject
{
    Q_OBJECT

private:
    StudentRoom m_room;

    StudentTimerDialog *window() const { return m_room.board->findChild<StudentTimerDialog *>(); }

    bool teacherTimer(const QJsonObject &fields) { return m_room.teacher->run(StudentRoom::cmd("timer", fields)); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_room.start());
        QVERIFY(m_room.enter(QStringLiteral("1vsN")));
    }

    void cleanupTestCase()
    {
        m_room.teacher.reset();
        m_room.page.reset();
    }

    void theWindowFollowsTheTeacher()
    {
        // Meant for another student, or of another version: nothing opens.
        for (
            const QString &text :
            {QStringLiteral(
                 R"({"api":"timer","command":{"cmd":"start","index":"1","seconds":90,"targetUser":"s2"},"version":"1.0"})"),
             QStringLiteral(R"({"api":"timer","command":{"cmd":"start","index":"1","seconds":90},"version":"2.0"})")}) {
            QVERIFY(m_room.teacher->run(StudentRoom::cmd("raw", {{"text", text}, {"target", m_room.studentId}})));
        }
        QVERIFY(m_room.flushed());
        QVERIFY(!window());

        QVERIFY(teacherTimer({{"index", 2}, {"seconds", 90}}));
        QTRY_VERIFY_WITH_TIMEOUT(window(), waitMs);
        QPointer<StudentTimerDialog> dialog = window();
        QVERIFY(dialog->isVisible());
        QCOMPARE(dialog->size(), QSize(238, 134));
        QCOMPARE(dialog->timerIndex(), 2);
        QCOMPARE(dialog->state(), int(TimerDialog::Running));
        QVERIFY(dialog->seconds() <= 90 && dialog->seconds() > 90 - waitMs / 1000);
        // It counts on its own clock.
        const int shown = dialog->seconds();
        QTRY_VERIFY_WITH_TIMEOUT(dialog->seconds() < shown, waitMs);

        QVERIFY(teacherTimer({{"kind", "pause"}, {"index", 2}}));
        QTRY_COMPARE_WITH_TIMEOUT(dialog->state(), int(TimerDialog::Paused), waitMs);
        const int paused = dialog->seconds();
        QVERIFY(teacherTimer({{"kind", "continue"}, {"index", 2}}));
        QTRY_COMPARE_WITH_TIMEOUT(dialog->state(), int(TimerDialog::Running), waitMs);
        QVERIFY(dialog->seconds() <= paused);

        QVERIFY(teacherTimer({{"kind", "sync"}, {"index", 2}, {"seconds", 45}, {"state", "pause"}}));
        QTRY_COMPARE_WITH_TIMEOUT(dialog->state(), int(TimerDialog::Paused), waitMs);
        QCOMPARE(dialog->seconds(), 45);
        QCOMPARE(window(), dialog.data());

        QVERIFY(teacherTimer({{"kind", "close"}, {"index", 2}}));
        QTRY_VERIFY_WITH_TIMEOUT(!dialog, waitMs);
        // A "sync" "close" without a window opens none.
        QVERIFY(teacherTimer({{"kind", "sync"}, {"index", 2}, {"seconds", 45}, {"state", "close"}}));
        QVERIFY(m_room.flushed());
        QVERIFY(!window());
    }
};

QTEST_MAIN(TestStudentTimer)
#include "tst_studenttimer.moc"
