// The seat grids in the real windows under Xvfb, playing the stand-in's
// remote streams: the real pointer turns pages and switches the layout, and
// the stand-in's players show what each seat plays.
#include "mainwindowfixture.h"
#include "reportserverfixture.h"
#include "rtcservicescope.h"

#include "app/mainwindow.h"
#include "model/clientcontext.h"
#include "model/user.h"
#include "model/usermanager.h"
#include "preview/actorssmallclassmultipagepreviewframe.h"
#include "preview/actorssmallclasspreviewframeflexible.h"
#include "preview/floatpreviewframe.h"
#include "preview/previewframe.h"
#include "preview/previewpagewidget.h"
#include "preview/seatinfo.h"
#include "preview/smallclasschangelayoutbtn.h"
#include "preview/videocanvas.h"
#include "preview/videoholder.h"
#include "preview/videolayerwindow.h"
#include "stream/playeradapter.h"
#include "widgets/uiresourcemanager.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLoggingCategory>
#include <QPixmapCache>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QSet>
#include <QStandardPaths>
#include <QTest>

#include <cstdio>
#include <malloc.h>
#include <memory>
#include <vector>

namespace Test = VedraMediaSdk::Test;

namespace {

QString userJson(const QString &id, const QString &role)
{
    const QJsonObject user{{"id", id}, {"name", QString(QStringLiteral("N") + id)}, {"type", role}, {"token", "tok"}};
    return QString::fromUtf8(QJsonDocument(user).toJson(QJsonDocument::Compact));
}

std::string streamUrl(int student)
{
    return "s" + std::to_string(student) + "_3";
}

// Clicks the real pointer at the middle of a widget.
bool clickOn(const QWidget *widget)
{
    const QPoint centre = widget->mapToGlobal(widget->rect().center());
    return QProcess::execute(QStringLiteral("xdotool"),
                             {QStringLiteral("mousemove"), QString::number(centre.x()), QString::number(centre.y()),
                              QStringLiteral("click"), QStringLiteral("1")}) == 0;
}

// Whether the white text of a window shows on the screen with at least 3
// pixels to spare at its left and right edges. The rows of its rounded
// corners (a radius of 10), where the window behind shows, are left out.
bool textClearOfEdges(const QWidget *window)
{
    const QRect frame(window->mapToGlobal(QPoint(0, 0)), window->size());
    const QImage grab =
        QGuiApplication::primaryScreen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height()).toImage();
    int left = grab.width();
    int right = -1;
    for (int y = 10; y < grab.height() - 10; ++y) {
        for (int x = 0; x < grab.width(); ++x) {
            if (qGray(grab.pixel(x, y)) > 225) {
                left = qMin(left, x);
                right = qMax(right, x);
            }
        }
    }
    return right >= 0 && left >= 3 && right <= grab.width() - 4;
}

// What the stand-in's players of a student's stream do: 'V' video and
// audio, 'A' audio only, '-' nothing.
char played(int student)
{
    for (const Test::PlayerState &player : Test::playerStates(streamUrl(student))) {
        if (player.playing && player.attached) {
            return player.videoMuted ? 'A' : 'V';
        }
    }
    return '-';
}

QString playedRange(int first, int last)
{
    QString text;
    for (int i = first; i <= last; ++i) {
        text.append(QLatin1Char(played(i)));
    }
    return text;
}

// The process's own resident memory (the report fixture points the
// client's machine facts at a fixture machine), with Qt's pixmap cache
// emptied (it keeps up to 10 MiB by design) and the heap's free pages given
// back, so that what the allocator keeps for reuse does not read as growth.
quint64 residentBytes()
{
    QPixmapCache::clear();
    malloc_trim(0);
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            return line.mid(6).trimmed().split(' ').value(0).toULongLong() * 1024;
        }
    }
    return 0;
}

