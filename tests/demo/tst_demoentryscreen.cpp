// What the screen shows while the client enters the demo class, leaves it and
// enters it again (scripts/run --enter, the header's exit button, the
// question's OK, the start page's "Enter the class"), as the teacher and as
// the student, on a desktop with a wallpaper: under openbox with the xcompmgr
// that scripts/run starts, with that xcompmgr alone, and with no compositing
// manager; on a quiet machine and beside busy loops, which hold the client's
// event loop for seconds at an entry. Between the start page and the class
// the screen shows the client (the start page, a plain background, the
// class) at every moment: the desktop shows through where the start page
// was for no longer than a few frames, and none of the display's windows is
// see-through (_NET_WM_WINDOW_OPACITY) for longer. The screen is sampled 30
// times a second from a thread of the test's own.
#include "reentryfixture.h"
#include "xwindows.h"

#include <QProcess>
#include <QThread>
#include <QtDebug>

#include <xcb/xcb.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace reentry;

// The longest the desktop may show through, or a window stay see-through.
constexpr qint64 kLongestMs = 300;
constexpr int kSampleEveryMs = 33;

// A wallpaper colour nothing of the client draws.
constexpr quint32 kWallpaper = 0x7d1e5a;
// Where the start page lies (1080 x 650 in the middle of the 1920 x 1080
// screen), within its rounded corners and shadow: the client covers it from
// its first drawn frame to the end, in class and out of it.
const QRect kClientArea(480, 260, 960, 560);
constexpr int kRowStep = 16;

template<typename Reply> using Owned = std::unique_ptr<Reply, decltype(&std::free)>;

xcb_atom_t atomOf(xcb_connection_t *c, const char *name)
{
    Owned<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr), &std::free);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// The desktop's wallpaper of one colour, as a desktop sets it (the root
// window's background and _XROOTPMAP_ID, which compositing managers draw),
// while the object lives.
class Wallpaper
{
public:
    Wallpaper()
        : m_c(xcb_connect(nullptr, nullptr))
    {
        if (xcb_connection_has_error(m_c)) {
            return;
        }
        xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data;
        m_pixmap = xcb_generate_id(m_c);
        xcb_create_pixmap(m_c, screen->root_depth, m_pixmap, screen->root, 1, 1);
        const xcb_gcontext_t gc = xcb_generate_id(m_c);
        xcb_create_gc(m_c, gc, m_pixmap, XCB_GC_FOREGROUND, &kWallpaper);
        const xcb_rectangle_t dot{0, 0, 1, 1};
        xcb_poly_fill_rectangle(m_c, m_pixmap, gc, 1, &dot);
        xcb_free_gc(m_c, gc);
        xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, screen->root, atomOf(m_c, "_XROOTPMAP_ID"), XCB_ATOM_PIXMAP, 32,
                            1, &m_pixmap);
        xcb_change_window_attributes(m_c, screen->root, XCB_CW_BACK_PIXMAP, &m_pixmap);
        xcb_clear_area(m_c, 0, screen->root, 0, 0, 0, 0);
        Owned<xcb_get_input_focus_reply_t> done(xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr),
                                                &std::free);
        m_set = done != nullptr;
    }
    ~Wallpaper() { xcb_disconnect(m_c); }
    bool isSet() const { return m_set; }

private:
    xcb_connection_t *m_c;
    xcb_pixmap_t m_pixmap = 0;
    bool m_set = false;
};

