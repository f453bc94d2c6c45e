// Pictures within the bound in a guarded web view: what the ones that pass
// cost, not only what the bound refuses. A page of N pictures of P pixels
// each, served from a local HTTP server, is loaded in a shown QWebView with a
// guarded page and then drawn whole, a screen of the view at a time with the
// event loop running between screens (as a chat scrolled through them), beside
// the same page with N pictures of 320 x 320 px of the same kind (the floor).
// The pages lay their pictures out in a column 320 px wide, as the chat does
// (max-width: 100%), so both sides draw the same area and differ only in what
// the pictures hold. Every picture goes through the picture program (the
// real LumoraPictures, warm from the first page): one above
// picturebounds::PagePixels reaches the page scaled down to it, one below it
// (2 M px) at its own size, each as the program encoded it. The engine
// decodes what it is handed on the GUI thread.
//
// A page of 100 icons of about 2 KB (48 x 48 px) has for its floor the same
// page in a plain view, where the engine decodes the served icons itself:
// load_ratio is then what the way through the program costs a page of many
// small pictures.
//
// A page of 10 animated GIFs of 320 x 240 px (24 frames each, as a teaching
// GIF has) likewise has the same page in a plain view for its floor: the
// guarded view is handed the program's own GIF of each.
//
// A page of 30 photos of 4000 x 3000 px (JPEGs of some megabytes each,
// together far beyond the room for pictures on their way) has for its floor
// the same page in a plain view too: shown must be 30 on both sides, and
// load_ratio and rss_mb say what the way through the program costs them.
//
// DrawnPictures/*: a page of 100 SVG icons (24 units, shown at their size)
// and one of 20 SVG diagrams (800 x 600 units with labels, arrows, a
// gradient and a shadow, shown 320 px wide), each different, beside the same
// page in a plain view (/plain), where the engine draws the served SVGs
// itself: the program draws each with librsvg at its own size, and the page
// is handed its PNG (an SVG of ours holding it where the root's size is not
// whole pixels).
//
// Each round's figures: the wall time from the load to the page drawn (the
// benchmark's time; load_ms until every picture's onload or onerror), the
// longest gap of a 5 ms timer on the GUI thread through the load and the
// drawing (longest_stall_ms; load_stall_ms until the load's end), and the
// growth of resident memory above the round's start, at its peak (rss_mb,
// sampled by a thread of its own, so a stalled GUI thread does not hide it)
// and with the page still shown at the end (rss_kept_mb). A case and its
// floor run in turn, Rounds rounds each (a case slower than LongRoundMs a
// round runs once), each side in a fresh view after a blank page (a view of
// its own is a source of its own: its programs start afresh, as a page's
// do); every figure is the median of its rounds (shown and drawn: the
// fewest). The floor's entry reports the floor rounds of its case's last
// run, or runs its own where repetitions in a random order
// (--benchmark_enable_random_interleaving) run it first.
// time_ratio, stall_ratio and rss_ratio divide the case's figures by its floor's (the
// floor's memory taken as at least 1 MB: a page of small pictures may grow by
// nothing). The HTTP server runs in this process, but what it copies to send
// is a few hundred KiB at most: the served pictures are small however many
// pixels they hold. shown counts the pictures the page saw load (a refused one
// fails), drawn those found drawn, page_mpx the largest a page was handed,
// served_kb a case's picture file.
//
// What the picture program's sandbox costs: PictureProgram/start is a
// program's start (spawned, Qt loaded, warmed up, confined) to its answer to
// a picture of 4 x 4 px; PictureProgram/<picture> a warm program's picture
// (a colour PNG of 1 M px, an SVG with text). Each runs with the sandbox and
// with the same program built without it (/unsandboxed, built for this
// benchmark only); sandbox_ratio is the first's time over the second's.
#include "animations.h"
#include "benchtools.h"
#include "httpfake.h"
#include "programprocesses.h"

#include "widgets/pictures/guardedwebpage.h"
#include "widgets/pictures/picturebounds.h"
#include "widgets/pictures/pictureprocess.h"
#include "widgets/pictures/picturequeue.h"

#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QPainter>
#include <QStringList>
#include <QTimer>
#include <QWebFrame>
#include <QWebPage>
#include <QWebSettings>
#include <QWebView>

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using benchtools::median;

constexpr int Rounds = 3;
// A case whose round takes longer runs that one round only: its figures
// stand far above a shared machine's noise, and the program stays within a
// few minutes. Its floor still runs every round.
constexpr double LongRoundMs = 10000;
constexpr int SmallSide = 320;
constexpr int TickMs = 5;
constexpr int LoadTimeoutMs = 120000;
// The longest a round waits for the work of the one before to end.
constexpr int SettleBoundMs = 5000;

