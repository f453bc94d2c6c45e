// The chat dialog of the one-to-many class on a real screen: the snapshot
// hover menu over the chat's snapshot button, and a snapshot taken with the
// chat dialog out of the picture.
#include "clientcontextscope.h"
#include "rtcservicescope.h"

#include "model/classentry.h"
#include "model/clientcontext.h"
#include "classboard/classboard.h"
#include "model/classcontroller.h"
#include "model/notificationcenter.h"
#include "classroom/classroompage.h"
#include "classroom/exploreframe.h"
#include "devices/devicecontroller.h"
#include "im/defaultimsession.h"
#include "im/imframe.h"
#include "im/smallclasschatpopview.h"
#include "im/smallclasschatview.h"
#include "widgets/clickablewidgets.h"
#include "tools/snapshot/snapmaskframe.h"
#include "tools/snapshot/takesnapshootview.h"
#include "widgets/uiresourcemanager.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QToolButton>
#include <QScreen>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>

namespace {

QString classJson(int lessonType)
{
    const QJsonObject object{{"id", "L100"},         {"category", "1vsN"},     {"status", 0},
                             {"title", "Algebra"},   {"teacherId", "t1"},      {"lessonType", lessonType},
                             {"startTime", "2026-12-12 09:00:00"}, {"endTime", "2026-12-12 09:45:00"}};
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QImage grabScreen(const QRect &rect)
{
    return QGuiApplication::primaryScreen()->grabWindow(0, rect.x(), rect.y(), rect.width(), rect.height()).toImage();
}

// Share of pixels that differ by more than a little between two pictures of one size.
double differingShare(const QImage &a, const QImage &b)
{
    if (a.size() != b.size() || a.isNull()) {
        return 0;
    }
    int differing = 0;
    for (int y = 0; y < a.height(); y += 2) {
        for (int x = 0; x < a.width(); x += 2) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            differing += qAbs(qRed(p) - qRed(q)) + qAbs(qGreen(p) - qGreen(q)) + qAbs(qBlue(p) - qBlue(q)) > 30;
        }
    }
    return double(differing) / ((a.width() / 2) * (a.height() / 2));
}

void enter(QWidget *widget)
{
    QEvent event(QEvent::Enter);
    QApplication::sendEvent(widget, &event);
}

void leave(QWidget *widget)
{
    QEvent event(QEvent::Leave);
    QApplication::sendEvent(widget, &event);
}

} // namespace

class TestSmallClassChat : public QObject
{
    Q_OBJECT

private:
    ClientContext *context() const { return ClientContext::instance(); }

