// Windows resized behind the curtain under a window manager (openbox) on
// Xvfb: see-through while the server still holds their old size, shown again
// once it gave each its new one, and shown after the bound when the manager
// never applies it (the manager stopped).
#include "app/resizecurtain.h"

#include "xwindows.h"

#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include <xcb/xcb.h>

#include <csignal>
#include <cstdlib>
#include <memory>

namespace {

// An upper limit only: each wait ends as soon as its condition holds, so a long value costs time
// just when a test fails.
constexpr int kWaitMs = 30000;

// The server's own word, on a connection of the test's.
class Server
{
public:
    // Null arguments mean the display from DISPLAY and its default screen. xcb_connect() never
    // returns null; on a broken connection the queries below get no reply and use their fallback
    // values.
    Server()
        : m_connection(xcb_connect(nullptr, nullptr))
    {
    }
    ~Server() { xcb_disconnect(m_connection); }

    // Asks the server and waits for the answer, so Qt's own idea of the size plays no part.
    // Without a reply the result is an invalid QSize, which equals none of the expected sizes.
    QSize size(WId window) const
    {
        std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> reply(
            xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, xcb_drawable_t(window)), nullptr),
            &std::free);
        return reply ? QSize(reply->width, reply->height) : QSize();
    }

    // The window's _NET_WM_WINDOW_OPACITY: 0xffffffff where none is set.
    quint32 opacity(WId window) const
    {
        const QByteArray name("_NET_WM_WINDOW_OPACITY");
        // The 0 lets the server create the atom if nobody has used the name yet. The length goes
        // along because the protocol takes no terminating zero.
        std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
            xcb_intern_atom_reply(m_connection, xcb_intern_atom(m_connection, 0, name.size(), name.constData()),
                                  nullptr),
            &std::free);
        if (!atom) {
            return 0xffffffffu;
        }
        std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
            xcb_get_property_reply(
                m_connection,
                xcb_get_property(m_connection, 0, xcb_window_t(window), atom->atom, XCB_ATOM_CARDINAL, 0, 1), nullptr),
            &std::free);
        // One 32-bit unit was asked for, so a set property has exactly 4 bytes. A missing one, or
        // one of another type, has length 0 and counts as opaque.
        if (!reply || xcb_get_property_value_length(reply.get()) != 4) {
            return 0xffffffffu;
        }
        // 0 is fully see-through and 0xffffffff fully opaque.
        return *static_cast<const quint32 *>(xcb_get_property_value(reply.get()));
    }

private:
    xcb_connection_t *m_connection;
};

} // namespace

class TestResizeCurtain : public QObject
{
    Q_OBJECT

private:
    // Started once for all tests, so a test that stops it must not leave it stopped.
    xwindows::WindowManager m_windowManager;
    std::unique_ptr<QWidget> m_lower;
    std::unique_ptr<QWidget> m_upper;

    // The two sizes differ from each other and from the 300 x 200 of init(), so a swapped or
    // unchanged window shows up.
    void resizeBoth(ResizeCurtain &curtain)
    {
        curtain.resize([this] {
            m_lower->resize(900, 700);
            m_upper->resize(800, 600);
        });
    }

private slots:
    void initTestCase() { QVERIFY2(m_windowManager.start(kWaitMs), "openbox is missing: scripts/ensure-deps installs it"); }

    void init()
    {
        m_lower = std::make_unique<QWidget>();
        m_upper = std::make_unique<QWidget>();
        for (QWidget *window : {m_lower.get(), m_upper.get()}) {
            window->setAttribute(Qt::WA_TranslucentBackground);
            window->setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
            window->setGeometry(100, 100, 300, 200);
            window->show();
            // Each test needs windows the server already shows at their first size. If this fails,
            // the test itself is skipped.
            QVERIFY(QTest::qWaitForWindowExposed(window));
        }
    }

    void cleanup()
    {
        // Runs after a failed test too, which may have left the manager stopped; the signal does
        // nothing to a running one. The check for 0 matters, as kill() with process 0 would signal
        // the test's whole process group.
        if (const qint64 manager = m_windowManager.processId()) {
            ::kill(pid_t(manager), SIGCONT);
        }
        m_upper.reset();
        m_lower.reset();
    }

    void showsOnceTheServerGaveEachItsSize()
    {
        ResizeCurtain curtain({m_lower.get(), m_upper.get()});
        const Server server;
        QSize lowerAtOpening;
        QSize upperAtOpening;
        // The sizes are read inside the signal, because a read after the wait could find a size
        // that came only after the opening.
        connect(&curtain, &ResizeCurtain::opened, this, [&] {
            lowerAtOpening = server.size(m_lower->winId());
            upperAtOpening = server.size(m_upper->winId());
        });
        QSignalSpy opened(&curtain, &ResizeCurtain::opened);
        resizeBoth(curtain);
        // resize() returns while the curtain is still closed; the opening comes later through the
        // event loop.
        QVERIFY(curtain.isClosed());
        QVERIFY(opened.wait(kWaitMs));
        QCOMPARE(opened.count(), 1);
        QCOMPARE(lowerAtOpening, QSize(900, 700));
        QCOMPARE(upperAtOpening, QSize(800, 600));
        QVERIFY(!curtain.isClosed());
        // Polled, since Qt's request travels on another connection and the server may handle it
        // after this query.
        QTRY_COMPARE_WITH_TIMEOUT(server.opacity(m_lower->winId()), 0xffffffffu, kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(server.opacity(m_upper->winId()), 0xffffffffu, kWaitMs);
    }

    // A manager that never applies the size (here: stopped) leaves the
    // windows see-through for a second at most.
    void showsAfterTheBoundWhenTheSizeNeverComes()
    {
        ResizeCurtain curtain({m_lower.get(), m_upper.get()});
        const Server server;
        QVERIFY(m_windowManager.processId());
        // Under a window manager the server passes a resize request on to the manager instead of
        // applying it, so a stopped manager keeps the old size in place.
        QCOMPARE(::kill(pid_t(m_windowManager.processId()), SIGSTOP), 0);
        QSignalSpy opened(&curtain, &ResizeCurtain::opened);
        resizeBoth(curtain);
        QTRY_COMPARE_WITH_TIMEOUT(server.opacity(m_lower->winId()), 0u, kWaitMs);
        QCOMPARE(server.opacity(m_upper->winId()), 0u);
        QVERIFY(opened.wait(kWaitMs));
        // Still the old size after the opening: the time limit opened the curtain, not a late
        // resize.
        QCOMPARE(server.size(m_lower->winId()), QSize(300, 200));
        QTRY_COMPARE_WITH_TIMEOUT(server.opacity(m_lower->winId()), 0xffffffffu, kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(server.opacity(m_upper->winId()), 0xffffffffu, kWaitMs);
        QCOMPARE(::kill(pid_t(m_windowManager.processId()), SIGCONT), 0);
    }

    // A change that sizes nothing shows the windows again at once.
    void aChangeThatSizesNothingOpensAtOnce()
    {
        ResizeCurtain curtain({m_lower.get(), m_upper.get()});
        QSignalSpy opened(&curtain, &ResizeCurtain::opened);
        curtain.resize([] {});
        // No wait before this line: the signal has to come from within resize().
        QCOMPARE(opened.count(), 1);
        QVERIFY(!curtain.isClosed());
    }
};

QTEST_MAIN(TestResizeCurtain)
#include "tst_resizecurtain.moc"
