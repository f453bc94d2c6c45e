// The large class's roll-call window: the answer time, the parameters the
// page gets (with a key from the business server, every value escaped), a
// refused key's toast, dragging within the slide area, the page's size and
// closing. The page is ours, served by a local fake, and posts back what it
// got from the bridge.
#include "clientcontextscope.h"
#include "httpfake.h"
#include "toolwindowstub.h"

#include "model/classentry.h"
#include "model/clientcontext.h"
#include "model/notificationcenter.h"
#include "model/user.h"
#include "tools/signin/signinview.h"
#include "widgets/dragheaderbar.h"
#include "widgets/toasttipmanager.h"
#include "widgets/uiresourcemanager.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QWebFrame>
#include <QWebView>

#include <memory>

namespace {

constexpr int WaitMs = 20000;

// Asks for the parameters once loaded and posts them back.
const char *const Page = "<html><body><script>\n"
                         "window.onload = function () {\n"
                         "    var request = new XMLHttpRequest();\n"
                         "    request.open('POST', '/params', false);\n"
                         "    request.send(window.webAdapter.getRollcallParams());\n"
                         "};\n"
                         "</script>roll call</body></html>";

} // namespace

class TestSignInView : public QObject
{
    Q_OBJECT

    std::unique_ptr<HttpFake> m_pages;
    std::unique_ptr<ClientContextScope> m_scope;
    std::unique_ptr<StubMainWindow> m_window;
    QPointer<SignInView> m_view;

    ClientContext *context() const { return ClientContext::instance(); }

    void answerKey(const QByteArray &reply)
    {
        m_scope->configServer().setReply(QStringLiteral("POST"), QStringLiteral("/roll/setkey"),
                                         HttpFakeReply::json(reply));
    }

    // What the page posted; null until it did.
    QByteArray postedParams() const
    {
        for (const HttpFakeRequest &request : m_pages->requests()) {
            if (request.path == QLatin1String("/params"))
                return request.body.isNull() ? QByteArray("") : request.body;
        }
        return QByteArray();
    }

    bool pagePosted() const
    {
        for (const HttpFakeRequest &request : m_pages->requests()) {
            if (request.path == QLatin1String("/params"))
                return true;
        }
        return false;
    }

    void open()
    {
        m_view = new SignInView(m_window.get());
        m_view->setup(394, 269);
        m_view->openUrl(m_pages->baseUrl() + QStringLiteral("/signin.html"));
        m_view->show();
    }

private slots:
    void initTestCase()
    {
        m_pages = std::make_unique<HttpFake>();
        HttpFakeReply page;
        page.body = Page;
        page.contentType = "text/html; charset=utf-8";
        m_pages->setReply(QStringLiteral("GET"), QStringLiteral("/signin.html"), page);
        QVERIFY(m_pages->start());
        m_scope = std::make_unique<ClientContextScope>();
        QVERIFY(m_scope->isReady());
        UiResourceManager::instance()->loadUiTables(QStringLiteral("en"));
        context()->setCurrentUser(
            QStringLiteral("{\"type\":\"teacher\",\"id\":\"t\\\"1\",\"name\":\"T\",\"token\":\"to\\\\k\\\"en\"}"));
        QTRY_VERIFY_WITH_TIMEOUT(context()->currentUser(), WaitMs);
        context()->setCurrentClass(QStringLiteral("{\"id\":\"L9\",\"category\":\"largeClass\",\"status\":2}"));
        QTRY_VERIFY_WITH_TIMEOUT(context()->currentClass(), WaitMs);
    }

    void init()
    {
        m_window = std::make_unique<StubMainWindow>();
        m_window->layOut(QRect(0, 0, 800, 600), QRect(50, 60, 700, 500), QRect(20, 30, 600, 400));
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        m_pages->clearRequests();
        context()->setConfigParam(QStringLiteral("signinDuration"), QString());
        context()->setAppId(QString());
    }

    void cleanup()
    {
        delete m_view;
        m_window.reset();
        ToastTipManager::instance()->reset();
    }

    void cleanupTestCase()
    {
        m_scope.reset();
        m_pages->stop();
    }

    void theAnswerTime_data()
    {
        QTest::addColumn<QString>("configured");
        QTest::addColumn<int>("seconds");
        QTest::newRow("missing") << QString() << 10;
        QTest::newRow("negative") << "-5" << 10;
        QTest::newRow("not a number") << "ten" << 0;
        QTest::newRow("30") << "30" << 30;
    }

    void theAnswerTime()
    {
        QFETCH(QString, configured);
        QFETCH(int, seconds);
        SignInView bare;
        QCOMPARE(bare.duration(), 10);
        context()->setConfigParam(QStringLiteral("signinDuration"), configured);
        open();
        QCOMPARE(m_view->duration(), seconds);
        QCOMPARE(m_view->bridge()->duration(), seconds);
    }