    void enterPage(int lessonType)
    {
        context()->setCurrentUser(QStringLiteral(R"({"id":"s1","name":"Bo","type":"student","token":"t"})"));
        context()->setCurrentClass(classJson(lessonType));
        QVERIFY(context()->currentClass());
        context()->classController()->deviceController()->setDeviceTestSuppressed(true);
        m_window = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(m_window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        m_page = new ClassRoomPage(m_window.get());
        layout->addWidget(m_page);
        m_page->setup();
        m_window->setGeometry(100, 80, 1500, 900);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        m_chat = m_page->exploreFrame()->smallClassChatView();
        QVERIFY(m_chat);
        QVERIFY(m_chat->popView());
        emit NotificationCenter::instance()->signal_showSmallClassChatView(true);
        QVERIFY(QTest::qWaitForWindowExposed(m_chat));
    }

    QWidget *snapshotButton() const
    {
        return m_chat->chatFrame()->findChild<QWidget *>(QStringLiteral("snapShotButton"));
    }

    std::unique_ptr<ClientContextScope> m_scope;
    std::unique_ptr<RtcServiceScope> m_rtc;
    std::unique_ptr<QWidget> m_window;
    QPointer<ClassRoomPage> m_page;
    QPointer<SmallClassChatView> m_chat;

private slots:
    void initTestCase() { UiResourceManager::instance()->loadUiTables(QStringLiteral("en")); }

    void init()
    {
        m_scope = std::make_unique<ClientContextScope>();
        QVERIFY(m_scope->isReady());
        DefaultImSession::create();
        m_rtc = std::make_unique<RtcServiceScope>();
    }

    void cleanup()
    {
        m_window.reset();
        m_rtc.reset();
        m_scope.reset();
    }

    // The menu shows above the snapshot button when the pointer enters it,
    // stays while the pointer is over it and goes when the pointer leaves;
    // a trial lesson's menu is one entry shorter.
    void hoverMenuOverTheSnapshotButton_data()
    {
        QTest::addColumn<int>("lessonType");
        QTest::addColumn<int>("height");
        QTest::addColumn<QStringList>("entries");
        QTest::newRow("lesson") << 0 << 145 << QStringList{"hidechatviewtosnap", "chatviewsnap", "qrcodeupload"};
        QTest::newRow("trial lesson") << 2 << 99 << QStringList{"hidechatviewtosnap", "chatviewsnap"};
    }

    void hoverMenuOverTheSnapshotButton()
    {
        QFETCH(int, lessonType);
        QFETCH(int, height);
        QFETCH(QStringList, entries);
        enterPage(lessonType);
        if (QTest::currentTestFailed()) {
            return;
        }
        QWidget *button = snapshotButton();
        QVERIFY(button);
        QTRY_VERIFY(button->isVisible());
        SmallclassChatPopView *menu = m_chat->popView();
        QVERIFY(!menu->isVisible());
        enter(button);
        QVERIFY(QTest::qWaitForWindowExposed(menu));
        QCOMPARE(menu->size(), QSize(154, height));
        const QPoint anchor = button->mapToGlobal(QPoint(0, 0));
        QTRY_COMPARE(menu->pos(), QPoint(anchor.x() - (154 - button->width()) / 2, anchor.y() - height));
        QStringList shown;
        for (const QLabel *label : menu->findChildren<ClickableQLabel *>()) {
            shown << label->text();
        }
        QStringList expected;
        for (const QString &key : entries) {
            expected << UiResourceManager::instance()->getString(key);
        }
        QCOMPARE(shown, expected);
        // The menu is on the screen, light above the darker board.
        const QImage picture = grabScreen(QRect(menu->pos() + QPoint(20, 30), QSize(100, 20)));
        QVERIFY2(qGray(picture.pixel(2, 2)) > 200, qPrintable(QColor(picture.pixel(2, 2)).name()));

        // The pointer moves onto the menu: a hide request leaves it there.
        enter(menu);
        m_chat->hidePopView();
        QVERIFY(menu->isVisible());
        leave(menu);
        QVERIFY(!menu->isVisible());
        // Shown again, then hidden with the dialog.
        enter(button);
        QVERIFY(menu->isVisible());
        emit NotificationCenter::instance()->signal_showSmallClassChatView(false);
        QVERIFY(!menu->isVisible());
        QVERIFY(!m_chat->isVisible());
    }

    // The menu leaves the screen with its chat dialog, however the dialog
    // goes (the explore frame hides it directly), and on Escape or a press
    // elsewhere in the client, as a pop-up menu does; in each case with the
    // pointer over it, which used to keep it.
    void theMenuLeavesLikeAPopUp_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("chatStays");
        QTest::newRow("the chat hides") << "hide" << false;
        QTest::newRow("the chat is rejected") << "reject" << false;
        QTest::newRow("Escape") << "escape" << true;
        QTest::newRow("a press on the board") << "press" << true;
    }

