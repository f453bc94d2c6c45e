// The chat page and its bridge, against a test chat page of ours that posts
// every call it receives back to its server: logging in, the https retry of a
// failed login, class operations held for the page's start, hostile values
// reaching the page unchanged, the view's reloads and https fallback, the
// move to the backup line after "Bad Gateway", the experience lesson's
// stored chat, and a picture the page's script makes.
#include "channeltestkit.h"
#include "chattestkit.h"
#include "hostiletexts.h"
#include "logcapture.h"
#include "reportserverfixture.h"

#include "model/classentry.h"
#include "model/clientcontext.h"
#include "model/uilanguage.h"
#include "model/notificationcenter.h"
#include "model/user.h"
#include "model/largeclassstudentinfo.h"
#include "foundation/textutils.h"
#include "im/chatwebchannel.h"
#include "im/chatwebview.h"
#include "store/serializationcenter.h"

#include <QApplication>
#include <QAtomicInteger>
#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWebFrame>

#include <memory>

namespace {

ClientContext *context()
{
    return ClientContext::instance();
}

const QString ImServer = QStringLiteral("http://im.lumora.com:8080/");
// The https form drops the port of a ".com:" address.
const QString ImHttpsServer = QStringLiteral("https://im.lumora.com/");

// The moment the view logs that its page loaded, which it does just before
// it starts the login wait: a reference point that never trails the wait's
// start, however late the test's own slots run on a loaded machine.
class LoadFinishedClock
{
public:
    LoadFinishedClock()
    {
        s_clock = this;
        m_elapsed.start();
        m_previous = qInstallMessageHandler(&LoadFinishedClock::handle);
    }
    ~LoadFinishedClock()
    {
        qInstallMessageHandler(m_previous);
        s_clock = nullptr;
    }
    LoadFinishedClock(const LoadFinishedClock &) = delete;
    LoadFinishedClock &operator=(const LoadFinishedClock &) = delete;

    qint64 elapsed() const { return m_elapsed.elapsed(); }
    qint64 loadFinishedAt() const { return m_loadFinishedAt.loadAcquire(); }

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &text)
    {
        if (s_clock) {
            if (text == QLatin1String("chat:pageLoadFinished ok")) {
                s_clock->m_loadFinishedAt.testAndSetOrdered(-1, s_clock->m_elapsed.elapsed());
            }
            if (s_clock->m_previous) {
                s_clock->m_previous(type, context, text);
            }
        }
    }

    static LoadFinishedClock *s_clock;
    QElapsedTimer m_elapsed;
    QAtomicInteger<qint64> m_loadFinishedAt{-1};
    QtMessageHandler m_previous = nullptr;
};

LoadFinishedClock *LoadFinishedClock::s_clock = nullptr;

} // namespace

class TestChatPage : public QObject
{
    Q_OBJECT

    std::unique_ptr<ReportServerFixture> m_reports;
    HttpFake m_business;
    ChatPageServer m_pages;

    void setClass(const QJsonObject &user, const QJsonObject &klass)
    {
        context()->clearCurrentClass();
        context()->setCurrentUser(compactJson(user));
        context()->setCurrentClass(compactJson(klass));
    }

    void teacherInClass(int lessonType = 0, int status = 2)
    {
        setClass({{"id", "t1"}, {"type", "teacher"}, {"name", "Tia"}, {"token", "tok"}, {"avatar", "http://a/t.png"}},
                 {{"id", "c1"},
                  {"category", "1vs1"},
                  {"status", status},
                  {"lessonType", lessonType},
                  {"startTime", "2024-03-01 09:00:00"},
                  {"endTime", "2024-03-01 10:00:00"}});
    }

    // A view whose page has loaded and started; logged in when the page's
    // query says so.
    std::unique_ptr<ChatWebView> startedView(const QString &query)
    {
        auto view = std::make_unique<ChatWebView>();
        view->setWaits(20, 500, 50);
        view->loadChatPage(m_pages.pageUrl(query));
        if (!QTest::qWaitFor([&] { return view->isPageReady(); }, 20000)) {
            return nullptr;
        }
        return view;
    }

    bool logIn(ChatwebChannel &channel)
    {
        QSignalSpy loggedIn(&channel, &ChatwebChannel::chatLogInSuccess);
        channel.chatloginResponse(1);
        return loggedIn.wait(5000);
    }

