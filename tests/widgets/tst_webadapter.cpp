/*
 * Checks the adapter that ties a QWebView to the client: loading and its watchdog, the error page,
 * the object that pages call, and the switch to a fallback line after a bad gateway. The tests
 * that load pages serve them from an HttpFake on this machine, then judge by the signals, by the
 * requests the fake received and by script run in the page. Tests that need the client's context
 * or its report server set up a fixture before the adapter. The string table and the proxy factory
 * belong to the whole process, so initTestCase fills the first and cleanup clears the second after
 * each test.
 */
#include "clientcontextscope.h"
#include "fakeclock.h"
#include "httpfake.h"
#include "logcapture.h"
#include "model/clientcontext.h"
#include "report/reportvocabulary.h"
#include "reportserverfixture.h"
#include "widgets/uiresourcemanager.h"
#include "widgets/webadapter.h"

#include <QBuffer>
#include <QDesktopServices>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkProxy>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryFile>
#include <QTest>
#include <QWebFrame>
#include <QWebPage>
#include <QWebView>

#include <stdexcept>

namespace {

QByteArray page(const QByteArray &body)
{
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body>" + body + "</body></html>";
}

// The body is wrapped in a whole page whatever the status, so even an error reply with an empty
// body sends a document.
HttpFakeReply html(const QByteArray &body, int status = 200)
{
    HttpFakeReply reply;
    reply.status = status;
    reply.body = page(body);
    reply.contentType = "text/html; charset=utf-8";
    return reply;
}

// Takes the addresses the bad-gateway switch moves to instead of loading them.
class SwitchRecorder : public WebAdapter
{
public:
    using WebAdapter::handleBadGatewayError;
    using WebAdapter::WebAdapter;

    // Goes through the real loadUrl, which gives the adapter a current address for
    // handleBadGatewayError to work on. Only the step to the new address is replaced.
    void setTarget(const QString &url) { loadUrl(url); }
    // In order of arrival. The first load is not among them, so a single switch leaves exactly one
    // entry.
    QStringList switchedTo;

protected:
    void loadNewPage(const QString &url) override { switchedTo.append(url); }
};

// Receives what the desktop would have opened.
class DesktopRecorder : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    // Has to be a slot with one QUrl, since QDesktopServices finds it by name at run time.
    void open(const QUrl &url) { opened.append(url); }
};

// Sends the made-up service hosts to a local fake standing as their proxy;
// everything else goes out directly.
class ServiceHostProxy : public QNetworkProxyFactory
{
public:
    explicit ServiceHostProxy(quint16 port)
        : m_proxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), port)
    {}
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery &query) override
    {
        if (query.peerHostName().endsWith(QLatin1String(".lumora.test"), Qt::CaseInsensitive) ||
            query.peerHostName().endsWith(QLatin1String(".example.com"), Qt::CaseInsensitive)) {
            return {m_proxy};
        }
        return {QNetworkProxy(QNetworkProxy::NoProxy)};
    }

private:
    QNetworkProxy m_proxy;
};

void routeServiceHostsTo(const HttpFake &fake)
{
    // Qt owns the factory and deletes it when another one, or null, is set. The port is read now,
    // so the fake must have been started before.
    QNetworkProxyFactory::setApplicationProxyFactory(new ServiceHostProxy(fake.port()));
}

QJsonObject webClientConfig()
{
    // The host names in the tests are put together from these values as tag, site and domain:
    // "fb", "tch-client" and "lumora.test" give fb-tch-client.lumora.test. The main line has no
    // tag in front.
    return QJsonObject{{QStringLiteral("webClientDomain"), QStringLiteral("lumora.test")},
                       {QStringLiteral("webClientSites"), QStringLiteral("client,tch-client,stu-client")},
                       {QStringLiteral("webClientSecondLineTag"), QStringLiteral("l2")},
                       {QStringLiteral("webClientFallbackLineTag"), QStringLiteral("fb")}};
}

// A document of an origin the bridge admits, as the client's own loads give
// one: the page's calls are answered there.
void showOwnPage(WebAdapter &adapter)
{
    // The address only gives the document its origin. setHtml supplies the content itself, so no
    // server has to answer there.
    const QUrl own(QStringLiteral("http://127.0.0.1:1/own.html"));
    // Comes before setHtml, so the origin is already admitted when the document appears.
    adapter.admitOrigin(own);
    adapter.view()->setHtml(QStringLiteral("<p>own</p>"), own);
}

