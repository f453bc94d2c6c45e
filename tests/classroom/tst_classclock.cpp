// The header's class clock and the end-of-class tip, on their own.
#include "clientcontextscope.h"
#include "logcapture.h"

#include "business/businessservice.h"
#include "business/resultstatus.h"
#include "model/classentry.h"
#include "model/clientcontext.h"
#include "model/user.h"
#include "widgets/classendtips.h"
#include "classroom/classstatusframe.h"
#include "widgets/toasttipmanager.h"
#include "widgets/uiresourcemanager.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QLayout>
#include <QTimer>
#include <QtTest>

#include <memory>

namespace {

QString classJson(int lessonType = 0)
{
    return QStringLiteral(R"({"id":"L7","category":"1vsN","status":1,"title":"Algebra","lessonType":%1})")
        .arg(lessonType);
}

} // namespace

class TestClassClock : public QObject
{
    Q_OBJECT

private:
    ClientContext *context() const { return ClientContext::instance(); }

    ClassEntry *makeClass(int elapsed, int lessonType = 0)
    {
        context()->setCurrentClass(classJson(lessonType));
        ClassEntry *entry = context()->currentClass();
        if (entry) {
            entry->setElapsedSeconds(elapsed);
        }
        return entry;
    }

    std::unique_ptr<ClientContextScope> m_scope;

private slots:
    void init()
    {
        m_scope = std::make_unique<ClientContextScope>();
        QVERIFY(m_scope->isReady());
        UiResourceManager::instance()->loadUiTables(QStringLiteral("en"));
        context()->setCurrentUser(QStringLiteral(R"({"id":"t1","name":"T","type":"teacher","token":"t"})"));
    }

    void cleanup() { m_scope.reset(); }

    void ticksFromTheElapsedTime_data()
    {
        QTest::addColumn<int>("elapsed");
        QTest::addColumn<QString>("atOnce");
        QTest::addColumn<QString>("shown");
        QTest::newRow("an hour, two minutes and four seconds") << 3724 << "01 : 02 : 04" << "01 : 02 : 05";
        QTest::newRow("a hundred hours less a second") << 100 * 3600 - 1 << "99 : 59 : 59" << "100 : 00 : 00";
    }

    void ticksFromTheElapsedTime()
    {
        QFETCH(int, elapsed);
        QFETCH(QString, atOnce);
        QFETCH(QString, shown);
        ClassEntry *entry = makeClass(elapsed);
        QVERIFY(entry);
        ClassStatusFrame clock;
        clock.setClassEntry(entry);
        // The class's time shows at once, not 00 : 00 : 00 until the first tick.
        QCOMPARE(clock.text(), atOnce);
        QTRY_COMPARE_WITH_TIMEOUT(clock.text(), shown, 3000);
        QCOMPARE(entry->elapsedSeconds(), elapsed + 1);
    }

    // The status check's answer sets the count from the server's times. A
    // time the server left unset (missing, or sent as 0), a start after the
    // server's time and a time in milliseconds read as seconds count from 0,
    // never from a difference of decades.
    void countFromTheServersTimes_data()
    {
        QTest::addColumn<QDateTime>("actualStart");
        QTest::addColumn<QDateTime>("serverTime");
        QTest::addColumn<QString>("shown");
        const QDateTime now = QDateTime::fromString(QStringLiteral("2026-12-13T10:00:00"), Qt::ISODate);
        const QDateTime epoch = QDateTime::fromSecsSinceEpoch(0);
        QTest::newRow("an hour, two minutes and four seconds") << now.addSecs(-3724) << now << "01 : 02 : 05";
        QTest::newRow("start unset") << QDateTime() << now << "00 : 00 : 01";
        QTest::newRow("start at the epoch") << epoch << now << "00 : 00 : 01";
        QTest::newRow("server time unset") << now << QDateTime() << "00 : 00 : 01";
        QTest::newRow("server time at the epoch") << now << epoch << "00 : 00 : 01";
        QTest::newRow("start after the server's time") << now.addSecs(60) << now << "00 : 00 : 01";
        QTest::newRow("start in milliseconds")
            << QDateTime::fromSecsSinceEpoch(now.toMSecsSinceEpoch()) << now << "00 : 00 : 01";
        QTest::newRow("server time in milliseconds")
            << now << QDateTime::fromSecsSinceEpoch(now.toMSecsSinceEpoch()) << "00 : 00 : 01";
    }

    void countFromTheServersTimes()
    {
        QFETCH(QDateTime, actualStart);
        QFETCH(QDateTime, serverTime);
        QFETCH(QString, shown);
        ClassEntry *entry = makeClass(5);
        QVERIFY(entry);
        BusinessService *service = context()->businessService();
        QVERIFY(service);
        ClassStatusResult answer;
        answer.status = ResultStatus::Ok;
        answer.appId = context()->appId();
        answer.roomId = entry->lessonId();
        answer.classStatus = ClassEntry::StatusOngoing;
        answer.actualStartTime = actualStart;
        answer.time = serverTime;
        emit service->signal_classStatusResult(answer);
        ClassStatusFrame clock;
        clock.setClassEntry(entry);
        QTRY_COMPARE_WITH_TIMEOUT(clock.text(), shown, 3000);
    }