    // The reports of that opt whose code and extra match, once all were sent.
    int reported(const QString &opt, const QString &code, const QString &extra)
    {
        m_reports->settle();
        int count = 0;
        for (const HttpFakeRequest &request : m_reports->requestsWithOpt(opt)) {
            if (queryValue(request, QStringLiteral("code")) == code &&
                queryValue(request, QStringLiteral("extra")) == extra) {
                ++count;
            }
        }
        return count;
    }

private slots:
    void initTestCase()
    {
        qRegisterMetaType<const ClassEntry *>("const ClassEntry*");
        QVERIFY(m_pages.start());
        QVERIFY(m_business.start());
        m_reports = std::make_unique<ReportServerFixture>(QJsonObject{{"businessServerUrl", m_business.baseUrl()}});
        serveChannelConfig(m_business, m_reports->mainLine().baseUrl() + QStringLiteral("/r"),
                           {{"imserverUrl", ImServer}});
        QVERIFY(m_reports->isReady());
        context()->setAppId(QStringLiteral("app1"));
        QVERIFY(serializationCenter::instance()->initialize());
    }

    void init()
    {
        teacherInClass();
        m_pages.setPageRule(nullptr);
    }

    void cleanupTestCase()
    {
        context()->clearCurrentClass();
        m_reports.reset();
    }

    // ------------------------------------------------------------ bridge --

    void logsInHalfASecondAfterThePageLoads()
    {
        m_pages.fake().clearRequests();
        auto view = std::make_unique<ChatWebView>();
        view->setWaits(20, 500, 50);
        LoadFinishedClock clock;
        view->loadChatPage(m_pages.pageUrl(QStringLiteral("login=ok")));
        QVERIFY(m_pages.waitForCalls(QStringLiteral("ENTRY.setConfigInfo")));
        const qint64 loggedInAt = clock.elapsed();
        QVERIFY(view->isPageReady());
        const qint64 startedAt = clock.loadFinishedAt();
        QVERIFY(startedAt >= 0);
        // Both ends are read at or before the real events, so load only makes the span longer; the
        // millisecond clocks may round it down by one.
        QVERIFY2(loggedInAt - startedAt >= 499, qPrintable(QString::number(loggedInAt - startedAt)));
        const QList<QVariantList> configs = m_pages.callsOf(QStringLiteral("ENTRY.setConfigInfo"));
        QCOMPARE(configs.size(), 1);
        const QJsonObject config = parsedJsonObject(configs.first().first().toString());
        QCOMPARE(config.value(QStringLiteral("channeltype")).toString(), QStringLiteral("2"));
        QCOMPARE(config.value(QStringLiteral("address")).toString(), ImServer);
        const QJsonObject room =
            parsedJsonObject(m_pages.callsOf(QStringLiteral("ENTRY.enterRoom")).first().first().toString());
        QVERIFY(!room.value(QStringLiteral("roomid")).toString().isEmpty());
        QSignalSpy loggedIn(view->chatChannel().get(), &ChatwebChannel::chatLogInSuccess);
        QVERIFY(loggedIn.wait(5000) || view->chatChannel()->isLogin());
        // The page hears how many unread messages the hidden or shown tab has.
        QVERIFY(m_pages.waitForCalls(QStringLiteral("CHAT.sendChatView")));

        // A started page is only logged in again, and a logged-in bridge does nothing.
        view->loadChatPage(m_pages.pageUrl(QStringLiteral("other=1")));
        QCOMPARE(view->currentPageUrl(), m_pages.pageUrl(QStringLiteral("login=ok")));
        // Reset logs the page out once.
        view->reset();
        view->reset();
        QVERIFY(m_pages.waitForCalls(QStringLiteral("ENTRY.leaveRoom")));
        // The login the second load asked for is dropped by the reset.
        QTest::qWait(700);
        QCOMPARE(m_pages.callsOf(QStringLiteral("ENTRY.leaveRoom")).size(), 1);
        QCOMPARE(m_pages.callsOf(QStringLiteral("ENTRY.setConfigInfo")).size(), 1);
        QVERIFY(!view->chatChannel()->isLogin());
    }

    // A new document replaces a logged-in page (the context menu's "Reload",
    // the page's own script, a navigation within its server): the chat's
    // input hears that it is offline, and the new page is logged into the
    // room again once it starts; one that never gets back in says that
    // nothing can be sent, and sends nothing.
    void aReplacedPageLogsInAgain_data()
    {
        QTest::addColumn<QString>("replace");
        QTest::addColumn<bool>("back");
        QTest::newRow("the menu's reload") << QString() << true;
        QTest::newRow("the page's own reload") << QStringLiteral("location.reload()") << true;
        QTest::newRow("to a page that gets no answer") << QStringLiteral("location.search = '?login=none'") << false;
    }

