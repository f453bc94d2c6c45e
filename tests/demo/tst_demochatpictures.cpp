// Pictures posted into the class's chat, as any member of the class can post
// them, and pictures on the pages the teacher opens for the class: the real
// Lumora program as the demo's student Ann, in class with the demo's own chat
// page open, against the real demo and signalling servers (configured by the
// app.ini scripts/run writes); the pictures and the teacher's pages come from
// a server of the test's on 127.0.0.1, the teacher's commands from a member
// process with the demo teacher's token. Looked at from outside: the
// client's answers to a window manager's pings, its resident memory, the
// screen, and what the chat page and the teacher's pages report they showed.
// The demo chat page puts a picture into the page at once: what refuses a
// picture too large is the client's own bound, never the page.
#include "connecttrace.h"
#include "hostilepictures.h"
#include "httpfake.h"
#include "memberprocess.h"
#include "sanitizerslowdown.h"
#include "signallingserver.h"
#include "tempappdir.h"
#include "testfiles.h"
#include "xwindows.h"

#include <QBuffer>
#include <QColor>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include <sys/types.h>

#include <gif_lib.h>

namespace {

constexpr int kProgramWaitMs = 120000 * sanitizerSlowdown;
// A window manager takes a program that has not answered its ping for a few
// seconds as hung; a client that answers within this is one a user can use.
constexpr qint64 kAnswerWithinMs = 1000LL * sanitizerSlowdown;
// What a refused picture may cost the client at most, over what it held
// before: the bytes a picture may have (32 MiB), held until they are known
// to be too many, and the page's line with its hint.
// AddressSanitizer keeps freed blocks aside before it reuses them, up to its
// quarantine's 256 MiB: a client built with it holds them on top.
#ifdef __SANITIZE_ADDRESS__
constexpr qint64 kQuarantineKb = 256 * 1024;
#else
constexpr qint64 kQuarantineKb = 0;
#endif
constexpr qint64 kGrowthBoundKb = 64 * 1024 + kQuarantineKb;
// What pictures within the bounds may cost the client together, over what
// its open chat held before: ten pictures of 49 M pixels posted at once,
// which a page shows at most at a screen's size, and the page's lines.
constexpr qint64 kManyPicturesBoundKb = 300 * 1024 + kQuarantineKb;
// What many animations within the budget may cost the client together, over
// what its open chat held before, while they show.
constexpr qint64 kAnimationsBoundKb = 150 * 1024 + kQuarantineKb;
// What a hostile picture (one built to hold a decoder or a drawing for long,
// to fill memory or to crash a decoder) may cost the client at most, over
// what its open chat held before, refused or shown: the bytes it holds until
// its picture program answered (ten files of 31 MB among them), and the
// page's lines.
constexpr qint64 kHostileBoundKb = 300 * 1024 + kQuarantineKb;

constexpr QRgb kChatButton = 0xff56c8b4;  // the student's chat button, a speech bubble
constexpr QRgb kChatName = 0xff3a8ee6;    // a sender's name on the demo chat page
constexpr QRgb kHintGrey = 0xff9a9a9a;    // the chat page's notices and hints
constexpr QRgb kLargeColour = 0xff00c800; // the refused pictures' one colour
constexpr QRgb kNormalColour = 0xffc800c8;
constexpr QRgb kHostileColour = 0xff0064c8; // what the hostile pictures draw, where they draw
constexpr QRgb kTextColour = 0xff262626;    // the chat page's text
// The normal pictures posted after hostile ones, one colour each in turn, so
// that the one just posted is told from those above it.
const QList<QRgb> kAfterColours = {0xffc86400, 0xff6400c8, 0xffc80064, 0xff008c8c, 0xff8c8c00,
                                   0xff8c0000, 0xff00008c, 0xffb45ab4, 0xff5ab45a, 0xff5a5ab4};
// The pictures the teacher's pages make themselves, one colour for each page.
constexpr QRgb kCoursewareColour = 0xff1e6e46;
constexpr QRgb kOnlineTestColour = 0xff96461e;
constexpr QRgb kCanvasColour = 0xff1e466e;
constexpr QRgb kPreviewColour = 0xff6e1e6e;

// The demo lesson Ann is in, and its teacher as the demo server issued it.
const QString kLesson = QStringLiteral("900001");
const QString kTeacher = QStringLiteral("7001");
const QString kTeacherToken = QStringLiteral("demo-token");

// The app.ini heredoc of scripts/run for a demo server at base and a
// signalling server at signalling; empty when the script holds none.
QByteArray runScriptAppIni(const QString &base, const QString &signalling)
{
    QFile script(QStringLiteral(LUMORA_RUN_SCRIPT));
    if (!script.open(QIODevice::ReadOnly | QIODevice::Text)) {
        return QByteArray();
    }
    const QRegularExpressionMatch heredoc =
        QRegularExpression(QStringLiteral("<<INI\\n(.*)\\nINI\\n"), QRegularExpression::DotMatchesEverythingOption)
            .match(QString::fromUtf8(script.readAll()));
    if (!heredoc.hasMatch()) {
        return QByteArray();
    }
    QString ini = heredoc.captured(1);
    // No whiteboard here: the scribble server's port names a port nothing listens on.
    ini.replace(QStringLiteral("$scribblePort"), QStringLiteral("1"));
    return ini.replace(QStringLiteral("$signallingUrl"), signalling).replace(QStringLiteral("$base"), base).toUtf8();
}

QByteArray png(const QImage &image)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return buffer.data();
}

// A PNG of one colour: one bit a pixel while it is made.
QByteArray onePng(const QSize &size, QRgb colour)
{
    QImage image(size, QImage::Format_Mono);
    image.setColorTable({colour, colour});
    image.fill(0);
    return png(image);
}

// The PNG of 16000 x 16000 px, one bit a pixel (51 KB), that every refused
// picture of that size is made of (in kLargeColour; in another colour, one
// inside a picture that may show); made once each, as it takes a while.
const QByteArray &hugePng(QRgb colour = kLargeColour)
{
    static std::map<QRgb, QByteArray> made;
    QByteArray &huge = made[colour];
    if (huge.isEmpty()) {
        huge = onePng(QSize(16000, 16000), colour);
    }
    return huge;
}

QString dataAddress(const QByteArray &type, const QByteArray &body)
{
    return QStringLiteral("data:") + QString::fromLatin1(type) + QStringLiteral(";base64,") +
           QString::fromLatin1(body.toBase64());
}

// An SVG of six levels of ten <use> of the level below, the last a 4 x 4 px
// square: 1.7 KB that expand to 10^6 squares.
QByteArray nestedUseSvg()
{
    QByteArray svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
                     "width=\"400\" height=\"400\"><defs><g id=\"l0\"><rect width=\"4\" height=\"4\" fill=\"" +
                     QColor(kHostileColour).name().toLatin1() + "\"/></g>";
    for (int level = 1; level <= 6; ++level) {
        svg += "<g id=\"l" + QByteArray::number(level) + "\">";
        for (int i = 0; i < 10; ++i) {
            svg += "<use xlink:href=\"#l" + QByteArray::number(level - 1) + "\"/>";
        }
        svg += "</g>";
    }
    return svg + "</defs><use xlink:href=\"#l6\"/></svg>";
}

// An SVG of 400 x 400 px whose one element is a picture of its own: a data:
// PNG of 16000 x 16000 px.
QByteArray svgHoldingAPicture()
{
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
           "width=\"400\" height=\"400\"><image width=\"400\" height=\"400\" xlink:href=\"" +
           dataAddress("image/png", hugePng(kHostileColour)).toLatin1() + "\"/></svg>";
}

// GIF's codes, packed as it packs them: the first bit of a code in the
// lowest free bit of a byte.
class GifCodes
{
public:
    void put(int code, int width)
    {
        m_bits |= quint32(code) << m_count;
        m_count += width;
        while (m_count >= 8) {
            m_bytes += char(m_bits & 0xff);
            m_bits >>= 8;
            m_count -= 8;
        }
    }
    QByteArray bytes() const { return m_count > 0 ? m_bytes + char(m_bits & 0xff) : m_bytes; }

private:
    QByteArray m_bytes;
    quint32 m_bits = 0;
    int m_count = 0;
};

// A GIF whose header's logical screen is 1 x 1 px and whose one frame is
// frame large, in one colour; its codes cover the first rows of the frame
// (the rest is a decoder's to leave empty): a picture that its header calls
// small and the engine decodes at the frame's size.
QByteArray frameOutgrowsScreenGif(const QSize &frame, int rows, QRgb colour)
{
    QByteArray gif("GIF89a");
    const auto word = [&gif](int value) {
        gif += char(value & 0xff);
        gif += char((value >> 8) & 0xff);
    };
    word(1);
    word(1);
    gif += char(0x80); // a global colour table of two colours
    gif += char(0);
    gif += char(0);
    for (int i = 0; i < 2; ++i) {
        gif += char(qRed(colour));
        gif += char(qGreen(colour));
        gif += char(qBlue(colour));
    }
    gif += ',';
    word(0);
    word(0);
    word(frame.width());
    word(frame.height());
    gif += char(0);
    // LZW of one colour: after a clear code, the n-th code stands for a run
    // of n pixels (code 0 for one, eoi + n - 1 for n > 1); the table holds
    // 4096 codes, then a clear code starts it again.
    const int minimumWidth = 2;
    const int clear = 1 << minimumWidth;
    const int eoi = clear + 1;
    gif += char(minimumWidth);
    GifCodes codes;
    int width = minimumWidth + 1;
    int next = eoi + 1;
    int run = 1;
    codes.put(clear, width);
    for (qint64 left = qint64(rows) * frame.width(); left > 0;) {
        const int take = int(qMin<qint64>(run, left));
        codes.put(take == 1 ? 0 : eoi + take - 1, width);
        left -= take;
        ++next;
        if (next == 4096) {
            codes.put(clear, width);
            width = minimumWidth + 1;
            next = eoi + 1;
            run = 1;
            continue;
        }
        if (next > (1 << width)) {
            ++width;
        }
        ++run;
    }
    codes.put(eoi, width);
    const QByteArray data = codes.bytes();
    for (int at = 0; at < data.size(); at += 255) {
        const QByteArray block = data.mid(at, 255);
        gif += char(block.size());
        gif += block;
    }
    gif += char(0);
    gif += ';';
    return gif;
}

