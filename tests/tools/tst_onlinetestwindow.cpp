// The online test dialog as a real window under a window manager (openbox)
// on an X display: the keyboard's Escape and the window manager's close
// (Alt+F4 through openbox's key binding, and WM_DELETE_WINDOW) leave it open
// and the test running; the client's own close still closes it. A page of
// ours sizes it, and it is centred over the board's content frame; shown, it
// is the main window's modal dialog, and it shows only once it has a size.
#include "clientcontextscope.h"
#include "httpfake.h"
#include "toolwindowstub.h"
#include "xwindows.h"

#include "model/clientcontext.h"
#include "tools/onlinetest/webonlinetest.h"
#include "tools/onlinetest/webonlinetestdialog.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QPointer>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <QWebPage>
#include <QWebView>

#include <memory>

namespace {

constexpr int WaitMs = 20000;

// The page asks for 600 x 400 once loaded.
const char *const Page = "<html><body style='background:#3050f0'><script>\n"
                         "window.onload = function () {\n"
                         "    window.resizeTo(600, 400);\n"
                         "    window.webAdapter.loadedPage();\n"
                         "};\n"
                         "</script>question</body></html>";

// The same page, which asks for its size a while after it loaded.
const char *const LatePage = "<html><body style='background:#3050f0'><script>\n"
                             "window.onload = function () {\n"
                             "    setTimeout(function () { window.resizeTo(600, 400); }, 1500);\n"
                             "};\n"
                             "</script>question</body></html>";

// Runs xdotool while this process's event loop keeps running.
bool xdotool(const QStringList &args)
{
    QProcess tool;
    tool.start(QStringLiteral("xdotool"), args);
    if (!tool.waitForStarted(5000))
        return false;
    QElapsedTimer waited;
    waited.start();
    while (tool.state() != QProcess::NotRunning && waited.elapsed() < WaitMs)
        QTest::qWait(10);
    return tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
}

// Counts the Escape releases and close events that reach the dialog or its
// children: once one is counted, the press or close before it was handled.
class Witness : public QObject
{
public:
    int escapes = 0;
    int closes = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::KeyRelease && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape)
            ++escapes;
        if (event->type() == QEvent::Close)
            ++closes;
        return false;
    }
};

} // namespace

class TestOnlineTestWindow : public QObject
{
    Q_OBJECT

