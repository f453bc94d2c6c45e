#include "clientcontextscope.h"
#include "logcapture.h"
#include "mainwindowfixture.h"
#include "vmrecorderwindow.h"

#include "app/mainwindow.h"
#include "model/notificationcenter.h"
#include "platform/os/kernelfs.h"
#include "recording/recorders/recordadapter.h"
#include "recording/recorders/vmrecordadapter.h"
#include "widgets/uiresourcemanager.h"

#include <QEventLoop>
#include <QGuiApplication>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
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
            vmRecorderOutlivesDisplayChanges();
        }
    }

private:
    // On this small screen the media SDK's recorder can take over; a display
    // change leaves it recording, where it stops the OBS recorder.
    void vmRecorderOutlivesDisplayChanges()
    {
        QTemporaryDir proc;
        QFile cpuinfo(proc.filePath(QStringLiteral("cpuinfo")));
        QVERIFY(cpuinfo.open(QIODevice::WriteOnly));
        cpuinfo.write("model name\t: Intel(R) Core(TM) i5-8250U CPU @ 1.60GHz\n");
        cpuinfo.close();
        platform::os::setProcRoot(proc.path());
        QVERIFY(!RecordAdapter::isVmRecorderInUse());
        VmRecorderWindow recorder;
        RecordAdapter::instance(); // the OBS adapter, which the switch replaces
        const bool switched = RecordAdapter::switchToVmRecorder();
        platform::os::setProcRoot(QString());
        QVERIFY(switched);
        auto *vm = qobject_cast<VMRecordAdapter *>(RecordAdapter::instance());
        QVERIFY(vm);
        QSignalSpy changed(NotificationCenter::instance(), &NotificationCenter::signal_displayChanged);
        MainWindow::instance()->onMonitorDisplayChange(1920, 1080);
        QCOMPARE(changed.count(), 1);
        QVERIFY(vm->isInitialized());
        delete vm;
    }
};

QTEST_MAIN(TestMainWindowScreen)
#include "tst_mainwindowscreen.moc"