enum class Kind { Mono, Colour, Icon, Animation, Photo, SvgIcon, SvgDiagram };
// A page of icons: many small pictures, where what each picture costs on its
// way to the page counts more than its pixels.
constexpr int IconCount = 100;
constexpr int IconSide = 48;
// A page of animations: what an animation costs on its way to the page, and
// the engine's playing of the GIF it is handed.
constexpr int AnimationCount = 10;
constexpr int AnimationWidth = 320;
constexpr int AnimationHeight = 240;
constexpr int AnimationFrames = 24;
// A page of photos as a phone takes them, 4000 x 3000 px.
constexpr int PhotoCount = 30;
constexpr int PhotoWidth = 4000;
// Pages of SVGs (DrawnPictures/*): icons of 24 units shown at their own size,
// and diagrams of 800 x 600 units shown in the column, each beside the same
// page in a plain view, where the engine draws the served SVGs itself.
constexpr int SvgIconCount = 100;
constexpr int SvgIconSide = 24;
constexpr int SvgDiagramCount = 20;
constexpr int SvgDiagramWidth = 800;

// The scaler's line for each picture it hands a page would drown the
// figures; warnings still show.
QtMessageHandler defaultHandler = nullptr;
void quietBelowWarnings(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type != QtDebugMsg && type != QtInfoMsg && defaultHandler) {
        defaultHandler(type, context, message);
    }
}

const char *kindName(Kind kind)
{
    switch (kind) {
    case Kind::Mono:
        return "mono";
    case Kind::Colour:
        return "colour";
    case Kind::Icon:
        return "icon";
    case Kind::Animation:
        return "animation";
    case Kind::Photo:
        return "photo";
    case Kind::SvgIcon:
        return "svg-icon";
    case Kind::SvgDiagram:
        return "svg-diagram";
    }
    return "";
}

// The served file of a picture: its kind and side, e.g. "mono-7000".
std::string pictureKey(Kind kind, int side)
{
    return std::string(kindName(kind)) + '-' + std::to_string(side);
}

QByteArray png(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// One colour at one bit a pixel: a few KB for 49 M px, the cheapest way to
// hand a client a large picture.
QByteArray monoPicture(int side)
{
    QImage image(side, side, QImage::Format_Mono);
    image.setColorTable({qRgb(0, 160, 0), qRgb(0, 160, 0)});
    image.fill(0);
    return png(image);
}

// Full colour in three channels that change across the picture, so the
// decoders work at 24 bits a pixel; smooth enough to stay within the bound
// in bytes at 49 M px. Never white, so that a drawn picture shows.
QByteArray colourPicture(int side)
{
    QImage image(side, side, QImage::Format_RGB32);
    for (int y = 0; y < side; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        const int green = 40 + y * 160 / side;
        for (int x = 0; x < side; ++x) {
            line[x] = qRgb(40 + x * 160 / side, green, ((x >> 5) + (y >> 5)) % 2 ? 60 : 180);
        }
    }
    return png(image);
}

// An icon of about 2 KB as a PNG: a few colours in blocks, as a toolbar's
// or a file type's icon holds.
QByteArray iconPicture(int side)
{
    QImage image(side, side, QImage::Format_ARGB32);
    quint32 seed = 12345;
    for (int y = 0; y < side; y += 2) {
        for (int x = 0; x < side; x += 2) {
            seed = seed * 1103515245u + 12345u;
            const QRgb colour = qRgba(40 + (seed >> 8) % 160, 40 + (seed >> 16) % 160, 60 + (seed >> 24) % 120, 255);
            for (int dy = 0; dy < 2; ++dy) {
                for (int dx = 0; dx < 2; ++dx) {
                    image.setPixel(x + dx, y + dy, colour);
                }
            }
        }
    }
    return png(image);
}

// An animated GIF: bands of a few colours under a dark block that moves
// across them, a frame each 100 ms.
QByteArray animationPicture()
{
    const QRgb bands[] = {qRgb(200, 60, 40), qRgb(40, 160, 60), qRgb(60, 80, 200), qRgb(220, 180, 40)};
    QList<QImage> frames;
    for (int i = 0; i < AnimationFrames; ++i) {
        QImage frame(AnimationWidth, AnimationHeight, QImage::Format_ARGB32);
        for (int y = 0; y < AnimationHeight; ++y) {
            auto *line = reinterpret_cast<QRgb *>(frame.scanLine(y));
            for (int x = 0; x < AnimationWidth; ++x) {
                line[x] = bands[(x / 40 + y / 60) % 4];
            }
        }
        QPainter painter(&frame);
        painter.fillRect(QRect(i * (AnimationWidth - 60) / AnimationFrames, 90, 60, 60), QColor(30, 30, 30));
        painter.end();
        frames.append(frame);
    }
    return animations::gif(frames, QVector<int>(AnimationFrames, 100).toList());
}

// A photo of 4000 x 3000 px: shades with grain, a JPEG of some megabytes.
QByteArray photoPicture()
{
    QImage image(PhotoWidth, PhotoWidth * 3 / 4, QImage::Format_RGB32);
    quint32 seed = 777;
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            seed = seed * 1103515245u + 12345u;
            const int grain = int((seed >> 16) % 64);
            line[x] = qRgb(60 + x * 120 / image.width() + grain, 80 + y * 100 / image.height() + grain, 140 + grain);
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 92);
    return bytes;
}