QString script(WebAdapter &adapter, const QString &code)
{
    // A result without a text form, such as undefined, comes back as an empty string.
    return adapter.evaluateJavaScript(code).toString();
}

} // namespace

class WebAdapterTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void nullViewThrows();
    void watchdogPeriods_data();
    void watchdogPeriods();
    void failedMainResourceShowsErrorPage_data();
    void failedMainResourceShowsErrorPage();
    void errorPageMessageIsPageText();
    void failedImageOnlyLogs();
    void pictureDocuments_data();
    void pictureDocuments();
    void retryFromTheErrorPageCountsOncePerPause();
    void pageCallsReachTheClient();
    void neverAnsweringPageTimesOut();
    void badGatewaySwitchesToFallbackLine();
    void badGatewayRewrites_data();
    void badGatewayRewrites();
    void externalUrlsOnlyForTheWeb_data();
    void externalUrlsOnlyForTheWeb();
    void updateCheckRunsTheUpdater();
    void bridgeStaysWithItsOwnSite_data();
    void bridgeStaysWithItsOwnSite();
    void pageStoresBoundedUpdateInfo();

private:
    // In a section without slots, so QtTest does not take it for a test.
    void loadStrings(const QByteArray &json);
};

void WebAdapterTest::initTestCase()
{
    // Later loads overlay these texts for all following tests, so a test that changes one has to
    // put it back.
    loadStrings(R"({"web_loadfailed": "Load failed, retry", "web_loadfailed_no_button": "Load failed",
                    "web_notapicture": "Not a picture",
                    "errorPageRetryCaption": "Retry", "errorPageCloseCaption": "Close"})");
}

void WebAdapterTest::cleanup()
{
    // The factory of the last test points at the port of a fake that is gone by now. This also
    // runs after a test that failed halfway.
    QNetworkProxyFactory::setApplicationProxyFactory(nullptr);
}

void WebAdapterTest::bridgeStaysWithItsOwnSite_data()
{
    QTest::addColumn<QString>("leave");
    QTest::addColumn<bool>("otherIsBackup");
    // What typeof gives for window.webAdapter on the second site: "undefined" without the bridge,
    // "object" with it.
    QTest::addColumn<QString>("seen");
    QTest::newRow("navigates to another site") << "other" << false << "undefined";
    QTest::newRow("redirected to another site") << "redirect" << false << "undefined";
    QTest::newRow("navigates to its backup line") << "other" << true << "object";
}

// The start page, loaded with the token in its address, leaves for another
// site: there the page finds no bridge, and the token never reaches that
// server (no address, no referrer). The configured backup keeps the bridge.
void WebAdapterTest::bridgeStaysWithItsOwnSite()
{
    QFETCH(QString, leave);
    QFETCH(bool, otherIsBackup);
    QFETCH(QString, seen);
    HttpFake own;
    HttpFake other;
    QVERIFY(own.start() && other.start());
    // In the redirect case the script goes to its own server, and only the 302 there leads to the
    // other one. The change of site then happens in the network layer and not in the page.
    const QString target = leave == QLatin1String("redirect") ? own.baseUrl() + QStringLiteral("/redirect")
                                                               : other.baseUrl() + QStringLiteral("/page");
    own.setReply(QStringLiteral("GET"), QStringLiteral("/start"),
                 html("<script>location.href = '" + target.toUtf8() + "';</script>"));
    HttpFakeReply redirect;
    redirect.status = 302;
    redirect.headers.append({"Location", (other.baseUrl() + QStringLiteral("/page")).toUtf8()});
    own.setReply(QStringLiteral("GET"), QStringLiteral("/redirect"), redirect);
    // The page reports what it found by asking its own server for an image, so the answer is read
    // from the requests and needs no access to the page.
    other.setReply(QStringLiteral("GET"), QStringLiteral("/page"),
                   html("<script>new Image().src = '/seen?type=' + typeof window.webAdapter;</script>"));
    QWebView view;
    WebAdapter adapter(&view, QStringLiteral("webAdapter"));
    if (otherIsBackup) {
        // Two fakes running at once have different ports, which is enough to make them different
        // origins. The backup is admitted before the load, so it is known when the page leaves.
        adapter.admitOrigin(QUrl(other.baseUrl() + QStringLiteral("/")));
    }
    adapter.loadUrl(own.baseUrl() + QStringLiteral("/start?token=tok-secret-42&uid=7&mobile=555"));

    // Stays empty until the request for /seen has arrived, which lets the check below poll it.
    const auto seenType = [&other] {
        for (const HttpFakeRequest &request : other.requests()) {
            if (request.path == QLatin1String("/seen")) {
                return request.query.queryItemValue(QStringLiteral("type"));
            }
        }
        return QString();
    };
    QTRY_VERIFY_WITH_TIMEOUT(!seenType().isEmpty(), 20000);
    QCOMPARE(seenType(), seen);
    // Goes through each request the other server received, both its address and the values of its
    // headers, so a token carried along as a referrer would be found too.
    for (const HttpFakeRequest &request : other.requests()) {
        QVERIFY2(!request.target.contains(QLatin1String("tok-secret-42")), qPrintable(request.target));
        for (const auto &header : request.headers) {
            QVERIFY2(!header.second.contains("tok-secret-42"), header.first.constData());
        }
    }
}