// An animation as a member posts it, written by giflib: frames of size, each
// a flat colour of its own with a black square that moves across it, every
// frame over the whole screen, shown delayMs, played for ever.
QByteArray movingSquareGif(const QSize &size, int frames, int delayMs)
{
    QByteArray gif;
    int error = 0;
    GifFileType *file = EGifOpen(
        &gif,
        [](GifFileType *out, const GifByteType *data, int length) {
            static_cast<QByteArray *>(out->UserData)->append(reinterpret_cast<const char *>(data), length);
            return length;
        },
        &error);
    EGifSetGifVersion(file, true);
    std::vector<GifColorType> colours(256);
    for (int i = 0; i < 255; ++i) {
        const QColor colour = QColor::fromHsv(i * 359 / 254, 200, 220);
        colours[size_t(i)] = {GifByteType(colour.red()), GifByteType(colour.green()), GifByteType(colour.blue())};
    }
    ColorMapObject *map = GifMakeMapObject(256, colours.data());
    EGifPutScreenDesc(file, size.width(), size.height(), 8, 0, map);
    GifFreeMapObject(map);
    const GifByteType loop[3] = {1, 0, 0};
    EGifPutExtensionLeader(file, APPLICATION_EXT_FUNC_CODE);
    EGifPutExtensionBlock(file, 11, "NETSCAPE2.0");
    EGifPutExtensionBlock(file, 3, loop);
    EGifPutExtensionTrailer(file);
    const int side = qMax(1, size.height() / 5);
    std::vector<GifPixelType> row(static_cast<size_t>(size.width()));
    for (int frame = 0; frame < frames; ++frame) {
        const int delay = delayMs / 10;
        const GifByteType control[4] = {GifByteType(2 << 2), GifByteType(delay & 0xff), GifByteType(delay >> 8), 0};
        EGifPutExtension(file, GRAPHICS_EXT_FUNC_CODE, 4, control);
        EGifPutImageDesc(file, 0, 0, size.width(), size.height(), false, nullptr);
        const int left = int(qint64(frame) * 7 % qMax(1, size.width() - side));
        for (int y = 0; y < size.height(); ++y) {
            std::fill(row.begin(), row.end(), GifPixelType(frame % 255));
            if (y >= side && y < 2 * side) {
                // Black: the last colour.
                std::fill(row.begin() + left, row.begin() + qMin(size.width(), left + side), GifPixelType(255));
            }
            EGifPutLine(file, row.data(), size.width());
        }
    }
    EGifCloseFile(file, &error);
    return gif;
}

// A colour picture of 49 M px (7000 x 7000) as a PNG of 8-bit RGB: its
// colour over the top three fifths, a gradient from it below. Its decoder
// writes four bytes for each of its pixels, about a second's work for one
// processor; a picture of one bit a pixel scales in a tenth of that.
QByteArray colourPng(QRgb colour)
{
    QImage image(7000, 7000, QImage::Format_RGB32);
    const QColor base(colour);
    for (int y = 0; y < image.height(); ++y) {
        QRgb *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        const int fade = y < 4200 ? 0 : (y - 4200) / 12;
        for (int x = 0; x < image.width(); ++x) {
            line[x] = fade == 0 ? colour
                                : qRgb(qBound(0, base.red() + fade - x / 100, 255), base.green(),
                                       qBound(0, base.blue() + x / 100, 255));
        }
    }
    return png(image);
}

// Hostile pictures of a member's chat line that tests/support has none of:
// each within the bytes and the pixels a picture may have, and built to hold
// a drawing for long or to fill memory.
namespace hostile {

const QByteArray kColour = QColor(kHostileColour).name().toLatin1();

// 1,000 closed paths of 50 edges each, every edge across the picture, half
// transparent (444 KB).
QByteArray pathsAcrossThePicture()
{
    QRandomGenerator random(100);
    QByteArray svg = hostilepictures::svgOpening("width='400' height='400'");
    for (int path = 0; path < 1000; ++path) {
        svg += "<path fill-opacity='0.5' fill='" + kColour + "' d='M";
        for (int edge = 0; edge < 50; ++edge) {
            // From one side to the other, each edge in turn.
            svg += QByteArray(edge % 2 ? " 400 " : " 0 ") + QByteArray::number(random.bounded(400));
        }
        svg += "Z'/>";
    }
    return svg + "</svg>";
}

// An HTML <div> with 3,000 blurred box-shadows in a <foreignObject> (96 KB).
QByteArray blurredShadows()
{
    QByteArray shadows;
    for (int shadow = 0; shadow < 3000; ++shadow) {
        shadows += (shadow ? ", " : "") + QByteArray::number(shadow % 50) + "px " + QByteArray::number(shadow / 60) +
                   "px 40px " + kColour;
    }
    return hostilepictures::svgOpening("width='400' height='400'") +
           "<foreignObject width='400' height='400'><div xmlns='http://www.w3.org/1999/xhtml' "
           "style='width: 300px; height: 300px; box-shadow: " +
           shadows + "'></div></foreignObject></svg>";
}

// A file of 31 MB that no decoder takes: a PNG's signature and a header
// within the bounds, then random bytes in place of its chunks.
QByteArray undecodable31Mb()
{
    const QByteArray start = hostilepictures::pngSignature() + hostilepictures::pngHeader(2000, 2000, 2);
    const int random = 31 * 1000 * 1000 - start.size();
    QByteArray bytes(random, Qt::Uninitialized);
    QRandomGenerator(31).fillRange(reinterpret_cast<quint32 *>(bytes.data()), random / 4);
    return start + bytes;
}

} // namespace hostile

HttpFakeReply picture(const QByteArray &body, const QByteArray &type = "image/png", bool chunked = false)
{
    HttpFakeReply reply;
    reply.body = body;
    reply.contentType = type;
    reply.chunked = chunked;
    return reply;
}

// A page of the teacher's that reports each of its pictures to the test's
// server once it loaded or failed ({"name", "loaded", "width"} posted to
// report); body holds the pictures, script what makes more of them.
QByteArray reportingPage(const QString &report, const QByteArray &body, const QByteArray &script = QByteArray())
{
    return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>pictures</title><style>\n"
           "body { margin: 0; background: #ffffff; } img { display: block; margin: 8px; }\n"
           "</style><script>\n"
           "function shown(name, picture, loaded) {\n"
           "    var request = new XMLHttpRequest();\n"
           "    request.open('POST', '" +
           report.toLatin1() +
           "', true);\n"
           "    request.send(JSON.stringify({name: name, loaded: loaded, width: picture.naturalWidth}));\n"
           "}\n"
           "</script></head><body>\n" +
           body + "<script>\n" + script + "</script></body></html>\n";
}

// An <img> of the page that reports itself as name.
QByteArray reportedPicture(const QByteArray &name, const QString &source)
{
    return "<img src=\"" + source.toLatin1() + "\" onload=\"shown('" + name + "', this, true)\" onerror=\"shown('" +
           name + "', this, false)\">\n";
}

// The onload of a test's answer page: its size asked for, and the page
// loaded, as the answer pages tell the client.
const QByteArray kAnswerPageLoaded = "window.onload = function () {\n"
                                     "    window.resizeTo(600, 400);\n"
                                     "    if (window.webAdapter) { window.webAdapter.loadedPage(); }\n"
                                     "};\n";

// What becomes of a picture a member posts in the chat.
enum class Outcome {
    Shows,          // it shows, and no line refuses it
    Refused,        // the chat's hint in its place, and one line that refuses it
    ShownOrRefused, // either, as its picture program manages it within its bounds
};

// What a test does while it watches the client, step by step: a step acts
// (posts a line) once the step before it is done, and is done once its check
// holds.
class Steps
{
public:
    void add(std::function<void()> act, std::function<bool()> done)
    {
        m_steps.push_back({std::move(act), std::move(done), false});
    }

    // Acts for the next step where the one before is done; whether all are.
    bool operator()()
    {
        while (m_next < m_steps.size()) {
            Step &step = m_steps[m_next];
            if (!step.acted) {
                step.acted = true;
                step.act();
            }
            if (!step.done()) {
                return false;
            }
            ++m_next;
        }
        return true;
    }

private:
    struct Step
    {
        std::function<void()> act;
        std::function<bool()> done;
        bool acted;
    };
    std::vector<Step> m_steps;
    size_t m_next = 0;
};

// What shows in the chat's column just under a picture (a line's height
// below its lowest row): the pixels of a sender's name and of the page's
// text (the darker half of its smoothed grey; neither the hints' lighter
// grey nor the black around the chat).
struct UnderPicture
{
    bool shows = false; // whether the picture shows at all
    int names = 0;
    int text = 0;
};

UnderPicture underPicture(const QImage &screen, const QRect &column, QRgb colour)
{
    UnderPicture under;
    const QList<QPoint> picture =
        xwindows::pixelsWhere(screen, column, [&](QRgb pixel) { return xwindows::near(pixel, colour, 6); });
    if (picture.size() < 150 * 100) {
        return under;
    }
    under.shows = true;
    const QRect below(column.left(), picture.last().y() + 1, column.width(), 28);
    under.names =
        xwindows::pixelsWhere(screen, below, [](QRgb pixel) { return xwindows::near(pixel, kChatName, 16); }).size();
    under.text =
        xwindows::pixelsWhere(screen, below, [](QRgb pixel) {
            const int grey = qGreen(pixel);
            return xwindows::near(pixel, qRgb(grey, grey, grey), 10) && grey >= qGreen(kTextColour) - 16 && grey < 0x80;
        }).size();
    return under;
}