    void aSecondClassKeepsOneTimer()
    {
        ClassEntry *entry = makeClass(10);
        QVERIFY(entry);
        ClassStatusFrame clock;
        clock.setClassEntry(entry);
        entry->setElapsedSeconds(500);
        clock.setClassEntry(entry);
        QCOMPARE(clock.findChildren<QTimer *>().size(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(clock.text(), QStringLiteral("00 : 08 : 21"), 3000);
        clock.setClassEntry(nullptr);
        QVERIFY(!clock.isRunning());
        QCOMPARE(clock.text(), QStringLiteral("00 : 00 : 00"));
    }

    // The client context drops its class record while the clock runs: the
    // clock stops at its next tick instead of counting into the freed record.
    void aDroppedClassStopsTheClock()
    {
        ClassEntry *entry = makeClass(10);
        QVERIFY(entry);
        ClassStatusFrame clock;
        clock.setClassEntry(entry);
        context()->clearCurrentClass();
        QTRY_VERIFY_WITH_TIMEOUT(!clock.isRunning(), 3000);
        QCOMPARE(clock.text(), QStringLiteral("00 : 00 : 00"));
    }

    void aClockThatRanStaysAfterTheClass()
    {
        ClassEntry *entry = makeClass(59);
        QVERIFY(entry);
        ClassStatusFrame clock;
        clock.show();
        entry->setStatus(ClassEntry::StatusOngoing);
        clock.updateVisibility(entry);
        clock.setClassEntry(entry);
        QTRY_COMPARE_WITH_TIMEOUT(clock.text(), QStringLiteral("00 : 01 : 00"), 3000);
        clock.stopClock(entry);
        entry->setStatus(ClassEntry::StatusFinished);
        clock.updateVisibility(entry);
        QVERIFY(clock.isVisible());
        QCOMPARE(clock.text(), QStringLiteral("00 : 01 : 00"));

        // One that never ran hides, and comes back for the next ongoing class.
        ClassStatusFrame idle;
        idle.show();
        idle.updateVisibility(entry);
        QVERIFY(idle.isHidden());
        entry->setStatus(ClassEntry::StatusOngoing);
        idle.updateVisibility(entry);
        QVERIFY(idle.isVisible());
    }

    void noLayoutForAnExperienceLessonStudent()
    {
        QVERIFY(makeClass(0, 2));
        ClassStatusFrame teacher;
        QVERIFY(teacher.layout());
        // A fresh context takes the student.
        m_scope.reset();
        m_scope = std::make_unique<ClientContextScope>();
        QVERIFY(m_scope->isReady());
        context()->setCurrentUser(QStringLiteral(R"({"id":"s1","name":"S","type":"student","token":"t"})"));
        QVERIFY(context()->currentUser() && context()->currentUser()->isStudent());
        QVERIFY(makeClass(0, 2));
        ClassStatusFrame student;
        QVERIFY(!student.layout());
    }

    void endTipScheduling()
    {
        QWidget host;
        host.resize(800, 600);
        host.show();
        ToastTipManager *toasts = ToastTipManager::instance();
        toasts->setHostWidget(&host, 0, 0);
        toasts->enableToasts();
        const QString text = UiResourceManager::instance()->getString(QStringLiteral("classendtips"));
        QVERIFY(!text.isEmpty());

        ClassEndTips tip;
        LogCapture log;
        tip.setClassEndTime(QDateTime::currentDateTime().addSecs(-60));
        QVERIFY(!tip.isCounting());

        // A month ahead is beyond a Qt timer's int: the time left is logged
        // in full and nothing fires early.
        tip.setClassEndTime(QDateTime::currentDateTime().addDays(30));
        QVERIFY(tip.isCounting());
        const QStringList lines = log.lines().filter(QStringLiteral("ClassEndTips::class left time( ms):"));
        QCOMPARE(lines.size(), 2);
        const qint64 left = lines.last().section(QLatin1Char(':'), -1).trimmed().toLongLong();
        QVERIFY2(left > qint64(29) * 24 * 3600 * 1000, qPrintable(lines.last()));
        QVERIFY(!QTest::qWaitFor([&] { return toasts->isTipShowing(text); }, 2000));

        // A second end replaces the first; 300 ms ahead the toast shows for
        // five seconds. Timed from before the end is set: a loaded machine may
        // notice the toast late, never before it shows.
        QElapsedTimer sinceSet;
        sinceSet.start();
        tip.setClassEndTime(QDateTime::currentDateTime().addMSecs(300));
        QTRY_VERIFY_WITH_TIMEOUT(toasts->isTipShowing(text), 3000);
        QVERIFY(!tip.isCounting());
        QTRY_VERIFY_WITH_TIMEOUT(!toasts->isTipShowing(text), 8000);
        QVERIFY2(sinceSet.elapsed() >= 4800, qPrintable(QString::number(sinceSet.elapsed())));
        QCOMPARE(log.countStartingWith(QStringLiteral("ClassEndTips::show")), 1);
        toasts->reset();
    }

    // The tip is a dark rounded bar with its clock icon before the text, not
    // bare text on nothing.
    void endTipLooksLikeATip()
    {
        ClassEndTips tip;
        tip.setAttribute(Qt::WA_DeleteOnClose, false);
        const QImage shot = tip.grab().toImage();
        QCOMPARE(shot.size(), QSize(300, 36));
        const QColor bar = shot.pixelColor(6, 18);
        QVERIFY2(bar.alpha() > 120 && bar.lightness() < 60, qPrintable(bar.name(QColor::HexArgb)));
        // Below and left of the icon's middle, off its clock hands.
        const QColor icon = shot.pixelColor(25, 21);
        QVERIFY2(icon.red() > 200 && icon.green() > 100 && icon.blue() < 120, qPrintable(icon.name(QColor::HexArgb)));
    }
};

QTEST_MAIN(TestClassClock)
#include "tst_classclock.moc"