// A page may not make the client keep a huge text: refused with one line.
void WebAdapterTest::pageStoresBoundedUpdateInfo()
{
    ClientContextScope context;
    QVERIFY(context.isReady());
    QWebView view;
    WebAdapter adapter(&view, QStringLiteral("webAdapter"));
    showOwnPage(adapter);
    LogCapture log;
    // 1024 * 1024 characters, a little over a million.
    adapter.setUpdateInfo(QString(1024 * 1024, QLatin1Char('u')));
    QCOMPARE(log.count(QtWarningMsg, QStringLiteral("WebAdapter::setUpdateInfo: refused")), 1);
    // Refused means that nothing is stored, not even a shortened text.
    QVERIFY(ClientContext::instance()->localData(QStringLiteral("update_info")).isEmpty());
    // A refusal does not block later calls: a small text is stored just as it was given.
    adapter.setUpdateInfo(QStringLiteral("{\"update_mode\":\"0\"}"));
    QCOMPARE(ClientContext::instance()->localData(QStringLiteral("update_info")),
             QStringLiteral("{\"update_mode\":\"0\"}"));
}

// Overlays the shared string table with json by way of a temporary file. Closing it writes out
// what is buffered before the manager reads it, and the file is removed only when the object goes
// out of scope, after the load.
void WebAdapterTest::loadStrings(const QByteArray &json)
{
    QTemporaryFile file;
    QVERIFY(file.open());
    file.write(json);
    file.close();
    UiResourceManager::instance()->loadStringTable(file.fileName());
}

void WebAdapterTest::nullViewThrows()
{
    try {
        WebAdapter adapter(nullptr, QStringLiteral("webAdapter"));
        // Reached only if the constructor accepts null.
        QFAIL("no exception");
    } catch (const std::invalid_argument &error) {
        QCOMPARE(QString::fromUtf8(error.what()), QStringLiteral("webView parameter can not be null"));
    }
}

void WebAdapterTest::watchdogPeriods_data()
{
    QTest::addColumn<int>("timeoutSeconds");
    QTest::addColumn<int>("attempts");
    QTest::addColumn<int>("periodMs");
    // The rows fit 30 s plus 5 s for each earlier attempt when no timeout is set, and the owner's
    // timeout plus 2 s for each attempt otherwise. Both stop at 50 s: 30 + 5 * 5 = 55 and 20 + 20
    // * 2 = 60 are cut to 50.
    QTest::newRow("default first") << 0 << 0 << 30000;
    QTest::newRow("default third") << 0 << 2 << 40000;
    QTest::newRow("default capped") << 0 << 5 << 50000;
    QTest::newRow("owner first") << 20 << 0 << 20000;
    QTest::newRow("owner second") << 20 << 1 << 22000;
    QTest::newRow("owner capped") << 20 << 20 << 50000;
}