    HttpFake m_pages;
    std::unique_ptr<ClientContextScope> m_scope;
    std::unique_ptr<QProcess> m_windowManager;

private slots:
    void initTestCase()
    {
        HttpFakeReply page;
        page.body = Page;
        page.contentType = "text/html; charset=utf-8";
        m_pages.setReply(QStringLiteral("GET"), QStringLiteral("/test.html"), page);
        page.body = LatePage;
        m_pages.setReply(QStringLiteral("GET"), QStringLiteral("/late.html"), page);
        QVERIFY(m_pages.start());
        m_scope = std::make_unique<ClientContextScope>();
        QVERIFY(m_scope->isReady());
        QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("openbox")).isEmpty(),
                 "openbox is missing: scripts/ensure-deps installs it");
        m_windowManager = std::make_unique<QProcess>();
        m_windowManager->setStandardOutputFile(QProcess::nullDevice());
        m_windowManager->setStandardErrorFile(QProcess::nullDevice());
        m_windowManager->start(QStringLiteral("openbox"), QStringList());
        QVERIFY(m_windowManager->waitForStarted(WaitMs));
        QTRY_VERIFY_WITH_TIMEOUT(xwindows::windowManagerRunning(), WaitMs);
    }

    void cleanupTestCase()
    {
        if (m_windowManager) {
            m_windowManager->terminate();
            m_windowManager->waitForFinished(WaitMs);
        }
        m_scope.reset();
        m_pages.stop();
    }

    void theKeyboardAndTheWindowManagerLeaveItOpen()
    {
        StubMainWindow window;
        window.layOut(QRect(200, 100, 1200, 800), QRect(100, 50, 1000, 700), QRect(0, 0, 1200, 800));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        WebOnlineTest test;
        QPointer<WebOnlineTestDialog> dialog = new WebOnlineTestDialog(&test);
        dialog->setWindowModality(Qt::ApplicationModal);
        dialog->setGeometry(300, 300, 800, 1);
        dialog->loadUrl(m_pages.baseUrl() + QStringLiteral("/test.html"));
        dialog->show();
        QSignalSpy closed(dialog.data(), &WebOnlineTestDialog::signal_close);
        Witness witness;
        dialog->installEventFilter(&witness);
        QTRY_COMPARE_WITH_TIMEOUT(dialog->size(), QSize(608, 408), WaitMs);
        QVERIFY(QTest::qWaitForWindowExposed(dialog.data()));
        const QPoint content = window.board->content->mapToGlobal(QPoint(0, 0));
        QTRY_COMPARE_WITH_TIMEOUT(dialog->pos(), content + QPoint((1000 - 608) / 2, (700 - 408) / 2), WaitMs);
        const QString id = QString::number(dialog->winId());
        QVERIFY(xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), id}));
        QTRY_VERIFY_WITH_TIMEOUT(dialog->isActiveWindow(), WaitMs);
        dialog->webView()->installEventFilter(&witness);

        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("Escape")}));
        QTRY_VERIFY_WITH_TIMEOUT(witness.escapes >= 1, WaitMs);
        QVERIFY(dialog->isVisible());

        // Openbox's Alt+F4 and a close request from outside.
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("alt+F4")}));
        QTRY_VERIFY_WITH_TIMEOUT(witness.closes >= 1, WaitMs);
        QVERIFY(xwindows::requestClose(dialog->winId()));
        QTRY_VERIFY_WITH_TIMEOUT(witness.closes >= 2, WaitMs);
        QCoreApplication::processEvents();
        QVERIFY(dialog);
        QVERIFY(dialog->isVisible());
        QCOMPARE(closed.size(), 0);

        dialog->closePopup();
        QTRY_VERIFY_WITH_TIMEOUT(!dialog, WaitMs);
        QCOMPARE(closed.size(), 1);
    }

    // As the board opens it (a strip of 800 x 1 at the bottom of the board),
    // the test shows only once its page asked for a size, and at that size:
    // never as a strip. From its start to its end it is the main window's
    // modal dialog, and its start returns at once (no loop of its own).
    void itShowsAtThePagesSizeOnly()
    {
        StubMainWindow window;
        window.layOut(QRect(200, 100, 1200, 800), QRect(100, 50, 1000, 700), QRect(0, 0, 1200, 800));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        WebOnlineTest test;
        QPointer<WebOnlineTestDialog> dialog = new WebOnlineTestDialog(&test);
        dialog->setGeometry(400, 849, 800, 1);
        dialog->loadUrl(m_pages.baseUrl() + QStringLiteral("/late.html"));
        QSize strip;
        QTimer watch;
        connect(&watch, &QTimer::timeout, this, [&] {
            if (dialog && dialog->isVisible() && dialog->height() < 200)
                strip = dialog->size();
        });
        watch.start(5);
        QSignalSpy ended(dialog.data(), &WebOnlineTestDialog::signal_ended);
        dialog->showModal();
        QCOMPARE(window.modalDialog, dialog.data());
        QVERIFY(!dialog->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(dialog->isVisible(), WaitMs);
        QCOMPARE(dialog->size(), QSize(608, 408));
        QVERIFY(QTest::qWaitForWindowExposed(dialog.data()));
        QTRY_COMPARE_WITH_TIMEOUT(xwindows::frameGeometry(dialog->winId()).size(), QSize(608, 408), WaitMs);
        watch.stop();
        QVERIFY2(strip.isEmpty(),
                 qPrintable(QStringLiteral("shown as a strip of %1 x %2").arg(strip.width()).arg(strip.height())));
        QCOMPARE(window.modalDialog, dialog.data());
        dialog->closePopup();
        QTRY_VERIFY_WITH_TIMEOUT(!dialog, WaitMs);
        QCOMPARE(ended.size(), 1);
        QCOMPARE(window.modalDialog, nullptr);
    }

    // Whatever size the page asks for, the test stays on the screen at a
    // usable size: the page gets at least 300 x 200 and the dialog at most the
    // screen, centred over the board where it fits and moved onto the screen
    // where it does not.
    void thePageCannotHideTheTest_data()
    {
        QTest::addColumn<QRect>("asked");
        QTest::addColumn<QSize>("shown");
        QTest::newRow("1 x 1") << QRect(10, 10, 1, 1) << QSize(308, 208);
        QTest::newRow("a line") << QRect(0, 0, 800, 1) << QSize(808, 208);
        QTest::newRow("a column") << QRect(0, 0, 1, 5000) << QSize(308, 1080);
        QTest::newRow("larger than the screen") << QRect(-3000, -3000, 5000, 4000) << QSize(1920, 1080);
        QTest::newRow("empty") << QRect(0, 0, 0, 0) << QSize(308, 208);
    }

    void thePageCannotHideTheTest()
    {
        QFETCH(QRect, asked);
        QFETCH(QSize, shown);
        StubMainWindow window;
        window.layOut(QRect(200, 100, 1200, 800), QRect(100, 50, 1000, 700), QRect(0, 0, 1200, 800));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        WebOnlineTest test;
        QPointer<WebOnlineTestDialog> dialog = new WebOnlineTestDialog(&test);
        dialog->setGeometry(300, 300, 800, 1);
        dialog->loadUrl(m_pages.baseUrl() + QStringLiteral("/test.html"));
        dialog->show();
        QTRY_COMPARE_WITH_TIMEOUT(dialog->size(), QSize(608, 408), WaitMs);
        emit dialog->webView()->page()->geometryChangeRequested(asked);
        const QRect screen(0, 0, 1920, 1080);
        QTRY_COMPARE_WITH_TIMEOUT(xwindows::frameGeometry(dialog->winId()).size(), shown, WaitMs);
        const auto seen = [&] {
            const QRect frame = xwindows::frameGeometry(dialog->winId());
            const QRect own = dialog->geometry();
            return QStringLiteral("its frame on the screen %1,%2 %3x%4, its own geometry %5,%6 %7x%8")
                .arg(frame.x())
                .arg(frame.y())
                .arg(frame.width())
                .arg(frame.height())
                .arg(own.x())
                .arg(own.y())
                .arg(own.width())
                .arg(own.height());
        };
        // The window manager takes the dialog through the places it was
        // asked for on the way (the page's rectangle, the content's centre)
        // before the one within the screen: it must come to rest there, which
        // a single look taken in passing would not tell.
        QRect last;
        const auto restsOnScreen = [&] {
            const QRect frame = xwindows::frameGeometry(dialog->winId());
            const bool rests = frame == last && screen.contains(frame);
            last = frame;
            return rests;
        };
        QVERIFY2(QTest::qWaitFor(restsOnScreen, WaitMs), qPrintable(seen()));
        // Where it fits, it is centred over the board's content frame.
        const QPoint content = window.board->content->mapToGlobal(QPoint(0, 0));
        if (shown.width() <= 1000 && shown.height() <= 700) {
            QTRY_COMPARE_WITH_TIMEOUT(xwindows::frameGeometry(dialog->winId()).topLeft(),
                                      content + QPoint((1000 - shown.width()) / 2, (700 - shown.height()) / 2), WaitMs);
        }
        dialog->closePopup();
        QTRY_VERIFY_WITH_TIMEOUT(!dialog, WaitMs);
    }

    // The pointer drags the test by its strip only within the main window,
    // however far it goes, and the dialog moves with the pointer, not by the
    // strip's place in it.
    void theStripDragsTheTestWithinTheMainWindow()
    {
        StubMainWindow window;
        window.layOut(QRect(200, 100, 1200, 800), QRect(100, 50, 1000, 700), QRect(0, 0, 1200, 800));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        WebOnlineTest test;
        QPointer<WebOnlineTestDialog> dialog = new WebOnlineTestDialog(&test);
        dialog->setGeometry(300, 300, 800, 1);
        dialog->loadUrl(m_pages.baseUrl() + QStringLiteral("/test.html"));
        dialog->show();
        QTRY_COMPARE_WITH_TIMEOUT(dialog->size(), QSize(608, 408), WaitMs);
        QVERIFY(QTest::qWaitForWindowExposed(dialog.data()));
        const QRect main = xwindows::frameGeometry(window.winId());
        QTRY_VERIFY_WITH_TIMEOUT(xwindows::frameGeometry(dialog->winId()).size() == QSize(608, 408), WaitMs);
        // Settled where the page's size put it, centred on the class's
        // content, before the pointer takes it: on a busy machine that move
        // reaches the screen well after the size.
        const QPoint content = window.board->content->mapToGlobal(QPoint(0, 0));
        QTRY_COMPARE_WITH_TIMEOUT(xwindows::frameGeometry(dialog->winId()).topLeft(),
                                  content + QPoint((1000 - 608) / 2, (700 - 408) / 2), WaitMs);
        const auto dragBy = [&](const QPoint &by) {
            const QRect before = xwindows::frameGeometry(dialog->winId());
            const QPoint grip = before.topLeft() + QPoint(300, 15);
            // The pointer stops at the screen's edges (xdotool takes no
            // negative places).
            const QRect screen(0, 0, 1920, 1080);
            const QPoint to(qBound(0, grip.x() + by.x(), screen.right()),
                            qBound(0, grip.y() + by.y(), screen.bottom()));
            const QPoint half((grip.x() + to.x()) / 2, (grip.y() + to.y()) / 2);
            return xdotool({QStringLiteral("mousemove"), QString::number(grip.x()), QString::number(grip.y()),
                            QStringLiteral("mousedown"), QStringLiteral("1"), QStringLiteral("mousemove"),
                            QString::number(half.x()), QString::number(half.y()), QStringLiteral("mousemove"),
                            QString::number(to.x()), QString::number(to.y()), QStringLiteral("mouseup"),
                            QStringLiteral("1")});
        };
        // A short drag moves it by the pointer's way.
        const QPoint start = xwindows::frameGeometry(dialog->winId()).topLeft();
        QVERIFY(dragBy(QPoint(-40, -30)));
        QTRY_COMPARE_WITH_TIMEOUT(xwindows::frameGeometry(dialog->winId()).topLeft(), start + QPoint(-40, -30), WaitMs);
        // Far beyond the window's corners, it stops at them.
        QVERIFY(dragBy(QPoint(-1500, -1000)));
        QTRY_COMPARE_WITH_TIMEOUT(xwindows::frameGeometry(dialog->winId()).topLeft(), main.topLeft(), WaitMs);
        QVERIFY(dragBy(QPoint(1800, 1000)));
        QTRY_COMPARE_WITH_TIMEOUT(xwindows::frameGeometry(dialog->winId()).bottomRight(), main.bottomRight(), WaitMs);
        dialog->closePopup();
        QTRY_VERIFY_WITH_TIMEOUT(!dialog, WaitMs);
    }
};

QTEST_MAIN(TestOnlineTestWindow)
#include "tst_onlinetestwindow.moc"