// The widget's place on the screen shows the stand-in's bars: along the
// middle row, both a dark and a light run wider than a glyph of a caption.
bool showsVideo(const QWidget *widget)
{
    const QRect onScreen(widget->mapToGlobal(QPoint(0, 0)), widget->size());
    const QImage grab = QGuiApplication::primaryScreen()
                            ->grabWindow(0, onScreen.x(), onScreen.y(), onScreen.width(), onScreen.height())
                            .toImage();
    int dark = 0;
    int light = 0;
    int longestDark = 0;
    int longestLight = 0;
    for (int x = 0; x < grab.width(); ++x) {
        const int level = qGreen(grab.pixel(x, grab.height() / 2));
        dark = level < 48 ? dark + 1 : 0;
        light = level > 180 ? light + 1 : 0;
        longestDark = qMax(longestDark, dark);
        longestLight = qMax(longestLight, light);
    }
    return longestDark >= 8 && longestLight >= 8;
}

// What a wait for a student's picture on the screen saw when it gave up:
// whether the stream still sent frames, whether the players drew them (in
// all, and over a second of the wait, to tell a stream that stopped from a
// slow one), and whether the widget was on the screen at all. Only a
// picture that is still missing costs the second.
QByteArray pictureState(int student, const QWidget *widget)
{
    const std::string url = streamUrl(student);
    const quint64 sent = Test::framesSent(url);
    const quint64 drawn = Test::framesDrawn(url);
    QString flow;
    if (!widget || !showsVideo(widget)) {
        QTest::qWait(1000);
        flow = QStringLiteral(" (%1 and %2 in the last second)")
                   .arg(Test::framesSent(url) - sent)
                   .arg(Test::framesDrawn(url) - drawn);
    }
    return QStringLiteral("stream %1: %2 frames sent, %3 drawn%4; widget %5 at %6,%7 %8x%9")
        .arg(student)
        .arg(sent)
        .arg(drawn)
        .arg(flow)
        .arg(widget && widget->isVisible() ? QStringLiteral("shown") : QStringLiteral("hidden"))
        .arg(widget ? widget->mapToGlobal(QPoint(0, 0)).x() : 0)
        .arg(widget ? widget->mapToGlobal(QPoint(0, 0)).y() : 0)
        .arg(widget ? widget->width() : 0)
        .arg(widget ? widget->height() : 0)
        .toUtf8();
}

// The client's own debug and info lines stay out of the test's output while
// it lives: a soak of a hundred page turns logs thousands of them, which
// would fill QtTest's output and push a later failure's own lines out.
// Warnings still show.
class QuietClientLog
{
public:
    QuietClientLog() { s_previous = QLoggingCategory::installFilter(&filter); }
    ~QuietClientLog() { QLoggingCategory::installFilter(s_previous); }
    QuietClientLog(const QuietClientLog &) = delete;
    QuietClientLog &operator=(const QuietClientLog &) = delete;

private:
    static void filter(QLoggingCategory *category)
    {
        if (s_previous) {
            s_previous(category);
        }
        if (qstrcmp(category->categoryName(), "default") == 0) {
            category->setEnabled(QtDebugMsg, false);
            category->setEnabled(QtInfoMsg, false);
        }
    }

    static QLoggingCategory::CategoryFilter s_previous;
};

QLoggingCategory::CategoryFilter QuietClientLog::s_previous = nullptr;

// Waits for a picture to reach the screen are a safety net: it shows within
// a fifth of a second on a quiet machine, but a busy one may keep the
// stand-in's thread, the X server and the compositor waiting far longer.
constexpr int kPictureShowsMs = 60000;

// Waits for a student's picture on the widget's place on the screen: empty
// once it shows, else how many frames the stream sent and the players drew
// during the wait and what pictureState saw at its end. QTest::qWaitFor, not
// QTRY_*: when a QTRY_* wait times out it polls for twice as long again and
// fails with its own message, so that what the stream did never reaches the
// output.
QByteArray pictureMissing(int student, const QWidget *widget)
{
    const QPointer<const QWidget> watched(widget);
    const std::string url = streamUrl(student);
    const quint64 sent = Test::framesSent(url);
    const quint64 drawn = Test::framesDrawn(url);
    QElapsedTimer waited;
    waited.start();
    if (QTest::qWaitFor([&watched] { return watched && watched->isVisible() && showsVideo(watched); },
                        kPictureShowsMs)) {
        return QByteArray();
    }
    return QStringLiteral("no picture in %1 ms, while the stream sent %2 frames and the players drew %3; ")
               .arg(waited.elapsed())
               .arg(Test::framesSent(url) - sent)
               .arg(Test::framesDrawn(url) - drawn)
               .toUtf8() +
           pictureState(student, watched);
}

} // namespace

