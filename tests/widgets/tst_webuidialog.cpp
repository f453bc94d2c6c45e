/*
 * Runs WebUIDialog with real page loads against local fake HTTP hosts and checks how it closes,
 * reports, retries and is torn down. Each test starts its own HelpLines, which sets up two hosts
 * and a client context pointing at them, then makes a dialog and calls showPage. Results come back
 * through the adapter's load signals, scripts evaluated in the page, or the shared
 * NotificationCenter. A modal showPage blocks until the dialog closes, so work meant for that time
 * must be queued beforehand; the modeless ones return and the test waits on signals.
 */
#include "clientcontextscope.h"
#include "httpfake.h"

#include "model/classentry.h"
#include "app/mainwindow.h"
#include "model/notificationcenter.h"
#include "widgets/jsinjectobject.h"
#include "widgets/webadapter.h"
#include "widgets/webuidialog.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWebFrame>
#include <QWebPage>
#include <QWebView>

namespace {

// Wraps the body without adding whitespace around it, so a test can compare the page's textContent
// exactly: "<p>backup help</p>" reads back as "backup help". An error status such as 502 still
// carries a complete, empty page.
HttpFakeReply html(const QByteArray &body, int status = 200)
{
    HttpFakeReply reply;
    reply.status = status;
    reply.body = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body>" + body + "</body></html>";
    reply.contentType = "text/html; charset=utf-8";
    return reply;
}

// Two hosts of the help page, its main and backup line.
struct HelpLines
{
    // Members are destroyed in reverse order, so the context goes away before the two hosts its
    // settings refer to.
    HttpFake main;
    HttpFake backup;
    std::unique_ptr<ClientContextScope> context;

    bool start(const QJsonObject &extra = QJsonObject())
    {
        if (!main.start() || !backup.start()) {
            return false;
        }
        // The host addresses are inserted after the extra settings and replace equal keys there,
        // so a test can add options but cannot redirect the help lines by accident.
        QJsonObject ini = extra;
        ini.insert(QStringLiteral("helpPageUrl"), main.baseUrl());
        ini.insert(QStringLiteral("helpPageUrlbackup"), backup.baseUrl());
        context = std::make_unique<ClientContextScope>(QJsonDocument(ini).toJson());
        return context->isReady();
    }
};

// A page script object, to see it published next to the bridge.
class Greeter : public JSInjectObject
{
    Q_OBJECT
public:
    // The page reaches the object under this name, as window.greeter.
    QString jsObjectName() const override { return QStringLiteral("greeter"); }
public slots:
    // Being a public slot is what makes this callable from page script; its return value arrives
    // there as a string.
    QString hello() { return QStringLiteral("hi"); }
};

// The dialog has no parent, so nothing else deletes it: a test either makes it close, which
// deletes it, or deletes it itself.
WebUIDialog *makeDialog(bool modal)
{
    auto *dialog = new WebUIDialog(nullptr, modal);
    dialog->resize(400, 300);
    return dialog;
}

} // namespace

// Qt Test runs the private slots in the order they are declared here, wherever their definitions
// stand.
class WebUIDialogTest : public QObject
{
    Q_OBJECT

private slots:
    void modalDialogIsRegisteredWhileItRuns();
    void pageClosesTheDialog();
    void retrySwitchesTheLine();
    void helpRequestGoesToTheHub();
    void leavingTheRoomClosesTheDialog();
    void webDebugShowsModalDialogsModeless();
    void destroyedWhileLoading();
};