bool isSvg(const std::string &key)
{
    return key.compare(0, 4, "svg-") == 0;
}

// An icon set's icon: strokes, a fill and a gradient in a 24-unit box, about
// 1 KB; each one its own colours, so that no drawing is shared.
QByteArray svgIcon(int index)
{
    const QByteArray hue = QByteArray::number((index * 37) % 360);
    return "<svg xmlns='http://www.w3.org/2000/svg' width='24' height='24' viewBox='0 0 24 24'>"
           "<defs><linearGradient id='g' x2='0' y2='1'><stop offset='0' stop-color='hsl(" +
           hue + ",70%,55%)'/><stop offset='1' stop-color='hsl(" + hue +
           ",70%,35%)'/></linearGradient></defs>"
           "<rect x='2' y='2' width='20' height='20' rx='4' fill='url(#g)'/>"
           "<path d='M6 9l3 3 7-7' fill='none' stroke='#fff' stroke-width='2' stroke-linecap='round' "
           "stroke-linejoin='round'/><circle cx='18' cy='6' r='3' fill='#f4b400' stroke='#fff'/></svg>";
}

// A teaching diagram: boxes with labels joined by arrows (marker-end), a
// gradient, a drop shadow (a filter), 800 x 600 units, about 4 KB.
QByteArray svgDiagram(int index)
{
    QByteArray svg = "<svg xmlns='http://www.w3.org/2000/svg' width='800' height='600' viewBox='0 0 800 600'>"
                     "<defs><marker id='a' markerWidth='10' markerHeight='10' refX='9' refY='5' orient='auto'>"
                     "<path d='M0,0 L10,5 L0,10 z' fill='#333'/></marker>"
                     "<linearGradient id='g' x2='0' y2='1'><stop offset='0' stop-color='#e8f0fe'/>"
                     "<stop offset='1' stop-color='#c6dafc'/></linearGradient>"
                     "<filter id='s' x='-10%' y='-10%' width='130%' height='140%'>"
                     "<feGaussianBlur in='SourceAlpha' stdDeviation='3'/><feOffset dx='2' dy='3'/>"
                     "<feComponentTransfer><feFuncA type='linear' slope='0.4'/></feComponentTransfer>"
                     "<feMerge><feMergeNode/><feMergeNode in='SourceGraphic'/></feMerge></filter></defs>"
                     "<rect width='800' height='600' fill='#fafafa'/>";
    for (int box = 0; box < 9; ++box) {
        const int x = 40 + (box % 3) * 260;
        const int y = 40 + (box / 3) * 190;
        svg += "<g filter='url(#s)'><rect x='" + QByteArray::number(x) + "' y='" + QByteArray::number(y) +
               "' width='200' height='110' rx='10' fill='url(#g)' stroke='#4285f4' stroke-width='2'/></g>"
               "<text x='" +
               QByteArray::number(x + 100) + "' y='" + QByteArray::number(y + 62) +
               "' font-family='sans-serif' font-size='22' text-anchor='middle' fill='#202124'>Step " +
               QByteArray::number(index * 9 + box + 1) + "</text>";
        if (box % 3 != 2) {
            svg += "<line x1='" + QByteArray::number(x + 200) + "' y1='" + QByteArray::number(y + 55) + "' x2='" +
                   QByteArray::number(x + 258) + "' y2='" + QByteArray::number(y + 55) +
                   "' stroke='#333' stroke-width='2' marker-end='url(#a)'/>";
        }
    }
    return svg + "</svg>";
}

