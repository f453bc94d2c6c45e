// The large class's side frame of a teacher or an assistant: the unread
// counter of the chat tab, the throttled member count, the seat-up hint, what
// a finished class keeps, and the member-list page's address.
#include "reportserverfixture.h"

#include "model/classentry.h"
#include "model/clientcontext.h"
#include "model/notificationcenter.h"
#include "model/usermanager.h"
#include "model/userstate.h"
#include "classroom/largeclass/largeclassexploreframe.h"
#include "model/largeclassstudentinfo.h"
#include "im/chatwebchannel.h"
#include "im/chatwebview.h"
#include "im/memberlistwebview.h"
#include "widgets/tabbtnmemberlistview.h"
#include "widgets/uiresourcemanager.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

QString compact(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// A widget that reports how many videos it shows, as the actors frame does.
class VideoStrip : public QWidget
{
    Q_OBJECT
signals:
    // VideoStrip sits in this file's unnamed namespace, so the frame's own code cannot name its
    // type and can only find this signal by name and int argument. Changing either one would break
    // the seat-up hint tests.
    void signal_previewNumChanged(int previewNum);
};

} // namespace

// Each test builds a fresh frame with enter(), drives it by emitting the signals of the model
// singletons, the tabs and the video strip, and then reads the widgets. The singletons outlive a
// test, so enter() sets the user, the class and the page addresses anew, and tests that touch
// other shared state put it back.
class TestLargeClassExploreFrame : public QObject
{
    Q_OBJECT

    std::unique_ptr<ReportServerFixture> m_context;
    HttpFake m_pages;
    std::unique_ptr<LargeClassExploreFrame> m_frame;
    // A QPointer turns null by itself when the widget is deleted, so it does not dangle once the
    // frame is gone.
    QPointer<VideoStrip> m_videos;

    // A frame of a large class for the role, in a class of that status.
    void enter(const QString &role, int status, int recordMode = 0)
    {
        ClientContext *context = ClientContext::instance();
        context->setCurrentUser(compact({{"id", "u1"}, {"name", "Amy"}, {"type", role}, {"token", "tok"}}));
        context->setCurrentClass(compact({{"id", "L300"},
                                          {"category", "largeClass"},
                                          {"status", 1},
                                          {"teacherId", "t1"},
                                          {"record_mode", recordMode},
                                          {"needLianMai", 1}}));
        QVERIFY(context->currentClass());
        // The JSON above always says status 1; the status a test asks for is set here, before the
        // frame exists, so the frame starts in it.
        context->currentClass()->setStatus(status);
        // Both page addresses lead to the local fake server, whose base address is known because
        // initTestCase() has already started it. They are in place before setup().
        context->setConfigParam("imPageUrl", m_pages.baseUrl() + "/im/chat.html");
        context->setConfigParam("userListPageUrl", m_pages.baseUrl() + "/members.html");
        m_frame = std::make_unique<LargeClassExploreFrame>();
        // The ten counts of tenMemberCountsChangeTheTitleTwice() must all arrive inside one such
        // window, while the wait for the last title stays short.
        m_frame->setMemberCountThrottleMs(400);
        m_frame->setup();
        m_videos = new VideoStrip;
        m_frame->setActorsPreviewFrame(m_videos);
        m_frame->resize(240, 700);
        m_frame->show();
        // isVisible() is true only when the ancestors are shown too, so the visibility checks of
        // the tests mean nothing until the top-level frame is on screen.
        QVERIFY(QTest::qWaitForWindowExposed(m_frame.get()));
    }

    QPushButton *chatTab() { return m_frame->findChild<QPushButton *>("lg_cls_exp_frm_chat_tab_title"); }
    TabBtnMemberListView *memberTab()
    {
        return m_frame->findChild<TabBtnMemberListView *>("lg_cls_exp_frm_member_tab_title");
    }
    // Takes the first push button found below the member tab, which carries the title text.
    QString memberTitle() { return memberTab()->findChild<QPushButton *>()->text(); }

private slots:
    void initTestCase()
    {
        m_context = std::make_unique<ReportServerFixture>();
        QVERIFY(m_context->isReady());
        m_pages.setDefaultReply(HttpFakeReply{200, "<html><body></body></html>", "text/html", {}, 0, false});
        QVERIFY(m_pages.start());
        // tenMemberCountsChangeTheTitleTwice() reads its title format from these tables, so they
        // are loaded before any frame is built.
        UiResourceManager::instance()->loadUiTables(QStringLiteral("en"));
    }