    void aReplacedPageLogsInAgain()
    {
        QFETCH(QString, replace);
        QFETCH(bool, back);
        m_pages.fake().clearRequests();
        auto view = startedView(QStringLiteral("login=ok"));
        QVERIFY(view);
        ChatwebChannel &channel = *view->chatChannel();
        QTRY_VERIFY_WITH_TIMEOUT(channel.isLogin(), 5000);
        QSignalSpy offline(&channel, &ChatwebChannel::chatDisconnect);
        QSignalSpy loggedIn(&channel, &ChatwebChannel::chatLogInSuccess);
        if (replace.isEmpty()) {
            view->triggerPageAction(QWebPage::Reload);
        } else {
            view->page()->mainFrame()->evaluateJavaScript(replace);
        }
        QTRY_COMPARE_WITH_TIMEOUT(offline.size(), 1, 5000);
        QVERIFY(!channel.isLogin());
        QVERIFY(m_pages.waitForCalls(QStringLiteral("ENTRY.setConfigInfo"), 2));
        QVERIFY(m_pages.waitForCalls(QStringLiteral("ENTRY.enterRoom"), 2));
        if (back) {
            QTRY_COMPARE_WITH_TIMEOUT(loggedIn.size(), 1, 5000);
            QVERIFY(channel.isLogin());
            return;
        }
        QTRY_VERIFY_WITH_TIMEOUT(view->isPageReady(), 5000);
        // The chat's input, offline, sends an empty line marked as not sendable.
        channel.onSendMessage(QString(), false);
        QVERIFY(m_pages.waitForCalls(QStringLiteral("CHAT.displayCannotSend")));
        QCOMPARE(m_pages.callsOf(QStringLiteral("CHAT.sendChatMsg")).size(), 0);
        QCOMPARE(loggedIn.size(), 0);
    }

    // What a page's document wrote down of the lines it showed, the next
    // document (the menu's reload) gets back, oldest first: the newest lines
    // where a page wrote far more than is kept, and never a line longer than
    // the bound.
    void aReloadedPageGetsTheLinesItsLastDocumentKept()
    {
        auto view = startedView(QStringLiteral("login=ok"));
        QVERIFY(view);
        QWebFrame *frame = view->page()->mainFrame();
        const int written = KeptChatLines::MaximumLines * 3;
        frame->evaluateJavaScript(
            QStringLiteral("for (var i = 0; i < %1; ++i) { chatobj.keepLine('8001', '{\"line\": ' + i + '}'); }"
                           "chatobj.keepLine('8001', new Array(%2).join('x'));")
                .arg(written)
                .arg(KeptChatLines::MaximumLineLength + 2));
        const qint64 documents = m_pages.callsOf(QStringLiteral("ENTRY.setConfigInfo")).size();
        view->triggerPageAction(QWebPage::Reload);
        QTRY_VERIFY_WITH_TIMEOUT(m_pages.callsOf(QStringLiteral("ENTRY.setConfigInfo")).size() > documents, 20000);
        const QStringList kept = frame->evaluateJavaScript(QStringLiteral("chatobj.keptLines()")).toStringList();
        QCOMPARE(kept.size(), KeptChatLines::MaximumLines);
        QCOMPARE(kept.constFirst(), QStringLiteral("{\"line\": %1}").arg(written - KeptChatLines::MaximumLines));
        QCOMPARE(kept.constLast(), QStringLiteral("{\"line\": %1}").arg(written - 1));
        // Long lines, in all more characters than are kept: the newest that fit.
        const QString longLine(KeptChatLines::MaximumLineLength, QLatin1Char('y'));
        for (int i = 0; i < 2 * KeptChatLines::MaximumCharacters / longLine.size(); ++i) {
            view->chatChannel()->keepLine(QStringLiteral("8001"), longLine);
        }
        const QStringList longKept = view->chatChannel()->keptLines();
        QVERIFY(longKept.join(QString()).size() <= KeptChatLines::MaximumCharacters);
        QVERIFY(longKept.size() >= KeptChatLines::MaximumCharacters / longLine.size() - 1);
        QCOMPARE(longKept.constLast(), longLine);
    }

