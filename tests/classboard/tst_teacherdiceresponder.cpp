// The teacher's dice and responder on a real classroom page, with two
// students as lumora_member processes through the real signalling server:
// what every student receives when the teacher opens and rolls the die (real
// clicks on the page, xdotool) and when a contest runs, is won or times out.
#include "teacherboardfixture.h"

#include "logcapture.h"
#include "model/classruntimeinfo.h"
#include "tools/dice/dicedialogmanager.h"
#include "tools/dice/dicedisplaydialog.h"
#include "tools/dice/dicewebadapter.h"
#include "tools/responder/respondercontroller.h"
#include "tools/responder/responderview.h"

#include <QApplication>
#include <QFontMetrics>
#include <QProcess>
#include <QSignalSpy>
#include <QPushButton>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QToolButton>
#include <QWebElement>

namespace {

const QString s1 = QStringLiteral("s1");
const QString s2 = QStringLiteral("s2");
const QString diceCommands = QStringLiteral("signal_onRecievedDiceCmd");
const QString responderCommands = QStringLiteral("signal_onRecievedResponderCmd");

// Runs xdotool while the event loop goes on, so that the client handles each
// click as it lands.
bool xdo(const QStringList &arguments)
{
    QProcess xdotool;
    QSignalSpy finished(&xdotool, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished));
    xdotool.start(QStringLiteral("xdotool"), arguments);
    return xdotool.waitForStarted(20000) && (finished.count() > 0 || finished.wait(20000)) &&
           xdotool.exitStatus() == QProcess::NormalExit && xdotool.exitCode() == 0;
}

QString compact(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

} // namespace

class TestTeacherDiceResponder : public QObject
{
    Q_OBJECT

    TeacherBoardFixture m_scene;

    TeacherClassBoard *board() const { return m_scene.board; }

    // A student sends the command of the family to the teacher, as it is.
    bool sendToTeacher(const QString &student, const char *api, const QJsonObject &command)
    {
        const QString text = QStringLiteral("{\"api\":\"%1\", \"command\": %2, \"version\": \"1.0\"}")
                                 .arg(QLatin1String(api), compact(command));
        return m_scene.student(student).run(
            TeacherBoardFixture::command("raw", {{"text", text}, {"target", TeacherBoardFixture::teacherId()}}));
    }

    // Moves the real pointer over the die of the teacher's dialog.
    static bool pointAtDie(DiceDisplayDialog *dialog)
    {
        QWebView *view = dialog->webView();
        const QRect cube = view->page()->mainFrame()->findFirstElement(QStringLiteral("#cube")).geometry();
        const QPoint target = view->mapToGlobal(cube.center());
        return !cube.isEmpty() &&
               xdo({"mousemove", "--sync", QString::number(target.x()), QString::number(target.y())});
    }

