// A class entered through the real main window, on an X display with a
// compositing manager, while a second member (a lumora_member process) sits
// in the same class room of the real signalling server: what the user sees
// of the board (the header's class, the start button, the own camera and the
// peer's tile) on screen grabs, and what the peer receives of the user's own
// stream.
#include "channeltestkit.h"
#include "clientcontextscope.h"
#include "httpfake.h"
#include "mainwindowfixture.h"
#include "memberprocess.h"
#include "agoratestfixture.h"
#include "rtcservicescope.h"
#include "signallingserver.h"

#include "model/classentry.h"
#include "model/clientcontext.h"
#include "classboard/classboard.h"
#include "model/classcontroller.h"
#include "classroom/classroompage.h"
#include "devices/devicecontroller.h"
#include "devices/test/stepdevicetestdialog.h"
#include "im/defaultimsession.h"
#include "platform/vedramedia/vedramediatest.h"
#include "preview/actorspreviewframe.h"
#include "preview/previewframe.h"
#include "preview/videoholder.h"
#include "stream/streamsession.h"
#include "widgets/uiresourcemanager.h"

#include <QGuiApplication>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QSet>
#include <QtTest>

#include <memory>

namespace {

const QString lessonId = QStringLiteral("900001");
const QString peerId = QStringLiteral("s1");
const QString peerStream = QStringLiteral("s1_cam");

QJsonObject cmd(const char *name, QJsonObject fields = QJsonObject())
{
    fields.insert(QStringLiteral("cmd"), QLatin1String(name));
    return fields;
}

HttpFakeReply joinAnswer()
{
    return HttpFakeReply::json(QByteArray(R"({"status":"ok","time":"2026-12-12 09:00:00","data":{"id":"900001",)"
                                          R"("room_id":"900001","type":"1","category":"1vsN","status":1,)"
                                          R"("record_mode":1,"start_time":"2026-12-12 09:10:00",)"
                                          R"("end_time":"2026-12-12 09:50:00"},"students":[{"id":"s1","name":"Bo"}]})"));
}

QImage grabScreen(const QRect &rect)
{
    return QGuiApplication::primaryScreen()->grabWindow(0, rect.x(), rect.y(), rect.width(), rect.height()).toImage();
}

// The stand-in's camera and published streams are moving grey bars: a grab
// of a tile that shows them has at least two grey levels across its middle.
int greyLevels(const QImage &image)
{
    QSet<int> levels;
    for (int x = 0; x < image.width(); ++x) {
        const QRgb pixel = image.pixel(x, image.height() / 2);
        if (qAbs(qRed(pixel) - qGreen(pixel)) < 8 && qAbs(qBlue(pixel) - qGreen(pixel)) < 8) {
            levels.insert(qGreen(pixel) / 32);
        }
    }
    return levels.size();
}

// A tile shows the stand-in's video: bars on a grab, and the next grab
// differs as they move.
bool showsMovingBars(const QRect &rect)
{
    QImage first;
    if (!QTest::qWaitFor([&] { return (first = grabScreen(rect), greyLevels(first) >= 2); }, 20000)) {
        return false;
    }
    return QTest::qWaitFor([&] { return grabScreen(rect) != first; }, 20000);
}

QRect globalRect(const QWidget *widget)
{
    return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
}

} // namespace

class TestClassBoardProgram : public QObject
{
    Q_OBJECT

private:
    ClientContext *context() const { return ClientContext::instance(); }

    SignallingServer m_server;
    HttpFake m_business;
    QProcess m_compositor;
    std::unique_ptr<Member> m_peer;
    std::unique_ptr<ClientContextScope> m_scope;
    std::unique_ptr<RtcServiceScope> m_rtc;
    std::unique_ptr<MainWindowFixture> m_windows;

private slots:
    void initTestCase()
    {
        // Without a compositing manager every see-through part of the
        // classroom reads black.
        m_compositor.start(QStringLiteral("xcompmgr"), QStringList());
        QVERIFY(m_compositor.waitForStarted(30000));
        QVERIFY(m_server.start());
        QVERIFY(m_business.start());
        m_peer = std::make_unique<Member>();
        QVERIFY(m_peer->start(m_server.url()));
    }

    void cleanupTestCase()
    {
        m_peer.reset();
        m_compositor.terminate();
        m_compositor.waitForFinished(30000);
    }

