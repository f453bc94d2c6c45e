/*
 * Tests the pop-up for switching the stream service: a single service builds nothing, several give
 * one numbered button each, and picking a different one raises signal_changeStreamService with the
 * old and the new service. The tests call setup() first, then showBelow() or show(), and end with
 * a click or a close. Pop-ups with several services are made with new and watched through a
 * QPointer, because closing deletes them.
 */
#include "classboard/changestreamservicepopupview.h"
#include "model/notificationcenter.h"
#include "widgets/uiresourcemanager.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

class TestChangeStreamServicePopupView : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { UiResourceManager::instance()->loadUiTables(QStringLiteral("en")); }

    void oneServiceBuildsNothing()
    {
        ChangeStreamServicePopupView popup;
        const QSize before = popup.size();
        popup.setup({QStringLiteral("agora")}, QStringLiteral("agora"));
        QVERIFY(popup.findChildren<QToolButton *>().isEmpty());
        QCOMPARE(popup.size(), before);
        // This pop-up is on the stack, so it must not delete itself on close.
        QVERIFY(!popup.testAttribute(Qt::WA_DeleteOnClose));
    }

    void numberedButtonsUnderTheAnchor()
    {
        QWidget anchor;
        anchor.setGeometry(300, 200, 40, 20);
        anchor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&anchor));
        auto *popup = new ChangeStreamServicePopupView;
        QPointer<ChangeStreamServicePopupView> alive(popup);
        popup->setup({QStringLiteral("agora"), QStringLiteral("zego"), QStringLiteral("vedra")},
                     QStringLiteral("zego"));
        // Three rows of 38 px plus 16 px make a height of 130.
        QCOMPARE(popup->size(), QSize(90, 38 * 3 + 16));
        const QList<QToolButton *> buttons = popup->findChildren<QToolButton *>();
        QCOMPARE(buttons.size(), 3);
        QCOMPARE(buttons.at(0)->text(), QStringLiteral("Channel1"));
        QCOMPARE(buttons.at(2)->objectName(), QStringLiteral("vedra"));
        QVERIFY(buttons.at(1)->styleSheet().contains(QStringLiteral("#56c8b4")));
        QVERIFY(buttons.at(0)->styleSheet().contains(QStringLiteral("#8e9caa")));
        popup->showBelow(&anchor);
        const QPoint p = anchor.mapToGlobal(QPoint(0, 0));
        // The 90 px pop-up is centred under the 40 px anchor, (90 - 40) / 2 = 25 to the left, and
        // starts 1 px below its height of 20.
        QCOMPARE(popup->pos(), QPoint(p.x() - 25, p.y() + 21));
        popup->close();
        QTRY_VERIFY(!alive);
    }

    void choosingAService()
    {
        auto *popup = new ChangeStreamServicePopupView;
        QPointer<ChangeStreamServicePopupView> alive(popup);
        popup->setup({QStringLiteral("agora"), QStringLiteral("zego")}, QStringLiteral("agora"));
        popup->show();
        QSignalSpy changed(NotificationCenter::instance(), &NotificationCenter::signal_changeStreamService);

        // The current service keeps the pop-up open and asks for nothing.
        QTest::mouseClick(popup->findChild<QToolButton *>(QStringLiteral("agora")), Qt::LeftButton);
        QVERIFY(popup->isVisible());

        bool closedFirst = false;
        QObject serviceWatch; // heard only while closedFirst lives
        connect(NotificationCenter::instance(), &NotificationCenter::signal_changeStreamService, &serviceWatch,
                [&] { closedFirst = !alive || !alive->isVisible(); });
        QTest::mouseClick(popup->findChild<QToolButton *>(QStringLiteral("zego")), Qt::LeftButton);
        // The request comes later from the event loop, which lets the pop-up close before
        // listeners hear of it.
        QCOMPARE(changed.count(), 0);
        QVERIFY(changed.wait(5000));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0), (QVariantList{QStringLiteral("agora"), QStringLiteral("zego")}));
        QVERIFY(closedFirst);
        QTRY_VERIFY(!alive);
    }
};

QTEST_MAIN(TestChangeStreamServicePopupView)
#include "tst_changestreamservicepopupview.moc"
