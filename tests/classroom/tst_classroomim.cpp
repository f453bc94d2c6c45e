// The classroom's chat and IM room through the real main window, the real
// signalling server and a second member (a lumora_member process): the page's
// chat frame opens the IM session and joins the class's rooms, a chat line of
// the member appears in the user's chat view, a snapshot the user sends into
// the chat shows in the member's chat (the demo's chat page), and the member
// sees the user leave.
#include "channeltestkit.h"
#include "clientcontextscope.h"
#include "httpfake.h"
#include "logcapture.h"
#include "mainwindowfixture.h"
#include "memberprocess.h"
#include "rtcservicescope.h"
#include "signallingserver.h"

#include "model/classentry.h"
#include "model/clientcontext.h"
#include "classboard/classboard.h"
#include "model/classcontroller.h"
#include "classroom/classroompage.h"
#include "classroom/exploreframe.h"
#include "devices/devicecontroller.h"
#include "im/chatwebview.h"
#include "im/defaultimsession.h"
#include "im/smallclasschatview.h"
#include "im/snapshottools.h"
#include "widgets/confirmdialog.h"
#include "widgets/uiresourcemanager.h"

#include <QApplication>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWebFrame>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

const QString lessonId = QStringLiteral("900001");
const QString peerId = QStringLiteral("s1");

QJsonObject cmd(const char *name, QJsonObject fields = QJsonObject())
{
    fields.insert(QStringLiteral("cmd"), QLatin1String(name));
    return fields;
}

HttpFakeReply joinAnswer()
{
    return HttpFakeReply::json(
        QByteArray(R"({"status":"ok","time":"2026-12-12 09:00:00","data":{"id":"900001",)"
                   R"("room_id":"900001","type":"1","category":"1vsN","status":1,)"
                   R"("record_mode":1,"start_time":"2026-12-12 09:10:00",)"
                   R"("end_time":"2026-12-12 09:50:00"},"students":[{"id":"s1","name":"Bo"}]})"));
}

// The calls the chat pages reported to the business fake that served them.
QList<QJsonArray> pageCalls(const HttpFake &server, const QString &call)
{
    QList<QJsonArray> found;
    for (const HttpFakeRequest &request : server.requests()) {
        if (request.path != QLatin1String("/record")) {
            continue;
        }
        const QJsonObject record = QJsonDocument::fromJson(request.body).object();
        if (record.value(QStringLiteral("call")).toString() == call) {
            found << record.value(QStringLiteral("args")).toArray();
        }
    }
    return found;
}

} // namespace

class TestClassRoomIm : public QObject
{
    Q_OBJECT

private:
    ClientContext *context() const { return ClientContext::instance(); }

    SignallingServer m_server;
    HttpFake m_business;
    std::unique_ptr<Member> m_peer;
    std::unique_ptr<ClientContextScope> m_scope;
    std::unique_ptr<RtcServiceScope> m_rtc;
    std::unique_ptr<MainWindowFixture> m_windows;
    QString m_chatPage;
    QString m_demoChatPage;

private slots:
    void initTestCase()
    {
        QVERIFY(m_server.start());
        QVERIFY(m_business.start());
        QFile page(QStringLiteral(LUMORA_TEST_FIXTURES "/chat.html"));
        QVERIFY(page.open(QIODevice::ReadOnly));
        m_business.setReply(QStringLiteral("GET"), QStringLiteral("/im/chat.html"),
                            HttpFakeReply{200, page.readAll(), "text/html", {}, 0, false});
        m_business.setReply(QStringLiteral("POST"), QStringLiteral("/record"), HttpFakeReply::json("{}"));
        m_chatPage = m_business.baseUrl() + QStringLiteral("/im/chat.html?server=1");
        // The demo's chat page, which reports what it shows to "/im/shown".
        QFile demoPage(QStringLiteral(LUMORA_DEMO_PAGES "/chat.html"));
        QVERIFY(demoPage.open(QIODevice::ReadOnly));
        m_business.setReply(QStringLiteral("GET"), QStringLiteral("/im/demo-chat.html"),
                            HttpFakeReply{200, demoPage.readAll(), "text/html", {}, 0, false});
        m_business.setReply(QStringLiteral("POST"), QStringLiteral("/im/shown"), HttpFakeReply::json("{}"));
        m_demoChatPage = m_business.baseUrl() + QStringLiteral("/im/demo-chat.html");
        m_peer = std::make_unique<Member>();
        QVERIFY(m_peer->start(m_server.url()));
    }

    void cleanupTestCase() { m_peer.reset(); }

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
                                  {"imPageUrl", m_chatPage},
                                  {"streamService", "rtc"},
                                  {"closepingtest", "1"}};
        serveChannelConfig(m_business, m_business.baseUrl() + QStringLiteral("/r"), channel);
        UiResourceManager::instance()->loadUiTables(QStringLiteral("en"));
        const QString user = QStringLiteral(R"({"id":"t1","type":"teacher","name":"Ann","token":"t"})");
        SignallingAccounts::enrolUser(user);
        context()->setCurrentUser(user);
        QVERIFY(context()->currentUser());
        m_rtc = std::make_unique<RtcServiceScope>();
        m_windows = std::make_unique<MainWindowFixture>();
        m_windows->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_windows->mainWindow));
    }

    void cleanup()
    {
        if (DefaultImSession *im = DefaultImSession::instance(); im && im->isOpened()) {
            im->close();
        }
        m_windows.reset();
        m_rtc.reset();
        m_scope.reset();
    }

