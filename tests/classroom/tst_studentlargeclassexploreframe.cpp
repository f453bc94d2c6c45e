// The side panel of a large-class student on a real classroom page under
// Xvfb: the member count's throttle, the hand-up count-down and its reports
// at a local report server, and the empty-seat picture while a co-host is on
// stage.
#include "httpfake.h"
#include "logcapture.h"
#include "mainwindowfixture.h"
#include "reportserverfixture.h"

#include "model/classentry.h"
#include "model/clientcontext.h"
#include "model/classcontroller.h"
#include "model/notificationcenter.h"
#include "model/usermanager.h"
#include "model/userstate.h"
#include "classboard/classboard.h"
#include "classroom/classroompage.h"
#include "classroom/largeclass/studentlargeclassexploreframe.h"
#include "devices/devicecontroller.h"
#include "im/defaultimsession.h"
#include "preview/handsuphandler.h"
#include "widgets/uiresourcemanager.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

QString compact(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QString countText(int count)
{
    return UiResourceManager::instance()->getString(QStringLiteral("membercountfmt")).replace("%1", QString::number(count));
}

} // namespace

class TestStudentLargeClassExploreFrame : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<ReportServerFixture> m_reports;
    HttpFake m_chatPages;
    std::unique_ptr<MainWindowFixture> m_windows;
    std::unique_ptr<ClassRoomPage> m_page;
    QPointer<StudentLargeClassExploreFrame> m_frame;

    // A large-class student on a page of the given class status (1 waiting, 2 ongoing).
    void enter(int status, bool streamTalk)
    {
        ClientContext *context = ClientContext::instance();
        context->setCurrentUser(compact({{"id", "s1"}, {"name", "Stu"}, {"type", "student"}, {"token", "tok"}}));
        context->setCurrentClass(compact({{"id", "L300"},
                                          {"category", "largeClass"},
                                          {"status", status - 1},
                                          {"title", "Physics"},
                                          {"teacherId", "t1"},
                                          {"teacher_name", "Teacher"},
                                          {"needLianMai", 1}}));
        QVERIFY(context->currentClass());
        context->classController()->deviceController()->setDeviceTestSuppressed(true);
        context->classController()->setStreamTalkEnabled(streamTalk);
        context->classController()->setHasStreamTalker(false);
        context->setConfigParam(QStringLiteral("imPageUrl"), m_chatPages.baseUrl() + QStringLiteral("/im/chat.html"));
        m_page = std::make_unique<ClassRoomPage>();
        m_page->resize(1600, 1000);
        m_page->setup();
        m_frame = qobject_cast<StudentLargeClassExploreFrame *>(m_page->exploreFrame());
        QVERIFY(m_frame);
        m_page->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_page.get()));
        // The page takes input once its board is ready.
        emit m_page->classBoard()->signal_ready();
        QVERIFY(m_page->isEnabled());
        emit NotificationCenter::instance()->signal_classStatusUpdated(context->currentClass());
    }

    QStringList reportedCodes()
    {
        QStringList codes;
        for (const HttpFakeRequest &request : m_reports->takeRequests()) {
            if (queryValue(request, QStringLiteral("opt")) == QLatin1String("useropt"))
                codes << queryValue(request, QStringLiteral("code"));
        }
        return codes;
    }

