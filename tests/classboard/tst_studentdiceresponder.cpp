// A student's dice and responder following a real teacher (a lumora_member
// process) through the signalling server: the dice window and its page
// follow the teacher's open, rolls and close, a number waits for the page,
// the student's own reset tells nobody; the responder's overlay counts down,
// the answer reaches the teacher, the result shows as a toast, the overlay
// closes on its own 15 s after the start.
#include "studentroom.h"

#include "logcapture.h"
#include "tools/dice/dicedialogmanager.h"
#include "tools/dice/dicedisplaydialog.h"
#include "tools/dice/dicewebadapter.h"
#include "tools/responder/studentrespondercontroller.h"
#include "tools/responder/studentresponderview.h"
#include "widgets/toasttipmanager.h"
#include "widgets/uiresourcemanager.h"

#include <QElapsedTimer>
#include <QPushButton>
#include <QToolButton>
#include <QWebElement>
#include <QWebFrame>

namespace {

const QString diceCommands = QStringLiteral("signal_onRecievedDiceCmd");
const QString responderCommands = QStringLiteral("signal_onRecievedResponderCmd");

QString pageNumber(DiceDisplayDialog *dialog)
{
    return dialog->webView()->page()->mainFrame()->findFirstElement(QStringLiteral("#cube")).attribute(
        QStringLiteral("data-number"));
}

} // namespace

class TestStudentDiceResponder : public QObject
{
    Q_OBJECT

private:
    StudentRoom m_room;

    DiceDisplayDialog *diceDialog() const { return m_room.board->findChild<DiceDisplayDialog *>(); }
    StudentResponderView *overlay() const { return m_room.board->findChild<StudentResponderView *>(); }

    bool teacherDice(const QJsonObject &fields) { return m_room.teacher->run(StudentRoom::cmd("dice", fields)); }

    // A dice command as the teacher's client would word it, sent raw.
    bool teacherRawDice(const QJsonObject &command)
    {
        const QString text = QStringLiteral("{\"api\":\"dice\", \"command\": %1, \"version\": \"1.0\"}")
                                 .arg(StudentRoom::compact(command));
        return m_room.teacher->run(StudentRoom::cmd("raw", {{"text", text}, {"target", m_room.studentId}}));
    }

