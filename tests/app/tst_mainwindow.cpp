/*
 * Exercises the main window together with its background window and video layer: placement, full
 * screen, display changes, dialogs, the disk warning and closing. User and class come from local
 * JSON, and notifications are raised by hand where a server would cause them. One client context
 * lasts for the whole run, while init and cleanup give each test row its own set of windows.
 * ClientContext and NotificationCenter are process-wide, so a test that sets a user or a class
 * clears it before it ends. Qt Test runs the slots in the order they are declared, and the one
 * that ends the program has to stay last.
 */
#include "clientcontextscope.h"
#include "fakeclock.h"
#include "logcapture.h"
#include "mainwindowfixture.h"
#include "obsrecorderwindow.h"

#include "model/classentry.h"
#include "model/clientcontext.h"
#include "model/classcontroller.h"
#include "model/notificationcenter.h"
#include "foundation/fileutils.h"
#include "platform/os/windowbus.h"
#include "preview/screenmask.h"
#include "recording/recorders/recordadapter.h"
#include "recordingstreamcontext.h"
#include "widgets/uiresourcemanager.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

namespace {

// Offline test mode: the user and class configurations come from the files
// beside the program, so no server takes part.
const QByteArray OfflineAppIni = "{\"startMode\":\"testisolated\",\"appId\":\"app1\"}";
const QString TeacherJson = QStringLiteral("{\"type\":\"teacher\",\"id\":\"u1\",\"name\":\"T\",\"token\":\"t1\"}");
const QString OngoingClassJson = QStringLiteral("{\"id\":\"9\",\"status\":1}");

} // namespace

// The main window and its companions on a real 1920 x 1080 screen.
// A stream context made current for the length of a test.
class InClassStream : public RecordingStreamContext
{
public:
    // The object becomes current before the initialised flag is raised, so code that tests the
    // flag first finds a context behind it. Declare it before joining a class and let it outlive
    // the leave.
    InClassStream()
    {
        StreamContext::setCurrent(this);
        StreamContext::setInitialized(true);
    }
    ~InClassStream() override
    {
        // Reverse order of the constructor: the flag drops while the pointer is still valid, then
        // the pointer is cleared before the object is gone.
        StreamContext::setInitialized(false);
        StreamContext::setCurrent(nullptr);
    }

protected:
    // The stream id is the bare user id; the second argument plays no part, so two streams of one
    // user share an id.
    QString _makeStreamId(const QString &userId, int) const override { return userId; }
};

class TestMainWindow : public QObject
{
    Q_OBJECT

private:
    // Declared before the windows so that it is destroyed after them, since members go in reverse
    // order.
    std::unique_ptr<ClientContextScope> m_context;
    std::unique_ptr<MainWindowFixture> m_windows;

    // Valid between init and cleanup only, because it goes through the fixture without a null
    // check.
    MainWindow *mainWindow() const { return m_windows->mainWindow; }

    // The companions' places relative to the main window: the video layer
    // inset by the inset, the background 4 pixels around it.
    bool companionsAligned(int inset) const
    {
        // For a 1080 x 650 window, an inset of 10 expects a video layer of 1060 x 630, and the
        // background is expected at 1088 x 658 whatever the inset is.
        const QRect main = mainWindow()->geometry();
        return m_windows->videoLayer->geometry() == main.adjusted(inset, inset, -inset, -inset) &&
               m_windows->background->geometry() == main.adjusted(-4, -4, 4, 4);
    }

private slots:
    void initTestCase()
    {
        // The context has to exist first: the configuration files below are written through its
        // app object.
        m_context = std::make_unique<ClientContextScope>(OfflineAppIni);
        QVERIFY(m_context->isReady());
        QVERIFY(m_context->app().writeFile(QStringLiteral("user_config.ini"),
                                           "{\"businessServerUrl\":\"http://127.0.0.1:9\"}"));
        // A chat page address that no server answers: the classroom's chat
        // frame has one to load.
        QVERIFY(m_context->app().writeFile(QStringLiteral("class_config.ini"),
                                           "{\"streamService\":\"agora\","
                                           "\"imPageUrl\":\"http://127.0.0.1:9/im/chat.html\"}"));
        UiResourceManager::instance()->loadUiTables(QStringLiteral("en"));
        // Later tests rely on this exact size: displayChanges passes it as the unchanged size and
        // videoLayerForwardsScreenChanges looks for it in the log. A failure here makes Qt Test
        // skip the tests that follow.
        QCOMPARE(QGuiApplication::primaryScreen()->size(), QSize(1920, 1080));
    }