    void failedLoginRetriesOnceOverHttps()
    {
        m_pages.fake().clearRequests();
        auto view = startedView(QStringLiteral("login=fail"));
        QVERIFY(view);
        // The first failure logs in again through the https server, the second is reported.
        QVERIFY(m_pages.waitForCalls(QStringLiteral("ENTRY.setConfigInfo"), 2));
        QTRY_COMPARE(reported(QStringLiteral("error"), QStringLiteral("7"), QStringLiteral("chat join failed")), 1);
        const QList<QVariantList> configs = m_pages.callsOf(QStringLiteral("ENTRY.setConfigInfo"));
        QCOMPARE(configs.size(), 2);
        QCOMPARE(parsedJsonObject(configs.at(0).first().toString()).value(QStringLiteral("address")).toString(),
                 ImServer);
        QCOMPARE(parsedJsonObject(configs.at(1).first().toString()).value(QStringLiteral("address")).toString(),
                 ImHttpsServer);
        QCOMPARE(
            reported(QStringLiteral("key_tip"), QStringLiteral("15"), QStringLiteral("chat connect https address")), 1);

        // A page on https gets no retry: its first failure only counts.
        m_reports->clock().advance(600000); // past the report rate filter's gap
        m_pages.fake().clearRequests();
        ChatwebChannel &channel = *view->chatChannel();
        channel.startLogIn(QStringLiteral("https://chat.lumora.test/im/chat.html"));
        QVERIFY(m_pages.waitForCalls(QStringLiteral("ENTRY.setConfigInfo")));
        QCOMPARE(parsedJsonObject(m_pages.callsOf(QStringLiteral("ENTRY.setConfigInfo")).first().first().toString())
                     .value(QStringLiteral("address"))
                     .toString(),
                 ImHttpsServer);
        QTest::qWait(200);
        QCOMPARE(reported(QStringLiteral("error"), QStringLiteral("7"), QStringLiteral("chat join failed")), 1);
        channel.loginFailed();
        QTRY_COMPARE(reported(QStringLiteral("error"), QStringLiteral("7"), QStringLiteral("chat join failed")), 2);
        QCOMPARE(m_pages.callsOf(QStringLiteral("ENTRY.setConfigInfo")).size(), 1);
    }

    void classOperationWaitsForTheNextStart()
    {
        auto view = startedView(QStringLiteral("start=1"));
        QVERIFY(view);
        m_pages.fake().clearRequests();
        const QString type = QStringLiteral("ask'\\\n\u2028</script>");
        emit NotificationCenter::instance()->signal_displayClassOperate(type, QStringLiteral("1700000000"));
        QCOMPARE(view->chatChannel()->pendingPageScripts().size(), 1);
        view->page()->mainFrame()->evaluateJavaScript(QStringLiteral("chatobj.onStartConnect()"));
        QVERIFY(m_pages.waitForCalls(QStringLiteral("CHAT.displayClassOperateFromClient")));
        QCOMPARE(m_pages.callsOf(QStringLiteral("CHAT.displayClassOperateFromClient")).first(),
                 (QVariantList{type, QStringLiteral("1700000000")}));
        QVERIFY(view->chatChannel()->pendingPageScripts().isEmpty());
        view->page()->mainFrame()->evaluateJavaScript(QStringLiteral("chatobj.onStartConnect()"));
        QTest::qWait(100);
        QCOMPARE(m_pages.callsOf(QStringLiteral("CHAT.displayClassOperateFromClient")).size(), 1);

        // A notice after the page's start but before the login waits for the
        // login: the started page does not start again.
        emit NotificationCenter::instance()->signal_displayClassOperate(QStringLiteral("start"), QStringLiteral("3"));
        QCOMPARE(view->chatChannel()->pendingPageScripts().size(), 1);
        QVERIFY(logIn(*view->chatChannel()));
        QVERIFY(m_pages.waitForCalls(QStringLiteral("CHAT.displayClassOperateFromClient"), 2));
        QCOMPARE(m_pages.callsOf(QStringLiteral("CHAT.displayClassOperateFromClient")).at(1),
                 (QVariantList{QStringLiteral("start"), QStringLiteral("3")}));
        QVERIFY(view->chatChannel()->pendingPageScripts().isEmpty());

        // Logged in, it goes to the page at once.
        emit NotificationCenter::instance()->signal_displayClassOperate(QStringLiteral("end"), QStringLiteral("2"));
        QVERIFY(m_pages.waitForCalls(QStringLiteral("CHAT.displayClassOperateFromClient"), 3));
        QTest::qWait(100);
        QCOMPARE(m_pages.callsOf(QStringLiteral("CHAT.displayClassOperateFromClient")).size(), 3);
    }

    void hostileValuesReachThePageUnchanged_data() { addHostileTextRows(); }

