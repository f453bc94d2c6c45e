// What the classroom hands to variants and web pages: the plain plugin
// context's hooks and the object published into a page's JavaScript.
#include "clientcontextscope.h"

#include "classboard/student/studentclassboard.h"
#include "widgets/jsinjectobject.h"
#include "model/plugincontext.h"
#include "documents/web/ovdocjssdk.h"
#include "stream/streamsession.h"
#include "widgets/bridgeorigin.h"

#include <QPointer>
#include <QSignalSpy>
#include <QWebFrame>
#include <QWebPage>
#include <QWebView>
#include <QtTest>

#include <memory>

namespace {

const QUrl kOrigin(QStringLiteral("http://127.0.0.1:8123/page.html"));

class Probe : public JSInjectObject
{
    Q_OBJECT

public:
    QString jsObjectName() const override { return QStringLiteral("probe"); }

public slots:
    QString hello() const { return QStringLiteral("hi"); }
};

// Loads a page of an admitted origin and answers what its script sees of the probe.
QString probeSeenAfterLoad(QWebView *view)
{
    bridgeorigin::admit(view->page(), kOrigin);
    view->setHtml(QStringLiteral("<html><body></body></html>"), kOrigin);
    return view->page()->mainFrame()->evaluateJavaScript(QStringLiteral("window.probe ? probe.hello() : 'none'"))
        .toString();
}

} // namespace

class TestPageBridges : public QObject
{
    Q_OBJECT

private slots:
    void plainContextKeepsWhatItIsGiven()
    {
        ClientContextScope scope;
        QVERIFY(scope.isReady());
        PluginContext context;
        QSignalSpy attached(&context, &PluginContext::signal_streamSessionAttached);
        context.attachStreamSession(nullptr);
        QCOMPARE(attached.count(), 1);
        QCOMPARE(attached.first().first().value<StreamSession *>(), nullptr);
        QVERIFY(!context.streamSession());

        // The other hooks change nothing.
        context.onClassCommand(QStringLiteral("cmd"), QStringLiteral("{}"));
        context.joinClassRoom(nullptr);
        context.checkRoomStatus(nullptr);
        context.onUserJoined(nullptr);
        context.classStarted(nullptr);
        context.classEnd(nullptr);
        context.classStatusUpdated(nullptr);
        context.setSpeakingTime(20);
        context.sendDocMessage(QStringLiteral("cmd"), QStringLiteral("{}"));
        QCOMPARE(attached.count(), 1);
        QVERIFY(!context.createClientWebAdapterPlugin(&context, QStringLiteral("cb")));
        QWebView view;
        std::unique_ptr<OvDocJSSDK> sdk(context.createDocJSSDK(&view, nullptr));
        QVERIFY(sdk);

        // A board destroyed with its page while the class's context lives on reads null.
        auto *board = new StudentClassBoard;
        context.attachClassBoard(board);
        QCOMPARE(context.classBoard(), board);
        delete board;
        QVERIFY(!context.classBoard());
    }

    void injectionFollowsTheAttachedView()
    {
        QWebView first;
        QWebView second;
        Probe probe;
        probe.attachToWebView(&first);
        QCOMPARE(probeSeenAfterLoad(&first), QStringLiteral("hi"));

        // A second view stops the publishing into the first page's reloads.
        probe.attachToWebView(&second);
        QCOMPARE(probeSeenAfterLoad(&first), QStringLiteral("none"));
        QCOMPARE(probeSeenAfterLoad(&second), QStringLiteral("hi"));

        // Null only detaches.
        probe.attachToWebView(nullptr);
        QVERIFY(!probe.webView());
        QCOMPARE(probeSeenAfterLoad(&second), QStringLiteral("none"));
    }

    void aViewDestroyedFirstLeavesTheObjectValid()
    {
        auto probe = std::make_unique<Probe>();
        auto *view = new QWebView;
        probe->attachToWebView(view);
        QCOMPARE(probeSeenAfterLoad(view), QStringLiteral("hi"));
        delete view;
        QVERIFY(!probe->webView());
        QCOMPARE(probe->hello(), QStringLiteral("hi"));
        probe.reset();
    }
};

QTEST_MAIN(TestPageBridges)
#include "tst_pagebridges.moc"