long residentKb(int statm)
{
    char text[128];
    const ssize_t read = pread(statm, text, sizeof text - 1, 0);
    if (read <= 0) {
        return 0;
    }
    text[read] = '\0';
    long size = 0;
    long resident = 0;
    if (std::sscanf(text, "%ld %ld", &size, &resident) != 2) {
        return 0;
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// The largest resident size while it runs, read every 2 ms off the GUI
// thread.
class PeakMemory
{
public:
    explicit PeakMemory(int statm)
        : m_statm(statm)
        , m_peakKb(residentKb(statm))
        , m_thread([this] {
            while (!m_stop.load()) {
                m_peakKb.store(std::max(m_peakKb.load(), residentKb(m_statm)));
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        })
    {}
    ~PeakMemory() { stop(); }

    long stop()
    {
        m_stop.store(true);
        if (m_thread.joinable()) {
            m_thread.join();
        }
        return m_peakKb.load();
    }

private:
    int m_statm;
    std::atomic<long> m_peakKb;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// The longest wait of a 5 ms timer on the GUI thread while it runs.
class StallWatch
{
public:
    StallWatch()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            m_longestNs = std::max(m_longestNs, m_since.nsecsElapsed());
            m_since.restart();
        });
        m_since.start();
        m_timer.start(TickMs);
    }

    double longestMs() const { return double(m_longestNs) / 1e6; }

    double stop()
    {
        m_timer.stop();
        return longestMs();
    }

private:
    QTimer m_timer;
    QElapsedTimer m_since;
    qint64 m_longestNs = 0;
};

struct Figures
{
    double ms = 0;
    double loadMs = 0;
    double stallMs = 0;
    double loadStallMs = 0;
    double rssMb = 0;
    double keptMb = 0;
    int shown = 0;
    int drawn = 0;
    double pageMpx = 0;
};

double medianOf(const std::vector<Figures> &rounds, double Figures::*figure)
{
    std::vector<double> values;
    for (const Figures &round : rounds) {
        values.push_back(round.*figure);
    }
    return median(values);
}

int fewestOf(const std::vector<Figures> &rounds, int Figures::*figure)
{
    int fewest = rounds.empty() ? 0 : rounds.front().*figure;
    for (const Figures &round : rounds) {
        fewest = std::min(fewest, round.*figure);
    }
    return fewest;
}

// The served pictures and pages; made once for the program.
class PictureServer
{
public:
    // Never destroyed: its server's threads would otherwise be stopped after
    // main, with the application object gone.
    static PictureServer &instance()
    {
        static PictureServer *server = new PictureServer;
        return *server;
    }

    bool ready = false;

    qint64 pictureBytes(const std::string &key) const
    {
        const auto svgs = m_svgs.find(key);
        if (svgs != m_svgs.end()) {
            return svgs->second.front().size();
        }
        const auto found = m_pictures.find(key);
        return found == m_pictures.end() ? 0 : found->second.size();
    }

    // Shows the page of count pictures of key in a fresh view, guarded
    // unless plain, and draws it whole.
    Figures show(const std::string &key, int count, bool guarded = true)
    {
        Figures figures;
        const int sequence = ++m_sequence;
        QWebView view;
        if (guarded) {
            GuardedWebPage::guard(&view);
        }
        view.resize(800, 600);
        view.show();
        // The engine's start of a page costs memory and time too: measured
        // from a page shown.
        if (!loaded(view, QStringLiteral("/blank/%1").arg(sequence), QStringLiteral("blank"))) {
            return figures;
        }
        QCoreApplication::processEvents();
        malloc_trim(0);
        const long before = residentKb(m_statm);
        PeakMemory peak(m_statm);
        StallWatch stalls;
        QElapsedTimer clock;
        clock.start();
        const QString page = QStringLiteral("/page/%1/%2/%3").arg(QString::fromStdString(key)).arg(count).arg(sequence);
        if (!loaded(view, page, QStringLiteral("done"))) {
            return figures;
        }
        figures.loadMs = double(clock.nsecsElapsed()) / 1e6;
        figures.loadStallMs = stalls.longestMs();
        figures.drawn = drawWhole(view.page());
        figures.ms = double(clock.nsecsElapsed()) / 1e6;
        // The timer's next tick measures the drawing's wait.
        benchtools::runEventLoopFor(3 * TickMs);
        figures.stallMs = stalls.stop();
        figures.rssMb = double(peak.stop() - before) / 1024.0;
        figures.keptMb = double(residentKb(m_statm) - before) / 1024.0;
        QWebFrame *frame = view.page()->mainFrame();
        figures.shown = frame->evaluateJavaScript(QStringLiteral("loaded")).toInt();
        figures.pageMpx = frame->evaluateJavaScript(QStringLiteral("largest")).toDouble() / 1e6;
        return figures;
    }

    // What a round leaves behind goes before the next one's start: its
    // memory, and the work it set off in our picture programs (the spares
    // they ready for the next page), which would otherwise weigh on the next
    // round, of whichever kind.
    static void forget()
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QWebSettings::clearMemoryCaches();
        QCoreApplication::processEvents();
        malloc_trim(0);
        settleChildren();
    }

    // Waits until our child processes have used no processor time for a
    // while, past the picture queue's quiet time; at most a few seconds.
    static void settleChildren()
    {
        QElapsedTimer since;
        since.start();
        double before = -1;
        int still = 0;
        while (since.elapsed() < SettleBoundMs && (since.elapsed() < PictureQueue::QuietMs + 50 || still < 2)) {
            benchtools::runEventLoopFor(25);
            const double now = childrenMs();
            still = now == before ? still + 1 : 0;
            before = now;
        }
    }

    // The processor time of our child processes, in ms.
    static double childrenMs()
    {
        double ms = 0;
        const QByteArray self = QByteArray::number(QCoreApplication::applicationPid());
        for (const QString &name : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            bool number = false;
            const qint64 pid = name.toLongLong(&number);
            // After the state, the parent's id.
            if (number && statFields(pid).value(1) == self) {
                ms += qMax(0.0, processorMs(pid));
            }
        }
        return ms;
    }

private:
    PictureServer()
    {
        defaultHandler = qInstallMessageHandler(quietBelowWarnings);
        // The program the client would find beside itself.
        if (qEnvironmentVariableIsEmpty("LUMORA_PICTURE_PROGRAM")) {
            qputenv("LUMORA_PICTURE_PROGRAM", LUMORA_PICTURES_PROGRAM);
        }
        m_statm = open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
        for (Kind kind : {Kind::Mono, Kind::Colour}) {
            for (int side : {SmallSide, 1000, 1400, 4000, 7000}) {
                m_pictures[pictureKey(kind, side)] = kind == Kind::Mono ? monoPicture(side) : colourPicture(side);
            }
        }
        m_pictures[pictureKey(Kind::Icon, IconSide)] = iconPicture(IconSide);
        m_pictures[pictureKey(Kind::Animation, AnimationWidth)] = animationPicture();
        m_pictures[pictureKey(Kind::Photo, PhotoWidth)] = photoPicture();
        for (int i = 0; i < SvgIconCount; ++i) {
            m_svgs[pictureKey(Kind::SvgIcon, SvgIconSide)].push_back(svgIcon(i));
        }
        for (int i = 0; i < SvgDiagramCount; ++i) {
            m_svgs[pictureKey(Kind::SvgDiagram, SvgDiagramWidth)].push_back(svgDiagram(i));
        }
        // Read only from here on: the server's threads look pictures up.
        m_server.setHandler([this](const HttpFakeRequest &request) { return reply(request); });
        ready = m_statm >= 0 && m_server.start();
        // One page first, so that no round pays for the engine's own start.
        if (ready) {
            QWebView view;
            GuardedWebPage::guard(&view);
            view.show();
            ready = loaded(view, QStringLiteral("/page/mono-320/1/0"), QStringLiteral("done"));
            drawWhole(view.page());
        }
        forget();
    }

    // /blank/<n>, /page/<key>/<count>/<n> and /picture/<key>/<n>/<i>.png;
    // n makes every address new, so no picture comes from a cache.
    HttpFakeReply reply(const HttpFakeRequest &request) const
    {
        const QStringList parts = request.path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        HttpFakeReply answer;
        answer.contentType = "text/html; charset=utf-8";
        if (parts.value(0) == QLatin1String("blank")) {
            answer.body = "<!DOCTYPE html><html><head><title>blank</title></head><body></body></html>";
        } else if (parts.value(0) == QLatin1String("page") && parts.size() == 4) {
            answer.body = page(parts[1], parts[2].toInt(), parts[3]);
        } else if (parts.value(0) == QLatin1String("picture") && parts.size() == 4 &&
                   m_svgs.count(parts[1].toStdString())) {
            const std::vector<QByteArray> &svgs = m_svgs.at(parts[1].toStdString());
            answer.body = svgs[size_t(parts[3].section(QLatin1Char('.'), 0, 0).toInt()) % svgs.size()];
            answer.contentType = "image/svg+xml";
        } else if (parts.value(0) == QLatin1String("picture") && parts.size() == 4 &&
                   m_pictures.count(parts[1].toStdString())) {
            answer.body = m_pictures.at(parts[1].toStdString());
            answer.contentType = parts[1].startsWith(QLatin1String("animation")) ? "image/gif"
                                 : parts[1].startsWith(QLatin1String("photo"))   ? "image/jpeg"
                                                                                 : "image/png";
        } else {
            answer.status = 404;
            answer.body.clear();
        }
        return answer;
    }

    static QByteArray page(const QString &key, int count, const QString &sequence)
    {
        QByteArray html = "<!DOCTYPE html><html><head><style>"
                          "body { margin: 0; background: #fff; } #column { width: 320px; }"
                          "img { display: block; max-width: 100%; margin-bottom: 4px; }"
                          "</style><script>var loaded = 0, failed = 0, largest = 0;"
                          "function settle(picture, shown) {"
                          "  if (shown) { loaded++;"
                          "    largest = Math.max(largest, picture.naturalWidth * picture.naturalHeight); }"
                          "  else { failed++; }"
                          "  if (loaded + failed == " +
                          QByteArray::number(count) +
                          ") document.title = 'done'; }"
                          "</script></head><body><div id=\"column\">";
        for (int i = 0; i < count; ++i) {
            html += "<img src=\"/picture/" + key.toUtf8() + '/' + sequence.toUtf8() + '/' + QByteArray::number(i) +
                    ".png\" onload=\"settle(this, true)\" onerror=\"settle(this, false)\">";
        }
        return html + "</div></body></html>";
    }

    bool loaded(QWebView &view, const QString &path, const QString &title)
    {
        QEventLoop loop;
        QTimer timeout;
        timeout.setSingleShot(true);
        QObject::connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
        QObject::connect(&view, &QWebView::titleChanged, &loop, [&](const QString &now) {
            if (now == title) {
                loop.quit();
            }
        });
        timeout.start(LoadTimeoutMs);
        view.load(QUrl(m_server.baseUrl() + path));
        loop.exec();
        m_server.clearRequests();
        return view.title() == title;
    }

    // Draws the page's whole contents, every picture in it, a screen of the
    // view's size at a time as a scroll through it would, and counts the
    // pictures found drawn (their middles not the page's white).
    static int drawWhole(QWebPage *page)
    {
        QWebFrame *frame = page->mainFrame();
        const QSize viewport = page->viewportSize();
        const QSize contents = frame->contentsSize();
        page->setViewportSize(contents);
        const QVariantList middles =
            frame
                ->evaluateJavaScript(
                    QStringLiteral("Array.prototype.map.call(document.images, function (picture) {"
                                   "  var box = picture.getBoundingClientRect();"
                                   "  return [box.left + box.width / 2, box.top + box.height / 2, box.width]; })"))
                .toList();
        QImage screen(viewport, QImage::Format_ARGB32_Premultiplied);
        int drawn = 0;
        for (int top = 0; top < contents.height(); top += viewport.height()) {
            // The event loop runs between screens, as it does between a
            // scroll's steps: a stall is one screen's drawing, not the page's.
            if (top > 0) {
                benchtools::runEventLoopFor(2 * TickMs);
            }
            const QRect shown(QPoint(0, top), viewport);
            screen.fill(Qt::white);
            QPainter painter(&screen);
            painter.translate(0, -top);
            frame->render(&painter, QWebFrame::ContentsLayer, QRegion(shown));
            painter.end();
            for (const QVariant &middle : middles) {
                const QVariantList at = middle.toList();
                const QPoint point(at.value(0).toInt(), at.value(1).toInt());
                drawn += at.value(2).toDouble() > 0 && shown.contains(point) &&
                                 screen.pixel(point - shown.topLeft()) != qRgb(255, 255, 255)
                             ? 1
                             : 0;
            }
        }
        page->setViewportSize(viewport);
        return drawn;
    }

    std::map<std::string, QByteArray> m_pictures;
    std::map<std::string, std::vector<QByteArray>> m_svgs;
    HttpFake m_server;
    int m_statm = -1;
    int m_sequence = 0;
};