    void cleanup()
    {
        // The frame is destroyed while the class still exists, and only then is the class cleared.
        // The language goes back to "ch" because memberListAddress() may have set "en".
        m_frame.reset();
        ClientContext::instance()->clearCurrentClass();
        ClientContext::instance()->setLanguage("ch");
    }

    // The test emits the channel's signal itself, in place of a chat page. Whether a number is
    // shown depends on the selected tab: 5 is ignored under the chat tab, while 150 and 42 appear
    // under the member tab.
    void unreadCounterCapsAt99WhileTheMemberTabIsSelected()
    {
        enter("teacher", ClassEntry::StatusOngoing);
        ChatwebChannel *channel = m_frame->chatWebView()->chatChannel().get();
        QVERIFY(channel);
        // While the chat is selected nothing is counted.
        emit channel->sigImUnreadMsgNumChanged(5);
        QVERIFY(!m_frame->unreadCounter()->isVisible());

        emit memberTab()->sigMemberlistTabClicked(true);
        QVERIFY(m_frame->memberList()->isVisible());
        QVERIFY(!m_frame->messageArea()->isVisible());
        emit channel->sigImUnreadMsgNumChanged(150);
        QVERIFY(m_frame->unreadCounter()->isVisible());
        QCOMPARE(m_frame->unreadCounter()->text(), QStringLiteral("99+"));
        // A new number replaces the old one and is not added to it: 42 after 150 shows "42", so
        // the cap is left again.
        emit channel->sigImUnreadMsgNumChanged(42);
        QCOMPARE(m_frame->unreadCounter()->text(), QStringLiteral("42"));

        QTest::mouseClick(chatTab(), Qt::LeftButton);
        QVERIFY(!m_frame->unreadCounter()->isVisible());
        // Hiding the label is not enough: the channel's own count must be 0 too, or the old
        // messages would be counted again.
        QCOMPARE(channel->getUnreadMsgNum(), 0);
        QVERIFY(m_frame->messageArea()->isVisible());
        QVERIFY(!m_frame->memberList()->isVisible());
    }

    // The first change shows at once, those inside the throttle window are held back, and the last
    // one follows when the window ends. Counts 1 to 10 therefore give the titles 0, 1 and 10, with
    // 2 to 9 never seen.
    void tenMemberCountsChangeTheTitleTwice()
    {
        enter("teacher", ClassEntry::StatusOngoing);
        const QString format = UiResourceManager::instance()->getString("memberListTitleTab");
        QStringList titles{memberTitle()};
        for (int count = 1; count <= 10; ++count) {
            // The stored count is updated before the signal, so a receiver finds the same number
            // in both places.
            LargeClassStudentInfo::instance()->setMemberCount(count);
            emit NotificationCenter::instance()->signal_memberCountChanged(count);
            if (memberTitle() != titles.last())
                titles << memberTitle();
        }
        // The loop above never returns to the event loop, so no timer can fire in it. This waiting
        // compare runs the event loop until the held-back title appears.
        QTRY_COMPARE(memberTitle(), format.arg(10));
        titles << memberTitle();
        QCOMPARE(titles, (QStringList{format.arg(0), format.arg(1), format.arg(10)}));
        // The count lives in a singleton; without this reset the next frame would start from 10.
        LargeClassStudentInfo::instance()->setMemberCount(0);
    }

    // A raised hand shows the member tab's red dot unless the list is shown.
    void raisedHandDotsTheMemberTab()
    {
        enter("teacher", ClassEntry::StatusOngoing);
        QLabel *dot = memberTab()->findChild<QLabel *>("tab_memberlist_red_dot");
        QVERIFY(dot);
        UserState *state = UserManager::instance()->getUserState("s7");
        state->setHandup(true);
        // The list is shown first, so the same raised hand is announced once with the list open
        // and once with the chat open, and only the second may show the dot.
        emit memberTab()->sigMemberlistTabClicked(true);
        emit UserManager::instance()->signal_userStateUpdated(state);
        QVERIFY(!dot->isVisible());
        QTest::mouseClick(chatTab(), Qt::LeftButton);
        emit UserManager::instance()->signal_userStateUpdated(state);
        QVERIFY(dot->isVisible());
        // Opening the list takes the dot away.
        emit memberTab()->sigMemberlistTabClicked(true);
        QVERIFY(!dot->isVisible());
        // The state comes from the shared UserManager, so the hand is lowered to keep it out of
        // later tests.
        state->setHandup(false);
    }

