// The responder on one member's screen (Xvfb, with the client's main
// windows): the teacher's window through a contest, won or timed out, and
// the commands it sends; the student's overlay counting 3, 2, 1, the answer
// sent once, the result's toast, the time-outs; a winner's name shown as
// plain text and cut at 120 px, sent whole.
#include "clientcontextscope.h"
#include "fakeclock.h"
#include "logcapture.h"
#include "mainwindowfixture.h"

#include "foundation/textutils.h"
#include "im/defaultimsession.h"
#include "im/respondersession.h"
#include "model/clientcontext.h"
#include "model/user.h"
#include "tools/responder/respondercontroller.h"
#include "tools/responder/responderview.h"
#include "tools/responder/studentrespondercontroller.h"
#include "tools/responder/studentresponderview.h"
#include "widgets/toasttipmanager.h"
#include "widgets/uiresourcemanager.h"

#include <QElapsedTimer>
#include <QFontMetrics>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <limits>
#include <memory>
#include <vector>

namespace {

// The IM session with its channel replaced by a record of the responder
// commands it would send, with their targets.
class RecordingImSession : public DefaultImSession
{
public:
    QList<QPair<QJsonObject, QString>> sent;
    QStringList texts;
    void sendResponderCmd(const QString &command, const QString &target) override
    {
        texts.append(command);
        sent.append({QJsonDocument::fromJson(command.toUtf8()).object(), target});
    }
    QJsonObject last() const { return sent.isEmpty() ? QJsonObject() : sent.last().first; }
};

QString compact(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QString ui(const char *key)
{
    return UiResourceManager::instance()->getString(QLatin1String(key));
}

// When the student's overlay took each new state, taken as it happens: the
// button gets each state's pictures as a style change sent at once, so a
// busy event loop cannot make a step look later (or the next one sooner)
// than it was.
class StateChangeTimes : public QObject
{
public:
    StateChangeTimes(StudentResponderView *view, const QElapsedTimer &clock)
        : m_view(view)
        , m_clock(clock)
    {
        view->answerButton()->installEventFilter(this);
    }

    // Each new state with the milliseconds of the clock then.
    QVector<QPair<int, qint64>> changes;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::StyleChange && m_view &&
            (changes.isEmpty() || changes.constLast().first != m_view->answerState())) {
            changes.append({m_view->answerState(), m_clock.elapsed()});
        }
        return false;
    }

private:
    QPointer<StudentResponderView> m_view;
    const QElapsedTimer &m_clock;
};

} // namespace

class TestResponder : public QObject
{
    Q_OBJECT

    std::unique_ptr<ClientContextScope> m_scope;
    std::unique_ptr<MainWindowFixture> m_windows;
    std::unique_ptr<RecordingImSession> m_im;
    std::unique_ptr<QWidget> m_board;

    static ClientContext *context() { return ClientContext::instance(); }

    static bool become(const char *role, const QString &id)
    {
        // A user changes only outside a class.
        context()->clearCurrentClass();
        context()->setCurrentUser(compact({{"id", id}, {"type", QLatin1String(role)}, {"name", "Me"}, {"token", "x"}}));
        context()->setCurrentClass(compact({{"id", "L100"}, {"category", "1vsN"}, {"status", 2}, {"teacherId", "t1"}}));
        return context()->currentUser() && context()->currentUser()->id() == id && context()->currentClass();
    }

    // The toast label showing exactly this text, else null.
    static QLabel *toastShowing(const QString &text)
    {
        for (QWidget *window : QApplication::topLevelWidgets()) {
            for (QLabel *label : window->findChildren<QLabel *>()) {
                if (label->isVisible() && label->text() == text) {
                    return label;
                }
            }
        }
        return nullptr;
    }