void WebAdapterTest::watchdogPeriods()
{
    QFETCH(int, timeoutSeconds);
    QFETCH(int, attempts);
    QFETCH(int, periodMs);
    QCOMPARE(WebAdapter::watchdogPeriodMs(timeoutSeconds, attempts), periodMs);
}

void WebAdapterTest::failedMainResourceShowsErrorPage_data()
{
    QTest::addColumn<bool>("showClose");
    QTest::addColumn<bool>("showRetry");
    QTest::addColumn<QString>("message");
    QTest::newRow("start page: retry only") << false << true << QStringLiteral("Load failed, retry");
    QTest::newRow("dialog: both") << true << true << QStringLiteral("Load failed, retry");
    // Without a retry button the text must not ask for a retry, so it comes from a key of its own.
    QTest::newRow("no buttons") << false << false << QStringLiteral("Load failed");
}

void WebAdapterTest::failedMainResourceShowsErrorPage()
{
    QFETCH(bool, showClose);
    QFETCH(bool, showRetry);
    QFETCH(QString, message);

    HttpFake server;
    QVERIFY(server.start());
    server.setReply(QStringLiteral("GET"), QStringLiteral("/start.html"), html("<p>not here</p>", 404));
    QWebView view;
    WebAdapter adapter(&view, QStringLiteral("webAdapter"));
    // Both choices are made before the load, as the error page can appear any time after it.
    adapter.setShowCloseButton(showClose);
    adapter.setShowRetryButton(showRetry);
    QSignalSpy failed(&adapter, &WebAdapter::signal_loadFailed);
    QSignalSpy finished(&adapter, &WebAdapter::signal_loadFinished);

    adapter.loadUrl(server.baseUrl() + QStringLiteral("/start.html"));
    QVERIFY(failed.wait(20000));
    // The error page is a document of its own whose load ends well.
    QTRY_COMPARE(finished.count(), 1);
    QCOMPARE(failed.count(), 1);
    // The adapter reports the error page here, not the address that failed.
    QCOMPARE(adapter.currentUrl(), QStringLiteral("about:error"));
    QCOMPARE(script(adapter, QStringLiteral("document.getElementById('message').textContent")), message);
    // Asks for the computed style, so it does not matter whether a button is hidden by a style
    // sheet or on the element itself.
    const auto display = [&](const char *id) {
        return script(adapter,
                      QStringLiteral("getComputedStyle(document.getElementById('%1')).display").arg(QLatin1String(id)));
    };
    QCOMPARE(display("retrybtn") != QLatin1String("none"), showRetry);
    QCOMPARE(display("closebtn") != QLatin1String("none"), showClose);
}

void WebAdapterTest::errorPageMessageIsPageText()
{
    // The text contains markup with a handler. Shown properly, it appears letter by letter and
    // creates no elements.
    loadStrings(R"({"web_loadfailed": "<img src=x onerror=\"window.hit=1\"> & <b>retry</b>"})");
    HttpFake server;
    QVERIFY(server.start());
    server.setReply(QStringLiteral("GET"), QStringLiteral("/start.html"), html("", 500));
    QWebView view;
    WebAdapter adapter(&view, QStringLiteral("webAdapter"));
    QSignalSpy failed(&adapter, &WebAdapter::signal_loadFailed);
    adapter.loadUrl(server.baseUrl() + QStringLiteral("/start.html"));
    QVERIFY(failed.wait(20000));
    QCOMPARE(script(adapter, QStringLiteral("document.getElementById('message').textContent")),
             QStringLiteral("<img src=x onerror=\"window.hit=1\"> & <b>retry</b>"));
    // Parsed as HTML, the message would have an image and a bold element as children.
    QCOMPARE(script(adapter, QStringLiteral("String(document.getElementById('message').children.length)")),
             QStringLiteral("0"));
    // The table is shared, and later tests would otherwise get this text on their error pages.
    loadStrings(R"({"web_loadfailed": "Load failed, retry"})");
}