    // The die as the page shows it: "true" while it turns.
    static QString turning(DiceDisplayDialog *dialog)
    {
        return dialog->webView()
            ->page()
            ->mainFrame()
            ->findFirstElement(QStringLiteral("#cube"))
            .attribute(QStringLiteral("data-turning"));
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty(), "xdotool is missing");
        QVERIFY(m_scene.start({s1, s2}));
    }

    void init()
    {
        QVERIFY(m_scene.enterClass(QStringLiteral("1vsN"), ClassEntry::StatusOngoing));
        TeacherBoardFixture::context()->runtimeInfo()->setChannelOnline(true);
    }

    void cleanup() { m_scene.leave(); }

    void diceThroughTheRoom()
    {
        board()->slot_onClickDice();
        DiceDialogManager *manager = board()->diceDialogManager();
        QVERIFY(manager);
        QPointer<DiceDisplayDialog> dialog = manager->dialog();
        QVERIFY(dialog && dialog->isVisible());
        QCOMPARE(dialog->size(), QSize(300, 330));
        QCOMPARE(dialog->findChildren<QToolButton *>().size(), 1);
        for (const QString &student : {s1, s2}) {
            QVERIFY(m_scene.waitReceived(student, QStringLiteral("open"), 1, diceCommands));
            const QJsonObject open = m_scene.received(student, QStringLiteral("open"), diceCommands).constFirst();
            QCOMPARE(open.value("userid").toString(), TeacherBoardFixture::teacherId());
            QCOMPARE(open.value("roomid").toString(), TeacherBoardFixture::lesson());
        }
        QTRY_VERIFY_WITH_TIMEOUT(!dialog->webAdapter()->callbackName().isEmpty(), waitMs);
        QVERIFY(QTest::qWaitForWindowExposed(dialog));

        // A click on the resting die: one bare number from 1 to 6 for
        // everybody; a second click while it turns plays the same number
        // again. The page ends a turn by its own timer 2.3 s after the roll;
        // the test holds the page's timers, so that the second click lands
        // while the die turns however late a loaded machine handles it. The
        // second click waits for the roll to show: two clicks the page takes
        // before the first roll reaches it are two clicks on a resting die.
        QVERIFY(pointAtDie(dialog));
        dialog->webView()->page()->mainFrame()->evaluateJavaScript(
            QStringLiteral("window.setTimeout = function () { return 0; };"));
        const int doubleClickInterval = QApplication::doubleClickInterval();
        QApplication::setDoubleClickInterval(1);
        const auto restoreInterval = qScopeGuard([&] { QApplication::setDoubleClickInterval(doubleClickInterval); });
        LogCapture clicks;
        QVERIFY(xdo({"click", "1"}));
        for (const QString &student : {s1, s2}) {
            QVERIFY(m_scene.waitReceived(student, QStringLiteral("start"), 1, diceCommands));
        }
        const QJsonValue number = m_scene.received(s1, QStringLiteral("start"), diceCommands).constFirst().value("number");
        QVERIFY(number.isDouble());
        const int rolled = number.toInt();
        QVERIFY(rolled >= 1 && rolled <= 6);
        QCOMPARE(m_scene.received(s2, QStringLiteral("start"), diceCommands).constFirst().value("number"), number);
        QCOMPARE(dialog->currentNumber(), rolled);
        QCOMPARE(clicks.count(QStringLiteral("DiceWebadapter::userClick:animationstop")), 1);

        QTRY_COMPARE_WITH_TIMEOUT(turning(dialog), QStringLiteral("true"), waitMs);
        QVERIFY(xdo({"click", "1"}));
        QTRY_COMPARE_WITH_TIMEOUT(clicks.count(QStringLiteral("DiceWebadapter::userClick:animationrunning")), 1,
                                  waitMs);
        QCOMPARE(clicks.count(QStringLiteral("DiceWebadapter::userClick:animationstop")), 1);
        QVERIFY(m_scene.waitReceived(s2, QStringLiteral("start"), 2, diceCommands));
        QCOMPARE(m_scene.received(s2, QStringLiteral("start"), diceCommands).at(1).value("number"), number);

        // The teacher's own commands coming back from the room are ignored
        // (the session hands them over like any other dice command).
        const int other = rolled % 6 + 1;
        emit DefaultImSession::instance()->signal_onRecievedDiceCmd(
            compact({{"cmd", "start"}, {"number", other}, {"userid", TeacherBoardFixture::teacherId()},
                     {"roomid", TeacherBoardFixture::lesson()}}),
            QStringLiteral("1.0"));
        QCOMPARE(dialog->currentNumber(), rolled);
        QCOMPARE(m_scene.received(s2, QStringLiteral("start"), diceCommands).size(), 2);

        // The board's reset closes the dice for everybody.
        board()->closeToolDialogs();
        QTRY_VERIFY(!dialog);
        for (const QString &student : {s1, s2}) {
            QVERIFY(m_scene.waitReceived(student, QStringLiteral("close"), 1, diceCommands));
        }
    }

    void responderThroughTheRoom()
    {
        board()->slot_onClickResponder();
        ResponderController *controller = board()->findChild<ResponderController *>();
        QVERIFY(controller);
        QPointer<ResponderView> view = controller->view();
        QVERIFY(view && view->isVisible());
        QTest::mouseClick(view->startButton(), Qt::LeftButton);
        const int id = controller->contestId();
        for (const QString &student : {s1, s2}) {
            QVERIFY(m_scene.waitReceived(student, QStringLiteral("start"), 1, responderCommands));
            const QJsonObject start = m_scene.received(student, QStringLiteral("start"), responderCommands).constFirst();
            QCOMPARE(start.value("timeout"), QJsonValue(15));
            QCOMPARE(start.value("id").toString(), QString::number(id));
        }

        // The first answer wins; the second changes nothing.
        QSignalSpy answers(DefaultImSession::instance(), &ImSession::signal_onRecievedResponderCmd);
        QVERIFY(m_scene.student(s1).run(TeacherBoardFixture::command("responderAnswer", {{"contest", id}})));
        for (const QString &student : {s1, s2}) {
            QVERIFY(m_scene.waitReceived(student, QStringLiteral("result"), 1, responderCommands));
            const QJsonObject result = m_scene.received(student, QStringLiteral("result"), responderCommands).constFirst();
            QCOMPARE(result.value("winuserid").toString(), s1);
            QCOMPARE(result.value("winusername").toString(), QStringLiteral("Student s1"));
            QCOMPARE(result.value("id").toString(), QString::number(id));
            QVERIFY(result.value("usetime").toString().toLongLong() >= 0);
        }
        QCOMPARE(view->hintLabel()->text(), QStringLiteral("Student s1 answered successfully"));
        QVERIFY(m_scene.student(s2).run(TeacherBoardFixture::command("responderAnswer", {{"contest", id}})));
        QTRY_COMPARE_WITH_TIMEOUT(answers.count(), 2, waitMs);
        QVERIFY(m_scene.student(s1).run(TeacherBoardFixture::command("responderAnswer", {{"contest", 0}})));
        QTRY_COMPARE_WITH_TIMEOUT(answers.count(), 3, waitMs);
        QCOMPARE(view->hintLabel()->text(), QStringLiteral("Student s1 answered successfully"));

        // Start New: the next id; a long name is cut in the hint and sent whole.
        QTest::mouseClick(view->startButton(), Qt::LeftButton);
        QCOMPARE(controller->contestId(), id + 1);
        QVERIFY(m_scene.waitReceived(s2, QStringLiteral("start"), 2, responderCommands));
        const QString longName = QStringLiteral("<b>Leonardo</b> with a name far longer than the hint");
        QVERIFY(sendToTeacher(s1, "responder",
                              {{"cmd", "answer"}, {"id", QString::number(id + 1)}, {"userid", s1},
                               {"username", longName}, {"roomid", TeacherBoardFixture::lesson()}}));
        QVERIFY(m_scene.waitReceived(s2, QStringLiteral("result"), 2, responderCommands));
        QCOMPARE(m_scene.received(s2, QStringLiteral("result"), responderCommands).at(1).value("winusername").toString(),
                 longName);
        const QString cut = QFontMetrics(view->hintLabel()->font()).elidedText(longName, Qt::ElideRight, 120);
        QVERIFY(cut != longName);
        QCOMPARE(view->hintLabel()->text(), QStringLiteral("%1 answered successfully").arg(cut));
        QCOMPARE(view->hintLabel()->textFormat(), Qt::PlainText);

        // Nobody answers in 10 s: an empty result; a late answer is refused.
        QSignalSpy timeouts(view.data(), &ResponderView::signal_responderTimeOut);
        QTest::mouseClick(view->startButton(), Qt::LeftButton);
        const int late = controller->contestId();
        QVERIFY(timeouts.wait(waitMs));
        QCOMPARE(view->hintLabel()->text(), QStringLiteral("Nobody answers."));
        for (const QString &student : {s1, s2}) {
            QVERIFY(m_scene.waitReceived(student, QStringLiteral("result"), 3, responderCommands));
            const QJsonObject result = m_scene.received(student, QStringLiteral("result"), responderCommands).at(2);
            QCOMPARE(result.value("id").toString(), QString::number(late));
            QCOMPARE(result.value("winuserid").toString(), QString());
            QCOMPARE(result.value("winusername").toString(), QString());
            QCOMPARE(result.value("usetime").toString(), QStringLiteral("0"));
        }
        LogCapture log;
        QVERIFY(m_scene.student(s1).run(TeacherBoardFixture::command("responderAnswer", {{"contest", late}})));
        QTRY_VERIFY_WITH_TIMEOUT(
            log.contains(QStringLiteral("ResponderController::processMessage:id is not right,current id is: 0")),
            waitMs);

        // Reopened during a contest: the window closes and nobody is told;
        // leaving the class closes the contest for everybody.
        QTest::mouseClick(view->startButton(), Qt::LeftButton);
        const int open = controller->contestId();
        QVERIFY(m_scene.waitReceived(s1, QStringLiteral("start"), 4, responderCommands));
        board()->slot_onClickResponder();
        QTRY_VERIFY(!view);
        QVERIFY(controller->view() && controller->view()->state() == ResponderView::Responser_Idle);
        QCOMPARE(controller->contestId(), open);
        QVERIFY(m_scene.received(s1, QStringLiteral("close"), responderCommands).isEmpty());
        board()->closeToolDialogs();
        QVERIFY(m_scene.waitReceived(s1, QStringLiteral("close"), 1, responderCommands));
        QCOMPARE(m_scene.received(s1, QStringLiteral("close"), responderCommands).constFirst().value("id").toString(),
                 QString::number(open));
    }
};

QTEST_MAIN(TestTeacherDiceResponder)
#include "tst_teacherdiceresponder.moc"