private:
    // The member in the class and its chat, then the user's join through the
    // real main window; returns the main window's page, null when a step failed.
    ClassRoomPage *joinWithTheMember()
    {
        m_business.setReply(QStringLiteral("POST"), QStringLiteral("/tovanli/class/join"), joinAnswer());
        const bool memberIn = m_peer->run({{"cmd", "login"},
                                           {"user", peerId},
                                           {"type", "student"},
                                           {"name", "Bo"},
                                           {"klass", lessonId},
                                           {"category", "1vsN"},
                                           {"teacher", "t1"},
                                           {"service", "rtc"},
                                           {"presence", true}}) &&
                              m_peer->run(cmd("start")) &&
                              m_peer->run(cmd("join", {{"actorId", peerId},
                                                       {"actorName", "Bo"},
                                                       {"actorType", "student"},
                                                       {"appId", "7"},
                                                       {"roomId", lessonId}})) &&
                              m_peer->run(cmd("chatPage", {{"url", m_chatPage}}));
        if (!memberIn) {
            return nullptr;
        }
        m_peer->clearSignals();

        context()->setCurrentClass(QStringLiteral(R"({"id":"900001","title":"Fractions","type":"1",)"
                                                  R"("category":"1vsN","status":1,"roomid":"900001",)"
                                                  R"("teacherId":"t1"})"));
        if (!context()->currentClass()) {
            return nullptr;
        }
        context()->setJoinState(1);
        context()->classController()->deviceController()->setDeviceTestSuppressed(true);
        m_windows->mainWindow->joinClassRoom(context()->currentClass());
        return m_windows->mainWindow->classRoomPage();
    }

    // Runs the action once on the first confirm dialog that shows.
    void whenTipShows(std::function<void(ConfirmDialog *)> action)
    {
        m_tipPoll.setInterval(20);
        m_tipPoll.disconnect();
        connect(&m_tipPoll, &QTimer::timeout, this, [this, action] {
            for (QWidget *widget : QApplication::topLevelWidgets()) {
                if (auto *tip = qobject_cast<ConfirmDialog *>(widget); tip && tip->isVisible()) {
                    m_tipPoll.stop();
                    action(tip);
                    return;
                }
            }
        });
        m_tipPoll.start();
    }

    QTimer m_tipPoll;