private slots:
    void initTestCase()
    {
        m_reports = std::make_unique<ReportServerFixture>();
        QVERIFY(m_reports->isReady());
        m_chatPages.setReply(QStringLiteral("GET"), QStringLiteral("/im/chat.html"),
                             HttpFakeReply{200, "<html><body></body></html>", "text/html", {}, 0, false});
        QVERIFY(m_chatPages.start());
        // The program loads its text tables at start; the panel shows their texts.
        UiResourceManager::instance()->loadUiTables(QStringLiteral("en"));
        DefaultImSession::create();
        m_windows = std::make_unique<MainWindowFixture>();
    }

    void cleanup()
    {
        m_page.reset();
        ClientContext::instance()->clearCurrentClass();
    }

    void cleanupTestCase()
    {
        m_windows.reset();
        m_reports.reset();
    }

    // The panel's parts, top to bottom, with the seat container kept 4:3.
    void layout()
    {
        enter(2, true);
        QVERIFY(m_frame->isVisible());
        QFrame *container = m_frame->container();
        QVERIFY(container);
        QTRY_VERIFY(m_frame->width() > 0);
        QTRY_COMPARE(container->height(), m_frame->width() * 3 / 4);
        QVERIFY(m_frame->memberCount()->isVisible());
        QCOMPARE(m_frame->memberCount()->objectName(), QStringLiteral("largeclass-memeber-count"));
        QVERIFY(m_frame->memberCount()->mapTo(m_frame, QPoint()).y() >= container->height());
        QVERIFY(m_frame->messageArea()->mapTo(m_frame, QPoint()).y() >= container->height() + 50);
        QVERIFY(m_frame->notices());
        QVERIFY(m_frame->handsUpBtn()->isVisible());
        QCOMPARE(m_frame->handsUpBtn()->size(), QSize(30, 30));
    }

    // Three counts within the throttle: the first at once, the last when it ends.
    void memberCountIsThrottled()
    {
        enter(2, true);
        m_frame->setMemberCountThrottleMs(300);
        NotificationCenter *hub = NotificationCenter::instance();
        emit hub->signal_memberCountChanged(10);
        QCOMPARE(m_frame->memberCount()->text(), countText(10));
        QVERIFY(m_frame->memberCount()->text().contains(QStringLiteral("10")));
        emit hub->signal_memberCountChanged(20);
        emit hub->signal_memberCountChanged(30);
        QCOMPARE(m_frame->memberCount()->text(), countText(10));
        QTRY_COMPARE_WITH_TIMEOUT(m_frame->memberCount()->text(), countText(30), 5000);
        // The throttle ended: the next count shows at once again.
        emit hub->signal_memberCountChanged(31);
        QCOMPARE(m_frame->memberCount()->text(), countText(31));
    }

    // The user presses the button: the hand goes up with a 60-tick count-down
    // that hides itself while the hand stays up; both changes are reported.
    void handUpCountsDownAndReports()
    {
        enter(2, true);
        m_frame->setCountdownIntervalMs(5);
        m_reports->takeRequests();
        QPushButton *button = m_frame->handsUpBtn();
        QVERIFY(button->isVisible());
        QVERIFY(button->isEnabled());
        const QString requestTip = button->toolTip();
        QTest::mousePress(button, Qt::LeftButton);
        QTest::mouseRelease(button, Qt::LeftButton);
        QVERIFY(UserManager::instance()->currentUserState()->isHandUp());
        QVERIFY(m_frame->handsUp()->isPressed());
        QVERIFY(m_frame->countdown()->isVisible());
        QVERIFY(button->toolTip() != requestTip);
        QTRY_VERIFY_WITH_TIMEOUT(!m_frame->countdown()->isVisible(), 5000);
        QVERIFY(m_frame->secondsLeft() < 0);
        QVERIFY(m_frame->handsUp()->isPressed());
        // The handler's interval ends: the hand comes down and the button is back.
        m_frame->handsUp()->setHandsUp(false);
        QCOMPARE(button->toolTip(), requestTip);
        const QStringList codes = reportedCodes();
        QCOMPARE(codes.count(QStringLiteral("55")), 1);
        QCOMPARE(codes.count(QStringLiteral("63")), 1);
    }

    // While the class is not ongoing the button is hidden, and a hand change
    // reported by the handler sends nothing.
    void hiddenButtonReportsNothing()
    {
        enter(1, true);
        QVERIFY(!m_frame->handsUpBtn()->isVisible());
        m_reports->takeRequests();
        m_frame->handsUpBtnPress();
        m_frame->handsUp()->setHandsUp(false);
        QVERIFY(reportedCodes().isEmpty());
        // Co-hosting switched off in an ongoing class hides it too.
        ClassEntry *entry = ClientContext::instance()->currentClass();
        entry->setStatus(ClassEntry::StatusOngoing);
        emit NotificationCenter::instance()->signal_classStatusUpdated(entry);
        QVERIFY(m_frame->handsUpBtn()->isVisible());
        ClientContext::instance()->classController()->setStreamTalkEnabled(false);
        emit NotificationCenter::instance()->signal_enableStreamTalk(false);
        QVERIFY(!m_frame->handsUpBtn()->isVisible());
    }

    // The empty-seat picture shows only with no seat and a co-host on stage.
    void emptySeatPicture_data()
    {
        QTest::addColumn<int>("previews");
        QTest::addColumn<bool>("coHost");
        QTest::addColumn<bool>("picture");
        QTest::newRow("no seat, co-host") << 0 << true << true;
        QTest::newRow("no seat, nobody on stage") << 0 << false << false;
        QTest::newRow("a seat, co-host") << 1 << true << false;
    }

    void emptySeatPicture()
    {
        QFETCH(int, previews);
        QFETCH(bool, coHost);
        QFETCH(bool, picture);
        enter(2, true);
        QFrame *container = m_frame->container();
        QTRY_VERIFY(container->height() > 0);
        if (m_frame->actorsFrame())
            m_frame->actorsFrame()->hide();
        const QImage plain = container->grab().toImage();
        ClientContext::instance()->classController()->setHasStreamTalker(coHost);
        m_frame->onPreviewNumChanged(previews);
        QCOMPARE(m_frame->showsEmptySeats(), picture);
        const QImage shown = container->grab().toImage();
        QCOMPARE(shown != plain, picture);
        // Off the stage the container is plain again.
        emit NotificationCenter::instance()->signal_streamTalkStateChanged(false);
        QVERIFY(!m_frame->showsEmptySeats());
        QCOMPARE(container->grab().toImage(), plain);
    }
};

QTEST_MAIN(TestStudentLargeClassExploreFrame)
#include "tst_studentlargeclassexploreframe.moc"