    void hostileValuesReachThePageUnchanged()
    {
        QFETCH(QString, value);
        auto view = startedView(QString());
        QVERIFY(view);
        ChatwebChannel &channel = *view->chatChannel();
        QVERIFY(logIn(channel));
        m_pages.fake().clearRequests();

        channel.uploadpicStart(QStringLiteral("im"), value, 10, 20, QByteArrayLiteral("QUJD"));
        channel.uploadpicProcess(QStringLiteral("im"), value, 50);
        channel.uploadpicFinished(QStringLiteral("im"), value, value, 3, 4);
        channel.uploadpicStart(QStringLiteral("board"), value, 1, 1, QByteArray()); // not a chat picture
        channel.unspeakOperate(value, QStringLiteral("1"));
        channel.displayClassOperate(value, value);
        LargeClassStudentRecord student;
        student.uid = value + QStringLiteral("-uid");
        student.uname = value;
        LargeClassStudentInfo::instance()->addStudent(student);
        channel.onAuthorizeAudioNotify(student.uid, 2);
        channel.onAuthorizeAudioNotify(student.uid, 2); // granted once
        channel.onAuthorizeAudioNotify(student.uid, 0);
        channel.onAuthorizeAudioNotify(student.uid, 0); // withdrawn once
        channel.onAuthorizeAudioNotify(QStringLiteral("nobody"), 2);

        QVERIFY(m_pages.waitForCalls(QStringLiteral("CHAT.sendGiveMicBroadcast"), 2));
        QTest::qWait(50);
        QCOMPARE(m_pages.callsOf(QStringLiteral("CHAT.sendpicstart")),
                 (QList<QVariantList>{{value, 10, 20, QStringLiteral("QUJD")}}));
        QCOMPARE(m_pages.callsOf(QStringLiteral("CHAT.updateuploadprocess")), (QList<QVariantList>{{value, 50}}));
        QCOMPARE(m_pages.callsOf(QStringLiteral("CHAT.sendpicfinished")), (QList<QVariantList>{{value, value, 3, 4}}));
        QCOMPARE(m_pages.callsOf(QStringLiteral("CHAT.unspeakOperate")),
                 (QList<QVariantList>{{value, QStringLiteral("1")}}));
        QCOMPARE(m_pages.callsOf(QStringLiteral("CHAT.displayClassOperateFromClient")),
                 (QList<QVariantList>{{value, value}}));
        QCOMPARE(m_pages.callsOf(QStringLiteral("CHAT.sendGiveMicBroadcast")),
                 (QList<QVariantList>{{value, 1}, {value, 0}}));
        QVERIFY(!LargeClassStudentInfo::instance()->isTalking(student.uid));
    }

    void loggedOutUploadsShowNoAddress()
    {
        auto view = startedView(QString());
        QVERIFY(view);
        ChatwebChannel &channel = *view->chatChannel();
        m_pages.fake().clearRequests();
        channel.uploadpicStart(QStringLiteral("im"), QStringLiteral("a.jpg"), 1, 1, QByteArray());
        channel.uploadpicProcess(QStringLiteral("im"), QStringLiteral("a.jpg"), 5);
        channel.uploadpicFinished(QStringLiteral("im"), QStringLiteral("a.jpg"), QStringLiteral("http://x/a.jpg"), 1,
                                  1);
        QVERIFY(m_pages.waitForCalls(QStringLiteral("CHAT.sendpicfinished")));
        QVERIFY(m_pages.callsOf(QStringLiteral("CHAT.sendpicstart")).isEmpty());
        QVERIFY(m_pages.callsOf(QStringLiteral("CHAT.updateuploadprocess")).isEmpty());
        QCOMPARE(m_pages.callsOf(QStringLiteral("CHAT.sendpicfinished")).first().at(1).toString(), QString());
    }

    void pageLogsAndScanUploadsAreFiltered()
    {
        ChatWebView view;
        ChatwebChannel &channel = *view.chatChannel();
        LogCapture log;
        const QString longError = QStringLiteral("onpicLoadFailed ") + QString(104, QLatin1Char('x'));
        channel.onRecordJsLog(QStringLiteral("e"), longError);
        channel.onRecordJsLog(QStringLiteral("i"), QStringLiteral("just info"));
        QTRY_COMPARE(log.countStartingWith(QStringLiteral("chat-error-happen:")), 1);
        QVERIFY(log.contains(QStringLiteral("chat-error-happen:") + longError.left(50)));
        QVERIFY(!log.contains(QStringLiteral("chat-error-happen:") + longError.left(51)));

        QSignalSpy uploads(NotificationCenter::instance(), &NotificationCenter::signal_scanUploadSuccess);
        channel.onScanQRCodeUpload(QStringLiteral("{\"provider\":\"\"}"));
        channel.onScanQRCodeUpload(QStringLiteral("not json"));
        channel.onScanQRCodeUpload(QStringLiteral("{\"provider\":\"qq\"}"));
        QTRY_COMPARE(uploads.size(), 1);
        QCOMPARE(uploads.first().first().toString(), QStringLiteral("qq"));
    }