void WebAdapterTest::failedImageOnlyLogs()
{
    HttpFake server;
    QVERIFY(server.start());
    server.setReply(QStringLiteral("GET"), QStringLiteral("/start.html"), html("<img src=\"/missing.png\">"));
    server.setReply(QStringLiteral("GET"), QStringLiteral("/missing.png"), html("", 404));
    LogCapture log;
    QWebView view;
    WebAdapter adapter(&view, QStringLiteral("webAdapter"));
    QSignalSpy failed(&adapter, &WebAdapter::signal_loadFailed);
    QSignalSpy finished(&adapter, &WebAdapter::signal_loadFinished);

    adapter.loadUrl(server.baseUrl() + QStringLiteral("/start.html"));
    QVERIFY(finished.wait(20000));
    // Only a failure of the page itself brings up the error page. The missing image leaves the
    // page in place and is noted in the log with its address and status.
    QCOMPARE(failed.count(), 0);
    QVERIFY(log.contains(QStringLiteral("WebAdapter::slotNetworkFinished resource failed:") + server.baseUrl() +
                         QStringLiteral("/missing.png,status:404")));
    QCOMPARE(adapter.currentUrl(), server.baseUrl() + QStringLiteral("/start.html"));
}

// A picture opened as a document (a PNG from the cloud drive): a whole one
// shows; a broken one, which the picture bound refuses, says that it cannot
// be shown as a picture, where a page that failed says so, and its failure is
// a member's file, no critical fault of the client's.
void WebAdapterTest::pictureDocuments_data()
{
    QTest::addColumn<int>("bytes");
    QTest::addColumn<QString>("message");
    // -1 stands for the whole picture, and the empty message for no error page.
    QTest::newRow("whole") << -1 << QString();
    QTest::newRow("cut at 300 bytes") << 300 << QStringLiteral("Not a picture");
    QTest::newRow("cut at 60 bytes") << 60 << QStringLiteral("Not a picture");
}

void WebAdapterTest::pictureDocuments()
{
    QFETCH(int, bytes);
    QFETCH(QString, message);
    QImage picture(400, 300, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            // The varied pattern keeps the PNG from being compressed to less than the 300 bytes
            // that the longer cut needs.
            picture.setPixel(x, y, qRgb(x % 256, y % 256, (x * y) % 256));
        }
    }
    QBuffer png;
    png.open(QIODevice::WriteOnly);
    QVERIFY(picture.save(&png, "PNG"));
    QVERIFY(png.data().size() > 300);
    HttpFake server;
    QVERIFY(server.start());
    HttpFakeReply reply;
    // A PNG begins with 33 bytes of signature and header, so both cuts still announce a 400 x 300
    // picture and lack only data that follows.
    reply.body = bytes < 0 ? png.data() : png.data().left(bytes);
    reply.contentType = "image/png";
    server.setReply(QStringLiteral("GET"), QStringLiteral("/numberline.png"), reply);
    LogCapture log;
    QWebView view;
    WebAdapter adapter(&view, QStringLiteral("webAdapter"));
    // With both buttons off a failed page would say "Load failed", so "Not a picture" shows that
    // the kind of failure chose the text.
    adapter.setShowCloseButton(false);
    adapter.setShowRetryButton(false);
    QSignalSpy failed(&adapter, &WebAdapter::signal_loadFailed);
    QSignalSpy finished(&adapter, &WebAdapter::signal_loadFinished);
    adapter.loadUrl(server.baseUrl() + QStringLiteral("/numberline.png"));
    // Comes in each case: for the picture itself, or for the error page that took its place.
    QVERIFY(finished.wait(20000));
    if (message.isEmpty()) {
        QCOMPARE(failed.count(), 0);
        QCOMPARE(adapter.currentUrl(), server.baseUrl() + QStringLiteral("/numberline.png"));
        // WebKit shows a bare picture inside a document it makes itself, so the picture is that
        // document's first image. Its natural width proves that it was decoded.
        QCOMPARE(script(adapter, QStringLiteral("String(document.images[0].naturalWidth)")), QStringLiteral("400"));
    } else {
        QCOMPARE(failed.count(), 1);
        QCOMPARE(adapter.currentUrl(), QStringLiteral("about:error"));
        QCOMPARE(script(adapter, QStringLiteral("document.getElementById('message').textContent")), message);
    }
    QCOMPARE(log.count(QtCriticalMsg), 0);
}