    // Every value a JSON string, escaped; the institution "0" without an
    // application id; the key the view starts with is the last one fetched.
    void thePageGetsTheParameters()
    {
        answerKey("{\"status\":1,\"data\":\"K\\\"7\\\\\"}");
        context()->setConfigParam(QStringLiteral("signinDuration"), QStringLiteral("45"));
        open();
        QTRY_VERIFY_WITH_TIMEOUT(pagePosted(), WaitMs);
        const QJsonObject params = QJsonDocument::fromJson(postedParams()).object();
        QCOMPARE(params, (QJsonObject{{"institution_id", "0"},
                                      {"lesson_id", context()->currentClass()->lessonId()},
                                      {"key", "K\"7\\"},
                                      {"token", "to\\k\"en"},
                                      {"duration", "45"}}));
        QCOMPARE(m_view->bridge()->key(), QStringLiteral("K\"7\\"));
        // The keys' order and spacing are the template's.
        context()->setAppId(QStringLiteral("app1"));
        answerKey("{\"status\":1,\"data\":\"K8\"}");
        QCOMPARE(m_view->bridge()->getRollcallParams(),
                 QStringLiteral("{\"institution_id\": \"app1\", \"lesson_id\": \"%1\", \"key\": \"K8\", "
                                "\"token\": \"to\\\\k\\\"en\", \"duration\": \"45\"}")
                     .arg(context()->currentClass()->lessonId()));
        QVERIFY(!m_view->isOpened() || m_view->isVisible());
    }

    // A key the server does not give: the toast, and the page gets nothing.
    void aRefusedKeyShowsTheToast()
    {
        QWidget host;
        host.resize(600, 400);
        host.show();
        ToastTipManager::instance()->setHostWidget(&host, 0, 0);
        ToastTipManager::instance()->enableToasts();
        answerKey("{\"status\":0,\"msg\":\"no\"}");
        open();
        QTRY_VERIFY_WITH_TIMEOUT(pagePosted(), WaitMs);
        QCOMPARE(postedParams(), QByteArray(""));
        QCOMPARE(m_view->bridge()->key(), QString());
        QVERIFY(ToastTipManager::instance()->isTipShowing(QStringLiteral("Failed to Get signID，please retry!")));
    }

    // Dragged beyond the slide area the window stays in it, its top 7
    // pixels above where the header was dragged to.
    void aDragStaysInTheSlideArea_data()
    {
        QTest::addColumn<QPoint>("wished");
        QTest::addColumn<QPoint>("expected"); // relative to the slide area
        QTest::newRow("inside") << QPoint(40, 50) << QPoint(40, 43);
        QTest::newRow("above left") << QPoint(-500, -500) << QPoint(0, -7);
        QTest::newRow("below right") << QPoint(5000, 5000) << QPoint(600 - 394, 400 - 269 - 7);
    }

    void aDragStaysInTheSlideArea()
    {
        QFETCH(QPoint, wished);
        QFETCH(QPoint, expected);
        open();
        QCOMPARE(m_view->size(), QSize(394, 269));
        const QPoint origin = m_window->board->slide->mapToGlobal(QPoint(0, 0));
        emit m_view->headerBar()->signal_move(origin + wished);
        QCOMPARE(m_view->pos(), origin + expected);
    }

    // The page's size within 7-pixel margins, centred over the content frame.
    void thePageSizesTheWindow()
    {
        open();
        emit m_view->webView()->page()->geometryChangeRequested(QRect(5, 5, 300, 200));
        QCOMPARE(m_view->size(), QSize(314, 214));
        QCOMPARE(m_view->webView()->geometry(), QRect(7, 7, 300, 200));
        const QPoint origin = m_window->board->content->mapToGlobal(QPoint(0, 0));
        QCOMPARE(m_view->pos(), origin + QPoint((700 - 314) / 2, (500 - 214) / 2));
        QCOMPARE(m_view->webView()->page()->mainFrame()->scrollBarPolicy(Qt::Vertical), Qt::ScrollBarAlwaysOff);
    }

    // The key request waits in a nested event loop, where the window may be
    // deleted: here a close asked for outside any event loop is carried out
    // in that loop. The bridge goes with the window, touches nothing of
    // itself afterwards and answers no key.
    void closedWhileTheKeyIsFetched()
    {
        answerKey("{\"status\":1,\"data\":\"K8\"}");
        m_view = new SignInView(m_window.get());
        m_view->setup(394, 269);
        SignInWebAdapter *bridge = m_view->bridge();
        const QPointer<SignInWebAdapter> alive(bridge);
        m_view->close();
        QVERIFY(m_view);
        QCOMPARE(bridge->fetchSignInKey(), QString());
        QVERIFY(!alive);
        QVERIFY(!m_view);
        QVERIFY(!ToastTipManager::instance()->isTipShowing(
            UiResourceManager::instance()->getString(QStringLiteral("largeclassTeacherGetSignIDError"))));
    }

    // The page hides the close button; the button closes and deletes the
    // window and tells the hub.
    void closing()
    {
        open();
        QVERIFY(m_view->isOpened());
        auto *button = m_view->headerBar()->findChild<QToolButton *>();
        QVERIFY(button && button->isVisible());
        m_view->bridge()->setCloseBtnVisible(false);
        QVERIFY(!button->isVisible());
        m_view->bridge()->setCloseBtnVisible(true);
        QSignalSpy visible(NotificationCenter::instance(), &NotificationCenter::signal_LargeClassSignInViewVisible);
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(visible.size(), 1);
        QCOMPARE(visible.at(0).at(0).toBool(), false);
        QTRY_VERIFY(!m_view);
    }
};

QTEST_MAIN(TestSignInView)
#include "tst_signinview.moc"