    void emptyAddressIsRefusedOutsideAnExperienceLesson()
    {
        m_pages.fake().clearRequests();
        ChatWebView view;
        // The refusal is a modal tip; it is closed as soon as it shows.
        QTimer closer;
        connect(&closer, &QTimer::timeout, [] {
            if (QWidget *dialog = QApplication::activeModalWidget()) {
                dialog->close();
            }
        });
        closer.start(20);
        LogCapture log;
        view.loadChatPage(QString());
        QVERIFY(log.contains(QStringLiteral("url is invalid.")));
        QVERIFY(view.url().isEmpty());

        // In an experience lesson a student's page loads without a check and
        // hears only the language and its own joining.
        setClass({{"id", "s9"}, {"type", "student"}, {"name", "Sam"}, {"token", "t"}},
                 {{"id", "c9"}, {"category", "1vs1"}, {"status", 2}, {"lessonType", 2}});
        QVERIFY(context()->currentClass() && context()->currentClass()->isExperienceLesson());
        ChatWebView lesson;
        lesson.setWaits(20, 500, 50);
        lesson.loadChatPage(m_pages.pageUrl());
        QVERIFY(m_pages.waitForCalls(QStringLiteral("CHATDIS.displaySelfJoin")));
        QCOMPARE(lesson.page()->mainFrame()->evaluateJavaScript(QStringLiteral("CHAT.language")).toInt(),
                 uiLanguageOfLocale(QLocale::system()) == QLatin1String("ch") ? 0 : 1);
        QVERIFY(m_pages.callsOf(QStringLiteral("CHATDIS.initDisplay")).isEmpty());
        QVERIFY(m_pages.callsOf(QStringLiteral("CHATDIS.disClassStatusHint")).isEmpty());
        m_reports->clock().advance(120000);
        QTest::qWait(100);
        QCOMPARE(m_pages.pageRequests(), 1);
        lesson.reset();
    }

    void unreadCountAddsUpUntilCleared()
    {
        ChatWebView view;
        ChatwebChannel &channel = *view.chatChannel();
        QSignalSpy changed(&channel, &ChatwebChannel::sigImUnreadMsgNumChanged);
        channel.onRecvUnreadMsg(3);
        channel.onRecvUnreadMsg(2);
        QTRY_COMPARE(changed.size(), 2);
        QCOMPARE(changed.at(1).first().toInt(), 5);
        channel.clearUnreadMsgNum();
        channel.onRecvUnreadMsg(1);
        QTRY_COMPARE(changed.size(), 3);
        QCOMPARE(changed.at(2).first().toInt(), 1);
    }

    // -------------------------------------------------------------- view --

    void pageThatNeverStartsIsReloadedThenTriedOverHttps()
    {
        m_pages.setPageRule([](const HttpFakeRequest &) { return ChatPageServer::PageReply::Never; });
        m_pages.fake().clearRequests();
        LogCapture log;
        FakeClock &clock = m_reports->clock();
        ChatWebView view;
        view.setWaits(20, 500, 50);
        const QString url = m_pages.pageUrl(QStringLiteral("start=0"));
        view.loadChatPage(url);
        QTRY_COMPARE(m_pages.pageRequests(), 1);
        for (int reload = 1; reload <= 2; ++reload) {
            clock.advance(30001);
            QTRY_COMPARE(m_pages.pageRequests(), reload + 1);
            QTRY_COMPARE(log.count(QStringLiteral("chat:reload chat page,time:%1").arg(reload)), 1);
        }
        clock.advance(30001);
        QString httpsUrl = url;
        httpsUrl.replace(QStringLiteral("http"), QStringLiteral("https"));
        QTRY_COMPARE(view.currentPageUrl(), httpsUrl);
        QTRY_COMPARE(reported(QStringLiteral("key_tip"), QStringLiteral("6"),
                              QStringLiteral("chat-page-load-failed,now try https:") +
                                  QString::fromLatin1(QUrl::toPercentEncoding(url))),
                     1);
        QCOMPARE(reported(QStringLiteral("key_tip"), QStringLiteral("16"), QStringLiteral("chat use https page")), 1);

        // The https address gets its own two reloads, then the final report.
        for (int reload = 1; reload <= 2; ++reload) {
            clock.advance(30001);
            QTRY_COMPARE(log.count(QStringLiteral("chat:reload chat page,time:%1").arg(reload)), 2);
        }
        clock.advance(30001);
        QTRY_COMPARE(reported(QStringLiteral("error"), QStringLiteral("6"),
                              QStringLiteral("chat-page-load-failed-final:") +
                                  QString::fromLatin1(QUrl::toPercentEncoding(httpsUrl))),
                     1);
        // Checking has stopped: more time brings no further reload.
        const int reloads = log.countStartingWith(QStringLiteral("chat:reload chat page"));
        clock.advance(60000);
        QTest::qWait(200);
        QCOMPARE(log.countStartingWith(QStringLiteral("chat:reload chat page")), reloads);
        view.reset();
        m_pages.setPageRule(nullptr);
    }