// A process's resident memory and its peak so far, in KiB.
struct Memory
{
    qint64 resident = 0;
    qint64 peak = 0;
};

Memory memoryOf(qint64 pid)
{
    Memory memory;
    QFile file(QStringLiteral("/proc/%1/status").arg(pid));
    if (file.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : file.readAll().split('\n')) {
            const qint64 value = line.mid(6).simplified().split(' ').constFirst().toLongLong();
            if (line.startsWith("VmRSS:")) {
                memory.resident = value;
            } else if (line.startsWith("VmHWM:")) {
                memory.peak = value;
            }
        }
    }
    return memory;
}

// The time a thread of the process spent on a processor and waiting for one
// in its run queue, in ms, as the scheduler counts them.
struct Schedule
{
    qint64 onCpuMs = 0;
    qint64 waitingMs = 0;
};

Schedule scheduleOf(qint64 pid, qint64 thread)
{
    Schedule schedule;
    QFile file(QStringLiteral("/proc/%1/task/%2/schedstat").arg(pid).arg(thread));
    if (file.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> fields = file.readAll().simplified().split(' ');
        if (fields.size() >= 2) {
            schedule.onCpuMs = fields.at(0).toLongLong() / 1000000;
            schedule.waitingMs = fields.at(1).toLongLong() / 1000000;
        }
    }
    return schedule;
}

bool pointAt(const QPoint &point)
{
    return QProcess::execute(QStringLiteral("xdotool"),
                             {QStringLiteral("mousemove"), QString::number(point.x()), QString::number(point.y()),
                              QStringLiteral("click"), QStringLiteral("1")}) == 0;
}

int pixelsNear(const QImage &screen, const QRect &region, QRgb colour, int tolerance)
{
    return xwindows::pixelsWhere(screen, region, [&](QRgb pixel) { return xwindows::near(pixel, colour, tolerance); })
        .size();
}

} // namespace

