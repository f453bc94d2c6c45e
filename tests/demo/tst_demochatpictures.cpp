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
#include "httpfake.h"
#include "memberprocess.h"
#include "sanitizerslowdown.h"
#include "signallingserver.h"
#include "tempappdir.h"
#include "xwindows.h"

#include <QBuffer>
#include <QColor>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <functional>
#include <memory>
#include <sys/types.h>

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

constexpr QRgb kChatButton = 0xff56c8b4;  // the student's chat button, a speech bubble
constexpr QRgb kChatName = 0xff3a8ee6;    // a sender's name on the demo chat page
constexpr QRgb kHintGrey = 0xff9a9a9a;    // the chat page's notices and hints
constexpr QRgb kLargeColour = 0xff00c800; // the refused pictures' one colour
constexpr QRgb kNormalColour = 0xffc800c8;
// The normal pictures on the teacher's pages, one colour for each page.
constexpr QRgb kCoursewareColour = 0xff1e6e46;
constexpr QRgb kOnlineTestColour = 0xff96461e;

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
// picture of that size is made of; made once, as it takes a while.
const QByteArray &hugePng()
{
    static const QByteArray huge = onePng(QSize(16000, 16000), kLargeColour);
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
                     QColor(kLargeColour).name().toLatin1() + "\"/></g>";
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
           dataAddress("image/png", hugePng()).toLatin1() + "\"/></svg>";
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

// A script that makes the picture itself, from the bytes it holds, and
// shows it from the blob: address it made, reported as "refused".
QByteArray blobPictureScript(const QByteArray &png)
{
    return "var bytes = atob('" + png.toBase64() +
           "');\n"
           "var array = new Uint8Array(bytes.length);\n"
           "for (var i = 0; i < bytes.length; ++i) { array[i] = bytes.charCodeAt(i); }\n"
           "var made = new Image();\n"
           "made.onload = function () { shown('refused', made, true); };\n"
           "made.onerror = function () { shown('refused', made, false); };\n"
           "made.src = URL.createObjectURL(new Blob([array], {type: 'image/png'}));\n"
           "document.body.appendChild(made);\n";
}

// The onload of a test's answer page: its size asked for, and the page
// loaded, as the answer pages tell the client.
const QByteArray kAnswerPageLoaded = "window.onload = function () {\n"
                                     "    window.resizeTo(600, 400);\n"
                                     "    if (window.webAdapter) { window.webAdapter.loadedPage(); }\n"
                                     "};\n";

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
        QByteArray all;
        QDirIterator logs(m_data->filePath(QStringLiteral("data")), {QStringLiteral("ovc_*.txt")}, QDir::Files,
                          QDirIterator::Subdirectories);
        while (logs.hasNext()) {
            QFile file(logs.next());
            if (file.open(QIODevice::ReadOnly)) {
                all += file.readAll();
            }
        }
        return all;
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

    // The client's log lines that refuse a picture: one the network brought
    // (BoundedPictureReply), or one the page made itself (GuardedWebPage).
    // An address of the network's ends its line; a data: or blob: address is
    // known by its start, which every such line holds.
    int refusalLinesOf(const QString &address) const
    {
        const bool whole = address.startsWith(QLatin1String("http"));
        const QByteArray key = (whole ? address : address.left(100)).toUtf8();
        int lines = 0;
        for (const QByteArray &logLine : clientLog().split('\n')) {
            const bool refusal = logLine.contains("BoundedPictureReply::refuse: a picture of ") ||
                                 logLine.contains("GuardedWebPage::refuse: a picture the page made itself");
            lines += refusal && (whole ? logLine.trimmed().endsWith(key) : logLine.contains(key));
        }
        return lines;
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
        while (pingsAfter < 10) {
            const Schedule was = scheduleOf(m_clientPid, m_clientPid);
            // Long past the bound: the client does not answer at all.
            const qint64 answered = pinger.ping(m_mainWindow, int(10 * kAnswerWithinMs));
            m_stoppedAnswering = answered < 0;
            QVERIFY2(answered >= 0, "the client answered no ping for ten times the bound");
            const Schedule is = scheduleOf(m_clientPid, m_clientPid);
            watched->longestAnswer = qMax(watched->longestAnswer, answered);
            watched->longest = qMax(watched->longest, answered - (is.waitingMs - was.waitingMs));
            watched->peak = qMax(watched->peak, memoryOf(m_clientPid).resident);
            if (pingsAfter > 0 || done()) {
                ++pingsAfter;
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
        if (m_program.isEmpty() || !m_app->writeFile(QStringLiteral("app.ini"), ini)) {
            return false;
        }
        m_client = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_data->filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_data->filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), m_data->filePath(QStringLiteral("cache")));
        env.insert(QStringLiteral("LANG"), QStringLiteral("en_US.UTF-8"));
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

        // Another student and the teacher, each in the class's chat room.
        QVERIFY(addPoster(QStringLiteral("8001"), QStringLiteral("demo-token-mia")));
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
        QTest::addColumn<bool>("shows");

        const QByteArray huge = hugePng();
        // 40 MiB in all, of a picture whose pixels are within the bounds.
        const QByteArray heavy = onePng(QSize(200, 200), kLargeColour) + QByteArray(40 * 1024 * 1024, '\0');
        const QByteArray pngType("image/png");
        const QByteArray svg("image/svg+xml");
        QTest::newRow("16000 x 16000 px from a student") << "8001" << huge << pngType << false << false << false;
        QTest::newRow("16000 x 16000 px from the teacher") << kTeacher << huge << pngType << false << false << false;
        QTest::newRow("40 MiB, its length announced") << "8001" << heavy << pngType << false << false << false;
        QTest::newRow("40 MiB, its length unannounced") << kTeacher << heavy << pngType << true << false << false;
        QTest::newRow("an SVG of nested <use>, 10^6 squares")
            << "8001" << nestedUseSvg() << svg << false << false << false;
        QTest::newRow("an SVG of 400 x 400 px holding a data: picture of 16000 x 16000 px")
            << "8001" << svgHoldingAPicture() << svg << false << false << false;
        QTest::newRow("a GIF whose 1 x 1 px screen holds a frame of 16000 x 16000 px")
            << "8001" << frameOutgrowsScreenGif(QSize(16000, 16000), 1500, kLargeColour) << QByteArray("image/gif")
            << false << false << false;
        QTest::newRow("a data: address of 16000 x 16000 px") << "8001" << huge << pngType << false << true << false;
        QImage normal(320, 240, QImage::Format_RGB32);
        normal.fill(kNormalColour);
        QTest::newRow("a normal picture") << "8001" << png(normal) << pngType << false << false << true;
    }

    // The client answers every ping within a second while the picture comes
    // and after, and its memory stays within the bound; a picture beyond the
    // bounds leaves a hint on the page and one line in the client's log, and
    // none of its colour on the screen. A normal picture shows.
    void aPictureInTheOpenChat()
    {
        QFETCH(QString, poster);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, type);
        QFETCH(bool, chunked);
        QFETCH(bool, inlined);
        QFETCH(bool, shows);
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

        // The client writes its log lines out a moment later.
        const auto refusalLines = [&] { return refusalLinesOf(address) - refusedBefore; };
        if (shows) {
            QCOMPARE(report.value(QStringLiteral("loaded")).toBool(), true);
            QCOMPARE(report.value(QStringLiteral("width")).toInt(), 320);
            QCOMPARE(refusalLines(), 0);
            QVERIFY(QTest::qWaitFor(
                [&] { return pixelsNear(xwindows::grabScreen(), m_chat, kNormalColour, 6) > 150 * 100; },
                kProgramWaitMs));
        } else {
            QCOMPARE(report.value(QStringLiteral("loaded")).toBool(true), false);
            QCOMPARE(report.value(QStringLiteral("text")).toString(),
                     QStringLiteral("This picture is too large to show or could not be loaded."));
            QVERIFY(QTest::qWaitFor([&] { return refusalLines() > 0; }, kProgramWaitMs));
            QCOMPARE(refusalLines(), 1);
            QVERIFY(QTest::qWaitFor(
                [&] { return pixelsNear(xwindows::grabScreen(), m_chat, kHintGrey, 8) > greyBefore + 30; },
                kProgramWaitMs));
            QCOMPARE(pixelsNear(screen, screen.rect(), kLargeColour, 6), 0);
        }
    }

    // Ten pictures within the bounds, each of 49 M pixels (7000 x 7000 px at
    // one bit a pixel, 14 KB), a colour of its own each, posted by a student
    // at once: none is refused and every one shows, while the client answers
    // every ping within a second and holds at most kManyPicturesBoundKb more
    // than its open chat did before; a text line after them shows with no
    // stall either.
    void tenPicturesOf49MegapixelsAtOnce()
    {
        const int count = 10;
        QStringList addresses;
        QList<QRgb> colours;
        for (int i = 0; i < count; ++i) {
            colours << QColor::fromHsv(i * 36, 255, 200).rgb();
            const QString path = QStringLiteral("/many%1.png").arg(i);
            m_pictures->setReply(QStringLiteral("GET"), path, picture(onePng(QSize(7000, 7000), colours.last())));
            addresses << m_pictures->baseUrl() + path + QStringLiteral("?line=%1").arg(m_lines + i);
        }

        xwindows::Pinger pinger;
        Watched watched;
        startWatching(pinger, &watched);
        for (const QString &address : qAsConst(addresses)) {
            post(QStringLiteral("8001"), QJsonObject{{"n", m_lines}, {"s", 0}, {"p", address}});
            ++m_lines;
        }
        watchUntil(
            pinger, "ten pictures",
            [&] {
                return std::all_of(addresses.cbegin(), addresses.cend(),
                                   [&](const QString &address) { return !chatReportOf(address).isEmpty(); });
            },
            &watched);
        if (QTest::currentTestFailed()) {
            return;
        }
        verifyWatched(watched, kManyPicturesBoundKb);
        for (const QString &address : qAsConst(addresses)) {
            const QJsonObject report = chatReportOf(address);
            QVERIFY2(report.value(QStringLiteral("loaded")).toBool(), qPrintable(address));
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

    void aPictureThePageMakesItself_data()
    {
        // What the teacher opens: "courseware" (a web courseware, document
        // type 5) or "online test" (the answer page of the test it starts).
        QTest::addColumn<QString>("opened");
        QTest::addColumn<uint>("colour");

        QTest::newRow("a data: picture in web courseware") << "courseware" << uint(kCoursewareColour);
        QTest::newRow("a script's blob: picture in an online test") << "online test" << uint(kOnlineTestColour);
    }

    // A page the teacher opens for the class holds a picture of 16000 x
    // 16000 px that never passes the network: written into the page as a
    // data: address, or made by the page's script as a blob: address. The
    // client refuses it with one log line and answers every ping within a
    // second, its memory within the bound, while the page's normal picture
    // shows.
    void aPictureThePageMakesItself()
    {
        QFETCH(QString, opened);
        QFETCH(uint, colour);
        QVERIFY(teacherInClass());
        const QString tag = QString::number(++m_pages);
        const QString report = QStringLiteral("/shown") + tag;
        const QString normalPath = QStringLiteral("/normal%1.png").arg(tag);
        QImage normal(320, 200, QImage::Format_RGB32);
        normal.fill(colour);
        m_pictures->setReply(QStringLiteral("GET"), normalPath, picture(png(normal)));
        const QString normalAddress = m_pictures->baseUrl() + normalPath;
        const bool courseware = opened == QLatin1String("courseware");
        QString refused;
        HttpFakeReply page;
        page.contentType = "text/html; charset=utf-8";
        if (courseware) {
            refused = dataAddress("image/png", hugePng());
            page.body =
                reportingPage(report, reportedPicture("normal", normalPath) + reportedPicture("refused", refused));
        } else {
            // Every blob: address a page makes is of its own origin.
            refused = QStringLiteral("blob:") + m_pictures->baseUrl();
            page.body = reportingPage(report, reportedPicture("normal", normalPath),
                                      blobPictureScript(hugePng()) + kAnswerPageLoaded);
        }
        const QString pagePath = QStringLiteral("/page%1.html").arg(tag);
        m_pictures->setReply(QStringLiteral("GET"), pagePath, page);
        const QString pageAddress = m_pictures->baseUrl() + pagePath;

        xwindows::Pinger pinger;
        Watched watched;
        startWatching(pinger, &watched);
        const QImage screenBefore = xwindows::grabScreen();
        const int colourBefore = pixelsNear(screenBefore, screenBefore.rect(), colour, 6);
        const int refusedBefore = refusalLinesOf(refused);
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
        QCOMPARE(reports.value(QStringLiteral("normal")).value(QStringLiteral("loaded")).toBool(), true);
        QCOMPARE(reports.value(QStringLiteral("normal")).value(QStringLiteral("width")).toInt(), 320);
        QCOMPARE(reports.value(QStringLiteral("refused")).value(QStringLiteral("loaded")).toBool(true), false);
        QCOMPARE(refusalLinesOf(normalAddress), 0);
        QVERIFY(QTest::qWaitFor([&] { return refusalLinesOf(refused) > refusedBefore; }, kProgramWaitMs));
        QCOMPARE(refusalLinesOf(refused) - refusedBefore, 1);
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         const QImage screen = xwindows::grabScreen();
                         return pixelsNear(screen, screen.rect(), colour, 6) > colourBefore + 120 * 80;
                     },
                     kProgramWaitMs),
                 "the page's normal picture does not show");
        const QImage screen = xwindows::grabScreen();
        QCOMPARE(pixelsNear(screen, screen.rect(), kLargeColour, 6), 0);
    }
};

QTEST_GUILESS_MAIN(TestDemoChatPictures)
#include "tst_demochatpictures.moc"