class TestSeatGridsScreen : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<ReportServerFixture> m_context;
    std::unique_ptr<MainWindowFixture> m_windows;
    QProcess m_compositor;

    ClientContext *context() const { return ClientContext::instance(); }

    void enter(const QString &mode)
    {
        context()->clearCurrentClass();
        UserManager::instance()->clear();
        context()->setCurrentUser(userJson(QStringLiteral("t1"), QStringLiteral("teacher")));
        context()->setConfigParam(QStringLiteral("smallClassMode"), mode);
        context()->setCurrentClass(QStringLiteral(R"({"id":"S1","category":"smallClass","status":2})"));
    }

    // Streams for students 1..count published by a remote member of the
    // stand-in's cloud, each played by a real player in a seat of the frame.
    void seatStreams(ActorsPreviewFrame *frame, int count)
    {
        QList<User *> users;
        for (int i = 1; i <= count; ++i) {
            users.append(UserManager::instance()->addUser(userJson(QString::number(i), QStringLiteral("student"))));
            Test::publishRemote(streamUrl(i), 160, 90, 15, 200);
        }
        frame->setStudents(users);
        for (int i = 1; i <= count; ++i) {
            PlayerAdapter *player = StreamContext::createPlayerAdapter();
            player->setParent(frame);
            player->setStreamUrl(QString::fromStdString(streamUrl(i)), 3);
            QVERIFY(frame->addStream(users.at(i - 1), player, VideoHolder::PlayerSource, 3));
        }
    }

    // The small class's seats for students 1 to count, each playing its
    // stream, shown across the main window.
    std::unique_ptr<ActorsSmallClassPreviewFrameFlexible> shownSeatRow(int count)
    {
        auto frame = std::make_unique<ActorsSmallClassPreviewFrameFlexible>();
        frame->setParent(m_windows->mainWindow);
        frame->setupLayout();
        seatStreams(frame.get(), count);
        frame->setGeometry(0, 80, m_windows->mainWindow->width(), 300);
        frame->show();
        return frame;
    }

    // Canvases of the video layer window and those shown.
    int canvases(bool shownOnly) const
    {
        int count = 0;
        for (VideoCanvas *canvas : m_windows->videoLayer->findChildren<VideoCanvas *>()) {
            count += !shownOnly || canvas->isVisible() ? 1 : 0;
        }
        return count;
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty(), "xdotool is missing");
        m_context = std::make_unique<ReportServerFixture>();
        QVERIFY(m_context->isReady());
        UiResourceManager::instance()->loadUiTables(QStringLiteral("en"));
        // Without a compositing manager every translucent window reads black.
        m_compositor.start(QStringLiteral("xcompmgr"), QStringList());
        QVERIFY(m_compositor.waitForStarted(30000));
        m_windows = std::make_unique<MainWindowFixture>();
        m_windows->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_windows->mainWindow));
    }

    void cleanupTestCase()
    {
        m_windows.reset();
        m_compositor.terminate();
        m_compositor.waitForFinished(30000);
        context()->clearCurrentClass();
        UserManager::instance()->clear();
        m_context.reset();
    }

    // 32 playing students of a "super" class, paged 100 times with the real
    // pointer: after every turn the page's 16 students play and have a
    // canvas, the others play nothing and have none, and resident memory
    // comes back to where it started.
    void multiPageSoak()
    {
        const QuietClientLog quiet;
        enter(QStringLiteral("super"));
        RtcServiceScope service;
        std::unique_ptr<ActorsSmallClassMultiPagePreviewFrame> owner(new ActorsSmallClassMultiPagePreviewFrame());
        ActorsSmallClassMultiPagePreviewFrame *frame = owner.get();
        frame->setParent(m_windows->mainWindow);
        frame->setupLayout();
        seatStreams(frame, 32);
        frame->setGeometry(0, 80, m_windows->mainWindow->width(), 170);
        frame->show();
        QTRY_VERIFY_WITH_TIMEOUT(frame->nextPageButton()->isVisible(), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(playedRange(1, 32), QString(16, 'V') + QString(16, '-'), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(canvases(true), 16, 20000);

        // A loaded machine may take seconds over a turn: the waits are a
        // safety net, not a speed requirement.
        constexpr int kTurnWaitMs = 20000;
        auto turn = [&](bool next, int page) {
            QVERIFY(clickOn(next ? static_cast<QWidget *>(frame->nextPageButton()) : frame->previousPageButton()));
            QTRY_COMPARE_WITH_TIMEOUT(frame->currentPage(), page, kTurnWaitMs);
            QTRY_COMPARE_WITH_TIMEOUT(canvases(true), 16, kTurnWaitMs);
            const QString onPage(16, 'V');
            const QString offPage(16, '-');
            QTRY_COMPARE_WITH_TIMEOUT(playedRange(1, 32), page == 0 ? onPage + offPage : offPage + onPage, kTurnWaitMs);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QTRY_COMPARE_WITH_TIMEOUT(canvases(false), 16, kTurnWaitMs);
        };
        auto roundTrips = [&](int count) {
            for (int i = 0; i < count && !QTest::currentTestFailed(); ++i) {
                turn(true, 1);
                if (!QTest::currentTestFailed()) {
                    turn(false, 0);
                }
            }
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        };
        // The seats' video is on screen under their tiles, on both pages.
        PreviewFrame *firstSeat = frame->seatTileList().first();
        QTRY_VERIFY_WITH_TIMEOUT(showsVideo(firstSeat), kPictureShowsMs);
        // A first round trip makes whatever a page turn makes once.
        turn(true, 1);
        QCOMPARE(frame->findVideoHolderByFrame(firstSeat)->userId(), QStringLiteral("17"));
        QTRY_VERIFY_WITH_TIMEOUT(showsVideo(firstSeat), kPictureShowsMs);
        turn(false, 0);
        // Caches that fill once (glyphs, style pictures, the allocator's own
        // pools) fill in a warm-up; then two equal halves are measured. What
        // a leak keeps grows in both halves, a cache that filled late in one.
        roundTrips(5);
        const quint64 start = residentBytes();
        const size_t heapStart = mallinfo2().uordblks;
        QElapsedTimer soakTime;
        soakTime.start();
        roundTrips(25);
        const quint64 middle = residentBytes();
        const size_t heapMiddle = mallinfo2().uordblks;
        roundTrips(25);
        if (QTest::currentTestFailed()) {
            return;
        }
        const quint64 end = residentBytes();
        const size_t heapEnd = mallinfo2().uordblks;
        QVERIFY(start > 0);
        // The client's message handler keeps qInfo for its log file: the
        // figures go straight to the test's output.
        std::fprintf(stderr,
                     "seat soak: 100 page turns with 32 streams in %lld ms, resident memory %llu, %llu, %llu KiB, "
                     "heap in use %zu, %zu, %zu KiB (start, middle, end), %d canvases live\n",
                     qint64(soakTime.elapsed()), start / 1024, middle / 1024, end / 1024, heapStart / 1024,
                     heapMiddle / 1024, heapEnd / 1024, canvases(false));
        auto grewInBothHalves = [](quint64 first, quint64 second, quint64 third, quint64 limit) {
            return second > first + limit && third > second + limit;
        };
        QVERIFY2(!grewInBothHalves(heapStart, heapMiddle, heapEnd, 512 * 1024),
                 "the heap in use grew by more than 512 KiB in each half of 100 page turns");
#ifndef __SANITIZE_ADDRESS__
        // AddressSanitizer keeps freed blocks in quarantine, so resident
        // memory grows there by design; the heap figure above still holds.
        QVERIFY2(!grewInBothHalves(start, middle, end, 1024 * 1024),
                 "resident memory grew by more than 1 MiB in each half of 100 page turns");
#endif
        owner.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // A seat lifted onto the platform: its video plays in the floating
    // window and the seat shows none (shown elsewhere); brought back, the
    // seat plays it again.
    void seatShownElsewhere()
    {
        enter(QStringLiteral("all"));
        context()->setLocalData(QStringLiteral("smallClassLayout"), QStringLiteral("0"));
        RtcServiceScope service;
        std::unique_ptr<ActorsSmallClassPreviewFrameFlexible> owner(new ActorsSmallClassPreviewFrameFlexible());
        ActorsSmallClassPreviewFrameFlexible *frame = owner.get();
        frame->setParent(m_windows->mainWindow);
        frame->setupLayout();
        // The class's roster, which keeps a seat's student while her video is up.
        UserManager::instance()->addStudent(QStringLiteral("1"), QStringLiteral("N1"), QString(), QString());
        UserManager::instance()->addStudent(QStringLiteral("2"), QStringLiteral("N2"), QString(), QString());
        seatStreams(frame, 2);
        frame->setGeometry(0, 80, m_windows->mainWindow->width(), 300);
        frame->show();
        PreviewVideoHolder *seat = frame->findVideoHolder(QStringLiteral("1"), 3);
        QVERIFY(seat && seat->isSeat());
        PreviewFrame *tile = seat->previewFrame();
        QVERIFY(tile);
        QByteArray missing = pictureMissing(1, tile);
        QVERIFY2(missing.isEmpty(), missing.constData());

        QPointer<FloatPreviewFrame> window = frame->moveToPlatform(QStringLiteral("1"), 3);
        QVERIFY(window);
        window->placeOn(m_windows->mainWindow, QRect(600, 450, 320, 180));
        QVERIFY(seat->isShownElsewhere());
        QCOMPARE(seat->previewFrame(), tile);
        missing = pictureMissing(1, window->videoWindow());
        QVERIFY2(missing.isEmpty(), missing.constData());
        // The seat shows its caption for a student up on the platform, and no video.
        const auto *caption = tile->findChild<QLabel *>(QStringLiteral("seat_frame_text"));
        QVERIFY(caption && caption->isVisible());
        QCOMPARE(caption->text(), UiResourceManager::instance()->getString(QStringLiteral("seatUpPlatformText")));
        QTRY_VERIFY_WITH_TIMEOUT(!showsVideo(tile), 20000);
        // The other seat keeps playing beside it.
        PreviewFrame *other = frame->findVideoHolder(QStringLiteral("2"), 3)->previewFrame();
        missing = pictureMissing(2, other);
        QVERIFY2(missing.isEmpty(), missing.constData());

        frame->moveFromPlatform(QStringLiteral("1"), 3);
        QTRY_VERIFY_WITH_TIMEOUT(!window, 20000);
        QCOMPARE(frame->findVideoHolder(QStringLiteral("1"), 3), seat);
        QVERIFY(!seat->isShownElsewhere());
        missing = pictureMissing(1, seat->previewFrame());
        QVERIFY2(missing.isEmpty(), missing.constData());
        owner.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Sixteen students in the six-seat row: only the six shown seats'
    // streams are converted and drawn; the other ten cost nothing of the
    // kind. A page turn gives the newly shown seats their pictures at once
    // and stops the ones it hides.
    void hiddenSeatsConvertNothing()
    {
        enter(QStringLiteral("all"));
        context()->setLocalData(QStringLiteral("smallClassLayout"), QStringLiteral("1"));
        RtcServiceScope service;
        std::unique_ptr<ActorsSmallClassPreviewFrameFlexible> owner = shownSeatRow(16);
        ActorsSmallClassPreviewFrameFlexible *frame = owner.get();
        const auto tileOf = [frame](int student) {
            return frame->findVideoHolder(QString::number(student), 3)->previewFrame();
        };
        const auto drawn = [] {
            std::vector<uint64_t> counts(17, 0);
            for (int i = 1; i <= 16; ++i) {
                counts[size_t(i)] = Test::framesDrawn(streamUrl(i));
            }
            return counts;
        };
        // Over a stretch in which each shown seat drew at least 5 frames, the
        // seats from..to drew as many as expected (shown) or none (hidden).
        const auto drewOnly = [&](int from, int to) {
            // Whatever a turn had under way ends first.
            QTRY_VERIFY_WITH_TIMEOUT(showsVideo(tileOf(from)), kPictureShowsMs);
            const std::vector<uint64_t> start = drawn();
            QTRY_VERIFY_WITH_TIMEOUT(
                [&] {
                    const std::vector<uint64_t> now = drawn();
                    for (int i = from; i <= to; ++i) {
                        if (now[size_t(i)] < start[size_t(i)] + 5) {
                            return false;
                        }
                    }
                    return true;
                }(),
                20000);
            const std::vector<uint64_t> end = drawn();
            for (int i = 1; i <= 16; ++i) {
                if (i < from || i > to) {
                    QVERIFY2(end[size_t(i)] == start[size_t(i)],
                             qPrintable(QStringLiteral("the hidden seat of student %1 drew %2 frames")
                                            .arg(i)
                                            .arg(end[size_t(i)] - start[size_t(i)])));
                }
            }
        };
        QTRY_COMPARE_WITH_TIMEOUT(playedRange(1, 16), QString(6, 'V') + QString(10, 'A'), 20000);
        drewOnly(1, 6);
        if (QTest::currentTestFailed()) {
            return;
        }
        QTRY_VERIFY_WITH_TIMEOUT(frame->nextPageButton()->isVisible(), 20000);
        QVERIFY(clickOn(frame->nextPageButton()));
        QTRY_COMPARE_WITH_TIMEOUT(playedRange(1, 16), QString(6, 'A') + QString(6, 'V') + QString(4, 'A'), 20000);
        for (int i = 7; i <= 12; ++i) {
            QTRY_VERIFY_WITH_TIMEOUT(showsVideo(tileOf(i)), kPictureShowsMs);
        }
        drewOnly(7, 12);
        owner.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // The six-seat row plays video only where a seat is shown, audio
    // everywhere; the real pointer turns its page and switches to the
    // sixteen-seat grid, where every seat plays everything.
    void sixSeatRowPlays()
    {
        enter(QStringLiteral("all"));
        context()->setLocalData(QStringLiteral("smallClassLayout"), QStringLiteral("1"));
        RtcServiceScope service;
        std::unique_ptr<ActorsSmallClassPreviewFrameFlexible> owner = shownSeatRow(9);
        ActorsSmallClassPreviewFrameFlexible *frame = owner.get();
        QTRY_COMPARE_WITH_TIMEOUT(playedRange(1, 9), QStringLiteral("VVVVVVAAA"), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(frame->nextPageButton()->isVisible(), 20000);
        QVERIFY(clickOn(frame->nextPageButton()));
        QTRY_COMPARE_WITH_TIMEOUT(playedRange(1, 9), QStringLiteral("AAAAAAVVV"), 20000);

        SmallclassChangeLayoutBtn *button = frame->changeLayoutButton();
        QTRY_VERIFY_WITH_TIMEOUT(button->isVisible() && button->x() > 0, 20000);
        // The tab's white text shows whole on the screen, clear of its edges
        // (its right edge is the window's): "Students" is wider than the
        // design's tab.
        QTRY_VERIFY2_WITH_TIMEOUT(textClearOfEdges(button), qPrintable(button->text()), 20000);
        {
            DialogAnswerer ok(true);
            QVERIFY(clickOn(button));
            QTRY_COMPARE_WITH_TIMEOUT(ok.texts.size(), 1, 20000);
        }
        QTRY_COMPARE_WITH_TIMEOUT(frame->layoutModeValue(), int(ActorsSmallClassPreviewFrameFlexible::SixteenSeats),
                                  20000);
        QTRY_COMPARE_WITH_TIMEOUT(playedRange(1, 9), QStringLiteral("VVVVVVVVV"), 20000);
        QCOMPARE(button->text(), QStringLiteral("6\nStudents"));
        QTRY_VERIFY2_WITH_TIMEOUT(textClearOfEdges(button), qPrintable(button->text()), 20000);
        owner.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

QTEST_MAIN(TestSeatGridsScreen)
#include "tst_seatgridsscreen.moc"