class TestDemoChatPictures : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<SignallingServer> m_signalling;
    std::unique_ptr<HttpFake> m_pictures;
    std::unique_ptr<TempAppDir> m_app;
    std::unique_ptr<QTemporaryDir> m_data;
    std::unique_ptr<QProcess> m_server;
    std::unique_ptr<QProcess> m_client;
    // Members of the class who post, by their user id.
    std::map<QString, std::unique_ptr<SignallingPeer>> m_posters;
    // The class's teacher in the class room, once a test needs it.
    std::unique_ptr<Member> m_teacher;
    QByteArray m_serverOutput;
    QString m_program;
    QStringList m_traceLogs;
    qint64 m_clientPid = 0;
    quint64 m_mainWindow = 0;
    // The chat page's column on the screen, once it shows.
    QRect m_chat;
    int m_lines = 0;
    int m_pages = 0;
    // The normal pictures posted after hostile ones so far.
    int m_afterwards = 0;
    // A test left the client answering no ping: the next ones wait for it
    // only as long as one ping may take, so that they fail each in turn
    // rather than all wait out the test's time.
    bool m_stoppedAnswering = false;

    QString portFile() const { return m_data->filePath(QStringLiteral("demo-port")); }
    QString serverPort() const
    {
        QFile file(portFile());
        return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readLine().trimmed()) : QString();
    }
    QString base() const { return QStringLiteral("http://127.0.0.1:") + serverPort(); }

    QByteArray clientLog() const
    {
        return readTestFilesUnder(m_data->filePath(QStringLiteral("data")), QStringLiteral("ovc_*.txt"));
    }

    // The chat page's first report that matches; empty while none came.
    QJsonObject chatReport(const std::function<bool(const QJsonObject &)> &matches)
    {
        m_serverOutput += m_server->readAllStandardOutput();
        static const QByteArray kPrefix("demo: chat shown ");
        for (const QByteArray &line : m_serverOutput.split('\n')) {
            if (line.startsWith(kPrefix)) {
                const QJsonObject report = QJsonDocument::fromJson(line.mid(kPrefix.size())).object();
                if (matches(report)) {
                    return report;
                }
            }
        }
        return QJsonObject();
    }

    // The chat page's report of the picture it showed or refused, by address
    // (cut where the page cuts it).
    QJsonObject chatReportOf(const QString &address)
    {
        return chatReport([&](const QJsonObject &report) {
            return report.value(QStringLiteral("picture")).toString() == address.left(512);
        });
    }

    // The client's log lines that refuse a picture at that address (an
    // address of the network's ends its line; a data: address is known by
    // its start, which every such line holds); every such line, whatever its
    // picture, for an empty address.
    int refusalLinesOf(const QString &address = QString()) const
    {
        const bool whole = address.startsWith(QLatin1String("http"));
        const QByteArray key = (whole ? address : address.left(100)).toUtf8();
        int lines = 0;
        for (const QByteArray &logLine : clientLog().split('\n')) {
            // A picture refused, or a redirection to where the engine would
            // load it itself.
            const bool refusal = logLine.contains("BoundedPictureReply::refuse: a picture of ") ||
                                 logLine.contains("BoundedPictureReply::refuse: a redirection to ");
            lines += refusal && (whole ? logLine.trimmed().endsWith(key) : logLine.contains(key));
        }
        return lines;
    }

    // The last of the client's log lines that refuse the picture at that
    // address (from its reason on), for a failure's message.
    QString refusalOf(const QString &address) const
    {
        QString found;
        for (const QByteArray &logLine : clientLog().split('\n')) {
            const int at = logLine.indexOf("BoundedPictureReply::refuse: ");
            if (at >= 0 && logLine.trimmed().endsWith(address.toUtf8())) {
                found = QString::fromUtf8(logLine.mid(at));
            }
        }
        return found;
    }

    // What the client did while the test watched it as a window manager
    // does.
    struct Watched
    {
        Memory before;
        Memory after;
        // The highest resident memory sampled, in KiB.
        qint64 peak = 0;
        // The longest wait for a ping's answer, in ms, and the same less the
        // time the client's interface thread waited for a processor meanwhile
        // (what a busy machine adds, which no program can help).
        qint64 longestAnswer = 0;
        qint64 longest = 0;
    };

    // Before the test does what it watches: the client answers, and what it
    // holds.
    void startWatching(xwindows::Pinger &pinger, Watched *watched)
    {
        QVERIFY(pinger.isValid());
        QVERIFY2(clientAlive(), "the client ended in an earlier test");
        const int wait = m_stoppedAnswering ? int(10 * kAnswerWithinMs) : kProgramWaitMs;
        QVERIFY2(pinger.ping(m_mainWindow, wait) >= 0, "the client has answered no ping since an earlier test");
        m_stoppedAnswering = false;
        watched->before = memoryOf(m_clientPid);
        watched->peak = watched->before.resident;
    }

    // Pings the client's classroom window as a window manager does until
    // done() holds, and ten times after, sampling its memory at each ping.
    // what: what the test watches the client at, for the figures' line.
    void watchUntil(xwindows::Pinger &pinger, const char *what, const std::function<bool()> &done, Watched *watched)
    {
        int pingsAfter = 0;
        QElapsedTimer watching;
        watching.start();
        while (pingsAfter < 10) {
            const Schedule was = scheduleOf(m_clientPid, m_clientPid);
            // Long past the bound: the client does not answer at all.
            const qint64 answered = pinger.ping(m_mainWindow, int(10 * kAnswerWithinMs));
            m_stoppedAnswering = answered < 0;
            QVERIFY2(answered >= 0,
                     clientAlive() ? "the client answered no ping for ten times the bound" : "the client ended");
            const Schedule is = scheduleOf(m_clientPid, m_clientPid);
            watched->longestAnswer = qMax(watched->longestAnswer, answered);
            watched->longest = qMax(watched->longest, answered - (is.waitingMs - was.waitingMs));
            watched->peak = qMax(watched->peak, memoryOf(m_clientPid).resident);
            if (pingsAfter > 0 || done()) {
                ++pingsAfter;
            } else {
                // A client that answers but never shows what was posted.
                QVERIFY2(watching.elapsed() < kProgramWaitMs,
                         qPrintable(QStringLiteral("%1 never came").arg(QString::fromLatin1(what))));
            }
            QTest::qWait(50);
        }
        watched->after = memoryOf(m_clientPid);
        qInfo("%s: longest ping answer %lld ms (%lld ms less the waits for a processor); resident memory %lld KiB "
              "before, %lld KiB at most (+%lld KiB), peak %lld -> %lld KiB",
              what, watched->longestAnswer, watched->longest, watched->before.resident, watched->peak,
              watched->peak - watched->before.resident, watched->before.peak, watched->after.peak);
    }

    // The client answered every ping within the bound, and held at most
    // bound KiB more than before, between the samples too.
    void verifyWatched(const Watched &watched, qint64 boundKb)
    {
        QVERIFY2(watched.longest < kAnswerWithinMs, qPrintable(QString::number(watched.longest)));
#ifndef __SANITIZE_THREAD__
        // ThreadSanitizer shadows every block the client touches several
        // times over: its memory says nothing of the pictures' bound there.
        QVERIFY2(watched.peak - watched.before.resident < boundKb,
                 qPrintable(QString::number(watched.peak - watched.before.resident)));
        // Between two samples too: the process's own peak.
        QVERIFY2(watched.after.peak <= qMax(watched.before.peak, watched.before.resident + boundKb),
                 qPrintable(QString::number(watched.after.peak)));
#else
        Q_UNUSED(boundKb)
#endif
    }

    // Whether the client's process is still there (not ended, nor a zombie).
    bool clientAlive() const
    {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(m_clientPid));
        if (!stat.open(QIODevice::ReadOnly)) {
            return false;
        }
        const QByteArray text = stat.readAll();
        const int name = text.lastIndexOf(')');
        return name > 0 && text.mid(name + 2, 1) != "Z";
    }

    // The page's report of a text line, by its text; empty while none came.
    QJsonObject chatReportOfText(const QString &text)
    {
        return chatReport(
            [&](const QJsonObject &report) { return report.value(QStringLiteral("text")).toString() == text; });
    }

    // A picture's line from the student Mia.
    void postPicture(const QString &address)
    {
        post(QStringLiteral("8001"), QJsonObject{{"n", m_lines}, {"s", 0}, {"p", address}});
        ++m_lines;
    }

    // The page's report of the picture posted at address and the client's
    // log agree with what was expected of it: a picture shown leaves no line
    // that refuses it; a refused one leaves the chat's hint in the page and
    // one line in the log. refusedBefore: the lines that refused it before.
    void verifyOutcome(const QString &address, int refusedBefore, Outcome expected)
    {
        const QJsonObject report = chatReportOf(address);
        QVERIFY2(!report.isEmpty(), qPrintable(address.left(100)));
        const bool loaded = report.value(QStringLiteral("loaded")).toBool();
        qInfo("%s: %s", qPrintable(address.left(100)), loaded ? "shown" : "refused");
        if (expected != Outcome::ShownOrRefused) {
            QVERIFY2(loaded == (expected == Outcome::Shows),
                     qPrintable(loaded ? QStringLiteral("shown") : QStringLiteral("refused: ") + refusalOf(address)));
        }
        if (loaded) {
            QVERIFY(report.value(QStringLiteral("width")).toInt() > 0);
            QCOMPARE(refusalLinesOf(address) - refusedBefore, 0);
            return;
        }
        // The hint says why (tst_demochat checks which for which picture).
        static const QStringList kHints{QStringLiteral("This is not a picture the chat can show."),
                                        QStringLiteral("This picture is too large to show."),
                                        QStringLiteral("This picture could not be fetched."),
                                        QStringLiteral("This picture came too slowly to show."),
                                        QStringLiteral("Too many pictures came at once to show this one."),
                                        QStringLiteral("This picture is too costly to draw.")};
        QVERIFY2(kHints.contains(report.value(QStringLiteral("text")).toString()),
                 qPrintable(report.value(QStringLiteral("text")).toString()));
        // The client writes its log lines out a moment later.
        QVERIFY2(QTest::qWaitFor([&] { return refusalLinesOf(address) > refusedBefore; }, kProgramWaitMs),
                 "no line refuses the picture");
        QCOMPARE(refusalLinesOf(address) - refusedBefore, 1);
    }

    // A normal picture and then a line of text from the student, posted
    // after what a test watches.
    struct Afterwards
    {
        QString picture;
        QString text;
        QRgb colour = 0;
        // What showed under the picture before the line came.
        UnderPicture before;
    };

    // Adds to steps the normal picture (done once it shows) and the line
    // after it (done once the page reported it).
    std::shared_ptr<Afterwards> addANormalPictureAndALine(Steps &steps)
    {
        auto after = std::make_shared<Afterwards>();
        after->colour = kAfterColours.at(m_afterwards % kAfterColours.size());
        ++m_afterwards;
        QImage normal(320, 240, QImage::Format_RGB32);
        normal.fill(after->colour);
        const QString path = QStringLiteral("/after%1.png").arg(m_afterwards);
        m_pictures->setReply(QStringLiteral("GET"), path, picture(png(normal)));
        after->picture = m_pictures->baseUrl() + path;
        after->text = QStringLiteral("a line after picture %1").arg(m_afterwards);
        steps.add([this, after] { postPicture(after->picture); },
                  [this, after] {
                      return !chatReportOf(after->picture).isEmpty() &&
                             underPicture(xwindows::grabScreen(), m_chat, after->colour).shows;
                  });
        steps.add(
            [this, after] {
                after->before = underPicture(xwindows::grabScreen(), m_chat, after->colour);
                post(QStringLiteral("8001"), QJsonObject{{"n", m_lines}, {"s", 0}, {"t", after->text}});
                ++m_lines;
            },
            [this, after] { return !chatReportOfText(after->text).isEmpty(); });
        return after;
    }

    // The normal picture showed at the chat's width, unrefused, and the line
    // after it shows under it: a sender's name and text where there were
    // none.
    void verifyAfterwards(const Afterwards &after)
    {
        const QJsonObject report = chatReportOf(after.picture);
        QCOMPARE(report.value(QStringLiteral("loaded")).toBool(), true);
        QCOMPARE(report.value(QStringLiteral("width")).toInt(), 320);
        QCOMPARE(refusalLinesOf(after.picture), 0);
        UnderPicture under;
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         under = underPicture(xwindows::grabScreen(), m_chat, after.colour);
                         return under.shows && under.names >= after.before.names + 10 &&
                                under.text >= after.before.text + 10;
                     },
                     kProgramWaitMs),
                 qPrintable(QStringLiteral("the line after the normal picture does not show under it: %1 name and "
                                           "%2 text pixels there, %3 and %4 before it came%5")
                                .arg(under.names)
                                .arg(under.text)
                                .arg(after.before.names)
                                .arg(after.before.text)
                                .arg(under.shows ? QString() : QStringLiteral(", nor the picture"))));
    }

    // A student posts the picture at address, then a normal picture and a
    // line of text. The client answers every ping within a second
    // throughout, holds at most kHostileBoundKb more than its open chat did,
    // and lives on; the picture is refused with the chat's hint and one log
    // line, or shows as its picture program drew it, as expected; the
    // normal picture and the line show.
    void verifyHostileLine(const QString &address, Outcome expected)
    {
        xwindows::Pinger pinger;
        Watched watched;
        startWatching(pinger, &watched);
        if (QTest::currentTestFailed()) {
            return;
        }
        const int refusedBefore = refusalLinesOf(address);
        const int hostileBefore = pixelsNear(xwindows::grabScreen(), m_chat, kHostileColour, 6);
        Steps steps;
        steps.add([&] { postPicture(address); }, [&] { return !chatReportOf(address).isEmpty(); });
        const std::shared_ptr<Afterwards> after = addANormalPictureAndALine(steps);
        watchUntil(
            pinger, "the hostile picture, a normal one and a line", [&] { return steps(); }, &watched);
        if (QTest::currentTestFailed()) {
            return;
        }
        QVERIFY2(clientAlive(), "the client ended");
        verifyWatched(watched, kHostileBoundKb);
        verifyOutcome(address, refusedBefore, expected);
        if (QTest::currentTestFailed()) {
            return;
        }
        if (!chatReportOf(address).value(QStringLiteral("loaded")).toBool()) {
            // Nothing of it shows (an earlier picture's may, further up).
            QVERIFY(pixelsNear(xwindows::grabScreen(), m_chat, kHostileColour, 6) <= hostileBefore);
        }
        verifyAfterwards(*after);
    }

    // A line from a member in the class's chat room.
    void post(const QString &poster, const QJsonObject &line)
    {
        m_posters.at(poster)->emitEvent(
            QStringLiteral("chat"),
            QJsonObject{{"username", poster},
                        {"text", QString::fromUtf8(QJsonDocument(line).toJson(QJsonDocument::Compact))}});
    }

    // The class's teacher, with the demo teacher's token, in the class room
    // that Ann is in.
    bool teacherInClass()
    {
        if (m_teacher) {
            return true;
        }
        auto teacher = std::make_unique<Member>();
        const auto run = [&teacher](const QJsonObject &command) { return teacher->run(command); };
        if (!teacher->start(m_signalling->url()) ||
            !run({{"cmd", "login"},
                  {"user", kTeacher},
                  {"type", "teacher"},
                  {"name", "Demo Teacher"},
                  {"klass", kLesson},
                  {"category", "smallClass"},
                  {"teacher", kTeacher},
                  {"service", "rtc"},
                  {"presence", true},
                  {"token", kTeacherToken}}) ||
            !run({{"cmd", "start"}}) ||
            !run({{"cmd", "join"},
                  {"actorId", kTeacher},
                  {"actorName", "Demo Teacher"},
                  {"actorType", "teacher"},
                  {"appId", "1"},
                  {"roomId", kLesson}}) ||
            !run({{"cmd", "enableSend"}, {"on", true}})) {
            return false;
        }
        m_teacher = std::move(teacher);
        return true;
    }

    // What a page of the teacher's reported to path, by the picture's name.
    QHash<QString, QJsonObject> pageReports(const QString &path) const
    {
        QHash<QString, QJsonObject> reports;
        for (const HttpFakeRequest &request : m_pictures->requests()) {
            if (request.path == path) {
                const QJsonObject report = QJsonDocument::fromJson(request.body).object();
                reports.insert(report.value(QStringLiteral("name")).toString(), report);
            }
        }
        return reports;
    }

    qint64 clientPid() const
    {
        return connecttrace::tracedProcessId(m_client->processId(), m_program);
    }

    bool startServers()
    {
        m_signalling = std::make_unique<SignallingServer>();
        m_pictures = std::make_unique<HttpFake>();
        m_app = std::make_unique<TempAppDir>();
        m_data = std::make_unique<QTemporaryDir>();
        if (!m_signalling->start() || !m_pictures->start() || !m_app->isValid() || !m_data->isValid()) {
            return false;
        }
        m_server = std::make_unique<QProcess>();
        m_server->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_server->start(QStringLiteral(DEMO_SERVER),
                        {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--pages"),
                         QStringLiteral(LUMORA_DEMO_PAGES), QStringLiteral("--port-file"), portFile(),
                         QStringLiteral("--im-url"), m_signalling->url()});
        if (!m_server->waitForStarted(kProgramWaitMs) ||
            !QTest::qWaitFor([&] { return !serverPort().isEmpty() || m_server->state() == QProcess::NotRunning; },
                             kProgramWaitMs) ||
            serverPort().isEmpty()) {
            return false;
        }
        // As scripts/run does: the demo server issued the members' tokens.
        m_signalling->verifyWith(base() + QStringLiteral("/im/identity"));
        return true;
    }

    // The client as the student Ann, who enters the class at once.
    bool startClient()
    {
        QByteArray ini = runScriptAppIni(base(), m_signalling->url());
        const QByteArray startPage = "\"startPageUrl\": \"" + base().toUtf8() + "/start\"";
        if (!ini.contains(startPage) || ini.contains("$")) {
            qWarning("scripts/run holds no demo app.ini the test knows");
            return false;
        }
        ini.replace(startPage, "\"startPageUrl\": \"" + base().toUtf8() + "/start?student=1&enter=1\"");
        m_program = m_app->copyProgram(QStringLiteral(LUMORA_PROGRAM), QStringLiteral("Lumora"));
        // Its picture program beside it, as installed.
        if (m_program.isEmpty() ||
            m_app->copyProgram(QStringLiteral(LUMORA_PICTURES), QStringLiteral("LumoraPictures")).isEmpty() ||
            !m_app->writeFile(QStringLiteral("app.ini"), ini)) {
            return false;
        }
        m_client = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_data->filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_data->filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), m_data->filePath(QStringLiteral("cache")));
        env.insert(QStringLiteral("LANG"), QStringLiteral("en_US.UTF-8"));
        // The picture program the client finds beside itself, none other.
        env.remove(QStringLiteral("LUMORA_PICTURE_PROGRAM"));
        m_client->setProcessEnvironment(env);
        m_client->setStandardOutputFile(QProcess::nullDevice());
        m_client->setStandardErrorFile(QProcess::nullDevice());
        const QString traceLog = m_data->filePath(QStringLiteral("connects.txt"));
        m_traceLogs << traceLog;
        m_client->start(connecttrace::tracer(), connecttrace::tracerArguments(traceLog, m_program, QStringList()));
        return m_client->waitForStarted(kProgramWaitMs);
    }

    bool clientLogHolds(const QString &text) const
    {
        return QString::fromUtf8(clientLog()).contains(text);
    }

    // The client's device test window, known by its size; 0 when none shows.
    quint64 deviceTestWindow() const
    {
        return xwindows::windowSized(m_clientPid, {QSize(580, 530), QSize(620, 530)});
    }

    // The client's classroom window: the largest of its windows that answers
    // a window manager's ping (some of its windows are drawn by others).
    quint64 mainWindow() const
    {
        xwindows::Pinger pinger;
        quint64 largest = 0;
        int area = 0;
        for (const xwindows::TopLevel &window : xwindows::shownWindowsOf(m_clientPid)) {
            const QSize size = xwindows::frameGeometry(window.id).size();
            if (size.width() * size.height() > area && pinger.ping(window.id, int(kProgramWaitMs)) >= 0) {
                area = size.width() * size.height();
                largest = window.id;
            }
        }
        return largest;
    }

    // A member of the class who joins the class's chat room as its chat
    // pages do.
    bool addPoster(const QString &userid, const QString &token)
    {
        auto peer = std::make_unique<SignallingPeer>();
        if (!peer->start() || !peer->connectTo(m_signalling->url())) {
            return false;
        }
        const QString room = QStringLiteral("chat:") + kLesson;
        peer->emitEvent(QStringLiteral("authenticate"),
                        QJsonObject{{"userid", userid}, {"token", token}, {"room", room}});
        if (!peer->waitFor(QStringLiteral("recv"), QStringLiteral("authenticated"), 1, kProgramWaitMs)) {
            return false;
        }
        peer->emitEvent(QStringLiteral("join_room"),
                        QJsonObject{{"room", room}, {"username", userid}, {"role", "chat"}});
        if (!peer->waitFor(QStringLiteral("ack"), QStringLiteral("join_room"), 1, kProgramWaitMs)) {
            return false;
        }
        m_posters[userid] = std::move(peer);
        return true;
    }

