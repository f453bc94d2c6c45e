/*
 * Checks the monitor lookups against the screens Qt reports, and the topmost switch on a window
 * that is really shown, which is why the test runs with a full widget application. Out-of-range
 * input must give an empty size or the first monitor.
 */
#include "foundation/windowhelpers.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QWidget>

class TestWindowHelpers : public QObject
{
    Q_OBJECT

private slots:
    void monitorsInScreenOrder()
    {
        const QList<QScreen *> screens = QGuiApplication::screens();
        QVERIFY(!screens.isEmpty());
        const QRect first = screens.first()->geometry();
        QCOMPARE(monitorSize(0), first.size());
        // Indexes start at 0, so the number of screens is one past the last.
        QCOMPARE(monitorSize(screens.size()), QSize(0, 0));
        QCOMPARE(monitorSize(-1), QSize(0, 0));
        QCOMPARE(monitorIndexAt(first.bottomRight()), 0); // edges belong to the monitor
        // A point outside every monitor falls back to index 0.
        QCOMPARE(monitorIndexAt(QPoint(-100000, -100000)), 0);
    }

    void windowMonitorAndTopmostBand()
    {
        QWidget window;
        window.resize(200, 100);
        QVERIFY(monitorSizeOfWindow(nullptr).isEmpty());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(monitorSizeOfWindow(&window), QGuiApplication::primaryScreen()->geometry().size());

        setWindowTopmost(&window);
        // Changing a widget's window flags hides it in Qt, so it must have been shown again.
        QVERIFY(window.isVisible());
        QVERIFY(window.windowFlags() & Qt::WindowStaysOnTopHint);
        QVERIFY(window.windowHandle()->flags() & Qt::WindowStaysOnTopHint);
        clearWindowTopmost(&window);
        QVERIFY(window.isVisible());
        QVERIFY(!(window.windowFlags() & Qt::WindowStaysOnTopHint));

        QCOMPARE(registerSessionNotification(&window, 0), 0);
        QCOMPARE(unregisterSessionNotification(&window), 0);
    }
};

QTEST_MAIN(TestWindowHelpers)
#include "tst_windowhelpers.moc"