std::map<std::string, std::vector<Figures>> &floorRounds()
{
    static std::map<std::string, std::vector<Figures>> rounds;
    return rounds;
}

void setCounters(benchmark::State &state, const std::vector<Figures> &rounds)
{
    state.counters["load_ms"] = medianOf(rounds, &Figures::loadMs);
    state.counters["longest_stall_ms"] = medianOf(rounds, &Figures::stallMs);
    state.counters["load_stall_ms"] = medianOf(rounds, &Figures::loadStallMs);
    state.counters["rss_mb"] = medianOf(rounds, &Figures::rssMb);
    state.counters["rss_kept_mb"] = medianOf(rounds, &Figures::keptMb);
    state.counters["shown"] = fewestOf(rounds, &Figures::shown);
    state.counters["drawn"] = fewestOf(rounds, &Figures::drawn);
    state.counters["page_mpx"] = medianOf(rounds, &Figures::pageMpx);
}

// A case's floor: the same count of 320 x 320 px pictures of its kind in a
// guarded view; for icons, animations, photos and SVGs, the same page in a
// plain view (what the engine alone costs for them, so that the guard's own
// cost shows).
struct Floor
{
    std::string key;
    bool guarded = false;
};

Floor floorOf(Kind kind, int side)
{
    const std::string key = pictureKey(kind, side);
    const bool plain = kind == Kind::Icon || kind == Kind::Animation || kind == Kind::Photo || isSvg(key);
    return plain ? Floor{key, false} : Floor{pictureKey(kind, SmallSide), true};
}