private slots:
    void initTestCase()
    {
        initClass();
        showFailure();
    }

private:
    void initClass()
    {
        QVERIFY2(connecttrace::available(), "strace is missing: scripts/ensure-deps installs it");
        QVERIFY(startServers());
        QVERIFY(startClient());
        QVERIFY(QTest::qWaitFor([&] { return clientLogHolds(QStringLiteral("ImFrame::onChatLogInSuccess")); },
                                kProgramWaitMs));
        m_clientPid = clientPid();
        QVERIFY(m_clientPid);
        // The user closes the device test the class opens with.
        quint64 deviceTest = 0;
        QVERIFY(QTest::qWaitFor([&] { return (deviceTest = deviceTestWindow()) != 0; }, kProgramWaitMs));
        QVERIFY(xwindows::requestClose(deviceTest));
        QVERIFY(QTest::qWaitFor([&] { return deviceTestWindow() == 0; }, kProgramWaitMs));
        m_mainWindow = mainWindow();
        QVERIFY(m_mainWindow);

        // Two other students and the teacher, each in the class's chat room.
        QVERIFY(addPoster(QStringLiteral("8001"), QStringLiteral("demo-token-mia")));
        QVERIFY(addPoster(QStringLiteral("8003"), QStringLiteral("demo-token-zoe")));
        QVERIFY(addPoster(kTeacher, kTeacherToken));

        // The chat opens from its button at the bottom right; a first line
        // shows where: a sender's name in the page's blue.
        QPoint button;
        QVERIFY(QTest::qWaitFor(
            [&] {
                const QImage screen = xwindows::grabScreen();
                button = xwindows::centreOf(screen, QRect(screen.width() - 80, 300, 80, screen.height() - 300),
                                            kChatButton, 80, 6);
                return !button.isNull();
            },
            kProgramWaitMs));
        QVERIFY(pointAt(button));
        m_posters.at(QStringLiteral("8001"))
            ->emitEvent(
                QStringLiteral("chat"),
                QJsonObject{{"username", "Mia"}, {"text", QStringLiteral("{\"n\":0,\"s\":0,\"t\":\"hello\"}")}});
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         const QImage screen = xwindows::grabScreen();
                         const QList<QPoint> names = xwindows::pixelsWhere(
                             screen, screen.rect(), [](QRgb pixel) { return xwindows::near(pixel, kChatName, 16); });
                         if (names.size() < 10) {
                             return false;
                         }
                         int left = screen.width();
                         for (const QPoint &point : names) {
                             left = qMin(left, point.x());
                         }
                         m_chat = QRect(left - 20, 0, screen.width() - 80 - (left - 20), screen.height());
                         return true;
                     },
                     kProgramWaitMs),
                 "the chat shows no line");
        m_lines = 1;
    }

private slots:
    void cleanupTestCase()
    {
        m_posters.clear();
        m_teacher.reset();
        if (m_client && m_client->state() != QProcess::NotRunning) {
            if (const qint64 pid = clientPid()) {
                ::kill(pid_t(pid), SIGKILL);
            }
            if (!m_client->waitForFinished(kProgramWaitMs)) {
                m_client->kill();
                m_client->waitForFinished(5000);
            }
        }
        if (m_server && m_server->state() != QProcess::NotRunning) {
            m_server->kill();
            m_server->waitForFinished(5000);
        }
        m_client.reset();
        m_server.reset();
        m_signalling.reset();
        m_pictures.reset();
        const QStringList outside = connecttrace::outsideConnects(m_traceLogs);
        m_app.reset();
        m_data.reset();
        QVERIFY2(outside.isEmpty(), qPrintable(outside.join(QLatin1Char('\n'))));
    }

    void cleanup()
    {
        showFailure();
    }

private:
    void showFailure()
    {
        if (QTest::currentTestFailed()) {
            const QString shot = QDir::temp().filePath(QStringLiteral("tst_demochatpictures-failed.png"));
            xwindows::grabScreen().save(shot);
            qWarning().noquote() << "screen at the failure:" << shot;
            qWarning().noquote() << QString::fromUtf8(clientLog().right(4000));
        }
    }