    void init()
    {
        m_windows = std::make_unique<MainWindowFixture>();
        m_windows->show();
        // Moves and geometry checks are meaningful once the window system has shown the window, so
        // every test starts from an exposed one.
        QVERIFY(QTest::qWaitForWindowExposed(mainWindow()));
    }

    // Qt Test calls this after a failed test too, so windows do not leak into the next row.
    void cleanup() { m_windows.reset(); }

    void companionsFollowTheWindow()
    {
        QCOMPARE(mainWindow()->size(), QSize(1080, 650));
        QCOMPARE(MainWindow::instance(), mainWindow());
        // Polled rather than checked once, because the companions may catch up in later events.
        QTRY_VERIFY(companionsAligned(10));
        mainWindow()->move(200, 150);
        QTRY_VERIFY(companionsAligned(10));
        QCOMPARE(m_windows->videoLayer->objectName(), QStringLiteral("HuxWindow"));
        QCOMPARE(m_windows->videoLayer->windowTitle(), QStringLiteral("HuxWindow"));
    }

    void fullScreenWithoutInset()
    {
        QSignalSpy moved(mainWindow(), &MainWindow::signal_windowMoved);
        mainWindow()->showFullScreen();
        QVERIFY(mainWindow()->isInFullScreen());
        QTRY_COMPARE(mainWindow()->geometry(), QGuiApplication::primaryScreen()->availableGeometry());
        // In full screen the video layer is expected to cover the main window exactly, hence an
        // inset of 0; the background still reaches 4 pixels beyond it.
        QTRY_VERIFY(companionsAligned(0));

        mainWindow()->showNormal();
        QVERIFY(!mainWindow()->isInFullScreen());
        // Size and place are set explicitly after showNormal, so the check of the 10 pixel inset
        // does not depend on what geometry the window system restores.
        mainWindow()->resize(1080, 650);
        mainWindow()->move(100, 100);
        QTRY_VERIFY(companionsAligned(10));
    }

    // A maximize the window did not ask for (the system menu, a double click
    // on a title bar) is turned back into the normal state.
    void unaskedMaximizeIsUndone()
    {
        // Sets the state from outside instead of calling one of the window's own methods, which is
        // what makes it unasked.
        mainWindow()->setWindowState(Qt::WindowMaximized);
        QTRY_VERIFY(!(mainWindow()->windowState() & Qt::WindowMaximized));
        QVERIFY(!mainWindow()->isInFullScreen());
    }

    void displayChanges()
    {
        QSignalSpy changed(NotificationCenter::instance(), &NotificationCenter::signal_displayChanged);
        mainWindow()->onMonitorDisplayChange(1920, 1080); // the size it was shown on
        QCOMPARE(changed.count(), 0);

        // The OBS recorder is stopped and made to quit; the media SDK's
        // recorder (tst_mainwindowscreen) records on.
        ObsRecorderWindow recorder;
        // The adapter must be initialised before the size changes, otherwise there is no recorder
        // to stop and nothing would be posted.
        RecordAdapter::instance()->initialize();
        QVERIFY(!RecordAdapter::isVmRecorderInUse());
        mainWindow()->onMonitorDisplayChange(1600, 900);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.first().at(0).toInt(), 1600);
        // Comparing the whole list checks the order of the two messages as well as their presence.
        QTRY_COMPARE(recorder.posted, QList<uint>({1037, 1040}));
        RecordAdapter::instance()->targetWindowResized(); // uninitialised: tells the recorder nothing
        // That nothing arrives cannot be polled for, so a stray message gets 100 ms to show up
        // before the count is checked again.
        QTest::qWait(100);
        QCOMPARE(recorder.posted.size(), 2);