    static QString startCmd(int id, int timeout)
    {
        return compact({{"cmd", "start"}, {"id", QString::number(id)}, {"timeout", timeout}, {"userid", "t1"},
                        {"roomid", "L100"}});
    }
    static QString resultCmd(int id, const QString &winnerId, const QString &winnerName)
    {
        return compact({{"cmd", "result"}, {"id", QString::number(id)}, {"winuserid", winnerId},
                        {"winusername", winnerName}, {"roomid", "L100"}, {"usetime", "0"}});
    }
    static QString answerCmd(int id, const QString &userId, const QString &name)
    {
        return compact({{"cmd", "answer"}, {"id", QString::number(id)}, {"userid", userId}, {"username", name},
                        {"roomid", "L100"}});
    }

private slots:
    void initTestCase()
    {
        m_scope = std::make_unique<ClientContextScope>();
        QVERIFY(m_scope->isReady());
        UiResourceManager::instance()->loadUiTables(QStringLiteral("en"));
        QVERIFY(!ui("responderothersuccess").isEmpty());
        m_im = std::make_unique<RecordingImSession>();
        ResponderSession::create();
        m_windows = std::make_unique<MainWindowFixture>();
        m_windows->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_windows->mainWindow));
    }

    void init()
    {
        m_im->sent.clear();
        m_im->texts.clear();
        m_board = std::make_unique<QWidget>();
        m_board->setGeometry(100, 100, 1200, 800);
        m_board->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_board.get()));
        ToastTipManager::instance()->setHostWidget(m_board.get(), 20, 0);
        ToastTipManager::instance()->enableToasts();
    }

    void cleanup()
    {
        ToastTipManager::instance()->reset();
        m_board.reset();
        m_windows->mainWindow->setWindowState(Qt::WindowNoState);
    }

    void cleanupTestCase()
    {
        m_windows.reset();
        m_im.reset();
        m_scope.reset();
    }

    // A won contest: the window's texts at each step, the first answer wins
    // and goes out whole with its use time; the hint shows the name as plain
    // text cut at 120 px; a second answer, another id and other commands
    // change nothing; "Start New" takes the next id; closing ends it.
    void teacherWinsAContest()
    {
        QVERIFY(become("teacher", QStringLiteral("t1")));
        FakeClock clock;
        ResponderController controller;
        controller.setAnchorWidget(m_board.get());
        controller.onClickResponder();
        QPointer<ResponderView> view = controller.view();
        QVERIFY(view && view->isVisible());
        QCOMPARE(view->size(), QSize(300, 200));
        QCOMPARE(view->titleLabel()->text(), QStringLiteral("Responder"));
        QCOMPARE(view->hintLabel()->text(), QStringLiteral("Students need to answer in 10 seconds."));
        QCOMPARE(view->startButton()->text(), QStringLiteral("Start"));
        QVERIFY(view->closeButtonFrame() && view->closeButtonFrame()->isVisible());

        // No contest takes no answer, whatever its id.
        controller.processMessage(answerCmd(0, "s9", "Forger"));
        controller.processMessage(compact({{"cmd", "answer"}, {"userid", "s9"}}));
        QVERIFY(m_im->sent.isEmpty());

        QTest::mouseClick(view->startButton(), Qt::LeftButton);
        QCOMPARE(m_im->sent.size(), 1);
        const int id = controller.contestId();
        QVERIFY(id >= 1);
        QCOMPARE(m_im->texts.first(),
                 QStringLiteral(R"({"cmd": "start","id": "%1","timeout": 15,"userid": "t1","roomid": "L100" })").arg(id));
        QCOMPARE(m_im->sent.first().second, QString());
        QCOMPARE(view->titleLabel()->text(), QStringLiteral("Answering"));
        QCOMPARE(view->hintLabel()->text(), ui("responderprocesshint"));
        QVERIFY(!view->startButton()->isVisible());
        QVERIFY(!view->closeButtonFrame()->isVisible());
        QCOMPARE(view->state(), ResponderView::Responser_Process);

        LogCapture log;
        controller.processMessage(QStringLiteral(R"({"cmd":"close","id":"%1"})").arg(id));
        controller.processMessage(answerCmd(id + 7, "s2", "Other"));
        QVERIFY(log.contains(QStringLiteral("ResponderController::processMessage:id is not right,current id is: %1").arg(id)));
        QCOMPARE(m_im->sent.size(), 1);

        clock.advance(1234);
        const QString name = QStringLiteral("<img src=x onerror=1><b>Bold</b> and a very long name indeed");
        controller.processMessage(answerCmd(id, "s1", name));
        QCOMPARE(m_im->sent.size(), 2);
        const QJsonObject result = m_im->last();
        QCOMPARE(result.value("cmd").toString(), QStringLiteral("result"));
        QCOMPARE(result.value("id").toString(), QString::number(id));
        QCOMPARE(result.value("winuserid").toString(), QStringLiteral("s1"));
        QCOMPARE(result.value("winusername").toString(), name);
        QCOMPARE(result.value("usetime").toString(), QStringLiteral("1234"));
        QCOMPARE(view->state(), ResponderView::Responser_Idle);
        QCOMPARE(view->titleLabel()->text(), QStringLiteral("Data Analysis"));
        QCOMPARE(view->startButton()->text(), QStringLiteral("Start New"));
        QVERIFY(view->startButton()->isVisible() && view->closeButtonFrame()->isVisible());
        QLabel *hint = view->hintLabel();
        QCOMPARE(hint->textFormat(), Qt::PlainText);
        const QString cut = QFontMetrics(hint->font()).elidedText(name, Qt::ElideRight, 120);
        QVERIFY(cut != name && cut.startsWith(QStringLiteral("<img")));
        QCOMPARE(hint->text(), QStringLiteral("%1 answered successfully").arg(cut));

        // A second answer changes nothing.
        controller.processMessage(answerCmd(id, "s2", "Second"));
        QCOMPARE(m_im->sent.size(), 2);
        QCOMPARE(hint->text(), QStringLiteral("%1 answered successfully").arg(cut));

        // Start New: the next id.
        QTest::mouseClick(view->startButton(), Qt::LeftButton);
        QCOMPARE(m_im->last().value("cmd").toString(), QStringLiteral("start"));
        QCOMPARE(m_im->last().value("id").toString(), QString::number(id + 1));
        QCOMPARE(controller.contestId(), id + 1);

        // Reopening during a contest closes the window and tells nobody.
        controller.onClickResponder();
        QTRY_VERIFY(!view);
        QVERIFY(controller.view() && controller.view()->isVisible());
        QCOMPARE(m_im->sent.size(), 3);
        QCOMPARE(controller.contestId(), id + 1);

        // Closing the responder ends the open contest for the room.
        controller.closeResponder();
        QCOMPARE(m_im->texts.last(), QStringLiteral(R"({"cmd": "close","id": "%1","roomid": "L100" })").arg(id + 1));
        QCOMPARE(controller.contestId(), 0);
        controller.closeResponder();
        QCOMPARE(m_im->sent.size(), 4);
    }

    // No answer in 10 s: "Nobody answers." and an empty result with use time
    // 0; a late answer logs the wrong id.
    void teacherContestTimesOut()
    {
        QVERIFY(become("teacher", QStringLiteral("t1")));
        ResponderController controller;
        controller.setAnchorWidget(m_board.get());
        controller.onClickResponder();
        ResponderView *view = controller.view();
        QSignalSpy timeouts(view, &ResponderView::signal_responderTimeOut);
        QElapsedTimer elapsed;
        elapsed.start();
        QTest::mouseClick(view->startButton(), Qt::LeftButton);
        const int id = controller.contestId();
        QVERIFY(timeouts.wait(20000));
        QVERIFY(elapsed.elapsed() >= 9000);
        QCOMPARE(view->hintLabel()->text(), QStringLiteral("Nobody answers."));
        QCOMPARE(view->titleLabel()->text(), QStringLiteral("Data Analysis"));
        QCOMPARE(view->startButton()->text(), QStringLiteral("Start New"));
        QCOMPARE(m_im->texts.last(),
                 QStringLiteral(R"({"cmd": "result","id": "%1","winuserid": "","winusername": "","roomid": "L100","usetime": "0" })")
                     .arg(id));
        QCOMPARE(controller.contestId(), 0);
        LogCapture log;
        controller.processMessage(answerCmd(id, "s1", "Late"));
        QVERIFY(log.contains(QStringLiteral("ResponderController::processMessage:id is not right,current id is: 0")));
        QCOMPARE(m_im->sent.size(), 2);
        QCOMPARE(view->hintLabel()->text(), QStringLiteral("Nobody answers."));
    }

    // The overlay counts 3, 2, 1 a second apart, then offers the button; one
    // press sends one answer to the class's teacher; the result closes it
    // with its toast (the winner's name as plain text).
    void studentAnswers()
    {
        QVERIFY(become("student", QStringLiteral("s1")));
        StudentResponderController controller;
        controller.setAnchorWidget(m_board.get());
        QElapsedTimer elapsed;
        elapsed.start();
        controller.processResponderCmd(startCmd(4, 15));
        QPointer<StudentResponderView> view = controller.view();
        QVERIFY(view && view->isVisible());
        QCOMPARE(view->size(), m_board->size());
        QCOMPARE(view->pos(), QPoint(0, 0));
        QCOMPARE(view->answerButton()->size(), QSize(300, 260));
        QCOMPARE(view->answerState(), int(StudentResponderView::ShowsThree));
        QVERIFY(!view->answerButton()->isEnabled());
        StateChangeTimes times(view, elapsed);
        QTRY_COMPARE_WITH_TIMEOUT(view->answerState(), int(StudentResponderView::Answer), 20000);
        // Each step comes a second after the one before, on the countdown's
        // own beat: a step made late by load brings the next one sooner, but
        // none comes before its second (less the coarse timer's slack).
        QString seen;
        for (const auto &change : times.changes) {
            seen += QStringLiteral(" %1@%2").arg(change.first).arg(change.second);
        }
        QCOMPARE(times.changes.size(), 3);
        for (int step = 0; step < 3; ++step) {
            QVERIFY2(times.changes.at(step).first == step + 1 && times.changes.at(step).second >= (step + 1) * 900,
                     qPrintable(seen));
        }
        QVERIFY(view->answerButton()->isEnabled());
        QVERIFY(view->answerButton()->styleSheet().contains(QStringLiteral("responder_answer_hover.png")));

        QTest::mouseClick(view->answerButton(), Qt::LeftButton);
        QCOMPARE(view->answerState(), int(StudentResponderView::Answered));
        QVERIFY(!view->answerButton()->isEnabled());
        QTest::mouseClick(view->answerButton(), Qt::LeftButton);
        QTRY_COMPARE(m_im->sent.size(), 1);
        QTest::qWait(50);
        QCOMPARE(m_im->sent.size(), 1);
        QCOMPARE(m_im->sent.first().second, QStringLiteral("t1"));
        QCOMPARE(m_im->texts.first(),
                 QStringLiteral(R"({"cmd": "answer","id": "4","userid": "s1","username": "Me","roomid": "L100" })"));

        const QString name = QStringLiteral("<b>Leo</b><table><tr><td>x</td></tr></table>");
        controller.processResponderCmd(resultCmd(4, "s2", name));
        QTRY_VERIFY(!view);
        QLabel *toast = toastShowing(QStringLiteral("%1 answered successfully!").arg(name));
        QVERIFY(toast);
        QCOMPARE(toast->textFormat(), Qt::PlainText);
    }

    // The results' toasts: the winner, another student, nobody; another
    // contest's result closes without a toast.
    void resultToasts_data()
    {
        QTest::addColumn<QString>("winnerId");
        QTest::addColumn<int>("resultId");
        QTest::addColumn<QString>("toast");
        QTest::newRow("self") << "s1" << 4 << "Congratulations on your success";
        QTest::newRow("other") << "s2" << 4 << "Sam answered successfully!";
        QTest::newRow("nobody") << "" << 4 << "Nobody answers.";
        QTest::newRow("another contest") << "s2" << 5 << "";
    }

    void resultToasts()
    {
        QFETCH(QString, winnerId);
        QFETCH(int, resultId);
        QFETCH(QString, toast);
        QVERIFY(become("student", QStringLiteral("s1")));
        StudentResponderController controller;
        controller.setAnchorWidget(m_board.get());
        controller.processResponderCmd(startCmd(4, 15));
        QPointer<StudentResponderView> view = controller.view();
        QVERIFY(view);
        controller.processResponderCmd(resultCmd(resultId, winnerId, winnerId.isEmpty() ? QString() : "Sam"));
        QTRY_VERIFY(!view);
        for (const char *text : {"Congratulations on your success", "Sam answered successfully!", "Nobody answers."}) {
            QCOMPARE(ToastTipManager::instance()->isTipShowing(QLatin1String(text)), toast == QLatin1String(text));
        }
        QCOMPARE(controller.contestId(), 4);
    }

    // A minimized student sees no contest but gets its result; a close
    // command closes; the time-out closes (0 at once); an assistant ignores
    // everything.
    void overlayLifecycle()
    {
        QVERIFY(become("student", QStringLiteral("s1")));
        StudentResponderController controller;
        controller.setAnchorWidget(m_board.get());

        m_windows->mainWindow->setWindowState(Qt::WindowMinimized);
        QTRY_VERIFY(m_windows->mainWindow->isMinimized());
        controller.processResponderCmd(startCmd(6, 15));
        QVERIFY(!controller.view() || !controller.view()->isVisible());
        controller.processResponderCmd(resultCmd(6, "s2", "Sam"));
        QTRY_VERIFY(!controller.view());
        QVERIFY(ToastTipManager::instance()->isTipShowing(QStringLiteral("Sam answered successfully!")));
        m_windows->mainWindow->setWindowState(Qt::WindowNoState);
        QTRY_VERIFY(!m_windows->mainWindow->isMinimized());

        controller.processResponderCmd(startCmd(7, 15));
        QPointer<StudentResponderView> view = controller.view();
        QVERIFY(view && view->isVisible());
        controller.processResponderCmd(compact({{"cmd", "close"}, {"id", "7"}, {"roomid", "L100"}}));
        QTRY_VERIFY(!view);

        controller.processResponderCmd(startCmd(8, 0));
        view = controller.view();
        QVERIFY(view);
        QTRY_VERIFY(!view);

        QElapsedTimer elapsed;
        elapsed.start();
        controller.processResponderCmd(startCmd(9, 2));
        view = controller.view();
        QTRY_VERIFY_WITH_TIMEOUT(!view, 20000);
        QVERIFY(elapsed.elapsed() >= 1500);

        controller.closeResponder();
        QCOMPARE(controller.contestId(), 0);
        // No contest: a press sends nothing.
        controller.slot_onAnswer();
        QVERIFY(m_im->sent.isEmpty());

        QVERIFY(become("assistant", QStringLiteral("a1")));
        LogCapture log;
        controller.processResponderCmd(startCmd(10, 15));
        QVERIFY(!controller.view());
        QCOMPARE(controller.contestId(), 0);
        QVERIFY(log.contains(QStringLiteral("StudentResponderController::processResponderCmd:user is null,just return")));
    }

    // A time-out from the room too large for the timer's milliseconds is held
    // to an hour: the overlay neither closes at once (a product that wraps to
    // 704 ms) nor stays for ever because the timer was refused (a negative
    // product); each student still gets the answer button.
    void hugeTimeoutsKeepTheContestOpen()
    {
        QVERIFY(become("student", QStringLiteral("s1")));
        LogCapture log;
        std::vector<std::unique_ptr<StudentResponderController>> controllers;
        QList<QPointer<StudentResponderView>> views;
        for (const int timeout : {2147484, 4294968, std::numeric_limits<int>::max()}) {
            controllers.push_back(std::make_unique<StudentResponderController>());
            controllers.back()->setAnchorWidget(m_board.get());
            controllers.back()->processResponderCmd(startCmd(20, timeout));
            views << controllers.back()->view();
            QVERIFY(views.last() && views.last()->isVisible());
        }
        for (const QPointer<StudentResponderView> &view : qAsConst(views)) {
            QTRY_COMPARE_WITH_TIMEOUT(view ? view->answerState() : -1, int(StudentResponderView::Answer), 20000);
            QVERIFY(view->isVisible());
        }
        QCOMPARE(log.countContaining(QStringLiteral("Timers cannot have negative intervals")), 0);
        QCOMPARE(log.countContaining(QStringLiteral("held at 3600 s")), 3);
    }
};

QTEST_MAIN(TestResponder)
#include "tst_responder.moc"