private slots:
    void aPictureInTheOpenChat_data()
    {
        QTest::addColumn<QString>("poster");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("type");
        QTest::addColumn<bool>("chunked");
        // The line names the picture by a data: address of its bytes, in
        // place of the test's server.
        QTest::addColumn<bool>("inlined");
        QTest::addColumn<int>("outcome");

        const QByteArray huge = hugePng();
        // 40 MiB in all, of a picture whose pixels are within the bounds.
        const QByteArray heavy = onePng(QSize(200, 200), kLargeColour) + QByteArray(40 * 1024 * 1024, '\0');
        const QByteArray pngType("image/png");
        const QByteArray svg("image/svg+xml");
        const int refused = int(Outcome::Refused);
        // Within the bounds of bytes and pixels, and costly to draw or to
        // decode whole: its picture program draws it within its own bounds
        // of time and memory, or it is refused.
        const int either = int(Outcome::ShownOrRefused);
        QTest::newRow("16000 x 16000 px from a student") << "8001" << huge << pngType << false << false << refused;
        QTest::newRow("16000 x 16000 px from the teacher") << kTeacher << huge << pngType << false << false << refused;
        QTest::newRow("40 MiB, its length announced") << "8001" << heavy << pngType << false << false << refused;
        QTest::newRow("40 MiB, its length unannounced") << kTeacher << heavy << pngType << true << false << refused;
        QTest::newRow("an SVG of nested <use>, 10^6 squares")
            << "8001" << nestedUseSvg() << svg << false << false << either;
        QTest::newRow("an SVG of 400 x 400 px holding a data: picture of 16000 x 16000 px")
            << "8001" << svgHoldingAPicture() << svg << false << false << either;
        QTest::newRow("a GIF whose 1 x 1 px screen holds a frame of 16000 x 16000 px")
            << "8001" << frameOutgrowsScreenGif(QSize(16000, 16000), 1500, kHostileColour) << QByteArray("image/gif")
            << false << false << either;
        QTest::newRow("a data: address of 16000 x 16000 px") << "8001" << huge << pngType << false << true << refused;
        QImage normal(320, 240, QImage::Format_RGB32);
        normal.fill(kNormalColour);
        QTest::newRow("a normal picture") << "8001" << png(normal) << pngType << false << false << int(Outcome::Shows);
    }

    // The client answers every ping within a second while the picture comes
    // and after, and its memory stays within the bound; a picture beyond the
    // bounds leaves a hint on the page and one line in the client's log, and
    // none of its colour on the screen. A normal picture shows; one that
    // only its drawing makes costly shows as its picture program drew it, or
    // is refused as one beyond the bounds is.
    void aPictureInTheOpenChat()
    {
        QFETCH(QString, poster);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, type);
        QFETCH(bool, chunked);
        QFETCH(bool, inlined);
        QFETCH(int, outcome);
        QString address = dataAddress(type, body);
        if (!inlined) {
            const QString path = QStringLiteral("/p%1.%2").arg(m_lines).arg(QString::fromLatin1(type.mid(6, 3)));
            m_pictures->setReply(QStringLiteral("GET"), path, picture(body, type, chunked));
            address = m_pictures->baseUrl() + path;
        }

        xwindows::Pinger pinger;
        Watched watched;
        startWatching(pinger, &watched);
        const int greyBefore = pixelsNear(xwindows::grabScreen(), m_chat, kHintGrey, 8);
        const int refusedBefore = refusalLinesOf(address);

        post(poster, QJsonObject{{"n", m_lines}, {"s", 0}, {"p", address}});
        ++m_lines;

        // Watched until the page reported the picture and a few pings after.
        watchUntil(
            pinger, "the picture", [&] { return !chatReportOf(address).isEmpty(); }, &watched);
        if (QTest::currentTestFailed()) {
            return;
        }
        const QImage screen = xwindows::grabScreen();
        const QJsonObject report = chatReportOf(address);
        verifyWatched(watched, kGrowthBoundKb);

        verifyOutcome(address, refusedBefore, Outcome(outcome));
        if (QTest::currentTestFailed()) {
            return;
        }
        if (report.value(QStringLiteral("loaded")).toBool()) {
            if (Outcome(outcome) == Outcome::Shows) {
                QCOMPARE(report.value(QStringLiteral("width")).toInt(), 320);
                QVERIFY(QTest::qWaitFor(
                    [&] { return pixelsNear(xwindows::grabScreen(), m_chat, kNormalColour, 6) > 150 * 100; },
                    kProgramWaitMs));
            }
        } else {
            QVERIFY(QTest::qWaitFor(
                [&] { return pixelsNear(xwindows::grabScreen(), m_chat, kHintGrey, 8) > greyBefore + 30; },
                kProgramWaitMs));
            QCOMPARE(pixelsNear(screen, screen.rect(), kLargeColour, 6), 0);
        }
    }

    void aHostilePictureFromAStudent_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("type");
        QTest::addColumn<int>("outcome");

        const QByteArray svg("image/svg+xml");
        const QByteArray pngType("image/png");
        const int either = int(Outcome::ShownOrRefused);
        const int refused = int(Outcome::Refused);
        QTest::newRow("an SVG of 64,000 letters along a path of 6,500 curves")
            << hostilepictures::svgTextAlongPath() << svg << either;
        QTest::newRow("an SVG of one gradient of 5,000 stops filling 4,900 rectangles")
            << hostilepictures::svgGradientOverRects() << svg << either;
        QTest::newRow("an SVG of one element with 100,000 attributes")
            << hostilepictures::svgWithAttributes() << svg << either;
        QTest::newRow("an SVG of 8 MB of preserved white space in a <text>")
            << hostilepictures::svgPreservedWhiteSpace() << svg << either;
        QTest::newRow("an SVG of 1,000 paths of 50 edges across the picture")
            << hostile::pathsAcrossThePicture() << svg << either;
        QTest::newRow("an SVG of a <div> with 3,000 blurred box-shadows in a <foreignObject>")
            << hostile::blurredShadows() << svg << either;
        // Its drawing outlasts any picture program's time bound.
        QTest::newRow("an SVG of circles in dashes of a tenth of a pixel")
            << hostilepictures::svgDenseDashes() << svg << refused;
        // No picture is in these two: nothing can show.
        QTest::newRow("a 30-byte ICO whose PNG is cut short, as image/x-icon")
            << hostilepictures::iconWithCutPng() << QByteArray("image/x-icon") << refused;
        QTest::newRow("a 55-byte ICO whose PNG is a header alone, as image/png")
            << hostilepictures::iconWithWholeHeader() << pngType << refused;
        // Decoded at its own size: 576 MB, beyond any picture program's
        // memory bound; its header says 16 x 16. A sanitizer build's program
        // has no memory bound (its shadow memory takes terabytes of address
        // space): there it may show.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
        const int beyondTheMemoryBound = either;
#else
        const int beyondTheMemoryBound = refused;
