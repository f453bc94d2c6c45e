// The reward-all pop-up on a real X display: its look, and its closing when
// another window takes the focus, as the window system reports it.
#include "joinedclass.h"
#include "logcapture.h"

#include "model/classruntimeinfo.h"
#include "model/clientcontext.h"
#include "classboard/teacher/teacherclassboard.h"
#include "model/usermanager.h"
#include "model/userstate.h"
#include "classroom/rewardpopviewright.h"
#include "widgets/tipbarbase.h"
#include "widgets/toasttipmanager.h"
#include "widgets/uiresourcemanager.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

namespace {

QList<HttpFakeRequest> awards(const HttpFake &server)
{
    QList<HttpFakeRequest> found;
    for (const HttpFakeRequest &request : server.requests()) {
        if (request.path == QLatin1String("/kestrel/lesson/900001/new/award")) {
            found << request;
        }
    }
    return found;
}

// The visible toasts' texts over every window.
QStringList toastTexts()
{
    QStringList texts;
    for (QWidget *window : QApplication::topLevelWidgets()) {
        for (TipBarBase *bar : window->findChildren<TipBarBase *>()) {
            if (bar->isVisible()) {
                texts << bar->displayText();
            }
        }
    }
    return texts;
}

// A roster of the teacher and five students, s3 offline.
void fillRoster(const QStringList &online)
{
    QList<QVariantMap> roster{{{"id", "t1"}, {"name", "Teacher"}}};
    for (const char *id : {"s1", "s2", "s3", "s4", "s5"}) {
        roster.append({{"id", id}, {"name", QString(QLatin1String("Student ") + QLatin1String(id))}});
    }
    UserManager::instance()->setStudentList(roster);
    for (const QVariantMap &entry : roster) {
        const QString id = entry.value(QStringLiteral("id")).toString();
        UserManager::instance()->getUserState(id)->setOnline(id == QLatin1String("t1") || online.contains(id));
    }
}

bool activate(QWidget *window)
{
    window->activateWindow();
    return QTest::qWaitForWindowActive(window, 10000);
}

} // namespace

class TestRewardPopView : public QObject
{
    Q_OBJECT

