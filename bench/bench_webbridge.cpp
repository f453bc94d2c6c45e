// 1000 notifications into a loaded start page through the start-page bridge
// (hub signal, checks, escaping, script text, network-accessibility check,
// evaluation), against the same 1000 scripts run by the page's main frame
// directly.
#include "clientcontextscope.h"
#include "httpfake.h"

#include "model/classentry.h"
#include "model/clientcontext.h"
#include "app/clientwebadapter.h"
#include "model/notificationcenter.h"

#include <benchmark/benchmark.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>
#include <QWebFrame>
#include <QWebPage>
#include <QWebView>

#include <memory>

namespace {

constexpr int Notifications = 1000;
const QString Room = QStringLiteral("9_12");
const QString UserId = QStringLiteral("12");

const QByteArray Page = R"(<!DOCTYPE html><html><head><meta charset="utf-8"><script>
window.received = 0;
function onNotify(notice) { window.received += 1; window.lastRoom = notice.body.room_id; }
</script></head><body>start</body></html>)";

// The bridge's log lines go to the log writer, measured on its own elsewhere.
void quiet(QtMsgType, const QMessageLogContext &, const QString &) {}

// A client context with a logged-in user and a joined class, and the start
// page loaded with its bridge; made once for the program.
class LoadedStartPage
{
public:
    static LoadedStartPage &instance()
    {
        static LoadedStartPage page;
        return page;
    }

    bool ready = false;
    QWebView view;
    std::unique_ptr<ClientWebAdapter> adapter;

private:
    LoadedStartPage()
    {
        qInstallMessageHandler(quiet);
        if (!m_server.start()) {
            return;
        }
        m_server.setReply(QStringLiteral("GET"), QStringLiteral("/start.html"),
                          HttpFakeReply{200, Page, "text/html; charset=utf-8", {}, 0, false});
        const HttpFakeReply config =
            HttpFakeReply::json(QByteArray(R"({"status":1,"data":{"streamService":"agora","businessServerUrl":")") +
                                m_server.baseUrl().toUtf8() + "\"}}");
        m_server.setReply(QStringLiteral("POST"), QStringLiteral("/service/ini/user"), config);
        m_server.setReply(QStringLiteral("POST"), QStringLiteral("/service/ini/class"), config);
        const QJsonObject ini{{QStringLiteral("businessServerUrl"), m_server.baseUrl()},
                              {QStringLiteral("appId"), QStringLiteral("7")}};
        m_context = std::make_unique<ClientContextScope>(QJsonDocument(ini).toJson());
        if (!m_context->isReady()) {
            return;
        }
        adapter = std::make_unique<ClientWebAdapter>(&view, QStringLiteral("webAdapter"));
        QSignalSpy loaded(adapter.get(), &WebAdapter::signal_loadFinished);
        adapter->loadUrl(m_server.baseUrl() + QStringLiteral("/start.html"));
        if (!loaded.wait(20000)) {
            return;
        }
        adapter->loginResponse(QStringLiteral(R"({"id":"12","type":"teacher","name":"Li","token":"t"})"));
        bool joined = false;
        QObject::connect(adapter.get(), &ClientWebAdapter::signal_joinClassRoom, adapter.get(),
                         [&joined](const ClassEntry *) { joined = true; });
        adapter->joinClassRoomWithCallback(QStringLiteral(R"({"id":"9_12","category":"1vsN","status":1})"),
                                           QStringLiteral("onNotify"));
        ready = QTest::qWaitFor([&joined] { return joined; }, 10000);
    }

    HttpFake m_server;
    std::unique_ptr<ClientContextScope> m_context;
};

int received(QWebView &view)
{
    return view.page()->mainFrame()->evaluateJavaScript(QStringLiteral("window.received")).toInt();
}

void throughBridge(benchmark::State &state)
{
    LoadedStartPage &page = LoadedStartPage::instance();
    if (!page.ready) {
        state.SkipWithError("start page not ready");
        return;
    }
    NotificationCenter *hub = NotificationCenter::instance();
    const int before = received(page.view);
    for (auto _ : state) {
        for (int i = 0; i < Notifications; ++i) {
            emit hub->signal_enterClassRoomReq(Room, UserId);
        }
    }
    if (received(page.view) - before != Notifications * int(state.iterations())) {
        state.SkipWithError("the page missed notifications");
    }
}

void bareEvaluate(benchmark::State &state)
{
    LoadedStartPage &page = LoadedStartPage::instance();
    if (!page.ready) {
        state.SkipWithError("start page not ready");
        return;
    }
    // The very script the bridge sends for the notice.
    const QString script =
        QStringLiteral("try{ onNotify({\"notify\":\"enterClassRoom\",\"body\":{\"room_id\":\"9_12\",\"userid\":12}});} "
                       "catch(e) { window.webAdapter.web_log(\"error: enterClassRoom \" + e.toString());}");
    QWebFrame *frame = page.view.page()->mainFrame();
    const int before = received(page.view);
    for (auto _ : state) {
        for (int i = 0; i < Notifications; ++i) {
            frame->evaluateJavaScript(script);
        }
    }
    if (received(page.view) - before != Notifications * int(state.iterations())) {
        state.SkipWithError("the page missed notifications");
    }
}

} // namespace

// WebKit's script engine compiles a script that keeps coming in its
// background threads and only then runs it fast: each case warms up first, so
// neither pays the other's compile (the case run first measured 7 times its
// floor when it did).
BENCHMARK(throughBridge)->Name("WebBridge/notify1000")->MinWarmUpTime(1.0)->Unit(benchmark::kMillisecond);
BENCHMARK(bareEvaluate)->Name("WebBridge/notify1000/floor")->MinWarmUpTime(1.0)->Unit(benchmark::kMillisecond);