    // A view closed while its page still loads: the loads its page aborts on
    // the way out end after the view itself, and tell no failure.
    void closingWhileThePageLoadsReportsNothing()
    {
        m_pages.setPageRule([](const HttpFakeRequest &) { return ChatPageServer::PageReply::Never; });
        m_pages.fake().clearRequests();
        LogCapture log;
        auto view = std::make_unique<ChatWebView>();
        view->setWaits(20, 500, 50);
        view->loadChatPage(m_pages.pageUrl(QStringLiteral("start=0")));
        QTRY_COMPARE(m_pages.pageRequests(), 1);
        const QString failed = QStringLiteral("chat-page-load-failed,webview ret not ok");
        const int failuresBefore = reported(QStringLiteral("key_tip"), QStringLiteral("6"), failed);
        view.reset();
        QTest::qWait(200);
        QCOMPARE(reported(QStringLiteral("key_tip"), QStringLiteral("6"), failed), failuresBefore);
        QCOMPARE(log.countStartingWith(QStringLiteral("chat:pageLoadFinished")), 0);
        m_pages.setPageRule(nullptr);
    }

    void badGatewayMovesOnceFromTheMainToTheBackupLine()
    {
        QNetworkProxyFactory::setApplicationProxyFactory(new ChatHostProxy(m_pages.fake().port()));
        context()->setConfigParam(QStringLiteral("imPageUrl"), QStringLiteral("http://chat.lumora.test/im/chat.html"));
        context()->setConfigParam(QStringLiteral("imPageUrlbackup"),
                                  QStringLiteral("http://chat-bak.lumora.test/im/chat.html"));
        m_pages.setPageRule([](const HttpFakeRequest &) { return ChatPageServer::PageReply::BadGateway; });
        m_pages.fake().clearRequests();
        LogCapture log;
        {
            ChatWebView view;
            view.setWaits(20, 500, 50);
            view.loadChatPage(QStringLiteral("http://chat.lumora.test/im/chat.html?start=0"));
            QTRY_COMPARE(view.currentPageUrl(), QStringLiteral("http://chat-bak.lumora.test/im/chat.html?start=0"));
            QTRY_VERIFY(log.count(QStringLiteral("chat:pageLoadFinished ok")) +
                            reported(QStringLiteral("key_tip"), QStringLiteral("6"),
                                     QStringLiteral("chat-page-load-failed,webview ret not ok")) >=
                        1);
            QTest::qWait(200);
            QCOMPARE(m_pages.pageRequests(QStringLiteral("chat.lumora.test")), 1);
            QCOMPARE(m_pages.pageRequests(QStringLiteral("chat-bak.lumora.test")), 1);
            view.reset();
        }
        // Without a backup line nothing moves.
        context()->setConfigParam(QStringLiteral("imPageUrlbackup"), QString());
        m_pages.fake().clearRequests();
        {
            ChatWebView view;
            view.setWaits(20, 500, 50);
            view.loadChatPage(QStringLiteral("http://chat.lumora.test/im/chat.html?start=0"));
            QTRY_COMPARE(m_pages.pageRequests(), 1);
            QTest::qWait(300);
            QCOMPARE(m_pages.pageRequests(), 1);
            QCOMPARE(view.currentPageUrl(), QStringLiteral("http://chat.lumora.test/im/chat.html?start=0"));
            view.reset();
        }
        QNetworkProxyFactory::setApplicationProxyFactory(nullptr);
        m_pages.setPageRule(nullptr);
    }

