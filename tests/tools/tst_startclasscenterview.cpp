// The big start button of a waiting class: one press until it is enabled
// again, which only a failed start of a waiting class does by itself; the
// shrink into the parent's corner after the start, and the way back.
#include "model/classentry.h"
#include "model/notificationcenter.h"
#include "tools/startclass/startclasscenterview.h"
#include "widgets/uiresourcemanager.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

// Drives the view inside a shown 800 by 600 parent with simulated mouse clicks and counts what
// reaches the shared NotificationCenter. Before each test init builds a fresh parent and view, and
// cleanup destroys both, so no pressed or shrunken state carries over. The view starts hidden, so
// the tests that click or animate it call showView first. The hub is shared by the tests, so those
// that count presses make their own spy before the first click.
class TestStartClassCenterView : public QObject
{
    Q_OBJECT

    std::unique_ptr<QWidget> m_parent;
    // Owned by m_parent as its Qt child, so it dangles after cleanup until the next init assigns
    // it again.
    StartClassCenterView *m_view = nullptr;

    QPushButton *button() const { return m_view->findChild<QPushButton *>(QStringLiteral("StartClassCenterViewBtn")); }

private slots:
    void initTestCase() { UiResourceManager::instance()->loadUiTables(QStringLiteral("en")); }

    void init()
    {
        m_parent = std::make_unique<QWidget>();
        m_parent->resize(800, 600);
        m_parent->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_parent.get()));
        m_view = new StartClassCenterView(m_parent.get());
        m_view->initView();
    }

    void cleanup() { m_parent.reset(); }

    void builtHiddenWithItsWord()
    {
        QVERIFY(m_view->isHidden());
        QVERIFY(button());
        QCOMPARE(m_view->findChild<QLabel *>()->text(), QStringLiteral("Start"));
        m_view->showView();
        QVERIFY(m_view->isVisible());
        QCOMPARE(m_view->size(), QSize(184, 84));
        QCOMPARE(button()->size(), QSize(184, 54));
        // The view is the topmost of its siblings.
        QCOMPARE(m_parent->children().constLast(), m_view);
    }

    void twoQuickPressesStartOnce()
    {
        m_view->showView();
        QSignalSpy clicked(NotificationCenter::instance(), &NotificationCenter::signal_CenterClassBtnClicked);
        QTest::mouseClick(button(), Qt::LeftButton);
        QTest::mouseClick(button(), Qt::LeftButton);
        // The second press sent nothing. The spy keeps its count, so the press after enableClick
        // below brings it to 2, not back to 1.
        QCOMPARE(clicked.count(), 1);
        m_view->enableClick();
        QTest::mouseClick(button(), Qt::LeftButton);
        QCOMPARE(clicked.count(), 2);
    }

    void aFailedStart_data()
    {
        QTest::addColumn<bool>("withEntry");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("passesNextPress");
        QTest::newRow("a waiting class") << true << int(ClassEntry::StatusWaiting) << true;
        QTest::newRow("an ongoing class") << true << int(ClassEntry::StatusOngoing) << false;
        QTest::newRow("a finished class") << true << int(ClassEntry::StatusFinished) << false;
        // Here the signal carries a null pointer, so the status column has no effect on the view.
        QTest::newRow("no class") << false << 0 << false;
    }

    void aFailedStart()
    {
        QFETCH(bool, withEntry);
        QFETCH(int, status);
        QFETCH(bool, passesNextPress);
        m_view->showView();
        QSignalSpy clicked(NotificationCenter::instance(), &NotificationCenter::signal_CenterClassBtnClicked);
        QTest::mouseClick(button(), Qt::LeftButton);
        ClassEntry entry(QStringLiteral(R"({"id":"L1","category":"1vsN","status":0,"title":"T"})"));
        // Replaces the status 0 of the JSON text, so one text serves every row.
        entry.setStatus(status);
        emit NotificationCenter::instance()->signal_failedToToggleClass(withEntry ? &entry : nullptr);
        QTest::mouseClick(button(), Qt::LeftButton);
        // The first press always counts 1; the second adds another only if the failure signal
        // enabled the button again.
        QCOMPARE(clicked.count(), passesNextPress ? 2 : 1);
    }

    void theStartShrinksIntoTheCorner()
    {
        // Centres the view in its parent: (800 - 184) / 2 = 308 and (600 - 84) / 2 = 258.
        m_view->move(308, 258);
        m_view->showView();
        QCOMPARE(m_view->geometry(), QRect(308, 258, 184, 84));
        QElapsedTimer elapsed;
        elapsed.start();
        m_view->playStartAnimation();
        QTRY_VERIFY_WITH_TIMEOUT(m_view->isHidden(), 20000);
        // A lower bound only: it catches a view that hides at once without animating, while a slow
        // machine has up to 20 seconds to finish.
        QVERIFY2(elapsed.elapsed() >= 490, qPrintable(QString::number(elapsed.elapsed())));
        QCOMPARE(m_view->geometry(), QRect(0, 0, 60, 52));
        // Hidden, not deleted: the board shows it again at full size.
        m_view->showView();
        QVERIFY(m_view->isVisible());
        QCOMPARE(m_view->size(), QSize(184, 84));
    }
};

QTEST_MAIN(TestStartClassCenterView)
#include "tst_startclasscenterview.moc"