void WebAdapterTest::retryFromTheErrorPageCountsOncePerPause()
{
    // The pause between retries is measured on this clock, so the test moves through it without
    // waiting.
    FakeClock clock;
    HttpFake server;
    QVERIFY(server.start());
    server.setReply(QStringLiteral("GET"), QStringLiteral("/start.html"), html("", 404));
    QWebView view;
    WebAdapter adapter(&view, QStringLiteral("webAdapter"));
    adapter.setShowCloseButton(false);
    adapter.setShowRetryButton(true);
    QSignalSpy failed(&adapter, &WebAdapter::signal_loadFailed);
    QSignalSpy retried(&adapter, &WebAdapter::signal_retry);
    adapter.loadUrl(server.baseUrl() + QStringLiteral("/start.html"));
    QVERIFY(failed.wait(20000));

    // click() runs the page's own handler before it returns, so the count can be read straight
    // after.
    const QString press = QStringLiteral("document.getElementById('retrybtn').click()");
    adapter.evaluateJavaScript(press);
    clock.advance(4999);
    adapter.evaluateJavaScript(press);
    // The press at 4999 ms is dropped. The one at 5000 ms counts again, so the pause runs from the
    // last counted press and a dropped press does not extend it.
    QCOMPARE(retried.count(), 1);
    clock.advance(1);
    adapter.evaluateJavaScript(press);
    QCOMPARE(retried.count(), 2);
}