    // A plain window of another kind that takes the focus from the pop-up.
    std::unique_ptr<QWidget> m_other;

private slots:
    void initTestCase()
    {
        m_other = std::make_unique<QWidget>();
        m_other->setGeometry(700, 100, 300, 200);
        m_other->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_other.get()));
    }

    void looksAsDesigned()
    {
        RewardPopViewRight pop;
        pop.setup();
        QVERIFY(pop.isPopupShown());
        QVERIFY(pop.isWindow());
        QVERIFY(pop.windowFlags() & Qt::FramelessWindowHint);
        QCOMPARE(pop.size(), QSize(208, 170));
        const QList<QPushButton *> buttons = pop.findChildren<QPushButton *>();
        QCOMPARE(buttons.size(), 5);
        const QList<QPoint> places{{24, 52}, {84, 52}, {144, 52}, {24, 106}, {84, 106}};
        for (int i = 0; i < 5; ++i) {
            QCOMPARE(buttons.at(i)->text(), QString::number(i + 1));
            QCOMPARE(buttons.at(i)->geometry(), QRect(places.at(i), QSize(40, 40)));
            QCOMPARE(buttons.at(i)->cursor().shape(), Qt::PointingHandCursor);
        }
        pop.move(200, 200);
        pop.show();
        QVERIFY(QTest::qWaitForWindowExposed(&pop));
        // The translucent rounded panel: its colour inside, nothing in the
        // corner the radius cuts off; the amounts on white circles.
        const QImage image = pop.grab().toImage().convertToFormat(QImage::Format_ARGB32);
        const QRgb panel = image.pixel(190, 160);
        QVERIFY2(qAbs(qAlpha(panel) - 178) <= 2, qPrintable(QString::number(qAlpha(panel))));
        const QColor unpremultiplied = QColor::fromRgba(panel);
        QVERIFY(qAbs(unpremultiplied.red() - 58) <= 3 && qAbs(unpremultiplied.green() - 69) <= 3 &&
                qAbs(unpremultiplied.blue() - 81) <= 3);
        QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
        QCOMPARE(QColor(image.pixel(24 + 20, 52 + 4)), QColor(Qt::white));
    }

    // Losing the focus closes the pop-up 300 ms later; a second loss in that
    // time schedules no second close. The two losses come with no turn of
    // the event loop between them, so the second falls within the 300 ms
    // however busy the machine (the real window system's loss is shown by
    // the next test).
    void twoDeactivationsWithin300MsCloseOnce()
    {
        RewardPopViewRight pop;
        pop.setup();
        pop.move(200, 200);
        QSignalSpy closed(&pop, &RewardPopViewRight::signal_closed);
        pop.show();
        QVERIFY(activate(&pop));
        QVERIFY(pop.isPopupShown());

        QEvent deactivate(QEvent::WindowDeactivate);
        QCoreApplication::sendEvent(&pop, &deactivate);
        QVERIFY(!pop.isPopupShown());
        QCoreApplication::sendEvent(&pop, &deactivate);
        QCOMPARE(closed.count(), 0);

        QTRY_COMPARE_WITH_TIMEOUT(closed.count(), 1, 10000);
        QVERIFY(!pop.isVisible());
        // No second close follows the first.
        QVERIFY(!closed.wait(700));
        QCOMPARE(closed.count(), 1);
    }

    void oneDeactivationClosesAfter300Ms()
    {
        RewardPopViewRight pop;
        pop.setup();
        pop.move(200, 200);
        QSignalSpy closed(&pop, &RewardPopViewRight::signal_closed);
        pop.show();
        QVERIFY(activate(&pop));
        QElapsedTimer sinceDeactivation;
        sinceDeactivation.start();
        m_other->activateWindow();
        QVERIFY(closed.wait(5000));
        QVERIFY2(sinceDeactivation.elapsed() >= 290, qPrintable(QString::number(sinceDeactivation.elapsed())));
        QVERIFY(!pop.isVisible());

        // Shown again, it is open for rewards again.
        pop.show();
        QVERIFY(pop.isPopupShown());
        QVERIFY(activate(&pop));
        QVERIFY(pop.hasFocus() || pop.isActiveWindow());
    }

    // The teacher in a class through the main window: "3" rewards the four
    // online students, neither the offline one nor the teacher, at the
    // business server.
    void anAmountRewardsEveryOnlineStudent()
    {
        JoinedClass joined;
        QVERIFY(joined.join(QStringLiteral("t1"), QStringLiteral("teacher"), QStringLiteral("1vsN")));
        auto *board = qobject_cast<TeacherClassBoard *>(joined.board());
        QVERIFY(board);
        joined.server().setReply(QStringLiteral("POST"), QStringLiteral("/kestrel/lesson/900001/new/award"),
                                 HttpFakeReply::json(R"({"status":"ok","data":{}})"));
        fillRoster({QStringLiteral("s1"), QStringLiteral("s2"), QStringLiteral("s4"), QStringLiteral("s5")});
        // The class's message channel is up, as in a running class.
        ClientContext::instance()->runtimeInfo()->setChannelOnline(true);

        // The main window takes the focus once as the class opens; the pop-up
        // is shown after that, or that deactivation would close it first.
        QVERIFY(activate(joined.windows().mainWindow));
        RewardPopViewRight pop(joined.windows().mainWindow);
        QSignalSpy closed(&pop, &RewardPopViewRight::signal_closed);
        pop.setup();
        pop.show();
        QVERIFY(QTest::qWaitForWindowExposed(&pop));
        QVERIFY(activate(&pop));
        QVERIFY(pop.isPopupShown());
        QTest::mouseClick(pop.findChildren<QPushButton *>().at(2), Qt::LeftButton);
        QCOMPARE(board->rewardAllCount(), 3);
        QTRY_COMPARE_WITH_TIMEOUT(awards(joined.server()).size(), 1, 10000);
        const HttpFakeRequest award = awards(joined.server()).constFirst();
        QCOMPARE(award.part("target_id"), QByteArray("s1,s2,s4,s5"));
        QCOMPARE(award.part("award_num"), QByteArray("3"));
        // The close may already have come while the request was awaited.
        QTRY_COMPARE_WITH_TIMEOUT(closed.count(), 1, 5000);
        QVERIFY(!pop.isVisible());
    }

    // The teacher in a class through the main window with nobody online to
    // reward: the toast, and nothing at the business server.
    void nobodyOnlineGivesTheToast()
    {
        JoinedClass joined;
        QVERIFY(joined.join(QStringLiteral("t1"), QStringLiteral("teacher"), QStringLiteral("1vsN")));
        auto *board = qobject_cast<TeacherClassBoard *>(joined.board());
        QVERIFY(board);
        fillRoster({});
        RewardPopViewRight pop(joined.windows().mainWindow);
        pop.setup();
        pop.show();
        QVERIFY(QTest::qWaitForWindowExposed(&pop));
        QTest::mouseClick(pop.findChildren<QPushButton *>().at(0), Qt::LeftButton);
        QCOMPARE(board->rewardAllCount(), 1);
        const QString none = UiResourceManager::instance()->getString(QStringLiteral("rewardNoAllStudents"));
        QVERIFY(!none.isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(toastTexts().contains(none), 5000);
        QCOMPARE(awards(joined.server()).size(), 0);
    }

    // Without a teacher's board (a student's client) an amount only closes it.
    void anAmountWithoutATeacherBoardOnlyCloses()
    {
        LogCapture log;
        RewardPopViewRight pop;
        pop.setup();
        QSignalSpy closed(&pop, &RewardPopViewRight::signal_closed);
        pop.show();
        QVERIFY(QTest::qWaitForWindowExposed(&pop));
        QTest::mouseClick(pop.findChildren<QPushButton *>().at(2), Qt::LeftButton);
        QCOMPARE(log.count(QStringLiteral("RewardPopViewRight::rewardAll")), 1);
        QVERIFY(!pop.isPopupShown());
        QVERIFY(closed.wait(5000));
        QCOMPARE(log.countContaining(QStringLiteral("count error")), 0);
    }
};

QTEST_MAIN(TestRewardPopView)
#include "tst_rewardpopview.moc"