    void theMenuLeavesLikeAPopUp()
    {
        QFETCH(QString, how);
        QFETCH(bool, chatStays);
        enterPage(0);
        if (QTest::currentTestFailed()) {
            return;
        }
        QWidget *button = snapshotButton();
        QTRY_VERIFY(button && button->isVisible());
        SmallclassChatPopView *menu = m_chat->popView();
        const QRect behind(m_window->mapToGlobal(QPoint(0, 0)), m_window->size());
        enter(button);
        QVERIFY(QTest::qWaitForWindowExposed(menu));
        enter(menu);
        // The part of the menu left of the chat dialog, over the board.
        const QRect menuRect = menu->frameGeometry();
        const QRect menuArea(QPoint(menuRect.left() + 4, menuRect.top() + 30),
                             QPoint(m_chat->frameGeometry().left() - 4, menuRect.top() + 50));
        QVERIFY2(menuArea.width() >= 10, "the menu does not reach past the chat dialog");
        QImage shown;
        QTRY_VERIFY((shown = grabScreen(menuArea), qGray(shown.pixel(2, 2)) > 200));
        if (how == QLatin1String("hide")) {
            m_chat->hide();
        } else if (how == QLatin1String("reject")) {
            m_chat->reject();
        } else if (how == QLatin1String("escape")) {
            QTest::keyClick(m_chat, Qt::Key_Escape);
        } else {
            QWidget *board = m_page->childAt(m_page->mapFromGlobal(behind.topLeft() + QPoint(300, 300)));
            QVERIFY(board);
            QTest::mousePress(board, Qt::LeftButton, Qt::NoModifier,
                              board->mapFromGlobal(behind.topLeft() + QPoint(300, 300)));
            QTest::mouseRelease(board, Qt::LeftButton, Qt::NoModifier,
                                board->mapFromGlobal(behind.topLeft() + QPoint(300, 300)));
        }
        QVERIFY(!menu->isVisible());
        QCOMPARE(m_chat->isVisible(), chatStays);
        // Off the screen too: what the menu covered shows again.
        QTRY_VERIFY2(differingShare(shown, grabScreen(menuArea)) > 0.3,
                     qPrintable(QString::number(differingShare(shown, grabScreen(menuArea)))));
        // The next hover shows it again, the pointer not taken for over it.
        enter(button);
        QVERIFY(menu->isVisible());
        m_chat->hidePopView();
        QVERIFY(!menu->isVisible());
    }

    // "Snapshot": the chosen entry closes the menu, and the grab waits until
    // it is off the screen; the chat dialog stays.
    void theSnapshotEntryKeepsTheMenuOutOfThePicture()
    {
        enterPage(0);
        if (QTest::currentTestFailed()) {
            return;
        }
        SmallclassChatPopView *menu = m_chat->popView();
        enter(snapshotButton());
        QVERIFY(QTest::qWaitForWindowExposed(menu));
        auto *item = menu->findChild<ClickableQLabel *>(QStringLiteral("itemLabelhidechat"));
        QVERIFY(item);
        QElapsedTimer clock;
        bool menuShownAtSnap = true;
        qint64 snapAfterMs = -1;
        // Heard only while this test's variables live.
        QObject snapWatch;
        connect(NotificationCenter::instance(), &NotificationCenter::signal_takeSnapshot, &snapWatch, [&] {
            menuShownAtSnap = menu->isVisible();
            snapAfterMs = clock.elapsed();
        });
        clock.start();
        QTest::mousePress(item, Qt::LeftButton);
        QVERIFY(!menu->isVisible());
        QTRY_VERIFY(snapAfterMs >= 0);
        QVERIFY(!menuShownAtSnap);
        QVERIFY2(snapAfterMs >= 45, qPrintable(QString::number(snapAfterMs)));
        QVERIFY(m_chat->isVisible());
        TakeSnapshootView *snapshot = nullptr;
        QTRY_VERIFY((snapshot = m_page->classBoard()->findChild<TakeSnapshootView *>()) && snapshot->isVisible());
        snapshot->mask()->cancelButton()->click();
    }

