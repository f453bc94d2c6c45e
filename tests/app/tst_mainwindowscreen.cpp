#include "clientcontextscope.h"
#include "logcapture.h"
#include "mainwindowfixture.h"

#include "widgets/uiresourcemanager.h"

#include <QEventLoop>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>

// Run once per screen size: the main window needs a screen of at least
// 1080 x 640 and ends the program after a tip on a smaller one.
class TestMainWindowScreen : public QObject
{
    Q_OBJECT

private slots:
    void endsOnlyBelowTheMinimumScreen()
    {
        ClientContextScope context;
        QVERIFY(context.isReady());
        UiResourceManager::instance()->loadUiTables(QStringLiteral("en"));
        const QSize screen = QGuiApplication::primaryScreen()->size();
        const bool tooSmall = screen.width() < 1080 || screen.height() < 640;
        qInfo() << "screen" << screen;

        LogCapture log;
        DialogAnswerer answerer;
        MainWindowFixture windows;
        // The program ends through QCoreApplication::quit(), which also ends
        // this loop. On a small screen the end comes after a timer, the tip's
        // own event loop and its answer, so it waits with a wide safety margin
        // (a loaded machine takes seconds); on a large screen the window shows
        // the program staying up.
        bool programEnded = true;
        QEventLoop loop;
        QTimer::singleShot(tooSmall ? 60000 : 3000, &loop, [&] {
            programEnded = false;
            loop.quit();
        });
        QTimer::singleShot(0, &loop, [&] { windows.show(); });
        loop.exec();

        QCOMPARE(programEnded, tooSmall);
        QCOMPARE(log.count(QStringLiteral("MainWindow::displayResolutionNotMatch:exitApp")), tooSmall ? 1 : 0);
        QCOMPARE(answerer.texts, tooSmall ? QStringList{UiResourceManager::instance()->getString(
                                                QStringLiteral("displayResolutionNotMatch"))}
                                          : QStringList());
        QCOMPARE(MainWindow::instance() == nullptr, tooSmall);
        if (!tooSmall) {
            QVERIFY(windows.mainWindow->isVisible());
        }
    }
};

QTEST_MAIN(TestMainWindowScreen)
#include "tst_mainwindowscreen.moc"