// The display's compositing-manager selection held, while the object lives,
// by a window of the test's that composites nothing: scripts/run then brings
// no compositing manager of its own, and the client draws on a display with
// none, as on a desktop without one.
class NoCompositor
{
public:
    NoCompositor()
        : m_c(xcb_connect(nullptr, nullptr))
    {
        if (xcb_connection_has_error(m_c)) {
            return;
        }
        xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data;
        const xcb_window_t owner = xcb_generate_id(m_c);
        xcb_create_window(m_c, XCB_COPY_FROM_PARENT, owner, screen->root, -10, -10, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        const xcb_atom_t selection = atomOf(m_c, "_NET_WM_CM_S0");
        xcb_set_selection_owner(m_c, owner, selection, XCB_CURRENT_TIME);
        Owned<xcb_get_selection_owner_reply_t> held(
            xcb_get_selection_owner_reply(m_c, xcb_get_selection_owner(m_c, selection), nullptr), &std::free);
        m_held = held && held->owner == owner;
    }
    ~NoCompositor() { xcb_disconnect(m_c); }
    bool isHeld() const { return m_held; }

private:
    xcb_connection_t *m_c;
    bool m_held = false;
};

// Processes that spin as long as the object lives: a machine busy with other
// work.
class BusyLoops
{
public:
    explicit BusyLoops(int count)
    {
        for (int i = 0; i < count; ++i) {
            auto loop = std::make_unique<QProcess>();
            loop->start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("while :; do :; done")});
            if (loop->waitForStarted(10000)) {
                m_loops.push_back(std::move(loop));
            }
        }
    }
    ~BusyLoops()
    {
        for (auto &loop : m_loops) {
            loop->kill();
            loop->waitForFinished(10000);
        }
    }
    int count() const { return int(m_loops.size()); }

private:
    std::vector<std::unique_ptr<QProcess>> m_loops;
};

struct Sample
{
    qint64 ms = 0;
    bool desktop = false;    // the wallpaper shows where the client lies
    bool seeThrough = false; // a shown window's opacity is below full
};

// The screen 30 times a second, on a connection and a thread of its own, from
// construction until stop().
class ScreenSampler
{
public:
    ScreenSampler()
        : m_thread([this] { run(); })
    {}
    ~ScreenSampler() { stop(); }

    void stop()
    {
        m_stop = true;
        if (m_thread.joinable()) {
            m_thread.join();
        }
    }
    qint64 now() const { return m_clock.elapsed(); }
    QList<Sample> samples() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_samples;
    }

private:
    void run()
    {
        xcb_connection_t *c = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(c)) {
            xcb_disconnect(c);
            return;
        }
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        const xcb_atom_t opacity = atomOf(c, "_NET_WM_WINDOW_OPACITY");
        while (!m_stop) {
            const qint64 started = m_clock.elapsed();
            Sample sample;
            sample.ms = started;
            sample.desktop = desktopShows(c, root);
            sample.seeThrough = windowSeeThrough(c, root, opacity);
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_samples << sample;
            }
            const qint64 rest = kSampleEveryMs - (m_clock.elapsed() - started);
            if (rest > 0) {
                QThread::msleep(ulong(rest));
            }
        }
        xcb_disconnect(c);
    }

    // More than 1% of the client's area has the wallpaper's colour (rows
    // across it, read in one go).
    static bool desktopShows(xcb_connection_t *c, xcb_window_t root)
    {
        std::vector<xcb_get_image_cookie_t> rows;
        for (int y = kClientArea.top(); y <= kClientArea.bottom(); y += kRowStep) {
            rows.push_back(xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, root, int16_t(kClientArea.left()), int16_t(y),
                                         uint16_t(kClientArea.width()), 1, ~0u));
        }
        int wallpaper = 0;
        int all = 0;
        for (const xcb_get_image_cookie_t &row : rows) {
            Owned<xcb_get_image_reply_t> image(xcb_get_image_reply(c, row, nullptr), &std::free);
            if (!image || image->depth != 24) {
                continue;
            }
            const auto *pixels = reinterpret_cast<const quint32 *>(xcb_get_image_data(image.get()));
            const int count = xcb_get_image_data_length(image.get()) / 4;
            for (int x = 0; x < count; ++x) {
                wallpaper += near(pixels[x], kWallpaper, 3) ? 1 : 0;
            }
            all += count;
        }
        return all > 0 && wallpaper * 100 > all;
    }

    // A mapped window of the display (a top-level one, or a window manager's
    // frame, which carries its window's opacity) is less than opaque.
    static bool windowSeeThrough(xcb_connection_t *c, xcb_window_t root, xcb_atom_t opacity)
    {
        Owned<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr), &std::free);
        if (!tree) {
            return false;
        }
        const xcb_window_t *children = xcb_query_tree_children(tree.get());
        const int count = xcb_query_tree_children_length(tree.get());
        std::vector<xcb_get_property_cookie_t> asked;
        for (int i = 0; i < count; ++i) {
            asked.push_back(xcb_get_property(c, 0, children[i], opacity, XCB_ATOM_CARDINAL, 0, 1));
        }
        std::vector<xcb_window_t> lowered;
        for (int i = 0; i < count; ++i) {
            Owned<xcb_get_property_reply_t> value(xcb_get_property_reply(c, asked[size_t(i)], nullptr), &std::free);
            if (value && xcb_get_property_value_length(value.get()) == 4 &&
                *static_cast<const quint32 *>(xcb_get_property_value(value.get())) < 0xffffffffu) {
                lowered.push_back(children[i]);
            }
        }
        for (const xcb_window_t window : lowered) {
            Owned<xcb_get_window_attributes_reply_t> attributes(
                xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr), &std::free);
            if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE) {
                return true;
            }
        }
        return false;
    }

    QElapsedTimer m_clock = [] {
        QElapsedTimer clock;
        clock.start();
        return clock;
    }();
    std::atomic<bool> m_stop{false};
    mutable std::mutex m_mutex;
    QList<Sample> m_samples;
    std::thread m_thread;
};