void WebUIDialogTest::modalDialogIsRegisteredWhileItRuns()
{
    HelpLines lines;
    QVERIFY(lines.start());
    lines.main.setReply(QStringLiteral("GET"), QStringLiteral("/assess.html"),
                        html("<script>window.onload = function () { window.greeted = window.greeter.hello(); };"
                             "</script>"));
    // Created after the context is ready and destroyed before it, since locals go in reverse
    // order.
    MainWindow mainWindow;
    QPointer<WebUIDialog> dialog = makeDialog(true);
    dialog->addJsObject(QSharedPointer<JSInjectObject>(new Greeter));
    bool registeredWhileRunning = false;
    QString greeted;
    // Runs inside the dialog's own modal loop.
    QTimer::singleShot(0, this, [&] {
        QSignalSpy loaded(dialog->adapter(), &WebAdapter::signal_loadFinished);
        QVERIFY(loaded.wait(20000));
        // While the dialog is registered the main window refuses another modal dialog, so a
        // negated answer here means registered. It has to be read before the page closes the
        // dialog.
        registeredWhileRunning = !mainWindow.canShowModalDialog();
        greeted = dialog->adapter()->evaluateJavaScript(QStringLiteral("window.greeted")).toString();
        // Closing through the bridge ends the modal loop, which lets the showPage call below
        // return.
        dialog->adapter()->evaluateJavaScript(QStringLiteral("window.webAdapter.closeWindow()"));
    });
    dialog->showPage(lines.main.baseUrl() + QStringLiteral("/assess.html"), QString());
    QVERIFY(registeredWhileRunning);
    QCOMPARE(greeted, QStringLiteral("hi"));
    // Registration must already be gone when showPage returns, while the deletion may come later
    // in the event loop and is therefore polled for.
    QVERIFY(mainWindow.canShowModalDialog());
    QTRY_VERIFY(dialog.isNull());
}

void WebUIDialogTest::pageClosesTheDialog()
{
    HelpLines lines;
    QVERIFY(lines.start());
    // The zero timeout lets the onload handler finish before the page asks for its window to
    // close.
    lines.main.setReply(QStringLiteral("GET"), QStringLiteral("/test.html"),
                        html("<script>window.onload = function () { setTimeout(function () { window.close(); }, 0); "
                             "};</script>"));
    QPointer<WebUIDialog> dialog = makeDialog(false);
    // The spy takes the signal before the dialog is deleted; afterwards only the QPointer may be
    // looked at.
    QSignalSpy closed(dialog.data(), &WebUIDialog::signal_dialogClosed);
    dialog->showPage(lines.main.baseUrl() + QStringLiteral("/test.html"), QString());
    QVERIFY(closed.wait(20000));
    // Closing deletes the dialog with its view and bridge.
    QTRY_VERIFY(dialog.isNull());
}

void WebUIDialogTest::retrySwitchesTheLine()
{
    HelpLines lines;
    QVERIFY(lines.start());
    lines.main.setReply(QStringLiteral("GET"), QStringLiteral("/help/index.html"), html("", 502));
    lines.backup.setReply(QStringLiteral("GET"), QStringLiteral("/help/index.html"), html("<p>backup help</p>"));
    QPointer<WebUIDialog> dialog = makeDialog(false);
    // The second argument names the setting the address came from, here helpPageUrl, whose backup
    // entry the retry moves to.
    dialog->showPage(lines.main.baseUrl() + QStringLiteral("/help/index.html?lang=en"), QStringLiteral("helpPageUrl"));
    WebAdapter *adapter = dialog->adapter();
    QSignalSpy failed(adapter, &WebAdapter::signal_loadFailed);
    QVERIFY(failed.wait(20000));

    QSignalSpy loaded(adapter, &WebAdapter::signal_loadFinished);
    // After the failed load the view shows a page with a retry button, and clicking it by script
    // takes the same path as a user's click.
    adapter->evaluateJavaScript(QStringLiteral("document.getElementById('retrybtn').click()"));
    QTRY_VERIFY_WITH_TIMEOUT(
        adapter->evaluateJavaScript(QStringLiteral("document.body.textContent")).toString() == "backup help", 20000);
    // Only the host changes on a retry; the path and the query "?lang=en" are kept.
    QCOMPARE(adapter->currentUrl(), lines.backup.baseUrl() + QStringLiteral("/help/index.html?lang=en"));
    int helpLoads = 0;
    // Counts by path so that other requests to the host do not matter; exactly one shows that the
    // retry loaded the page once.
    for (const HttpFakeRequest &request : lines.backup.requests()) {
        helpLoads += request.path == QLatin1String("/help/index.html") ? 1 : 0;
    }
    QCOMPARE(helpLoads, 1);
    delete dialog.data();
}