private slots:
    // One class per process: a second join in this process does not get its
    // message channel's page, so the chat, the leave through the server and
    // the forced logout share one join.
    void chatAndLeaveThroughTheServer()
    {
        auto answerer = std::make_unique<DialogAnswerer>();
        LogCapture log;
        QPointer<ClassRoomPage> page = joinWithTheMember();
        QVERIFY(page);
        QCOMPARE(page->classMode(), 2);

        // The page's chat frame (in the one-to-many class, the chat dialog's)
        // opened the IM session, which joined the class room: the member sees
        // the user come in.
        SmallClassChatView *chat = page->exploreFrame()->smallClassChatView();
        QVERIFY(chat);
        QCOMPARE(page->exploreFrame()->chatWebView(), chat->findChild<ChatWebView *>());
        QTRY_VERIFY_WITH_TIMEOUT(
            DefaultImSession::instance()->isOpened() && DefaultImSession::instance()->roomId() == lessonId, 20000);
        QVERIFY(m_peer->waitForSignal(QStringLiteral("signal_userJoined")));
        QCOMPARE(m_peer->messages(QStringLiteral("signal_userJoined")).constFirst().value("actorId").toString(),
                 QStringLiteral("t1"));
        QCOMPARE(log.countStartingWith(QStringLiteral("DefaultImSession::join: session is not open")), 0);

        // Once the board is ready the chat page comes over plain HTTP and
        // enters the class's chat room on the server.
        QTRY_VERIFY_WITH_TIMEOUT(pageCalls(m_business, QStringLiteral("SERVER.joined"))
                                     .contains(QJsonArray{QStringLiteral("chat:900001"), 0, QStringLiteral("t1")}),
                                 20000);
        bool plainHttp = false;
        for (const HttpFakeRequest &request : m_business.requests()) {
            plainHttp = plainHttp || request.path == QLatin1String("/im/chat.html");
        }
        QVERIFY(plainHttp);

        // The member's chat line appears in the user's chat view.
        QVERIFY(m_peer->run(cmd("chat", {{"text", "Hello from Bo"}})));
        QTRY_VERIFY_WITH_TIMEOUT(
            pageCalls(m_business, QStringLiteral("CHATDIS.showChatMsg"))
                .contains(QJsonArray{QStringLiteral("Bo"), QStringLiteral("Hello from Bo"), QStringLiteral("t1")}),
            20000);
        ChatWebView *view = page->exploreFrame()->chatWebView();
        QTRY_VERIFY(view->page()->mainFrame()->toPlainText().contains(QStringLiteral("Bo: Hello from Bo")));

        // The member now reads the chat on the demo's chat page.
        QVERIFY(m_peer->run(cmd("chatPage", {{"url", m_demoChatPage}})));

        // A snapshot sent into the chat: the picture goes to the business
        // server's "/file/upload" and the chat page gets its address to pass
        // on, through the chat room to the member's page, which shows it.
        const QString pictureUrl = m_business.baseUrl() + QStringLiteral("/p/snap.jpg");
        m_business.setReply(QStringLiteral("POST"), QStringLiteral("/file/upload"),
                            HttpFakeReply::json(QStringLiteral("{\"status\":\"ok\",\"data\":{\"oss\":\"%1\"}}")
                                                    .arg(pictureUrl)
                                                    .toUtf8()));
        QString pictureName;
        const QString picturePath = getSendPicPath(pictureName);
        QImage snapshot(QSize(64, 48), QImage::Format_RGB32);
        snapshot.fill(Qt::darkCyan);
        QVERIFY(snapshot.save(picturePath, "JPG"));
        QFile pictureFile(picturePath);
        QVERIFY(pictureFile.open(QIODevice::ReadOnly));
        m_business.setReply(QStringLiteral("GET"), QStringLiteral("/p/snap.jpg"),
                            HttpFakeReply{200, pictureFile.readAll(), "image/jpeg", {}, 0, false});
        sendSnapshotToChat(pictureName, 64, 48, picturePath, nullptr);
        QTRY_VERIFY_WITH_TIMEOUT(pageCalls(m_business, QStringLiteral("CHAT.sendpicfinished"))
                                     .contains(QJsonArray{pictureName, pictureUrl, 64, 48}),
                                 20000);
        int uploads = 0;
        for (const HttpFakeRequest &request : m_business.requests()) {
            if (request.path == QLatin1String("/file/upload")) {
                ++uploads;
                QCOMPARE(request.part("provider"), QByteArray("im"));
                QCOMPARE(request.part("lesson_id"), lessonId.toUtf8());
            }
        }
        QCOMPARE(uploads, 1);
        const auto memberSawThePicture = [&] {
            for (const HttpFakeRequest &request : m_business.requests()) {
                const QJsonObject shown = QJsonDocument::fromJson(request.body).object();
                if (request.path == QLatin1String("/im/shown") &&
                    shown.value(QStringLiteral("picture")).toString() == pictureUrl) {
                    return shown;
                }
            }
            return QJsonObject();
        };
        QTRY_VERIFY_WITH_TIMEOUT(!memberSawThePicture().isEmpty(), 20000);
        const QJsonObject shown = memberSawThePicture();
        QCOMPARE(shown.value(QStringLiteral("who")).toString(), QStringLiteral("Ann"));
        QVERIFY(shown.value(QStringLiteral("loaded")).toBool());
        QCOMPARE(shown.value(QStringLiteral("width")).toInt(), 64);
        QCOMPARE(shown.value(QStringLiteral("height")).toInt(), 48);

        QVERIFY2(answerer->texts.isEmpty(), qPrintable(answerer->texts.join(QLatin1Char('|'))));
        answerer.reset();

        // Signed in elsewhere: the leave goes through the server (the member
        // sees the user leave) and the page shows "forcelogout"; a second
        // start's login meanwhile makes the main window destroy the page, tip
        // and all. Nothing of the page runs after its tip.
        int left = 0;
        connect(page.data(), &ClassRoomPage::signal_leaveClassRoom, this, [&left] { ++left; });
        m_peer->clearSignals();
        QString shownText;
        bool destroyedInTheTip = false;
        whenTipShows([&](ConfirmDialog *tip) {
            for (const QLabel *label : tip->findChildren<QLabel *>()) {
                shownText += label->text();
            }
            m_windows->mainWindow->currentUserChanged();
            destroyedInTheTip = !page && !m_windows->mainWindow->classRoomPage();
        });
        page->leave(context()->currentClass(), eLeaveFrom(1));
        QVERIFY(m_peer->waitForSignal(QStringLiteral("signal_userLeft")));
        QCOMPARE(m_peer->messages(QStringLiteral("signal_userLeft")).constFirst().value("actorId").toString(),
                 QStringLiteral("t1"));
        QTRY_VERIFY(destroyedInTheTip);
        QVERIFY2(shownText.contains(UiResourceManager::instance()->getString(QStringLiteral("forcelogout"))),
                 qPrintable(shownText));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QTest::qWait(0);
        QCOMPARE(left, 0);
        QVERIFY(m_peer->run(cmd("leave")));
    }
};

QTEST_MAIN(TestClassRoomIm)
#include "tst_classroomim.moc"