    void init()
    {
        m_scope = std::make_unique<ClientContextScope>(
            QStringLiteral("{\"businessServerUrl\":\"%1\",\"startMode\":\"isolated\",\"appId\":\"7\","
                           "\"streamService\":\"rtc\",\"closepingtest\":\"1\"}")
                .arg(m_business.baseUrl())
                .toUtf8());
        QVERIFY(m_scope->isReady());
        const QJsonObject channel{{"imserverUrl", m_server.url()},
                                  {"imserverUrlbackup", m_server.url()},
                                  {"imPageUrl", QString(m_business.baseUrl() + QStringLiteral("/im/chat.html"))},
                                  {"streamService", "rtc"},
                                  {"streamSessionEnabledAfterJoinClass", "true"},
                                  {"closepingtest", "1"}};
        serveChannelConfig(m_business, m_business.baseUrl() + QStringLiteral("/r"), channel);
        m_business.setReply(QStringLiteral("POST"), QStringLiteral("/tovanli/class/join"), joinAnswer());
        // The classroom's chat page, loaded once the board is ready.
        m_business.setReply(QStringLiteral("GET"), QStringLiteral("/im/chat.html"),
                            HttpFakeReply{200, "<html><body></body></html>", "text/html", {}, 0, false});
        UiResourceManager::instance()->loadUiTables(QStringLiteral("en"));
        const QString user = QStringLiteral(R"({"id":"t1","type":"teacher","name":"Ann","token":"t"})");
        SignallingAccounts::enrolUser(user);
        context()->setCurrentUser(user);
        QVERIFY(context()->currentUser());
        m_windows = std::make_unique<MainWindowFixture>();
        m_windows->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_windows->mainWindow));
    }

    void cleanup()
    {
        // The session outlives the windows: the next class joins it afresh.
        if (DefaultImSession *im = DefaultImSession::instance(); im && im->isOpened()) {
            im->close();
        }
        m_windows.reset();
        m_rtc.reset();
        agoratest::stop();
        m_scope.reset();
        m_peer->run(cmd("leave"));
    }

    void theClassOnScreenAndThePeersView()
    {
        m_rtc = std::make_unique<RtcServiceScope>();
        QVERIFY(StreamSession::current());
        // The peer is in the class room first, receiving.
        QVERIFY(m_peer->run({{"cmd", "login"},
                             {"user", peerId},
                             {"type", "student"},
                             {"name", "Bo"},
                             {"klass", lessonId},
                             {"category", "1vsN"},
                             {"teacher", "t1"},
                             {"service", "rtc"},
                             {"presence", true}}));
        QVERIFY(m_peer->run(cmd("start")));
        QVERIFY(m_peer->run(cmd("join", {{"actorId", peerId},
                                         {"actorName", "Bo"},
                                         {"actorType", "student"},
                                         {"appId", "7"},
                                         {"roomId", lessonId}})));
        QVERIFY(m_peer->run(cmd("enableSend", {{"on", true}})));
        m_peer->clearSignals();

        context()->setCurrentClass(QStringLiteral(R"({"id":"900001","title":"Fractions for everyone","type":"1",)"
                                                  R"("category":"1vsN","status":1,"roomid":"900001",)"
                                                  R"("teacherId":"t1"})"));
        QVERIFY(context()->currentClass());
        context()->setJoinState(1);
        context()->classController()->deviceController()->setDeviceTestSuppressed(true);
        DialogAnswerer answerer;
        // The classroom's chat frame opens the IM session in the program.
        if (!DefaultImSession::instance()->isOpened()) {
            DefaultImSession::instance()->open(QString());
        }
        m_windows->mainWindow->joinClassRoom(context()->currentClass());
        ClassRoomPage *page = m_windows->mainWindow->classRoomPage();
        QVERIFY(page);
        QTRY_VERIFY_WITH_TIMEOUT(page->classBoard() && page->classBoard()->ownCameraSeat(), 20000);
        ClassBoard *board = page->classBoard();
        const QString cameraId = context()->classController()->cameraStreamId();
        QVERIFY(!cameraId.isEmpty());

        // The peer hears of the own camera with its fields and both device
        // statuses.
        QVERIFY(m_peer->waitForSignal(QStringLiteral("signal_streamAdded")));
        const QJsonObject added = m_peer->messages(QStringLiteral("signal_streamAdded")).constFirst();
        QCOMPARE(added.value("actorId").toString(), QStringLiteral("t1"));
        QCOMPARE(added.value("actorType").toString(), QStringLiteral("teacher"));
        QCOMPARE(added.value("streamUrl").toString(), cameraId);
        QCOMPARE(added.value("streamType").toVariant().toInt(), 3);
        QCOMPARE(added.value("roomId").toString(), lessonId);
        QVERIFY(m_peer->waitForSignal(QStringLiteral("signal_streamDeviceStatusUpdated"), 2));
        QSet<int> statusTypes;
        for (const QJsonObject &status : m_peer->messages(QStringLiteral("signal_streamDeviceStatusUpdated"))) {
            if (status.value("streamUrl").toString() == cameraId) {
                statusTypes.insert(status.value("streamType").toVariant().toInt());
            }
        }
        QCOMPARE(statusTypes, (QSet<int>{1, 2}));

        // The header shows the class and the teacher's start button.
        auto *header = page->findChild<QWidget *>(QStringLiteral("qyClassBoardHeaderBar"));
        QVERIFY(header);
        auto *start = header->findChild<QPushButton *>(QStringLiteral("startButton"));
        QVERIFY(start);
        QTRY_VERIFY(start->isVisible());
        // The teacher's board starts a waiting class on entering; the button
        // follows the status.
        const bool ongoing = context()->currentClass()->status() == ClassEntry::StatusOngoing;
        QCOMPARE(start->text(),
                 UiResourceManager::instance()->getString(ongoing ? QStringLiteral("endClass") : QStringLiteral("startClass")));
        auto *title = header->findChild<QLabel *>(QStringLiteral("classTitleLabel"));
        QVERIFY(title && title->isVisible());
        QCOMPARE(title->text(), QStringLiteral("Fractions for everyone"));
        QCOMPARE(header->findChild<QLabel *>(QStringLiteral("classIDLabel"))->text(), QStringLiteral("ID:900001"));
        // The button is drawn in its blue over the white bar.
        const QImage button = grabScreen(globalRect(start));
        const QColor middle = button.pixelColor(4, button.height() / 2);
        QVERIFY2(middle.blue() > 200 && middle.red() < 140, qPrintable(middle.name()));

        // The own camera's tile shows the stand-in camera's bars.
        VideoHolder *own = board->ownCameraSeat();
        QWidget *ownTile = own ? own->previewFrame() : nullptr;
        QVERIFY(ownTile);
        QTRY_VERIFY_WITH_TIMEOUT(ownTile->isVisible(), 10000);
        QVERIFY(showsMovingBars(globalRect(ownTile)));

        // The peer's camera through the server: a tile with its pictures.
        VedraMediaSdk::Test::publishRemote(peerStream.toStdString(), 320, 240, 15, 300);
        QVERIFY(m_peer->run(cmd("addStream", {{"url", peerStream}, {"streamType", 3}, {"playMode", 2}})));
        QTRY_VERIFY_WITH_TIMEOUT(board->playerEntry(peerStream), 20000);
        VideoHolder *peerSeat = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                for (VideoHolder *holder : board->actorsPreviewFrame()->videoHolders()) {
                    if (holder->userId() == peerId && holder->previewFrame() && holder->previewFrame()->isVisible()) {
                        peerSeat = holder;
                    }
                }
                return peerSeat != nullptr;
            }(),
            20000);
        const QRect peerRect = globalRect(peerSeat->previewFrame());
        QVERIFY(showsMovingBars(peerRect));

        // The peer takes its stream away: the tile's pictures end.
        QVERIFY(m_peer->run(cmd("removeStream", {{"url", peerStream}})));
        QTRY_VERIFY_WITH_TIMEOUT(!board->playerEntry(peerStream), 20000);
        VedraMediaSdk::Test::stopRemote(peerStream.toStdString());
        QVERIFY(answerer.texts.isEmpty());
    }

    // A service that tests devices before entering: the test dialog comes
    // up on its own before the stream room is entered, and closing it lets
    // the board in.
    void theDeviceTestRunsBeforeEnteringWithAgora()
    {
        QVERIFY(agoratest::start());
        QVERIFY(StreamSession::current());
        QVERIFY(StreamContext::current()->_needsDeviceTestOnJoin());
        serveChannelConfig(m_business, m_business.baseUrl() + QStringLiteral("/r"),
                           {{"imserverUrl", m_server.url()},
                            {"imPageUrl", QString(m_business.baseUrl() + QStringLiteral("/im/chat.html"))},
                            {"streamService", "agora"},
                            {"streamSessionEnabledAfterJoinClass", "true"},
                            {"closepingtest", "1"}});
        context()->setStreamService(QStringLiteral("agora"));
        context()->setCurrentClass(QStringLiteral(R"({"id":"900001","title":"Fractions","type":"1",)"
                                                  R"("category":"1vsN","status":1,"roomid":"900001",)"
                                                  R"("teacherId":"t1"})"));
        QVERIFY(context()->currentClass());
        context()->setJoinState(1);
        DialogAnswerer answerer;
        // Closes each device test dialog once seen, noting whether the stream
        // room was entered while it was open.
        int testsSeen = 0;
        bool enteredDuringTest = false;
        QTimer closer;
        connect(&closer, &QTimer::timeout, this, [&] {
            for (QWidget *widget : QApplication::topLevelWidgets()) {
                auto *dialog = qobject_cast<StepDeviceTestDialog *>(widget);
                if (dialog && dialog->isVisible()) {
                    ++testsSeen;
                    enteredDuringTest = enteredDuringTest || StreamSession::current()->isInStreamRoom();
                    dialog->reject();
                }
            }
        });
        closer.start(20);
        if (!DefaultImSession::instance()->isOpened()) {
            DefaultImSession::instance()->open(QString());
        }
        m_windows->mainWindow->joinClassRoom(context()->currentClass());
        QTRY_VERIFY_WITH_TIMEOUT(StreamSession::current()->isInStreamRoom(), 20000);
        QVERIFY(testsSeen >= 1);
        QVERIFY(!enteredDuringTest);
        QVERIFY(answerer.texts.isEmpty());
    }
};

QTEST_MAIN(TestClassBoardProgram)
#include "tst_classboardprogram.moc"