void WebUIDialogTest::helpRequestGoesToTheHub()
{
    HelpLines lines;
    QVERIFY(lines.start());
    // The script runs while the page is still being parsed, so the bridge must be published before
    // any page script executes. The single quotes hand the JSON over as plain text, which has to
    // reach the hub unchanged.
    lines.main.setReply(QStringLiteral("GET"), QStringLiteral("/help.html"),
                        html("<script>window.webAdapter.passHelpContent('{\"topic\":\"audio\"}');</script>"));
    QSignalSpy help(NotificationCenter::instance(), &NotificationCenter::signal_CallHelpReq);
    QPointer<WebUIDialog> dialog = makeDialog(false);
    dialog->showPage(lines.main.baseUrl() + QStringLiteral("/help.html"), QString());
    QVERIFY(help.wait(20000));
    QCOMPARE(help.first().value(0).toInt(), 0);
    QCOMPARE(help.first().value(1).toString(), QStringLiteral("{\"topic\":\"audio\"}"));
    delete dialog.data();
}

void WebUIDialogTest::leavingTheRoomClosesTheDialog()
{
    HelpLines lines;
    QVERIFY(lines.start());
    QPointer<WebUIDialog> first = makeDialog(false);
    QPointer<WebUIDialog> second = makeDialog(false);
    first->showPage(lines.main.baseUrl() + QStringLiteral("/a.html"), QString());
    second->showPage(lines.main.baseUrl() + QStringLiteral("/b.html"), QString());
    // Sent without waiting for either page to load, so closing must not depend on a finished load.
    // Two dialogs show that the signal reaches more than one.
    emit NotificationCenter::instance()->signal_leaveRoom(nullptr, LeaveFromForcedExit);
    QTRY_VERIFY(first.isNull() && second.isNull());
}

void WebUIDialogTest::webDebugShowsModalDialogsModeless()
{
    HelpLines lines;
    QVERIFY(lines.start(QJsonObject{{QStringLiteral("enableWebDebug"), QStringLiteral("true")}}));
    MainWindow mainWindow;
    QPointer<WebUIDialog> dialog = makeDialog(true);
    // Returns at once instead of running a modal loop.
    dialog->showPage(lines.main.baseUrl() + QStringLiteral("/a.html"), QString());
    QVERIFY(dialog->isVisible());
    // Shown modeless, the dialog is not registered as modal, so the main window still allows one.
    QVERIFY(mainWindow.canShowModalDialog());
    delete dialog.data();
}

// Supplies main() with an application object and an event loop, which the widgets and signal waits
// above need.
QTEST_MAIN(WebUIDialogTest)

// Deleted while its page still loads: the view's end of the load reaches no
// dialog (a sanitizer build sees the fault).
void WebUIDialogTest::destroyedWhileLoading()
{
    HelpLines lines;
    QVERIFY(lines.start());
    lines.main.setDefaultReply(HttpFakeReply::never());
    WebUIDialog *dialog = makeDialog(false);
    dialog->showPage(lines.main.baseUrl() + QStringLiteral("/slow.html"), QString());
    // The request having arrived proves the load is under way; deleting earlier could miss the
    // case being tested.
    QTRY_COMPARE(lines.main.requestCount(), 1);
    delete dialog;
    // Stopped only after the deletion, so the pending load cannot end while the dialog is still
    // alive.
    lines.main.stop();
}
#include "tst_webuidialog.moc"
