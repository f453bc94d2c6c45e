// The two snapshot menus: the one-to-one pop-up under the chat's snapshot
// button, ended by one click, and the small-class hover menu without a class.
#include "clientcontextscope.h"

#include "model/clientcontext.h"
#include "model/notificationcenter.h"
#include "im/smallclasschatpopview.h"
#include "im/snappopupmenu.h"
#include "widgets/clickablewidgets.h"
#include "widgets/uiresourcemanager.h"

#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <memory>

class TestSnapshotMenus : public QObject
{
    Q_OBJECT

    std::unique_ptr<ClientContextScope> m_scope;

private slots:
    void initTestCase()
    {
        // One scope serves both tests, so what a test changes in the client context stays for the
        // next one.
        m_scope = std::make_unique<ClientContextScope>();
        QVERIFY(m_scope->isReady());
        UiResourceManager::instance()->loadUiTables(QStringLiteral("en"));
    }

    void cleanupTestCase() { m_scope.reset(); }

    void oneClickEndsTheOneToOneMenu_data()
    {
        QTest::addColumn<bool>("qrCode");
        QTest::newRow("snapshot") << false;
        QTest::newRow("QR code") << true;
    }

    void oneClickEndsTheOneToOneMenu()
    {
        QFETCH(bool, qrCode);
        // Shown before the menu exists, because the menu is placed relative to this widget.
        QWidget anchor;
        anchor.setGeometry(300, 300, 24, 40);
        anchor.show();
        // The guarded pointer turns null if the menu is deleted.
        QPointer<SnappopupMenu> menu = new SnappopupMenu(&anchor);
        menu->setPopupWidth(138);
        menu->setPopupHeight(84);
        menu->setupPopup();
        menu->showPopUp(&anchor, 3, 0, -5);
        QVERIFY(menu->isVisible());
        QCOMPARE(menu->snapshotButton()->text(), UiResourceManager::instance()->getString(QStringLiteral("chatviewsnap")));
        QCOMPARE(menu->qrCodeButton()->text(), UiResourceManager::instance()->getString(QStringLiteral("qrcodeupload")));
        QCOMPARE(menu->snapshotButton()->height(), 35);

        NotificationCenter *hub = NotificationCenter::instance();
        // The spies are attached before the first click and count over all three clicks of the
        // test.
        QSignalSpy snapshots(hub, &NotificationCenter::signal_takeSnapshot);
        QSignalSpy uploads(hub, &NotificationCenter::signal_scanuploadshot);
        // The row decides which button is pressed; the other one must go dead as well.
        QPushButton *chosen = qrCode ? menu->qrCodeButton() : menu->snapshotButton();
        QPushButton *other = qrCode ? menu->snapshotButton() : menu->qrCodeButton();
        // QTest delivers the click synchronously, so the disabled buttons and the hidden menu can
        // be checked at once, without polling.
        QTest::mouseClick(chosen, Qt::LeftButton);
        QVERIFY(!chosen->isEnabled());
        QVERIFY(!other->isEnabled());
        QVERIFY(!menu->isVisible());
        // A second click on either reaches a dead button.
        QTest::mouseClick(chosen, Qt::LeftButton);
        QTest::mouseClick(other, Qt::LeftButton);
        // Exactly one signal for three clicks: the chosen button's, from the first click.
        QCOMPARE(snapshots.count(), qrCode ? 0 : 1);
        QCOMPARE(uploads.count(), qrCode ? 1 : 0);
        if (qrCode) {
            QCOMPARE(uploads.first().first().toString(), QStringLiteral("im"));
        }
    }

    void withoutAClassTheHoverMenuBuildsNothing()
    {
        // The context is shared by the whole program, so the class is cleared explicitly instead
        // of relying on the order of tests.
        ClientContext::instance()->clearCurrentClass();
        SmallclassChatPopView menu;
        menu.setup();
        // setup() must leave neither clickable labels nor the named frame behind.
        QVERIFY(menu.findChildren<ClickableQLabel *>().isEmpty());
        QVERIFY(!menu.findChild<QFrame *>(QStringLiteral("smallclasschatpopview")));
        // The spy is in place before the emit below. A direct connection would run its slot inside
        // that emit, so the menu's state is checked right after it.
        QSignalSpy snapshots(NotificationCenter::instance(), &NotificationCenter::signal_takeSnapshot);
        // Not connected to the hub either.
        emit NotificationCenter::instance()->signal_showSmallClassChatPopViewAndSnapshot(true);
        QVERIFY(!menu.isVisible());
        QCOMPARE(snapshots.count(), 0);
    }
};

QTEST_MAIN(TestSnapshotMenus)
#include "tst_snapshotmenus.moc"