    QList<QJsonObject> teacherReceived(const QString &signal) const { return m_room.teacher->messages(signal); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_room.start());
        QVERIFY(m_room.enter(QStringLiteral("1vsN")));
        UiResourceManager::instance()->loadUiTables(QStringLiteral("en"));
    }

    void cleanupTestCase()
    {
        m_room.teacher.reset();
        m_room.page.reset();
    }

    void diceFollowsTheTeacher()
    {
        // A start of 5 before any page: the window opens, the number waits
        // for the page and rolls at its setCallback.
        QPointer<DiceDisplayDialog> dialog;
        {
            LogCapture log;
            QVERIFY(teacherDice({{"kind", "start"}, {"number", 5}}));
            QTRY_VERIFY_WITH_TIMEOUT(diceDialog(), waitMs);
            dialog = diceDialog();
            QVERIFY(dialog->isVisible());
            QCOMPARE(dialog->size(), QSize(300, 330));
            QVERIFY(dialog->findChildren<QToolButton *>().isEmpty());
            QVERIFY(log.contains(QStringLiteral("DiceWebadapter::setDiceNumber,callback is not ready,just cache")));
            QTRY_COMPARE_WITH_TIMEOUT(pageNumber(dialog), QStringLiteral("5"), waitMs);
        }

        // "content" centring over the board's content frame.
        dialog->slot_onRequestCenterWindow(QStringLiteral("content"));
        QWidget *content = m_room.board->contentFrame();
        const QPoint origin = content->mapToGlobal(QPoint(0, 0));
        QCOMPARE(dialog->pos(), QPoint(origin.x() + ((content->width() - 300) >> 1),
                                       origin.y() + ((content->height() - 330) >> 1)));

        // 0 and 7 show the dialog and reach no page.
        for (int number : {0, 7}) {
            LogCapture refused;
            QVERIFY(teacherRawDice({{"cmd", "start"}, {"number", number}, {"userid", m_room.teacherId},
                                    {"roomid", m_room.room}}));
            QTRY_VERIFY_WITH_TIMEOUT(
                refused.contains(QStringLiteral("DiceWebadapter::notifyDiceNumberToPage:may be callback is not set yet:")),
                waitMs);
            QVERIFY(dialog && dialog->isVisible());
            QCOMPARE(pageNumber(dialog), QStringLiteral("5"));
        }

        // The teacher's close closes it; the teacher's open opens it again.
        QVERIFY(teacherDice({{"kind", "close"}}));
        QTRY_VERIFY_WITH_TIMEOUT(!dialog, waitMs);
        QVERIFY(teacherDice({{"kind", "open"}}));
        QTRY_VERIFY_WITH_TIMEOUT(diceDialog(), waitMs);
        dialog = diceDialog();
        QVERIFY(teacherDice({{"kind", "start"}, {"number", 2}}));
        QTRY_COMPARE_WITH_TIMEOUT(pageNumber(dialog), QStringLiteral("2"), waitMs);

        // The student's reset closes the window and tells nobody: by the
        // time the server has a marker sent after it, the student had sent
        // the room no dice command.
        const int sentBefore = m_room.server.received(QStringLiteral("stream")).size();
        m_room.board->closeToolDialogs();
        QTRY_VERIFY(!dialog);
        DefaultImSession::instance()->sendToUser(QStringLiteral("marker"), QString(), true);
        const auto sentSince = [&] {
            QStringList messages;
            for (const SignallingRecord &record : m_room.server.received(QStringLiteral("stream")).mid(sentBefore)) {
                if (record.userid == m_room.studentId) {
                    messages << record.payload.toObject().value(QStringLiteral("message")).toString();
                }
            }
            return messages;
        };
        QTRY_VERIFY_WITH_TIMEOUT(sentSince().contains(QStringLiteral("marker")), waitMs);
        for (const QString &message : sentSince()) {
            QVERIFY2(!message.contains(QLatin1String("\"dice\"")), qPrintable(message));
        }
    }

    void responderFollowsTheTeacher()
    {
        m_room.teacher->clearSignals();
        QElapsedTimer elapsed;
        elapsed.start();
        QVERIFY(m_room.teacher->run(StudentRoom::cmd("responder", {{"index", 3}, {"seconds", 10}})));
        QTRY_VERIFY_WITH_TIMEOUT(overlay() && overlay()->isVisible(), waitMs);
        QPointer<StudentResponderView> view = overlay();
        QTRY_COMPARE_WITH_TIMEOUT(view->answerState(), int(StudentResponderView::Answer), waitMs);
        QVERIFY(elapsed.elapsed() >= 2500);
        QTest::mouseClick(view->answerButton(), Qt::LeftButton);
        QCOMPARE(view->answerState(), int(StudentResponderView::Answered));
        QVERIFY(m_room.teacher->waitForSignal(responderCommands));
        const QJsonObject answer = teacherReceived(responderCommands).constFirst();
        QCOMPARE(answer.value("cmd").toString(), QStringLiteral("answer"));
        QCOMPARE(answer.value("id").toString(), QStringLiteral("3"));
        QCOMPARE(answer.value("userid").toString(), m_room.studentId);
        QCOMPARE(answer.value("username").toString(), QStringLiteral("Stu"));

        // The result: the overlay closes with the winner's toast.
        const QString result = QStringLiteral(
            R"({"api":"responder", "command": {"cmd": "result","id": "3","winuserid": "s1","winusername": "Stu","roomid": "L100","usetime": "812" }, "version": "1.0"})");
        QVERIFY(m_room.teacher->run(StudentRoom::cmd("raw", {{"text", result}, {"target", m_room.studentId}})));
        QTRY_VERIFY_WITH_TIMEOUT(!view, waitMs);
        QVERIFY(ToastTipManager::instance()->isTipShowing(QStringLiteral("Congratulations on your success")));

        // No result and no close: the overlay goes 15 s after the start.
        elapsed.restart();
        QVERIFY(m_room.teacher->run(StudentRoom::cmd("responder", {{"index", 4}, {"seconds", 10}})));
        QTRY_VERIFY_WITH_TIMEOUT(overlay() && overlay()->isVisible(), waitMs);
        view = overlay();
        QTRY_VERIFY_WITH_TIMEOUT(!view, 30000);
        QVERIFY(elapsed.elapsed() >= 14000);
    }
};

QTEST_MAIN(TestStudentDiceResponder)
#include "tst_studentdiceresponder.moc"
