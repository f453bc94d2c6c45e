/*
 * Tests which address the client's start page is loaded from and what its query carries.
 * StartPageHosts starts two local HTTP servers and then a client context whose settings name them,
 * so it has to be ready before a main window is made. One test serves an error on the main host
 * and follows Retry to the backup; the other triggers the web start load and reads the request the
 * main host recorded. Both wait by polling, since page loads finish asynchronously.
 */
#include "clientcontextscope.h"
#include "httpfake.h"
#include "mainwindowfixture.h"

#include "model/clientcontext.h"
#include "app/clientwebadapter.h"
#include "model/hosturlcenter.h"
#include "app/mainwindow.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QUrlQuery>
#include <QWebFrame>
#include <QWebPage>
#include <QWebView>

namespace {

// Puts nothing between the body tags but the given text, so a test can compare the page's text
// content with it exactly.
HttpFakeReply html(const QByteArray &body, int status = 200)
{
    HttpFakeReply reply;
    reply.status = status;
    reply.body = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body>" + body + "</body></html>";
    reply.contentType = "text/html; charset=utf-8";
    return reply;
}

// Gives an empty string while the document has no body yet, so a polling caller simply tries again
// in the middle of a load.
QString pageText(QWebView *view)
{
    return view->page()
        ->mainFrame()
        ->evaluateJavaScript(QStringLiteral("document.body ? document.body.textContent : ''"))
        .toString();
}

// The start page's two hosts and a business server, and the client context
// pointing at them.
struct StartPageHosts
{
    HttpFake main;
    HttpFake backup;
    // Declared after the servers and so destroyed before them: the context never outlives the
    // hosts its settings name.
    std::unique_ptr<ClientContextScope> context;

    // False if a server does not start or the context is not ready. The fixed keys are inserted
    // after extra is copied, so they win over the same keys in extra.
    bool start(const QJsonObject &extra = QJsonObject())
    {
        if (!main.start() || !backup.start()) {
            return false;
        }
        // The business server address is the main host itself, so one fake answers both settings
        // requests and the start page.
        const HttpFakeReply config =
            HttpFakeReply::json(QByteArray(R"({"status":1,"data":{"streamService":"agora","businessServerUrl":")") +
                                main.baseUrl().toUtf8() + "\"}}");
        main.setReply(QStringLiteral("POST"), QStringLiteral("/service/ini/user"), config);
        main.setReply(QStringLiteral("POST"), QStringLiteral("/service/ini/class"), config);
        QJsonObject ini = extra;
        // The start page shows in the isolated and web start modes.
        ini.insert(QStringLiteral("startMode"), QStringLiteral("isolated"));
        ini.insert(QStringLiteral("businessServerUrl"), main.baseUrl());
        ini.insert(QStringLiteral("startPageUrl"), QString(main.baseUrl() + QStringLiteral("/start.html")));
        ini.insert(QStringLiteral("startPageUrlbackup"), QString(backup.baseUrl() + QStringLiteral("/start.html")));
        context = std::make_unique<ClientContextScope>(QJsonDocument(ini).toJson());
        return context->isReady();
    }
};

} // namespace

class StartPageTest : public QObject
{
    Q_OBJECT

private slots:
    void retryLoadsTheOtherLine();
    void webStartAddressEncodesItsValues();
};

void StartPageTest::retryLoadsTheOtherLine()
{
    StartPageHosts hosts;
    QVERIFY(hosts.start());
    // Set before the window shows, so that the first load already meets the 404.
    hosts.main.setReply(QStringLiteral("GET"), QStringLiteral("/start.html"), html("gone", 404));
    hosts.backup.setReply(QStringLiteral("GET"), QStringLiteral("/start.html"), html("backup start page"));

    // Declared after hosts, so the window goes first at the end of the test, while the servers and
    // context still exist.
    MainWindowFixture windows;
    windows.show();
    auto *view = windows.mainWindow->findChild<QWebView *>(QStringLiteral("webView"));
    QVERIFY(view);
    // The error page of the main line: Retry only, pressed by the page's own script.
    QTRY_COMPARE_WITH_TIMEOUT(view->url().toString(), QStringLiteral("about:error"), 20000);
    QVERIFY(view->isVisible());
    QVERIFY(view->isEnabled());
    QCOMPARE(view->page()->mainFrame()->evaluateJavaScript(
                 QStringLiteral("getComputedStyle(document.getElementById('closebtn')).display")),
             QVariant(QStringLiteral("none")));
    view->page()->mainFrame()->evaluateJavaScript(QStringLiteral("document.getElementById('retrybtn').click()"));
    // The click returns before the new page has loaded, hence the wait for its text before the
    // address is compared.
    QTRY_COMPARE_WITH_TIMEOUT(pageText(view), QStringLiteral("backup start page"), 20000);
    QCOMPARE(view->url().toString(), hosts.backup.baseUrl() + QStringLiteral("/start.html"));
}