// The longest run of samples from..to (ms) that hold, from its first sample
// to the first one after it that does not (to its last one where none
// follows), and where it began.
struct Stretch
{
    qint64 ms = 0;
    qint64 at = -1;
};
template<typename Holds> Stretch longestStretch(const QList<Sample> &samples, qint64 from, qint64 to, Holds holds)
{
    Stretch longest;
    qint64 began = -1;
    for (const Sample &sample : samples) {
        if (sample.ms < from || sample.ms > to) {
            continue;
        }
        if (holds(sample)) {
            if (began < 0) {
                began = sample.ms;
            }
            continue;
        }
        if (began >= 0 && sample.ms - began > longest.ms) {
            longest = {sample.ms - began, began};
        }
        began = -1;
    }
    if (began >= 0 && !samples.isEmpty()) {
        const qint64 last = std::min(to, samples.constLast().ms);
        if (last - began + kSampleEveryMs > longest.ms) {
            longest = {last - began + kSampleEveryMs, began};
        }
    }
    return longest;
}

} // namespace

class TestDemoEntryScreen : public ReentryFixture
{
    Q_OBJECT

    std::unique_ptr<Wallpaper> m_wallpaper;
    xwindows::WindowManager m_windowManager;

private slots:
    void initTestCase()
    {
        m_wallpaper = std::make_unique<Wallpaper>();
        QVERIFY(m_wallpaper->isSet());
    }
    void init() { initRun(); }
    void cleanup()
    {
        cleanupRun("tst_demoentryscreen");
        m_windowManager.stop();
        QTRY_VERIFY(!xwindows::windowManagerRunning());
    }

    void theClientShowsThroughoutEntries_data()
    {
        QTest::addColumn<QString>("desktop");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("busy");
        const QStringList desktops{QStringLiteral("openbox+xcompmgr"), QStringLiteral("xcompmgr"),
                                   QStringLiteral("no compositor")};
        for (const QString &desktop : desktops) {
            for (const bool busy : {false, true}) {
                const QString load = busy ? QStringLiteral("busy") : QStringLiteral("quiet");
                QTest::addRow("%s, teacher, %s", qPrintable(desktop), qPrintable(load))
                    << desktop << QStringList{QStringLiteral("--enter")} << busy;
                QTest::addRow("%s, student, %s", qPrintable(desktop), qPrintable(load))
                    << desktop << QStringList{QStringLiteral("--student"), QStringLiteral("--enter")} << busy;
            }
        }
    }