#endif
        QTest::newRow("an ICO of 16 x 16 px holding a PNG of 12000 x 12000 px")
            << hostilepictures::iconHoldingLargePng() << QByteArray("image/x-icon") << beyondTheMemoryBound;
        QTest::newRow("an APNG announcing 805,306,371 frames")
            << hostilepictures::apngAnnouncingFrames() << pngType << either;
    }

    // A student posts a picture built to hold the client's decoding or
    // drawing for long, to fill its memory or to crash a decoder; then a
    // normal picture and a line of text. The client answers every ping
    // within a second throughout, holds at most kHostileBoundKb more than its
    // open chat did, and lives on; the hostile picture is refused with the
    // chat's hint and one log line, or shows as its picture program drew it;
    // the normal picture and the line show.
    void aHostilePictureFromAStudent()
    {
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, type);
        QFETCH(int, outcome);
        const QString path = QStringLiteral("/hostile%1").arg(m_lines);
        m_pictures->setReply(QStringLiteral("GET"), path, picture(body, type));
        verifyHostileLine(m_pictures->baseUrl() + path, Outcome(outcome));
    }

    void aPictureNamingAFileDrawsNoneOfIt_data()
    {
        QTest::addColumn<QByteArray>("body");

        // A photo Ann's account may read, in the hostile colour: what an
        // SVG naming it would draw into her chat.
        const QString photo = m_data->filePath(QStringLiteral("photo.png"));
        QImage image(240, 80, QImage::Format_RGB32);
        image.fill(kHostileColour);
        QVERIFY(image.save(photo));
        const QByteArray xlink = "xmlns:xlink='http://www.w3.org/1999/xlink' ";
        const auto naming = [&](const QByteArray &before, const QByteArray &namespaces) -> QByteArray {
            return "<svg xmlns='http://www.w3.org/2000/svg' " + namespaces +
                   "width='240' height='80'><rect width='240' height='80' fill='#808080'/>" + before +
                   "<image width='240' height='80' xlink:href='" + QFile::encodeName(photo) + "'/></svg>";
        };
        QTest::newRow("its xlink prefix undeclared") << naming(QByteArray(), QByteArray());
        QTest::newRow("after an element of an undeclared prefix") << naming("<q:x/>", xlink);
        QTest::newRow("compressed twice") << hostilepictures::gzipped(hostilepictures::gzipped(naming({}, xlink)));
    }

    // A student posts an SVG that names a picture file on Ann's machine, in
    // the forms a check of the markup might miss: it is drawn without the
    // file, or refused; no pixel of the file reaches her screen.
    void aPictureNamingAFileDrawsNoneOfIt()
    {
        QFETCH(QByteArray, body);
        const int hostileBefore = pixelsNear(xwindows::grabScreen(), m_chat, kHostileColour, 6);
        const QString path = QStringLiteral("/naming%1").arg(m_lines);
        m_pictures->setReply(QStringLiteral("GET"), path, picture(body, "image/svg+xml"));
        verifyHostileLine(m_pictures->baseUrl() + path, Outcome::ShownOrRefused);
        if (QTest::currentTestFailed()) {
            return;
        }
        QVERIFY(pixelsNear(xwindows::grabScreen(), m_chat, kHostileColour, 6) <= hostileBefore);
    }

    void aPictureRedirectedToData_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("type");

        QTest::newRow("the APNG announcing 805,306,371 frames")
            << hostilepictures::apngAnnouncingFrames() << QByteArray("image/png");
        QTest::newRow("the 30-byte ICO whose PNG is cut short")
            << hostilepictures::iconWithCutPng() << QByteArray("image/x-icon");
        QTest::newRow("a one-bit PNG of 16000 x 16000 px") << hugePng(kHostileColour) << QByteArray("image/png");
    }

    // A student's picture address answered "302 Found" to a data: address
    // of a hostile picture, which the web engine would load and decode
    // itself (the first crashed it): the client lives and answers every
    // ping, one line refuses the redirection, and no pixel of the picture
    // shows.
    void aPictureRedirectedToData()
    {
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, type);
        const QString path = QStringLiteral("/redirected%1").arg(m_lines);
        m_pictures->setReply(QStringLiteral("GET"), path,
                             HttpFakeReply::redirect("data:" + type + ";base64," + body.toBase64()));
        const QString address = m_pictures->baseUrl() + path;
        verifyHostileLine(address, Outcome::Refused);
        if (QTest::currentTestFailed()) {
            return;
        }
        int redirections = 0;
        for (const QByteArray &logLine : clientLog().split('\n')) {
            redirections += logLine.contains("BoundedPictureReply::refuse: a redirection to data:" + type) &&
                            logLine.trimmed().endsWith(address.toUtf8());
        }
        QCOMPARE(redirections, 1);
    }

    void tenPicturesOf49MegapixelsAtOnce_data()
    {
        // One bit a pixel: a picture a scaler reads in a tenth of a second.
        // Colour: one that takes a processor about a second to decode, so
        // that any wait for its decoding on the interface thread misses a
        // ping.
        QTest::addColumn<bool>("colour");
        QTest::newRow("one bit a pixel") << false;
        QTest::newRow("colour") << true;
    }

    // Ten pictures within the bounds, each of 49 M pixels (7000 x 7000 px: at
    // one bit a pixel, 14 KB; in colour, a PNG of 8-bit RGB of about 1 MB), a
    // colour of its own each, nine posted at once by two students and the
    // teacher (a member has a few pictures on their way at most) and the
    // last once they showed: none is refused and every one shows, while the
    // client answers every ping within a second and holds at most
    // kManyPicturesBoundKb more than its open chat did before; a text line
    // after them shows with no stall either.
    void tenPicturesOf49MegapixelsAtOnce()
    {
        QFETCH(bool, colour);
        const int count = 10;
        QStringList addresses;
        QList<QRgb> colours;
        for (int i = 0; i < count; ++i) {
            colours << QColor::fromHsv(i * 36 + (colour ? 18 : 0), 255, 200).rgb();
            const QString path = QStringLiteral("/many%1%2.png").arg(QLatin1String(colour ? "colour" : "mono")).arg(i);
            m_pictures->setReply(
                QStringLiteral("GET"), path,
                picture(colour ? colourPng(colours.last()) : onePng(QSize(7000, 7000), colours.last())));
            addresses << m_pictures->baseUrl() + path + QStringLiteral("?line=%1").arg(m_lines + i);
        }

        xwindows::Pinger pinger;
        Watched watched;
        startWatching(pinger, &watched);
        const QStringList posters{QStringLiteral("8001"), QStringLiteral("8003"), kTeacher};
        const auto postAt = [&](int i) {
            post(posters.at(i % posters.size()), QJsonObject{{"n", m_lines}, {"s", 0}, {"p", addresses.at(i)}});
            ++m_lines;
        };
        for (int i = 0; i < count - 1; ++i) {
            postAt(i);
        }
        // The three members' lines reach the class room over three
        // connections, in any order: the last line is posted once the others
        // showed, so that it ends the chat.
        bool lastPosted = false;
        watchUntil(
            pinger, colour ? "ten colour pictures" : "ten pictures",
            [&] {
                const auto shown = [&](const QString &address) { return !chatReportOf(address).isEmpty(); };
                if (!lastPosted && std::all_of(addresses.cbegin(), addresses.cend() - 1, shown)) {
                    postAt(count - 1);
                    lastPosted = true;
                }
                return lastPosted && std::all_of(addresses.cbegin(), addresses.cend(), shown);
            },
            &watched);
        if (QTest::currentTestFailed()) {
            return;
        }
        verifyWatched(watched, kManyPicturesBoundKb);
        for (const QString &address : qAsConst(addresses)) {
            const QJsonObject report = chatReportOf(address);
            QVERIFY2(report.value(QStringLiteral("loaded")).toBool(),
                     qPrintable(address + QStringLiteral(" refused: ") + refusalOf(address)));
            QVERIFY2(report.value(QStringLiteral("width")).toInt() > 0, qPrintable(address));
            QCOMPARE(refusalLinesOf(address), 0);
        }
        // The page ends at the last line: its picture shows at the chat's
        // width; the wheel over it brings the one before into sight.
        const auto showing = [&](QRgb colour) {
            return pixelsNear(xwindows::grabScreen(), m_chat, colour, 6) > 150 * 100;
        };
        QVERIFY2(QTest::qWaitFor([&] { return showing(colours.last()); }, kProgramWaitMs),
                 "the last picture does not show");
        const QImage last = xwindows::grabScreen();
        const QPoint over = xwindows::centreOf(last, m_chat, colours.last(), 150 * 100, 6);
        QVERIFY(!over.isNull());
        for (int turns = 0; turns < 60 && !showing(colours.at(count - 2)); ++turns) {
            QCOMPARE(QProcess::execute(QStringLiteral("xdotool"),
                                       {QStringLiteral("mousemove"), QString::number(over.x()),
                                        QString::number(over.y()), QStringLiteral("click"), QStringLiteral("4")}),
                     0);
            QTest::qWait(50);
        }
        QVERIFY2(showing(colours.at(count - 2)), "the picture before the last does not show");

        // A line of text then: the chat shows it with the pictures above it,
        // within the same bound over the chat's own before the pictures.
        const QString text = QStringLiteral("after the pictures");
        const Memory chat = watched.before;
        watched = Watched();
        startWatching(pinger, &watched);
        watched.before = chat;
        post(QStringLiteral("8001"), QJsonObject{{"n", m_lines}, {"s", 0}, {"t", text}});
        ++m_lines;
        watchUntil(
            pinger, "a text line after them",
            [&] {
                return !chatReport([&](const QJsonObject &report) {
                            return report.value(QStringLiteral("text")).toString() == text;
                        }).isEmpty();
            },
            &watched);
        if (QTest::currentTestFailed()) {
            return;
        }
        verifyWatched(watched, kManyPicturesBoundKb);
    }

    void manyAnimationsInTheChat_data()
    {
        QTest::addColumn<int>("count");
        // Frames, their size and delay, of the kinds posted in turn.
        QTest::addColumn<QList<QSize>>("sizes");
        QTest::addColumn<QList<int>>("frames");

        // At the edge of the budget of an animation: 1,000 frames, a canvas
        // of 3840 x 2160, 50 M pixels of frames.
        const QList<QSize> edgeSizes{{200, 200}, {3840, 2160}, {500, 500}};
        const QList<int> edgeFrames{1000, 6, 200};
        QTest::newRow("40 at the budget's edge") << 40 << edgeSizes << edgeFrames;
        QTest::newRow("64 at the budget's edge") << 64 << edgeSizes << edgeFrames;
    }

    // A student posts many animations into the chat at once: every one
    // shows, while the client answers every ping within a second and holds
    // at most kAnimationsBoundKb more than its open chat did before, while
    // they show; the last one moves. The student then scrolls up through all
    // of them, as a class reads back, each shown a moment (and played by the
    // engine) on the way: the client holds no more than the bound at any
    // moment of it, nor once it is done; the first of them, at the top,
    // moves too.
    void manyAnimationsInTheChat()
    {
        QFETCH(int, count);
        QFETCH(QList<QSize>, sizes);
        QFETCH(QList<int>, frames);

        QList<QByteArray> kinds;
        for (int i = 0; i < sizes.size(); ++i) {
            kinds << movingSquareGif(sizes.at(i), frames.at(i), 40);
        }
        QStringList addresses;
        for (int i = 0; i < count; ++i) {
            const QString path = QStringLiteral("/animation%1-%2.gif").arg(count).arg(i);
            m_pictures->setReply(QStringLiteral("GET"), path, picture(kinds.at(i % kinds.size()), "image/gif"));
            addresses << m_pictures->baseUrl() + path;
        }

        xwindows::Pinger pinger;
        Watched watched;
        startWatching(pinger, &watched);
        if (QTest::currentTestFailed()) {
            return;
        }
        // A member's pictures beyond four on their way are refused at once:
        // the student posts the next once the chat shows one of those before,
        // three at most on their way.
        int posted = 0;
        watchUntil(
            pinger, qPrintable(QStringLiteral("%1 animations").arg(count)),
            [&] {
                const auto shown = [&](const QString &address) { return !chatReportOf(address).isEmpty(); };
                const int shownOfPosted = int(std::count_if(addresses.cbegin(), addresses.cbegin() + posted, shown));
                for (int onTheirWay = posted - shownOfPosted; posted < count && onTheirWay < 3; ++onTheirWay) {
                    postPicture(addresses.at(posted++));
                }
                return posted == count && std::all_of(addresses.cbegin(), addresses.cend(), shown);
            },
            &watched);
        if (QTest::currentTestFailed()) {
            return;
        }
        verifyWatched(watched, kAnimationsBoundKb);
        for (const QString &address : qAsConst(addresses)) {
            QVERIFY2(chatReportOf(address).value(QStringLiteral("loaded")).toBool(),
                     qPrintable(address + QStringLiteral(" refused: ") + refusalOf(address)));
        }
        // The last one, at the chat's end, moves: its square is elsewhere a
        // moment later.
        QVERIFY2(chatMoves(), "the last animation does not move");
        // The student scrolls up through all of them, a few lines at a time,
        // each screen shown a moment: more turns of the wheel than they are
        // high (three take the chat past one), then a few more where they end.
        const Memory chat = watched.before;
        watched = Watched();
        startWatching(pinger, &watched);
        watched.before = chat;
        // Over the chat's page: a sender's name in it, the lowest shown.
        QPoint over;
        const QImage screen = xwindows::grabScreen();
        for (const QPoint &name : xwindows::pixelsWhere(
                 screen, m_chat, [](QRgb pixel) { return xwindows::near(pixel, kChatName, 16); })) {
            over = name.y() > over.y() ? name : over;
        }
        QVERIFY2(!over.isNull(), "the chat shows no sender's name");
        int turns = 0;
        int past = 0;
        QElapsedTimer sinceTurn;
        watchUntil(
            pinger, "the animations scrolled through",
            [&] {
                if (sinceTurn.isValid() && sinceTurn.elapsed() < 150) {
                    return false;
                }
                sinceTurn.start();
                QProcess::execute(QStringLiteral("xdotool"),
                                  {QStringLiteral("mousemove"), QString::number(over.x()), QString::number(over.y()),
                                   QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("3"),
                                   QStringLiteral("--delay"), QStringLiteral("20"), QStringLiteral("4")});
                turns += 3;
                past = turns >= count * 5 ? past + 1 : 0;
                return past >= 8;
            },
            &watched);
        if (QTest::currentTestFailed()) {
            return;
        }
        verifyWatched(watched, kAnimationsBoundKb);
        // What it keeps once the student has read back.
        qInfo("%d animations scrolled through: +%lld KiB at the peak, +%lld KiB kept", count,
              watched.peak - watched.before.resident, watched.after.resident - watched.before.resident);
        QVERIFY2(watched.after.resident - watched.before.resident < kAnimationsBoundKb,
                 qPrintable(QString::number(watched.after.resident - watched.before.resident)));
        QVERIFY2(chatMoves(), "the first animation does not move");
    }