void StartPageTest::webStartAddressEncodesItsValues()
{
    StartPageHosts hosts;
    QVERIFY(hosts.start(QJsonObject{{QStringLiteral("appId"), QStringLiteral("7")}}));
    hosts.main.setReply(QStringLiteral("GET"), QStringLiteral("/start.html"), html("start"));
    // The line a key uses is kept for the whole run.
    HostUrlCenter::instance()->changeLineManually(QStringLiteral("startPageUrl"), false);
    ClientContext *context = ClientContext::instance();
    context->setCurrentUser(QStringLiteral(R"({"id":"12","type":"student","name":"Li","token":"t"})"));
    QVERIFY(context->currentUser());
    context->setUsign(QStringLiteral("s&g=1"), false);
    // The title's & and # would end the value early if sent raw, and the type has a space. There
    // is no startTime or endTime here, yet both keys are expected in the query.
    const QJsonObject lesson{{QStringLiteral("id"), QStringLiteral("9")},
                             {QStringLiteral("category"), QStringLiteral("1vsN")},
                             {QStringLiteral("status"), 1},
                             {QStringLiteral("section"), 2},
                             {QStringLiteral("title"), QStringLiteral("Maths & more #1")},
                             {QStringLiteral("type"), QStringLiteral("a b")}};
    context->setCurrentClass(QString::fromUtf8(QJsonDocument(lesson).toJson(QJsonDocument::Compact)));
    QVERIFY(context->currentClass());

    MainWindowFixture windows;
    windows.mainWindow->reloadStartPageForWeb();
    // Picks the class's request out of all those the main host got, by its classid key. The
    // request is returned as a copy, and one with an empty path means none has come yet.
    const auto webStart = [&hosts] {
        for (const HttpFakeRequest &request : hosts.main.requests()) {
            if (request.rawQuery.contains(QLatin1String("classid="))) {
                return request;
            }
        }
        return HttpFakeRequest();
    };
    QTRY_VERIFY_WITH_TIMEOUT(!webStart().path.isEmpty(), 20000);
    const HttpFakeRequest request = webStart();
    QCOMPARE(request.path, QStringLiteral("/start.html"));
    const QUrlQuery query(request.rawQuery);
    const QStringList keys{QStringLiteral("app"),       QStringLiteral("usign"),   QStringLiteral("classid"),
                           QStringLiteral("section"),   QStringLiteral("title"),   QStringLiteral("type"),
                           QStringLiteral("startTime"), QStringLiteral("endTime"), QStringLiteral("status")};
    // Count and order together rule out extra keys: a raw & in usign "s&g=1" would add an item "g"
    // and make ten instead of nine.
    QCOMPARE(query.queryItems().size(), keys.size());
    for (int i = 0; i < keys.size(); ++i) {
        QCOMPARE(query.queryItems().at(i).first, keys.at(i));
    }
    // Full decoding is needed here, as the default form leaves an encoded & as %26. A plus sign is
    // not turned into a space, so "a+b" would not pass for the type.
    QCOMPARE(query.queryItemValue(QStringLiteral("usign"), QUrl::FullyDecoded), QStringLiteral("s&g=1"));
    QCOMPARE(query.queryItemValue(QStringLiteral("title"), QUrl::FullyDecoded), QStringLiteral("Maths & more #1"));
    QCOMPARE(query.queryItemValue(QStringLiteral("type"), QUrl::FullyDecoded), QStringLiteral("a b"));
    QCOMPARE(query.queryItemValue(QStringLiteral("section")), QStringLiteral("2"));
}

QTEST_MAIN(StartPageTest)
#include "tst_startpage.moc"
