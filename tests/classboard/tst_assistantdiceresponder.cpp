// An assistant's board following a real teacher (a lumora_member process)
// through the signalling server: the dice window follows the teacher like a
// student's (and the assistant cannot close it), while every responder
// command is ignored: no overlay, no answer.
#include "studentroom.h"

#include "logcapture.h"
#include "tools/dice/dicedisplaydialog.h"
#include "tools/responder/studentresponderview.h"

#include <QToolButton>

class TestAssistantDiceResponder : public QObject
{
    Q_OBJECT

private:
    StudentRoom m_room;

private slots:
    void initTestCase()
    {
        m_room.role = QStringLiteral("assistant");
        m_room.studentId = QStringLiteral("a1");
        QVERIFY(m_room.start());
        QVERIFY(m_room.enter(QStringLiteral("1vsN")));
    }

    void cleanupTestCase()
    {
        m_room.teacher.reset();
        m_room.page.reset();
    }

    void diceFollowedResponderIgnored()
    {
        QVERIFY(m_room.teacher->run(StudentRoom::cmd("dice", {{"kind", "open"}})));
        QTRY_VERIFY_WITH_TIMEOUT(m_room.board->findChild<DiceDisplayDialog *>(), waitMs);
        DiceDisplayDialog *dialog = m_room.board->findChild<DiceDisplayDialog *>();
        QVERIFY(dialog->isVisible());
        QVERIFY(dialog->findChildren<QToolButton *>().isEmpty());

        LogCapture log;
        QVERIFY(m_room.teacher->run(StudentRoom::cmd("responder", {{"index", 1}, {"seconds", 10}})));
        const QString result = QStringLiteral(
            R"({"api":"responder", "command": {"cmd": "result","id": "1","winuserid": "s1","winusername": "Sam","roomid": "L100","usetime": "5" }, "version": "1.0"})");
        QVERIFY(m_room.teacher->run(StudentRoom::cmd("raw", {{"text", result}, {"target", m_room.studentId}})));
        QTRY_COMPARE_WITH_TIMEOUT(
            log.countContaining(QStringLiteral("StudentResponderController::processResponderCmd:user is null,just return")),
            2, waitMs);
        QVERIFY(!m_room.board->findChild<StudentResponderView *>());
        QVERIFY(!log.contains(QStringLiteral("Sam answered successfully!")));
    }
};

QTEST_MAIN(TestAssistantDiceResponder)
#include "tst_assistantdiceresponder.moc"