    void experienceLessonKeepsAndRestoresTheTeachersChat()
    {
        teacherInClass(2, 2);
        const ClassEntry *entry = context()->currentClass();
        QVERIFY(entry && entry->isExperienceLesson());
        const QString name = QStringLiteral("T'\"\\\n\u2028</script>");
        context()->currentUser()->setAvatar(name);
        auto view = startedView(QString());
        QVERIFY(view);
        context()->setChatWebView(view.get());
        // After the load the page hears the language, the class start and its own joining.
        QVERIFY(m_pages.waitForCalls(QStringLiteral("CHATDIS.displaySelfJoin")));
        QCOMPARE(m_pages.callsOf(QStringLiteral("CHATDIS.disClassStatusHint")).last(),
                 (QVariantList{QStringLiteral("start"), QString(QString::number(entry->startTime().toSecsSinceEpoch()) +
                                                                QStringLiteral("000"))}));
        m_pages.fake().clearRequests();

        // The teacher's own message is shown with name and avatar as they are, then stored.
        const QString message = QStringLiteral("hi 'there' \\ \u2028 </script>");
        view->page()->mainFrame()->evaluateJavaScript(
            QStringLiteral("document.getElementById('content').innerHTML = \"<div class='right_total'>kept</div>\""));
        view->appendText(utility::escapeJsString(message));
        QVERIFY(m_pages.waitForCalls(QStringLiteral("CHATDIS.addSendMsgDisplayItemWhenSend")));
        QCOMPARE(m_pages.callsOf(QStringLiteral("CHATDIS.addSendMsgDisplayItemWhenSend")).first(),
                 QVariantList{message});
        QCOMPARE(view->page()->mainFrame()->evaluateJavaScript(QStringLiteral("CHAT.avatar")).toString(), name);
        const QString stored = serializationCenter::instance()->getExperienceLessonChatLog(
            entry->id(), context()->currentUser()->id(), entry->category());
        QVERIFY(stored.contains(QStringLiteral("kept")));

        // The picture's prefix carries the avatar as it is.
        QVERIFY(logIn(*view->chatChannel()));
        view->chatChannel()->uploadpicFinished(QStringLiteral("im"), QStringLiteral("p.jpg"), QStringLiteral("u"), 1,
                                               1);
        QVERIFY(m_pages.waitForCalls(QStringLiteral("CHAT.sendpicfinished")));
        QCOMPARE(view->page()->mainFrame()->evaluateJavaScript(QStringLiteral("ENTRY.configInfoObj")).toString(), name);

        // A new load restores the stored chat into the page.
        QSignalSpy loaded(view.get(), &QWebView::loadFinished);
        view->load(QUrl(m_pages.pageUrl()));
        QVERIFY(loaded.wait(20000));
        QTRY_COMPARE(view->page()
                         ->mainFrame()
                         ->evaluateJavaScript(QStringLiteral("document.getElementById('content').innerText"))
                         .toString(),
                     QStringLiteral("kept"));

        // The end of the class reaches the page with its end time.
        m_pages.fake().clearRequests();
        ClassEntry ended(compactJson({{"id", "c1"}, {"lessonType", 2}, {"status", 3}, {"endTime", "2024-03-01 10:00:00"}}));
        view->experienceLessonStatusChanged(&ended);
        ClassEntry waiting(compactJson({{"id", "c1"}, {"lessonType", 2}, {"status", 1}}));
        view->experienceLessonStatusChanged(&waiting);
        QVERIFY(m_pages.waitForCalls(QStringLiteral("CHATDIS.disClassStatusHint")));
        QTest::qWait(50);
        QCOMPARE(
            m_pages.callsOf(QStringLiteral("CHATDIS.disClassStatusHint")),
            (QList<QVariantList>{{QStringLiteral("end"), QString(QString::number(ended.endTime().toSecsSinceEpoch()) +
                                                                 QStringLiteral("000"))}}));
        context()->setChatWebView(nullptr);
        view->reset();
    }

    // The chat view's page shows pictures by address only, each through the
    // bound: one its script makes of a line's bytes (a data: address its
    // text never spells) is refused by the engine before it decodes a byte,
    // and one by address beside it shows.
    void aPictureThePagesScriptMakesIsRefused()
    {
        QImage magenta(64, 64, QImage::Format_ARGB32);
        magenta.fill(Qt::magenta);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        QVERIFY(magenta.save(&buffer, "PNG"));
        HttpFake server;
        QVERIFY(server.start());
        HttpFakeReply page;
        page.contentType = "text/html";
        page.body = "<!DOCTYPE html><html><head><script>var settled=0;function settle(){if(++settled==2)"
                    "document.title='done';}</script></head><body>"
                    "<img src=\"/small.png\" onload=\"settle()\" onerror=\"settle()\">"
                    "<script>var made=new Image();made.onload=made.onerror=settle;document.body.appendChild(made);"
                    "made.src=['da','ta:'].join('')+'image/png;base64," +
                    png.toBase64() + "';</script></body></html>";
        server.setReply(QStringLiteral("GET"), QStringLiteral("/im/chat.html"), page);
        HttpFakeReply picture;
        picture.contentType = "image/png";
        picture.body = png;
        server.setReply(QStringLiteral("GET"), QStringLiteral("/small.png"), picture);

        ChatWebView view;
        // The page never starts the bridge: no reload within the test.
        view.setWaits(600000, 500, 500);
        view.loadChatPage(server.baseUrl() + QStringLiteral("/im/chat.html"));
        QTRY_COMPARE_WITH_TIMEOUT(view.title(), QStringLiteral("done"), 60000);
        const auto naturalWidth = [&](int index) {
            return view.page()
                ->mainFrame()
                ->evaluateJavaScript(QStringLiteral("document.images[%1].naturalWidth").arg(index))
                .toInt();
        };
        QCOMPARE(naturalWidth(0), 64);
        QCOMPARE(naturalWidth(1), 0);
    }
};

QTEST_MAIN(TestChatPage)
#include "tst_chatpage.moc"