    // The first row meets all three conditions: teacher, ongoing class and an earlier video. Each
    // other row breaks exactly one of them and expects no hint.
    void seatUpHint_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("videoBefore");
        QTest::addColumn<bool>("hint");
        QTest::newRow("teacher, ongoing, after a video") << "teacher" << 2 << true << true;
        QTest::newRow("teacher, ongoing, no video yet") << "teacher" << 2 << false << false;
        QTest::newRow("teacher, waiting, after a video") << "teacher" << 1 << true << false;
        QTest::newRow("assistant, ongoing, after a video") << "assistant" << 2 << true << false;
    }

    void seatUpHint()
    {
        QFETCH(QString, role);
        QFETCH(int, status);
        QFETCH(bool, videoBefore);
        QFETCH(bool, hint);
        enter(role, status);
        if (videoBefore) {
            emit m_videos->signal_previewNumChanged(1);
            QVERIFY(m_videos->isVisible());
        }
        emit m_videos->signal_previewNumChanged(0);
        // The repeated 0 checks that a second report without videos adds no second hint; the label
        // count below must stay 1.
        emit m_videos->signal_previewNumChanged(0);
        QVERIFY(!m_videos->isVisible());
        QCOMPARE(bool(m_frame->seatUpHint()), hint);
        QCOMPARE(m_frame->seatArea()->findChildren<QLabel *>().size(), hint ? 1 : 0);
        if (hint)
            QVERIFY(m_frame->seatUpHint()->isVisible());
        // Videos coming back must remove the hint, so the accessor returns null again; in rows
        // without a hint it simply stays null.
        emit m_videos->signal_previewNumChanged(2);
        QVERIFY(!m_frame->seatUpHint());
    }

    void finishedClassKeepsTheSeatAreaOnlyForRecordMode4_data()
    {
        QTest::addColumn<int>("recordMode");
        QTest::addColumn<bool>("seats");
        QTest::newRow("record mode 4") << 4 << true;
        QTest::newRow("record mode 1") << 1 << false;
        QTest::newRow("record mode 0") << 0 << false;
    }

    void finishedClassKeepsTheSeatAreaOnlyForRecordMode4()
    {
        QFETCH(int, recordMode);
        QFETCH(bool, seats);
        enter("teacher", ClassEntry::StatusOngoing, recordMode);
        // The member list is selected beforehand, so finishing the class has to switch back to the
        // chat and not merely leave it showing.
        emit memberTab()->sigMemberlistTabClicked(true);
        ClassEntry *entry = ClientContext::instance()->currentClass();
        // The status changes before the signal goes out, so a receiver reading the entry already
        // sees a finished class.
        entry->setStatus(ClassEntry::StatusFinished);
        emit NotificationCenter::instance()->signal_classStatusUpdated(entry);
        QCOMPARE(m_frame->seatArea()->isVisible(), seats);
        // Only the chat stays.
        QVERIFY(m_frame->messageArea()->isVisible());
        QVERIFY(!m_frame->memberList()->isVisible());
        QVERIFY(!memberTab()->isVisible());
        QVERIFY(chatTab()->isVisible());
    }

    // The endings show where the values come from: an assistant gives watcher=1 and a teacher
    // watcher=0, the language is the client's, and classstatus=2 is the ongoing status.
    void memberListAddress_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("ending");
        QTest::newRow("English assistant") << "assistant" << "en" << "&language=en&classstatus=2&watcher=1";
        QTest::newRow("Chinese teacher") << "teacher" << "ch" << "&language=ch&classstatus=2&watcher=0";
    }

    void memberListAddress()
    {
        QFETCH(QString, role);
        QFETCH(QString, language);
        QFETCH(QString, ending);
        // Set before enter(), so the language is in place whenever the frame builds the address.
        ClientContext::instance()->setLanguage(language);
        enter(role, ClassEntry::StatusOngoing);
        m_frame->classBoardReady();
        const QString url = m_frame->memberList()->lastPageUrl();
        // Only the start and the end of the address are fixed; the parameters between them may
        // change without failing the test.
        QVERIFY2(url.startsWith(m_pages.baseUrl() + "/members.html?classtype=interactive&"), qPrintable(url));
        QVERIFY2(url.endsWith(ending), qPrintable(url));
        // The page is asked for at the member-list server.
        auto asked = [&] {
            for (const HttpFakeRequest &request : m_pages.requests())
                if (request.path == QLatin1String("/members.html"))
                    return true;
            return false;
        };
        // The page loads asynchronously, so the request is polled for and not expected at once.
        QTRY_VERIFY(asked());
    }
};

// Both Q_OBJECT classes are defined in this .cpp file, so their moc output has to be included
// after them.
QTEST_MAIN(TestLargeClassExploreFrame)
#include "tst_largeclassexploreframe.moc"