void WebAdapterTest::pageCallsReachTheClient()
{
    HttpFake server;
    QVERIFY(server.start());
    // Every answer of the bridge goes back to the fake, so the test reads what
    // the page itself got.
    server.setReply(QStringLiteral("GET"), QStringLiteral("/page.html"), html(R"(<script>
        function send(name, value) {
            var request = new XMLHttpRequest();
            request.open("GET", "/got?" + name + "=" + encodeURIComponent(value), false);
            request.send();
        }
        send("os", window.webAdapter.getOsType());
        send("token", window.webAdapter.getToken());
        send("info", window.webAdapter.getClassroomInfo());
        window.webAdapter.passHelpContent('{"help":1}');
        window.webAdapter.requestCenterWindow("screen");
        window.webAdapter.closeWindow();
        </script>)"));
    QWebView view;
    WebAdapter adapter(&view, QStringLiteral("webAdapter"));
    QSignalSpy closed(&adapter, &WebAdapter::signal_closeWindow);
    QSignalSpy help(&adapter, &WebAdapter::signal_userHelpContents);
    QSignalSpy centre(&adapter, &WebAdapter::signal_onRequestCenterWindow);

    adapter.loadUrl(server.baseUrl() + QStringLiteral("/page.html"));
    // closeWindow is the last call in the script, and the page's requests are synchronous, so
    // everything before it has arrived once this signal comes.
    QVERIFY(closed.wait(20000));
    // The first request is the page itself. The other three follow in the order of the script.
    const QList<HttpFakeRequest> got = server.requests().mid(1);
    QCOMPARE(got.size(), 3);
    QCOMPARE(got.at(0).query.queryItemValue(QStringLiteral("os")), QStringLiteral("windows"));
    // Without a user or class both answers are empty texts.
    QCOMPARE(got.at(1).query.queryItemValue(QStringLiteral("token")), QString());
    QCOMPARE(got.at(2).query.queryItemValue(QStringLiteral("info")), QString());
    // The first argument of the first signal. value gives an empty result if the signal never
    // came, which fails the comparison instead of crashing.
    QCOMPARE(help.value(0).value(0).toString(), QStringLiteral("{\"help\":1}"));
    QCOMPARE(centre.value(0).value(0).toString(), QStringLiteral("screen"));
}

void WebAdapterTest::neverAnsweringPageTimesOut()
{
    HttpFake server;
    QVERIFY(server.start());
    // The server takes the request and stays silent, so only the adapter's own watchdog can end
    // this load.
    server.setReply(QStringLiteral("GET"), QStringLiteral("/slow.html"), HttpFakeReply::never());
    QWebView view;
    WebAdapter adapter(&view, QStringLiteral("webAdapter"));
    adapter.setLoadTimeout(1);
    QSignalSpy failed(&adapter, &WebAdapter::signal_loadFailed);
    adapter.loadUrl(server.baseUrl() + QStringLiteral("/slow.html"));
    // 1 s plus 2 s for the counted attempt.
    QVERIFY(failed.wait(20000));
    QCOMPARE(adapter.currentUrl(), QStringLiteral("about:error"));
    server.stop();
}

void WebAdapterTest::badGatewaySwitchesToFallbackLine()
{
    ReportServerFixture reports(webClientConfig());
    QVERIFY(reports.isReady());
    // The service's host names reach the fake through it acting as a proxy.
    HttpFake web;
    QVERIFY(web.start());
    web.setHandler([](const HttpFakeRequest &request) {
        const QByteArray host = request.header("Host");
        // Whatever else the view may ask for beside the page gets a 404 and does not disturb the
        // outcome.
        if (!request.target.contains(QLatin1String("/start.html"))) {
            return html("", 404);
        }
        if (host == "fb-tch-client.lumora.test") {
            return html("<p>fallback</p>");
        }
        return html("bad gateway", host == "tch-client.lumora.test" ? 502 : 404);
    });
    routeServiceHostsTo(web);

    LogCapture log;
    QWebView view;
    WebAdapter adapter(&view, QStringLiteral("webAdapter"));
    QSignalSpy failed(&adapter, &WebAdapter::signal_loadFailed);
    QSignalSpy finished(&adapter, &WebAdapter::signal_loadFinished);
    adapter.loadUrl(QStringLiteral("http://tch-client.lumora.test/start.html?lang=en"));
    QVERIFY(finished.wait(20000));
    // The bad gateway itself is not reported as a failure, since the fallback line delivered the
    // page.
    QCOMPARE(failed.count(), 0);
    // Only the host changes; the path and the query go along to the fallback line.
    QCOMPARE(adapter.currentUrl(), QStringLiteral("http://fb-tch-client.lumora.test/start.html?lang=en"));
    QCOMPARE(script(adapter, QStringLiteral("document.body.textContent")), QStringLiteral("fallback"));
    QVERIFY(log.contains(QStringLiteral("WebAdapter::handleBadGatewayError: Bad Gateway Error")));

    // Waits for the reports to go out, since they are read from the server's requests next.
    QVERIFY(reports.settle());
    QList<HttpFakeRequest> sent;
    for (const HttpFakeRequest &request : reports.takeRequests()) {
        // Other reports may have been sent as well, so the page change is picked out by its code.
        if (queryValue(request, QStringLiteral("subopt")) == ReportOpt::InlinePageChange) {
            sent.append(request);
        }
    }
    QCOMPARE(sent.size(), 1);
    // The report names the hosts only, without scheme, path or query.
    QCOMPARE(queryValue(sent.first(), QStringLiteral("from_url")), QStringLiteral("tch-client.lumora.test"));
    QCOMPARE(queryValue(sent.first(), QStringLiteral("to_url")), QStringLiteral("fb-tch-client.lumora.test"));
}

void WebAdapterTest::badGatewayRewrites_data()
{
    QTest::addColumn<QString>("target");
    // An empty fallback means that no switch may take place.
    QTest::addColumn<QString>("fallback");
    QTest::newRow("main site") << "http://client.lumora.test/a?x=1"
                               << "http://fb-client.lumora.test/a?x=1";
    // The tag of the second line is replaced, not kept behind the new one, and https stays https.
    QTest::newRow("second line of the third site") << "https://l2-stu-client.lumora.test/a"
                                                   << "https://fb-stu-client.lumora.test/a";
    // The host is recognised in any letter case and comes out in lower case.
    QTest::newRow("letter case") << "http://L2-Client.Lumora.Test/a"
                                 << "http://fb-client.lumora.test/a";
    // There is no line after the fallback, so a bad gateway there cannot make the adapter go round
    // in circles.
    QTest::newRow("already on the fallback line") << "http://fb-client.lumora.test/a" << QString();
    // The site name fits but the domain does not, so the host is not the service's own.
    QTest::newRow("another host") << "http://client.example.com/a" << QString();
}

void WebAdapterTest::badGatewayRewrites()
{
    QFETCH(QString, target);
    QFETCH(QString, fallback);
    ReportServerFixture reports(webClientConfig());
    QVERIFY(reports.isReady());
    // The target's own load goes to a local fake, never to a name server.
    HttpFake web;
    QVERIFY(web.start());
    routeServiceHostsTo(web);
    QWebView view;
    SwitchRecorder adapter(&view, QStringLiteral("webAdapter"));
    adapter.setTarget(target);
    // Called directly instead of through a 502 reply. The return value tells whether a fallback
    // was found.
    QCOMPARE(adapter.handleBadGatewayError(), !fallback.isEmpty());
    if (!fallback.isEmpty()) {
        QTRY_COMPARE(adapter.switchedTo, QStringList{fallback});
    }
    // Ends the load that setTarget began, which may still be under way.
    view.stop();
}

void WebAdapterTest::externalUrlsOnlyForTheWeb_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("opened");
    QTest::newRow("http") << "http://example.com/help" << true;
    // The capitals show that the scheme is compared without regard to letter case.
    QTest::newRow("https") << "HTTPS://example.com/help" << true;
    QTest::newRow("file") << "file:///etc/passwd" << false;
    QTest::newRow("script") << "javascript:alert(1)" << false;
    // Has no scheme at all, so it must not be taken for a web address.
    QTest::newRow("bare path") << "/usr/bin/xterm" << false;
}