private:
    // Whether what the chat shows changes within a few seconds, as a shown
    // animation's moving square makes it.
    bool chatMoves()
    {
        const QImage first = xwindows::grabScreen().copy(m_chat);
        return QTest::qWaitFor([&] { return xwindows::grabScreen().copy(m_chat) != first; }, 10000);
    }

private slots:
    // Ten files of 31 MB that no decoder takes (under the 32 MiB a picture
    // may have), posted by a student a second apart (on a timer, whatever
    // became of the one before), then a normal picture and a line of text:
    // each file is refused with the chat's hint and one log line, while the
    // client answers every ping within a second and holds at most
    // kHostileBoundKb more than its open chat did; the normal picture and the
    // line show.
    void tenUndecodableFilesASecondApart()
    {
        const int count = 10;
        const QByteArray file = hostile::undecodable31Mb();
        QStringList addresses;
        for (int i = 0; i < count; ++i) {
            const QString path = QStringLiteral("/undecodable%1.png").arg(i);
            m_pictures->setReply(QStringLiteral("GET"), path, picture(file));
            addresses << m_pictures->baseUrl() + path;
        }

        xwindows::Pinger pinger;
        Watched watched;
        startWatching(pinger, &watched);
        if (QTest::currentTestFailed()) {
            return;
        }
        int posted = 0;
        QTimer schedule;
        schedule.setInterval(1000);
        connect(&schedule, &QTimer::timeout, this, [&] {
            postPicture(addresses.at(posted++));
            if (posted == count) {
                schedule.stop();
            }
        });
        QElapsedTimer since;
        qint64 lastReportMs = -1;
        Steps steps;
        steps.add(
            [&] {
                since.start();
                postPicture(addresses.at(posted++));
                schedule.start();
            },
            [&] {
                const bool all = posted == count &&
                                 std::all_of(addresses.cbegin(), addresses.cend(),
                                             [&](const QString &address) { return !chatReportOf(address).isEmpty(); });
                if (all) {
                    lastReportMs = since.elapsed();
                }
                return all;
            });
        const std::shared_ptr<Afterwards> after = addANormalPictureAndALine(steps);
        watchUntil(
            pinger, "ten undecodable files, a normal picture and a line", [&] { return steps(); }, &watched);
        if (QTest::currentTestFailed()) {
            return;
        }
        qInfo("ten undecodable files: the last reported %lld ms after the first was posted", lastReportMs);
        QVERIFY2(clientAlive(), "the client ended");
        verifyWatched(watched, kHostileBoundKb);
        for (const QString &address : qAsConst(addresses)) {
            verifyOutcome(address, 0, Outcome::Refused);
            if (QTest::currentTestFailed()) {
                return;
            }
        }
        verifyAfterwards(*after);
    }

    void aPictureThePageMakesItself_data()
    {
        // What the teacher opens: "courseware" (a web courseware, document
        // type 5) or "online test" (the answer page of the test it starts).
        QTest::addColumn<QString>("opened");
        // How the page makes its picture: "data" (a data: address written
        // in the page), "canvas" (a hidden canvas's toDataURL, as a QR code
        // library shows its code), "blob" (a script's blob: address),
        // "preview" (a data: address the script builds, as an upload's
        // preview).
        QTest::addColumn<QString>("made");
        QTest::addColumn<uint>("colour");

        QTest::newRow("a data: picture in web courseware") << "courseware"
                                                           << "data" << uint(kCoursewareColour);
        QTest::newRow("a canvas's toDataURL picture in web courseware") << "courseware"
                                                                        << "canvas" << uint(kCanvasColour);
        QTest::newRow("a script's blob: picture in an online test") << "online test"
                                                                    << "blob" << uint(kOnlineTestColour);
        QTest::newRow("a data: preview built by a script in an online test") << "online test"
                                                                             << "preview" << uint(kPreviewColour);
    }

    // A page the teacher opens for the class makes a picture of its own, of
    // 320 x 200 px: the page shows it as a plain web view would, and no line
    // refuses it. A picture of 16000 x 16000 px that the same page names on
    // its server is still refused with one log line, while the client
    // answers every ping within a second, its memory within the bound.
    void aPictureThePageMakesItself()
    {
        QFETCH(QString, opened);
        QFETCH(QString, made);
        QFETCH(uint, colour);
        QVERIFY(teacherInClass());
        const QString tag = QString::number(++m_pages);
        const QString report = QStringLiteral("/shown") + tag;
        const QString largePath = QStringLiteral("/large%1.png").arg(tag);
        m_pictures->setReply(QStringLiteral("GET"), largePath, picture(hugePng()));
        const QString largeAddress = m_pictures->baseUrl() + largePath;
        QImage own(320, 200, QImage::Format_RGB32);
        own.fill(colour);
        const QByteArray ownPng = png(own);
        const QByteArray colourName = QColor(colour).name().toLatin1();

        QByteArray body = reportedPicture("large", largePath);
        // Shows a picture the script made, reported as "own".
        QByteArray script = "function showOwn(source) {\n"
                            "    var made = new Image();\n"
                            "    made.onload = function () { shown('own', made, true); };\n"
                            "    made.onerror = function () { shown('own', made, false); };\n"
                            "    made.src = source;\n"
                            "    document.body.appendChild(made);\n"
                            "}\n";
        if (made == QLatin1String("data")) {
            body += reportedPicture("own", dataAddress("image/png", ownPng));
        } else if (made == QLatin1String("canvas")) {
            body += "<canvas id=\"drawn\" width=\"320\" height=\"200\" style=\"display: none\"></canvas>\n";
            script += "var canvas = document.getElementById('drawn');\n"
                      "var context = canvas.getContext('2d');\n"
                      "context.fillStyle = '" +
                      colourName +
                      "';\n"
                      "context.fillRect(0, 0, 320, 200);\n"
                      "showOwn(canvas.toDataURL('image/png'));\n";
        } else if (made == QLatin1String("blob")) {
            script += "var bytes = atob('" + ownPng.toBase64() +
                      "');\n"
                      "var array = new Uint8Array(bytes.length);\n"
                      "for (var i = 0; i < bytes.length; ++i) { array[i] = bytes.charCodeAt(i); }\n"
                      "showOwn(URL.createObjectURL(new Blob([array], {type: 'image/png'})));\n";
        } else {
            script += "var type = 'image/png';\n"
                      "showOwn('data:' + type + ';base64,' + '" +
                      ownPng.toBase64() + "');\n";
        }
        const bool courseware = opened == QLatin1String("courseware");
        if (!courseware) {
            script += kAnswerPageLoaded;
        }
        HttpFakeReply page;
        page.contentType = "text/html; charset=utf-8";
        page.body = reportingPage(report, body, script);
        const QString pagePath = QStringLiteral("/page%1.html").arg(tag);
        m_pictures->setReply(QStringLiteral("GET"), pagePath, page);
        const QString pageAddress = m_pictures->baseUrl() + pagePath;

        xwindows::Pinger pinger;
        Watched watched;
        startWatching(pinger, &watched);
        if (QTest::currentTestFailed()) {
            return;
        }
        const QImage screenBefore = xwindows::grabScreen();
        const int colourBefore = pixelsNear(screenBefore, screenBefore.rect(), colour, 6);
        const int refusedBefore = refusalLinesOf();
        if (courseware) {
            QVERIFY(m_teacher->run({{"cmd", "openDoc"},
                                    {"docId", QString(QStringLiteral("pictures") + tag)},
                                    {"docType", 5},
                                    {"docName", "Pictures"},
                                    {"docUrl", pageAddress},
                                    {"target", ""}}));
        } else {
            QVERIFY(m_teacher->run({{"cmd", "onlineTestStart"},
                                    {"url", pageAddress},
                                    {"args", QJsonObject{{"tid", "q1"}, {"type", "1"}}}}));
        }

        watchUntil(
            pinger, "the page", [&] { return pageReports(report).size() == 2; }, &watched);
        if (QTest::currentTestFailed()) {
            return;
        }
        // The same bound as a refused picture in the chat's: the web view, page
        // and window the client makes for the page cost a few MB.
        verifyWatched(watched, kGrowthBoundKb);
        const QHash<QString, QJsonObject> reports = pageReports(report);
        QCOMPARE(reports.value(QStringLiteral("own")).value(QStringLiteral("loaded")).toBool(), true);
        QCOMPARE(reports.value(QStringLiteral("own")).value(QStringLiteral("width")).toInt(), 320);
        QCOMPARE(reports.value(QStringLiteral("large")).value(QStringLiteral("loaded")).toBool(true), false);
        QVERIFY2(QTest::qWaitFor([&] { return refusalLinesOf(largeAddress) > 0; }, kProgramWaitMs),
                 "no line refuses the server's large picture");
        QCOMPARE(refusalLinesOf(largeAddress), 1);
        // The page's own picture is not among what was refused.
        QCOMPARE(refusalLinesOf() - refusedBefore, 1);
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         const QImage screen = xwindows::grabScreen();
                         return pixelsNear(screen, screen.rect(), colour, 6) > colourBefore + 120 * 80;
                     },
                     kProgramWaitMs),
                 "the page's own picture does not show");
        const QImage screen = xwindows::grabScreen();
        QCOMPARE(pixelsNear(screen, screen.rect(), kLargeColour, 6), 0);
    }
};

QTEST_GUILESS_MAIN(TestDemoChatPictures)
#include "tst_demochatpictures.moc"