    // The first entry (by scripts/run --enter), the leave to the start page
    // and a later entry, sampled from the first frame the client covers its
    // area to the class shown again.
    void theClientShowsThroughoutEntries()
    {
        QFETCH(QString, desktop);
        QFETCH(QStringList, arguments);
        QFETCH(bool, busy);
        if (desktop.startsWith(QLatin1String("openbox"))) {
            QVERIFY2(m_windowManager.start(kWaitMs), "openbox is missing: scripts/ensure-deps installs it");
        }
        std::unique_ptr<NoCompositor> noCompositor;
        if (desktop == QLatin1String("no compositor")) {
            noCompositor = std::make_unique<NoCompositor>();
            QVERIFY(noCompositor->isHeld());
        }
        // As many spinning processes as the machine has cores: the client
        // gets a share of a core at most.
        BusyLoops loops(busy ? QThread::idealThreadCount() : 0);

        const QImage screen = xwindows::grabScreen();
        QVERIFY(pointerAside(screen));
        ScreenSampler sampler;
        QVERIFY(startRun(arguments));
        qint64 client = 0;
        QVERIFY2(waitUntil([&] { return (client = clientPid()) != 0; }), howItEnded().constData());
        QVERIFY2(classShownAfterDeviceTest(client), howItEnded().constData());
        const qint64 firstEntered = sampler.now();

        // The leave's question, then its first button.
        QVERIFY2(leaveQuestionShown(client), howItEnded().constData());
        const qint64 leaving = sampler.now();
        QPoint enter;
        QVERIFY2(answerQuestionUntil(client,
                                     [&] {
                                         const QImage now = xwindows::grabScreen();
                                         return startPageNow().contains(QLatin1String("Enter the class")) &&
                                                startPageShown(now) && !(enter = enterButton(now)).isNull();
                                     }),
                 howItEnded().constData());
        QVERIFY(pointerAside(screen));
        QVERIFY2(waitUntil([&] { return !(enter = enterButton(xwindows::grabScreen())).isNull(); }),
                 howItEnded().constData());
        const qint64 entering = sampler.now();
        QVERIFY(xwindows::click(enter));
        QVERIFY2(classShownAfterDeviceTest(client), howItEnded().constData());
        const qint64 enteredAgain = sampler.now();
        sampler.stop();
        QCOMPARE(clientPid(), client);

        const QList<Sample> samples = sampler.samples();
        // From the first frame the client covers its area.
        const auto firstCovered =
            std::find_if(samples.begin(), samples.end(), [](const Sample &sample) { return !sample.desktop; });
        QVERIFY(firstCovered != samples.end());
        struct Phase
        {
            const char *name;
            qint64 from;
            qint64 to;
        };
        const Phase phases[] = {{"first entry", firstCovered->ms, firstEntered},
                                {"leave", leaving, entering},
                                {"later entry", entering, enteredAgain}};
        QStringList figures;
        QStringList over;
        for (const Phase &phase : phases) {
            const Stretch desktopShown =
                longestStretch(samples, phase.from, phase.to, [](const Sample &sample) { return sample.desktop; });
            const Stretch seeThrough =
                longestStretch(samples, phase.from, phase.to, [](const Sample &sample) { return sample.seeThrough; });
            const auto described = [&phase](const Stretch &stretch) {
                return stretch.at < 0
                           ? QStringLiteral("0 ms")
                           : QStringLiteral("%1 ms (at +%2 ms)").arg(stretch.ms).arg(stretch.at - phase.from);
            };
            const QString figure = QStringLiteral("%1: desktop %2, see-through %3")
                                       .arg(QLatin1String(phase.name), described(desktopShown), described(seeThrough));
            figures << figure;
            if (desktopShown.ms > kLongestMs || seeThrough.ms > kLongestMs) {
                over << figure;
            }
        }
        // The sampler's own longest pause, which a stretch could hide in.
        qint64 longestGap = 0;
        for (int i = 1; i < samples.size(); ++i) {
            if (samples.at(i).ms >= firstCovered->ms && samples.at(i).ms <= enteredAgain) {
                longestGap = std::max(longestGap, samples.at(i).ms - samples.at(i - 1).ms);
            }
        }
        qInfo().noquote() << QTest::currentDataTag() << "(" << samples.size() << "samples, longest gap" << longestGap
                          << "ms," << loops.count() << "busy loops):" << figures.join(QStringLiteral("; "));
        QVERIFY2(over.isEmpty(), qPrintable(over.join(QStringLiteral("; "))));
    }
};

QTEST_GUILESS_MAIN(TestDemoEntryScreen)
#include "tst_demoentryscreen.moc"