void pictures(benchmark::State &state, const std::string &name, Kind kind, int count, int side)
{
    PictureServer &server = PictureServer::instance();
    if (!server.ready) {
        state.SkipWithError("the picture server or the first page did not start");
        return;
    }
    const std::string key = pictureKey(kind, side);
    const Floor floor = floorOf(kind, side);
    std::vector<Figures> caseRounds;
    std::vector<Figures> floors;
    bool failed = false;
    const auto round = [&](const std::string &picture, bool guarded, std::vector<Figures> &into) {
        if (failed || (&into == &caseRounds && !caseRounds.empty() && caseRounds.front().ms > LongRoundMs)) {
            return;
        }
        into.push_back(server.show(picture, count, guarded));
        PictureServer::forget();
        failed = into.back().ms <= 0;
    };
    for (auto _ : state) {
        benchtools::interleavedRounds(
            Rounds, [&] { round(key, true, caseRounds); }, [&] { round(floor.key, floor.guarded, floors); });
        if (failed) {
            state.SkipWithError("a page did not load within its time-out");
            return;
        }
        state.SetIterationTime(medianOf(caseRounds, &Figures::ms) / 1000.0);
    }
    setCounters(state, caseRounds);
    const double stall = medianOf(caseRounds, &Figures::stallMs);
    const double floorStall = medianOf(floors, &Figures::stallMs);
    state.counters["stall_ratio"] = floorStall > 0 ? stall / floorStall : 0;
    const double floorLoad = medianOf(floors, &Figures::loadMs);
    state.counters["load_ratio"] = floorLoad > 0 ? medianOf(caseRounds, &Figures::loadMs) / floorLoad : 0;
    state.counters["time_ratio"] = medianOf(caseRounds, &Figures::ms) / std::max(1.0, medianOf(floors, &Figures::ms));
    state.counters["rss_ratio"] =
        medianOf(caseRounds, &Figures::rssMb) / std::max(1.0, medianOf(floors, &Figures::rssMb));
    state.counters["served_kb"] = double(server.pictureBytes(key)) / 1024.0;
    floorRounds()[name] = floors;
}