    // "Hide chat and snap": the chat dialog leaves the screen first, and the
    // snapshot window freezes a screen without it.
    void hideChatThenSnap()
    {
        enterPage(0);
        if (QTest::currentTestFailed()) {
            return;
        }
        const QRect chatRect(m_chat->mapToGlobal(QPoint(0, 0)), m_chat->size());
        QImage withChat;
        QTRY_VERIFY((withChat = grabScreen(chatRect), qGray(withChat.pixel(withChat.width() / 2, withChat.height() - 60)) > 200));
        QWidget *button = snapshotButton();
        enter(button);
        auto *item = m_chat->popView()->findChild<ClickableQLabel *>(QStringLiteral("itemLabel"));
        QVERIFY(item);
        QElapsedTimer clock;
        bool chatShownAtSnap = true;
        qint64 snapAfterMs = -1;
        // Heard only while this test's variables live.
        QObject snapWatch;
        connect(NotificationCenter::instance(), &NotificationCenter::signal_takeSnapshot, &snapWatch, [&] {
            chatShownAtSnap = m_chat->isVisible();
            snapAfterMs = clock.elapsed();
        });
        clock.start();
        QTest::mousePress(item, Qt::LeftButton);
        QVERIFY(!m_chat->isVisible());
        QVERIFY(!m_chat->popView()->isVisible());
        QTRY_VERIFY(snapAfterMs >= 0);
        QVERIFY(!chatShownAtSnap);
        QVERIFY2(snapAfterMs >= 45, qPrintable(QString::number(snapAfterMs)));

        // The class board opens its snapshot window on the frozen screen.
        TakeSnapshootView *snapshot = nullptr;
        QTRY_VERIFY((snapshot = m_page->classBoard()->findChild<TakeSnapshootView *>()) && snapshot->isVisible());
        const QPixmap frozen = snapshot->centerLabel()->pixmap(Qt::ReturnByValue);
        QVERIFY(!frozen.isNull());
        const QImage frozenChatArea = frozen.toImage().copy(chatRect).convertToFormat(withChat.format());
        QVERIFY2(differingShare(withChat, frozenChatArea) > 0.3,
                 qPrintable(QString::number(differingShare(withChat, frozenChatArea))));
        // Leaving the snapshot brings the dialog back 50 ms later.
        QElapsedTimer back;
        back.start();
        snapshot->mask()->cancelButton()->click();
        QVERIFY(!snapshot->isVisible());
        QVERIFY(!m_chat->isVisible());
        QTRY_VERIFY(m_chat->isVisible());
        QVERIFY2(back.elapsed() >= 45, qPrintable(QString::number(back.elapsed())));
    }

    // 340 x 469; its close button tells the explore frame, the hub's hide
    // does not; dragged past the main window's edges it stops at them.
    void theChatDialogStaysInsideTheMainWindow()
    {
        enterPage(0);
        if (QTest::currentTestFailed()) {
            return;
        }
        QCOMPARE(m_chat->size(), QSize(340, 469));
        QSignalSpy closed(m_chat.data(), &SmallClassChatView::signal_hide);
        emit NotificationCenter::instance()->signal_showSmallClassChatView(false);
        QVERIFY(!m_chat->isVisible());
        QCOMPARE(closed.count(), 0);
        emit NotificationCenter::instance()->signal_showSmallClassChatView(true);
        QVERIFY(m_chat->isVisible());
        auto *closeButton = m_chat->findChild<QPushButton *>(QStringLiteral("smallClassChatCloseButton"));
        QVERIFY(closeButton);
        closeButton->click();
        QVERIFY(!m_chat->isVisible());
        QCOMPARE(closed.count(), 1);
        emit NotificationCenter::instance()->signal_showSmallClassChatView(true);

        // The page's window stands for the main window here.
        const QRect area(m_window->mapToGlobal(QPoint(0, 0)), m_window->size());
        const QPoint grip(30, 20);
        const auto dragTo = [&](const QPoint &global) {
            QMouseEvent press(QEvent::MouseButtonPress, grip, m_chat->mapToGlobal(grip), Qt::LeftButton,
                              Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(m_chat, &press);
            QMouseEvent move(QEvent::MouseMove, m_chat->mapFromGlobal(global), global, Qt::NoButton, Qt::LeftButton,
                             Qt::NoModifier);
            QApplication::sendEvent(m_chat, &move);
            QMouseEvent release(QEvent::MouseButtonRelease, m_chat->mapFromGlobal(global), global, Qt::LeftButton,
                                Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(m_chat, &release);
        };
        dragTo(area.topLeft() + QPoint(200, 150) + grip);
        QTRY_COMPARE(m_chat->frameGeometry().topLeft(), area.topLeft() + QPoint(200, 150));
        dragTo(area.topLeft() - QPoint(500, 500));
        QTRY_COMPARE(m_chat->frameGeometry().topLeft(), area.topLeft());
        dragTo(area.bottomRight() + QPoint(500, 500));
        QTRY_COMPARE(m_chat->frameGeometry().bottomRight(), area.bottomRight());
    }
};

QTEST_MAIN(TestSmallClassChat)
#include "tst_smallclasschat.moc"