        QSignalSpy dpi(NotificationCenter::instance(), &NotificationCenter::signal_dpiChanged);
        mainWindow()->onMonitorDPIChange(144);
        QCOMPARE(dpi.count(), 1);
    }

    // Display and DPI changes posted to "HuxWindow" on the window bus reach
    // the main window, with the size of the monitor that holds the layer.
    void videoLayerForwardsScreenChanges()
    {
        const quintptr layer = platform::os::findWindow(QString(), QStringLiteral("HuxWindow"));
        QVERIFY(layer != 0);
        LogCapture log;
        QSignalSpy dpi(NotificationCenter::instance(), &NotificationCenter::signal_dpiChanged);
        // The last argument packs the height into the high 16 bits and the width into the low 16,
        // here 1024 x 768. The log check below expects 1920 x 1080 instead, which proves that the
        // size is read from the monitor and not from the message.
        QVERIFY(platform::os::postMessage(layer, platform::os::wm::DisplayChange, 24, (768 << 16) | 1024));
        QVERIFY(platform::os::postMessage(layer, platform::os::wm::DpiChanged, 144, 0));
        // The log is then checked without polling, which relies on the display change, posted
        // first, having been handled by the time the DPI signal arrives.
        QTRY_COMPARE(dpi.count(), 1);
        QCOMPARE(dpi.first().first().toInt(), 144);
        QVERIFY(
            log.contains(QStringLiteral("VideoLayerWindow::nativeEvent: event=monitor display change:w=1920, h=1080")));
        QVERIFY(mainWindow()->isVisible());
    }

    void localTimeCheck_data()
    {
        QTest::addColumn<int>("offset");
        QTest::addColumn<bool>("tip");
        // The rows pin the limit from both sides: a difference of 1200 seconds is still accepted,
        // and one second more in either direction brings the tip.
        QTest::newRow("1200 s ahead") << 1200 << false;
        QTest::newRow("1200 s behind") << -1200 << false;
        QTest::newRow("1201 s ahead") << 1201 << true;
        QTest::newRow("1201 s behind") << -1201 << true;
    }

    void localTimeCheck()
    {
        QFETCH(int, offset);
        // The fake clock keeps the offset exact. With a running clock, a second passing between
        // the emit and the comparison could turn 1200 into 1199 or 1201.
        FakeClock clock;
        DialogAnswerer answerer;
        emit NotificationCenter::instance()->signal_fetchservertime_success(clock.currentDateTime().addSecs(offset));
        const QStringList expected = {UiResourceManager::instance()->getString(QStringLiteral("localtimewrong"))};
        // QTEST compares with the "tip" column of the current row: at 1200 no dialog is expected,
        // so the texts differ from the expected list and the result must be false.
        QTEST(answerer.texts == expected, "tip");
    }

    void maskAndSharing()
    {
        mainWindow()->maskScreen(true, QStringLiteral("classOver"));
        // The pointer is used again after unmasking, so the mask has to be hidden and not deleted.
        auto *mask = mainWindow()->findChild<ScreenMask *>();
        QVERIFY(mask && mask->isVisible());
        QCOMPARE(mask->text(), QStringLiteral("classOver"));
        QCOMPARE(mask->geometry(), mainWindow()->rect());
        mainWindow()->maskScreen(false, QString());
        QVERIFY(!mask->isVisible());
        mainWindow()->shareScreen();
        QVERIFY(mainWindow()->isScreenSharing());
        mainWindow()->unshareScreen();
        QVERIFY(!mainWindow()->isScreenSharing());
    }

    void backgroundWindowKeys()
    {
        LogCapture log;
        QKeyEvent f4(QEvent::KeyPress, Qt::Key_F4, Qt::NoModifier);
        // sendEvent delivers the key before it returns, so the log can be counted straight away.
        QApplication::sendEvent(m_windows->background, &f4);
        QCOMPARE(log.countStartingWith(QStringLiteral("BackgroundWindow::keyPressEvent")), 2);
        QVERIFY(m_windows->background->isVisible());
        QCOMPARE(m_windows->background->windowTitle(),
                 UiResourceManager::instance()->getString(QStringLiteral("maintitle")));
    }

    void diskWarningFollowsTheLimit_data()
    {
        QTest::addColumn<QString>("limitFromFree"); // "above", "below" or "default"
        QTest::addColumn<bool>("serverRecording");
        QTest::addColumn<bool>("stay");
        QTest::newRow("limit above the free space") << "above" << false << true;
        QTest::newRow("limit above, leave") << "above" << false << false;
        QTest::newRow("limit below the free space") << "below" << false << true;
        QTest::newRow("empty limit is 2048 MB") << "default" << false << true;
        QTest::newRow("server recording never warns") << "above" << true << true;
    }

    void diskWarningFollowsTheLimit()
    {
        QFETCH(QString, limitFromFree);
        QFETCH(bool, serverRecording);
        QFETCH(bool, stay);
        ClientContext *context = ClientContext::instance();
        context->setCurrentUser(TeacherJson);
        context->setCurrentClass(OngoingClassJson);
        QVERIFY(context->classController() && context->currentClass());
        context->setConfigParam(QStringLiteral("enableClientRecord"),
                                serverRecording ? QString() : QStringLiteral("true"));
        context->setConfigParam(QStringLiteral("enableServerRecord"),
                                serverRecording ? QStringLiteral("true") : QString());
        // State 2 stands for a finished join; the last check reads the same value to tell whether
        // the user stayed.
        context->setJoinState(2);
        // Free space changes while the test runs; a margin keeps the side clear.
        const qint64 freeMB = qint64(utility::getDiskFreeSpace(utility::applicationDirPath()));
        // Keeps the "below" limit positive: with 257 MB free it would be 129 MB.
        QVERIFY(freeMB > 256);
        qint64 limit = 2048;
        if (limitFromFree == QLatin1String("above")) {
            limit = freeMB + 128;
        } else if (limitFromFree == QLatin1String("below")) {
            limit = freeMB - 128;
        }
        context->setConfigParam(QStringLiteral("diskFreeSpaceWarningLimit"),
                                limitFromFree == QLatin1String("default") ? QString() : QString::number(limit));
        // With 5000 MB free, "above" gives a limit of 5128 and a warning, while "below" gives 4872
        // and none. The default row depends on the machine: it expects a warning when less than
        // 2048 MB is free.
        const bool warns = !serverRecording && freeMB < limit;

        // Must exist before the call, since the dialog texts are compared as soon as
        // checkDiskSpace returns.
        DialogAnswerer answerer(stay);
        mainWindow()->checkDiskSpace();
        QCOMPARE(answerer.texts, warns ? QStringList{UiResourceManager::instance()->getString(
                                             QStringLiteral("diskSpaceNotEnoughToRecord"))}
                                       : QStringList());
        // The state falls to 0 only when a warning was shown and answered with leaving; otherwise
        // it stays at 2.
        QCOMPARE(context->joinState(), warns && !stay ? 0 : 2);
        context->clearCurrentClass();
        context->setCurrentUser(QString());
    }

    // A close while in class asks first; Cancel keeps everything, OK asks the
    // class board to leave for the end of the program.
    void closingInClassAsksFirst()
    {
        ClientContext *context = ClientContext::instance();
        context->setCurrentUser(TeacherJson);
        // An institution class joins without a business request; the join
        // needs a ready stream context.
        context->setCurrentClass(QStringLiteral("{\"id\":\"9\",\"status\":1,\"institutionId\":1001}"));
        QVERIFY(context->currentClass());
        // Lives on the stack until the end of the test, so it is still current during the leave at
        // the bottom.
        InClassStream stream;
        mainWindow()->joinClassRoom(context->currentClass());
        QTRY_VERIFY(mainWindow()->isInClassRoom());
        QList<int> leave;
        // The lambda writes to a local list while its context object lives for the whole run, so
        // the connection is cut by hand further down.
        QMetaObject::Connection heard = connect(NotificationCenter::instance(), &NotificationCenter::signal_leaveRoom,
                                                this, [&](const ClassEntry *, eLeaveFrom reason) { leave << reason; });
        {
            // The inner block ends this answerer before the one that says OK is made, so the two
            // do not compete for a dialog.
            DialogAnswerer cancel(false);
            m_windows->background->close();
            QCOMPARE(cancel.texts.size(), 1);
        }
        QVERIFY(leave.isEmpty());
        QVERIFY(m_windows->background->isVisible());
        QCOMPARE(MainWindow::instance(), mainWindow());
        // The property is set although the close was cancelled, so it does not tell whether the
        // window is gone.
        QVERIFY(m_windows->background->property("closed").toBool());
        {
            DialogAnswerer ok(true);
            mainWindow()->close();
            QCOMPARE(ok.texts, QStringList{UiResourceManager::instance()->getString(QStringLiteral("closeboxhint"))});
        }
        // One entry proves that the cancelled close added none and that OK asked a single time,
        // with reason 8.
        QCOMPARE(leave, QList<int>{8});
        disconnect(heard);
        // OK only raises the leave request; the window stays up at this point, and the test ends
        // the class itself.
        QVERIFY(mainWindow()->isVisible());
        context->clearCurrentClass();
        context->setCurrentUser(QString());
        mainWindow()->leaveClassRoom(eLeaveFrom(9));
    }

    // Last: ending the program ends every event loop of this process.
    void closingOutsideAClassEndsTheProgram()
    {
        DialogAnswerer answerer;
        QPointer<BackgroundWindow> background = m_windows->background;
        m_windows->background->close();
        QVERIFY(answerer.texts.isEmpty());
        // The instance pointer is already cleared while the fixture still holds the object, so the
        // next lines go through the fixture.
        QCOMPARE(MainWindow::instance(), nullptr);
        QVERIFY(!m_windows->mainWindow->isVisible());
        QTRY_VERIFY(!background->isVisible());
        QVERIFY(!m_windows->videoLayer->isVisible());
        mainWindow()->exitApp(); // a second exit finds nothing left to close
    }
};

// The moc include below is needed because a class with Q_OBJECT is defined in a source file.
QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