// The floor's figures of the case's last run, taken once; where none waits
// (repetitions in a random order may run the floor first, or twice in a
// row), rounds of its own. Every run has its one iteration, as the
// repetitions' statistics require.
void picturesFloor(benchmark::State &state, const std::string &name, Kind kind, int count, int side)
{
    std::vector<Figures> rounds = std::exchange(floorRounds()[name], {});
    const Floor floor = floorOf(kind, side);
    PictureServer &server = PictureServer::instance();
    for (int round = 0; rounds.empty() && server.ready && round < Rounds; ++round) {
        const Figures figures = server.show(floor.key, count, floor.guarded);
        PictureServer::forget();
        if (figures.ms > 0) {
            rounds.push_back(figures);
        }
    }
    for (auto _ : state) {
        state.SetIterationTime(rounds.empty() ? 0 : medianOf(rounds, &Figures::ms) / 1000.0);
    }
    if (rounds.empty()) {
        state.SkipWithError("the floor's page did not load within its time-out");
        return;
    }
    setCounters(state, rounds);
}

// The time to the program's answer to one picture, in ms; 0 where it gave
// none.
double answerMs(PictureProcess &process, const QByteArray &picture)
{
    QEventLoop loop;
    bool answered = false;
    QObject::connect(&process, &PictureProcess::finished, &loop, [&](const PictureOutcome &outcome) {
        answered = outcome.kind == PictureOutcome::Kind::Answered;
        loop.quit();
    });
    QTimer::singleShot(LoadTimeoutMs, &loop, &QEventLoop::quit);
    QElapsedTimer clock;
    clock.start();
    process.decode(picture, 4000000);
    loop.exec();
    return answered ? double(clock.nsecsElapsed()) / 1e6 : 0;
}