void WebAdapterTest::externalUrlsOnlyForTheWeb()
{
    QFETCH(QString, url);
    QFETCH(bool, opened);
    DesktopRecorder desktop;
    // The refused schemes get the recorder too, so a wrong opening would be counted here and not
    // carried out by the desktop.
    for (const char *scheme : {"http", "https", "file", "javascript"}) {
        QDesktopServices::setUrlHandler(QLatin1String(scheme), &desktop, "open");
    }
    QWebView view;
    WebAdapter adapter(&view, QStringLiteral("webAdapter"));
    showOwnPage(adapter);
    QCOMPARE(adapter.openUrlByExternal(url), opened);
    QCOMPARE(desktop.opened.size(), opened ? 1 : 0);
    for (const char *scheme : {"http", "https", "file", "javascript"}) {
        // The handlers are set for the whole process, and the recorder they point to lives only as
        // long as this function.
        QDesktopServices::unsetUrlHandler(QLatin1String(scheme));
    }
}

void WebAdapterTest::updateCheckRunsTheUpdater()
{
    ClientContextScope context(R"({"language": "ch"})");
    QVERIFY(context.isReady());
    // Puts a test program into the application's folder under the updater's name, so the check
    // starts that one. Its arguments are then read from ovupdate-runs.txt.
    QVERIFY(!context.app().copyProgram(QStringLiteral(OVUPDATE_PROGRAM), QStringLiteral("ovupdate")).isEmpty());
    QWebView view;
    WebAdapter adapter(&view, QStringLiteral("webAdapter"));
    showOwnPage(adapter);
    adapter.checkClientUpdate();
    const QString runs = context.app().filePath(QStringLiteral("ovupdate-runs.txt"));
    // The file may exist a moment before its content does, so both are waited for.
    QTRY_VERIFY_WITH_TIMEOUT(
        QFile::exists(runs) && !context.app().readFile(QStringLiteral("ovupdate-runs.txt")).isEmpty(), 10000);
    const QJsonArray arguments =
        QJsonDocument::fromJson(context.app().readFile(QStringLiteral("ovupdate-runs.txt")).trimmed()).array();
    QCOMPARE(arguments.size(), 6);
    QCOMPARE(arguments.at(0).toString(), QStringLiteral("--mode=manual"));
    QCOMPARE(arguments.at(1).toString(), QStringLiteral("--action=checkupdate"));
    // The id is new for each run, so only its form is checked: 32 lower-case hex digits without
    // braces or dashes.
    QVERIFY(QRegularExpression(QStringLiteral("^--guid=[0-9a-f]{32}$")).match(arguments.at(2).toString()).hasMatch());
    QCOMPARE(arguments.at(3).toString(), QStringLiteral("--masterpid=%1").arg(QCoreApplication::applicationPid()));
    // The context's language "ch" reaches the updater as "cn".
    QCOMPARE(arguments.at(4).toString(), QStringLiteral("--lang=cn"));
    // The window handle differs from run to run, so only the name of the argument is compared.
    QVERIFY(arguments.at(5).toString().startsWith(QLatin1String("--masterhwnd=")));
}

QTEST_MAIN(WebAdapterTest)
#include "tst_webadapter.moc"