QByteArray tinyPicture()
{
    QImage image(4, 4, QImage::Format_ARGB32);
    image.fill(QColor(10, 120, 200, 200));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

const char *programFile(bool sandboxed)
{
    return sandboxed ? LUMORA_PICTURES_PROGRAM : LUMORA_PICTURES_UNSANDBOXED;
}

double medianMs(std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    return times.empty() ? 0 : times[times.size() / 2];
}

// A program of the kind asked for, answering its first picture: the time to
// that answer, in ms; 0 where none came.
double started(std::unique_ptr<PictureProcess> &process, bool sandboxed)
{
    qputenv("LUMORA_PICTURE_PROGRAM", programFile(sandboxed));
    process = std::make_unique<PictureProcess>();
    const double ms = answerMs(*process, tinyPicture());
    qunsetenv("LUMORA_PICTURE_PROGRAM");
    return ms;
}

// The sandboxed program and the unsandboxed one in turn, each round, so
// that a busy machine weighs on both alike; sandboxed_ms and unsandboxed_ms
// are their medians. picture empty: a program's start.
void programRuns(benchmark::State &state, const QByteArray &picture)
{
    std::vector<double> times[2];
    std::unique_ptr<PictureProcess> warm[2];
    for (auto _ : state) {
        double both = 0;
        for (const bool sandboxed : {false, true}) {
            std::unique_ptr<PictureProcess> &process = warm[sandboxed];
            double ms = 0;
            if (picture.isEmpty()) {
                ms = started(process, sandboxed);
            } else if ((process && !process->hasEnded()) || started(process, sandboxed) > 0) {
                ms = answerMs(*process, picture);
            }
            if (ms <= 0) {
                state.SkipWithError("the picture program gave no answer");
                return;
            }
            times[sandboxed].push_back(ms);
            both += ms;
        }
        state.SetIterationTime(both / 1000.0);
    }
    const double unsandboxed = medianMs(times[0]);
    const double sandboxed = medianMs(times[1]);
    state.counters["sandboxed_ms"] = sandboxed;
    state.counters["unsandboxed_ms"] = unsandboxed;
    state.counters["sandbox_ratio"] = unsandboxed > 0 ? sandboxed / unsandboxed : 0;
}

QByteArray svgWithText()
{
    return "<svg xmlns='http://www.w3.org/2000/svg' width='600' height='200'>"
           "<rect width='600' height='200' fill='teal'/><text x='10' y='120' font-size='48' "
           "fill='white'>A picture with text</text></svg>";
}

const bool registered = [] {
    struct Case
    {
        const char *name;
        QByteArray (*picture)(); // none: the start
        int iterations;
    };
    for (const Case &programCase : {Case{"start", nullptr, 20}, Case{"png1Mpx", [] { return colourPicture(1000); }, 40},
                                    Case{"svgText", svgWithText, 40}}) {
        benchmark::RegisterBenchmark((std::string("PictureProgram/") + programCase.name).c_str(),
                                     [programCase](benchmark::State &state) {
                                         programRuns(state, programCase.picture ? programCase.picture() : QByteArray());
                                     })
            ->UseManualTime()
            ->Iterations(programCase.iterations)
            ->Unit(benchmark::kMillisecond);
    }
    return true;
}();

const bool registeredPages = [] {
    struct Size
    {
        int side;
        const char *name;
    };
    // 2 M px is just under picturebounds::PagePixels: the largest the
    // engine is handed as served.
    const Size monoSizes[] = {{1000, "1Mpx"}, {1400, "2Mpx"}, {4000, "16Mpx"}, {7000, "49Mpx"}};
    const Size colourSizes[] = {{1400, "2Mpx"}, {7000, "49Mpx"}};
    static_assert(1400LL * 1400 < picturebounds::PagePixels, "2 Mpx is meant to reach the page as served");
    static_assert(7000LL * 7000 < picturebounds::MaximumPixels, "49 Mpx is meant to pass the bound");
    const auto add = [](Kind kind, int count, const Size &size) {
        const std::string name = "GuardedPictures/" + std::to_string(count) + "x" + size.name + "/" + kindName(kind);
        benchmark::RegisterBenchmark(name.c_str(), pictures, name, kind, count, size.side)
            ->UseManualTime()
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((name + "/floor").c_str(), picturesFloor, name, kind, count, size.side)
            ->UseManualTime()
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    };
    for (int count : {1, 10}) {
        for (const Size &size : monoSizes) {
            add(Kind::Mono, count, size);
        }
        for (const Size &size : colourSizes) {
            add(Kind::Colour, count, size);
        }
    }
    add(Kind::Icon, IconCount, {IconSide, "2KB"});
    const std::string animations = "Animations/" + std::to_string(AnimationCount) + "x" +
                                   std::to_string(AnimationWidth) + "x" + std::to_string(AnimationHeight) + "/gif";
    benchmark::RegisterBenchmark(animations.c_str(), pictures, animations, Kind::Animation, AnimationCount,
                                 AnimationWidth)
        ->UseManualTime()
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((animations + "/floor").c_str(), picturesFloor, animations, Kind::Animation,
                                 AnimationCount, AnimationWidth)
        ->UseManualTime()
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    add(Kind::Photo, PhotoCount, {PhotoWidth, "12Mpx"});
    const auto addDrawn = [](Kind kind, int count, int side, const char *what) {
        const std::string name = "DrawnPictures/" + std::to_string(count) + "x" + what;
        benchmark::RegisterBenchmark(name.c_str(), pictures, name, kind, count, side)
            ->UseManualTime()
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((name + "/plain").c_str(), picturesFloor, name, kind, count, side)
            ->UseManualTime()
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    };
    addDrawn(Kind::SvgIcon, SvgIconCount, SvgIconSide, "svg-icon-24");
    addDrawn(Kind::SvgDiagram, SvgDiagramCount, SvgDiagramWidth, "svg-diagram-800x600");
    return true;
}();

} // namespace
