// scripts/run as a newcomer starts it, on an X display with no compositing
// manager of its own (the script brings one): the demo class with its three
// students, looked at from outside the client only — the servers' logs, the
// screen, the processes and ports of the machine — and used as a user does,
// with the pointer (xdotool) on what the screen shows.
#include "programprocesses.h"
#include "recorderjournal.h"
#include "residentmemory.h"
#include "sanitizerslowdown.h"
#include "xcanvases.h"
#include "xwindows.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <csignal>
#include <memory>
#include <sys/types.h>

namespace {

// A safety net: six copies of the whole demo on one loaded machine take
// over a minute to reach the class.
constexpr int kWaitMs = 180000;
// The replay's film moves a second or two after the client entered the
// finished lesson (five on a machine loaded threefold over its cores); a
// path through the board's 30-second retry, a loading time-out or a wait for
// the recording to be ready takes longer.
constexpr qint64 kReplayMovesWithinMs = 20000LL * sanitizerSlowdown;

// Listening TCP sockets by inode, with their ports.
QHash<QByteArray, int> listeningSockets()
{
    QHash<QByteArray, int> sockets;
    for (const QString &table : {QStringLiteral("/proc/net/tcp"), QStringLiteral("/proc/net/tcp6")}) {
        QFile file(table);
        if (!file.open(QIODevice::ReadOnly)) {
            continue;
        }
        // /proc files report no size: read them whole, never by atEnd().
        const QList<QByteArray> lines = file.readAll().split('\n');
        for (int i = 1; i < lines.size(); ++i) {
            const QList<QByteArray> fields = lines.at(i).simplified().split(' ');
            if (fields.size() > 9 && fields.at(3) == "0A") {
                sockets.insert(fields.at(9), fields.at(1).split(':').last().toInt(nullptr, 16));
            }
        }
    }
    return sockets;
}

// The sockets the processes listen on (socket id -> port). A socket is known
// by its id, not its port: once freed, a port may serve another test's server.
QHash<QByteArray, int> listeningSocketsOf(const QSet<ProcessId> &processes)
{
    const QHash<QByteArray, int> sockets = listeningSockets();
    QHash<QByteArray, int> held;
    static const QRegularExpression socketLink(QStringLiteral("socket:\\[(\\d+)\\]"));
    for (const ProcessId &process : processes) {
        QDirIterator fds(QStringLiteral("/proc/%1/fd").arg(process.pid), QDir::System);
        while (fds.hasNext()) {
            const QRegularExpressionMatch socket = socketLink.match(QFile::symLinkTarget(fds.next()));
            const QByteArray id = socket.captured(1).toLatin1();
            if (socket.hasMatch() && sockets.contains(id)) {
                held.insert(id, sockets.value(id));
            }
        }
    }
    return held;
}

// The ports of those sockets still listening.
QList<int> stillListening(const QHash<QByteArray, int> &held)
{
    const QHash<QByteArray, int> now = listeningSockets();
    QList<int> ports;
    for (auto it = held.constBegin(); it != held.constEnd(); ++it) {
        if (now.contains(it.key())) {
            ports << it.value();
        }
    }
    return ports;
}

QImage grab(const QImage &screen, const QRect &rect)
{
    return screen.copy(rect);
}

// The client's canvases whose pictures change between two screen grabs
// 300 ms apart.
QList<QRect> movingCanvases(qint64 pid)
{
    const QList<QRect> canvases = xcanvases::childWindowsOf(pid, QSize(64, 48));
    const QImage first = xwindows::grabScreen();
    QTest::qWait(300);
    const QImage second = xwindows::grabScreen();
    QList<QRect> moving;
    for (const QRect &canvas : canvases) {
        const QRect rect = canvas.intersected(first.rect());
        if (!rect.isEmpty() && grab(first, rect) != grab(second, rect)) {
            moving.append(rect);
        }
    }
    return moving;
}

// The row of a tile the tests read: a third of the way down, above the
// hands-up mark in the middle and below the status icons at the top.
int readingRow(const QRect &tile)
{
    return tile.top() + tile.height() / 3;
}

// The brightest green level along the reading row: the stand-in's bars reach
// above 180; under a hands-up mark's dark veil they stay far below.
int brightest(const QImage &screen, const QRect &rect)
{
    int level = 0;
    const int y = readingRow(rect);
    for (int x = rect.left(); x <= rect.right(); ++x) {
        level = qMax(level, qGreen(screen.pixel(x, y)));
    }
    return level;
}

// The light and dark bars across the tile's reading row. The stand-in paints
// bars 32 frame pixels wide, so the count is the frame's width / 32, or one
// more when the bars' phase cuts one at each edge; veiled or not.
int barsOf(const QImage &screen, const QRect &tile)
{
    const int y = readingRow(tile);
    const int left = tile.left() + 2;
    const int right = tile.right() - 2;
    int low = 255;
    int high = 0;
    for (int x = left; x <= right; ++x) {
        low = qMin(low, qGreen(screen.pixel(x, y)));
        high = qMax(high, qGreen(screen.pixel(x, y)));
    }
    if (high - low < 30) {
        return 0;
    }
    const int middle = (low + high) / 2;
    int bars = 1;
    for (int x = left + 1; x <= right; ++x) {
        bars += (qGreen(screen.pixel(x, y)) > middle) != (qGreen(screen.pixel(x - 1, y)) > middle) ? 1 : 0;
    }
    return bars;
}

// Whose tile it is, by its bars: each demo member's camera has a frame width
// of its own (demo/demo-class), the client's own camera 320 pixels.
QString ownerOf(int bars)
{
    static const QList<QPair<int, QString>> widths = {{128, QStringLiteral("Mia")},
                                                      {256, QStringLiteral("Leo")},
                                                      {384, QStringLiteral("Zoe")},
                                                      {512, QStringLiteral("Demo Teacher")},
                                                      {320, QStringLiteral("own camera")}};
    for (const auto &width : widths) {
        if (bars == width.first / 32 || bars == width.first / 32 + 1) {
            return width.second;
        }
    }
    return QString();
}

using xwindows::near;
using xwindows::pixelsWhere;

// The centre of the region's pixels of that colour (an icon's disc); null
// when fewer than minimum show.
QPoint centreOf(const QImage &screen, const QRect &region, QRgb colour, int minimum)
{
    return xwindows::centreOf(screen, region, colour, minimum, 6);
}

// Moves the pointer there, and clicks when asked, as a user does.
bool pointAt(const QPoint &point, bool click)
{
    QStringList arguments{QStringLiteral("mousemove"), QString::number(point.x()), QString::number(point.y())};
    if (click) {
        arguments << QStringLiteral("click") << QStringLiteral("1");
    }
    return QProcess::execute(QStringLiteral("xdotool"), arguments) == 0;
}

// The colours the screen shows them in.
constexpr QRgb kChatButton = 0xff26c6da;      // the control bar's chat button
constexpr QRgb kChatName = 0xff3a8ee6;        // a sender's name on the demo chat page
constexpr QRgb kMicOn = 0xffffffff;           // a tile's microphone button, on
constexpr QRgb kMicOff = 0xffe65046;          // and off
constexpr QRgb kCourseware = 0xffff8c1a;      // the demo lesson\'s courseware page
constexpr QRgb kEndClassButton = 0xff5fa2ee;  // the header bar's start and end-class button
constexpr QRgb kHeaderIcon = 0xff606670;      // the header bar's icons (minimise, exit)
constexpr QRgb kCloudboxButton = 0xff84beff;  // the control bar's cloud drive button
constexpr QRgb kCoursewareEntry = 0xff7b3fe4; // the courseware's entry in the demo cloud drive
constexpr QRgb kStartPageHeader = 0xff3a8ee6; // the demo start page's header
constexpr QRgb kToolCaseButton = 0xffffee58;  // the control bar's tool case button
constexpr QRgb kTimerTool = 0xff8e24aa;       // the tool case's timer
constexpr QRgb kTimerEnded = 0xfff74a4a;      // the countdown's digits at 00:00
constexpr QRgb kRewardButton = 0xffffc107;    // a tile's reward button (its star's disc)
constexpr QRgb kSnapshotIcon = 0xffb0b0b0;    // the chat input's snapshot button (its camera's body)
constexpr QRgb kResponderTool = 0xffec407a;   // the tool case's responder
constexpr QRgb kDiceTool = 0xffff9f43;        // the tool case's dice
constexpr QRgb kDicePip = 0xff333333;         // the pips of the teacher's die
constexpr QRgb kDiceRedPip = 0xffe02424;      // and its red ones

// Chinese (CJK) characters and full-width forms, which an English interface
// never shows.
bool hasChinese(const QString &text)
{
    for (const QChar c : text) {
        const ushort u = c.unicode();
        if ((u >= 0x2e80 && u <= 0x9fff) || (u >= 0xff00 && u <= 0xffef)) {
            return true;
        }
    }
    return false;
}

// The environment of a user whose desktop speaks the locale's language.
void setLocale(QProcessEnvironment &env, const QString &locale)
{
    for (const char *name : {"LC_ALL", "LC_MESSAGES", "LANGUAGE"}) {
        env.remove(QString::fromLatin1(name));
    }
    env.insert(QStringLiteral("LANG"), locale);
}

// A member of the test's own in the demo class: the member helper program
// the demo students run, driven one JSON command a line.
class RoomMember
{
public:
    ~RoomMember()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.closeWriteChannel();
            if (!m_process.waitForFinished(10000)) {
                m_process.kill();
                m_process.waitForFinished(5000);
            }
        }
    }

    bool start(const QString &signallingUrl, const QString &folder)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
            const QString path = folder + QLatin1Char('/') + QString::fromLatin1(name);
            QDir().mkpath(path);
            QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
            env.insert(QString::fromLatin1(name), path);
        }
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.remove(QStringLiteral("VEDRAMEDIA_REMOTE_PUBLISHERS"));
        m_process.setProcessEnvironment(env);
        m_process.setStandardErrorFile(folder + QStringLiteral("/member.log"));
        m_process.start(QStringLiteral(MEMBER), {signallingUrl});
        return m_process.waitForStarted(kWaitMs);
    }

    // Sends the command and waits for its answer; its "ok".
    bool run(QJsonObject command)
    {
        const int id = ++m_lastId;
        command.insert(QStringLiteral("id"), id);
        m_process.write(QJsonDocument(command).toJson(QJsonDocument::Compact) + '\n');
        QJsonObject done;
        const bool answered = QTest::qWaitFor(
            [&] {
                while (m_process.canReadLine()) {
                    const QJsonObject line = QJsonDocument::fromJson(m_process.readLine()).object();
                    if (line.value(QStringLiteral("type")) == QLatin1String("done") &&
                        line.value(QStringLiteral("id")).toInt() == id) {
                        done = line;
                        return true;
                    }
                }
                return m_process.state() == QProcess::NotRunning;
            },
            kWaitMs);
        return answered && done.value(QStringLiteral("ok")).toBool();
    }

private:
    QProcess m_process;
    int m_lastId = 0;
};

} // namespace

class TestDemoClass : public QObject
{
    Q_OBJECT

private:
    xwindows::WindowManager m_windowManager;
    std::unique_ptr<QTemporaryDir> m_folders;
    std::unique_ptr<QProcess> m_run;
    QByteArray m_output;
    QSet<ProcessId> m_started;
    // From the script's start: the client joined the class, and the join's
    // device test was closed.
    QElapsedTimer m_sinceRun;
    qint64 m_joinedMs = 0;
    qint64 m_deviceTestClosedMs = 0;

    QString runDir() const { return m_folders->filePath(QStringLiteral("run")); }
    bool outputHolds(const QString &text) const { return QString::fromUtf8(m_output).contains(text); }
    // The log files of that name pattern in the data folder, all of them.
    QByteArray dataLogs(const QString &pattern) const
    {
        QByteArray all;
        QDirIterator logs(m_folders->filePath(QStringLiteral("XDG_DATA_HOME")), {pattern}, QDir::Files,
                          QDirIterator::Subdirectories);
        while (logs.hasNext()) {
            QFile file(logs.next());
            if (file.open(QIODevice::ReadOnly)) {
                all += file.readAll();
            }
        }
        return all;
    }
    // The client's log files ("ovc_<time>.txt" in its data folder): the whole
    // debug log, which the terminal no longer shows.
    QByteArray clientLog() const { return dataLogs(QStringLiteral("ovc_*.txt")); }
    bool clientLogHolds(const QString &text) const { return QString::fromUtf8(clientLog()).contains(text); }
    // The reporter's own logs ("ripcord_<time>.log" in its data folder).
    QByteArray reporterLog() const { return dataLogs(QStringLiteral("ripcord_*.log")); }

    // The reporters running from the run folder's copy.
    QList<qint64> runReporters() const
    {
        QList<qint64> reporters;
        for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            bool number = false;
            const qint64 pid = entry.toLongLong(&number);
            if (number && commandOf(pid) == QLatin1String("Ripcord") &&
                QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).canonicalFilePath() ==
                    QFileInfo(runDir() + QStringLiteral("/Ripcord")).canonicalFilePath()) {
                reporters << pid;
            }
        }
        return reporters;
    }

    // The address a "run: ... on <url>" line of the script's output names.
    QString announcedUrl(const QString &what) const
    {
        const QRegularExpressionMatch match =
            QRegularExpression(QStringLiteral("run: %1 on (http://127\\.0\\.0\\.1:\\d+/?)").arg(what))
                .match(QString::fromUtf8(m_output));
        return match.captured(1);
    }
    QByteArray demoClassLog() const { return runFile(QStringLiteral("demo-class.log")); }

    QByteArray runFile(const QString &name) const
    {
        QFile file(runDir() + QLatin1Char('/') + name);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Every process the script started, as far as seen so far, with the
    // stand-ins the client started detached from the run folder.
    void noteProcesses()
    {
        if (m_run && m_run->state() == QProcess::Running) {
            const QList<ProcessId> tree = processTree(m_run->processId());
            m_started.unite(QSet<ProcessId>(tree.begin(), tree.end()));
            m_started.unite(runStandIns());
        }
    }

    // The recorder, gateway and uploader stand-ins running from the run
    // folder's copies (the client starts them detached from itself).
    QSet<ProcessId> runStandIns() const
    {
        QSet<QString> programs;
        for (const char *name : {"obs/huxobs", "vmrecorder", "Relaybay", "uploadVideo"}) {
            programs.insert(QFileInfo(runDir() + QLatin1Char('/') + QLatin1String(name)).canonicalFilePath());
        }
        programs.remove(QString());
        QSet<ProcessId> standIns;
        for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            bool number = false;
            const qint64 pid = entry.toLongLong(&number);
            const QList<QByteArray> fields = number ? statFields(pid) : QList<QByteArray>();
            if (fields.size() > 19 &&
                programs.contains(QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).canonicalFilePath())) {
                standIns.insert({pid, fields.at(19)});
            }
        }
        return standIns;
    }

    qint64 clientPid()
    {
        noteProcesses();
        // The client's own children carry its name until they exec (the
        // helper programs it starts): the client is the one whose parent is
        // not a client.
        for (const ProcessId &process : processTree(m_run->processId())) {
            if (commandOf(process.pid) == QLatin1String("Lumora") &&
                commandOf(statFields(process.pid).value(1).toLongLong()) != QLatin1String("Lumora")) {
                return process.pid;
            }
        }
        return 0;
    }

    // Waits until the condition holds while the script runs; false when the
    // time is up or the script ended first.
    // The chat page's latest report of what it shows: the reports are logged
    // in the order they reached the demo server, not the order they were
    // sent, so the highest number wins.
    static QJsonObject latestChatView(const QByteArray &serverLog)
    {
        static const QByteArray kPrefix("demo: chat shown ");
        QJsonObject latest;
        for (const QByteArray &line : serverLog.split('\n')) {
            if (!line.startsWith(kPrefix)) {
                continue;
            }
            const QJsonObject view = QJsonDocument::fromJson(line.mid(kPrefix.size())).object();
            if (view.value(QStringLiteral("n")).toInt() > latest.value(QStringLiteral("n")).toInt()) {
                latest = view;
            }
        }
        return latest;
    }

    template<typename Condition> bool waitUntil(Condition condition)
    {
        return QTest::qWaitFor([&] { return m_run->state() == QProcess::NotRunning || condition(); }, kWaitMs) &&
               m_run->state() != QProcess::NotRunning;
    }

    // The first shown window of the client with one of the sizes; 0 when
    // none shows.
    static quint64 windowSized(qint64 pid, std::initializer_list<QSize> sizes)
    {
        for (const xwindows::TopLevel &window : xwindows::shownWindowsOf(pid)) {
            const QSize size = xwindows::frameGeometry(window.id).size();
            if (std::find(sizes.begin(), sizes.end(), size) != sizes.end()) {
                return window.id;
            }
        }
        return 0;
    }

    // The client's device test window, known by its size (580 x 530, or 620
    // wide in English); 0 when none shows.
    static quint64 deviceTestWindow(qint64 pid) { return windowSized(pid, {QSize(580, 530), QSize(620, 530)}); }

    // Runs scripts/run --enter and closes the device test that entering opens
    // over the class (as a window manager's close button does); the client's
    // process id, 0 when that failed.
    qint64 enterClass(const QStringList &arguments = {}, const QString &locale = QStringLiteral("en_US.UTF-8"))
    {
        // The pointer starts where the class shows nothing that opens on hover.
        const QImage screen = xwindows::grabScreen();
        if (screen.isNull() || !pointAt(QPoint(screen.width() / 2, screen.height() * 3 / 4), false)) {
            return 0;
        }
        if (!startRun(QStringList{QStringLiteral("--enter")} + arguments, locale) ||
            !waitUntil([&] { return clientLogHolds(QStringLiteral("MainWindow::classRoomJoined: classId=900001")); })) {
            return 0;
        }
        m_joinedMs = m_sinceRun.elapsed();
        noteProcesses();
        qint64 client = 0;
        quint64 deviceTest = 0;
        if (!waitUntil([&] { return (client = clientPid()) != 0 && (deviceTest = deviceTestWindow(client)) != 0; }) ||
            !xwindows::requestClose(deviceTest) || !waitUntil([&] { return deviceTestWindow(client) == 0; })) {
            return 0;
        }
        m_deviceTestClosedMs = m_sinceRun.elapsed();
        return client;
    }

    // The demo members' tiles whose pictures move, by the member's name.
    static QHash<QString, QRect> memberTiles(qint64 client)
    {
        QHash<QString, QRect> tiles;
        const QList<QRect> moving = movingCanvases(client);
        const QImage screen = xwindows::grabScreen();
        for (const QRect &tile : moving) {
            const QString owner = ownerOf(barsOf(screen, tile));
            if (!owner.isEmpty() && owner != QLatin1String("own camera")) {
                tiles.insert(owner, tile);
            }
        }
        return tiles;
    }

    // The whiteboard's tool bar: the client's narrow, tall window in the
    // screen's left half (the demo lays it out vertically at the board's
    // left; the control bar stands at the right edge); empty while none shows.
    static QRect scribbleToolBar(qint64 client, quint64 *id = nullptr)
    {
        for (const xwindows::TopLevel &window : xwindows::shownWindowsOf(client)) {
            const QRect frame = xwindows::frameGeometry(window.id);
            if (frame.width() >= 30 && frame.width() <= 120 && frame.height() >= 3 * frame.width() &&
                frame.left() < 400) {
                if (id) {
                    *id = window.id;
                }
                return frame;
            }
        }
        return QRect();
    }

    static bool shown(qint64 client, quint64 id)
    {
        for (const xwindows::TopLevel &window : xwindows::shownWindowsOf(client)) {
            if (window.id == id) {
                return true;
            }
        }
        return false;
    }

    // The header bar's exit button, the last of its grey icons at the top
    // right; null when it does not show.
    static QPoint exitButton(const QImage &screen)
    {
        const QRect corner(screen.width() - 200, 0, 200, 80);
        const QList<QPoint> grey = pixelsWhere(screen, corner, [](QRgb pixel) { return near(pixel, kHeaderIcon, 4); });
        if (grey.isEmpty()) {
            return QPoint();
        }
        int right = 0;
        for (const QPoint &point : grey) {
            right = qMax(right, point.x());
        }
        // The icon is 18 pixels wide: its own pixels only.
        QPoint sum;
        int count = 0;
        for (const QPoint &point : grey) {
            if (point.x() > right - 18) {
                sum += point;
                ++count;
            }
        }
        return count < 20 ? QPoint() : sum / count;
    }

    // The client's confirmation dialog (ConfirmDialog's 360 or 400 x 214);
    // empty while none shows.
    static QRect confirmDialog(qint64 client)
    {
        for (const xwindows::TopLevel &window : xwindows::shownWindowsOf(client)) {
            const QRect frame = xwindows::frameGeometry(window.id);
            if (frame.height() == 214 && (frame.width() == 360 || frame.width() == 400)) {
                return frame;
            }
        }
        return QRect();
    }

    // The first of a confirmation dialog's blue buttons ("OK", or what the
    // question names it); null when none shows.
    static QPoint firstButton(const QRect &dialog)
    {
        const QList<QPoint> blue =
            pixelsWhere(xwindows::grabScreen(), dialog, [](QRgb pixel) { return near(pixel, kEndClassButton, 6); });
        if (blue.size() < 400) {
            return QPoint();
        }
        int left = dialog.right();
        int top = dialog.bottom();
        int bottom = dialog.top();
        for (const QPoint &point : blue) {
            left = qMin(left, point.x());
            top = qMin(top, point.y());
            bottom = qMax(bottom, point.y());
        }
        return QPoint(left + 30, (top + bottom) / 2);
    }

    // The start page's reports of what it shows (demo/pages/start.html), in
    // the demo server's log, oldest first: the page reports its text at each
    // change, numbered, since the reports may reach the server out of order.
    QStringList startPageTexts() const
    {
        static const QByteArray kPrefix("demo: start shown ");
        QMap<int, QString> texts;
        for (const QByteArray &line : runFile(QStringLiteral("demo-server.log")).split('\n')) {
            if (line.startsWith(kPrefix)) {
                const QJsonObject report = QJsonDocument::fromJson(line.mid(kPrefix.size())).object();
                texts.insert(report.value(QStringLiteral("n")).toInt(),
                             report.value(QStringLiteral("text")).toString());
            }
        }
        return texts.values();
    }

    // The end-class button at the header bar's left: the bounding box of its
    // blue; empty when too little of it shows.
    static QRect endClassButton(const QImage &screen)
    {
        const QList<QPoint> blue =
            pixelsWhere(screen, QRect(0, 0, 300, 100), [](QRgb pixel) { return near(pixel, kEndClassButton, 6); });
        if (blue.size() < 400) {
            return QRect();
        }
        QRect box(blue.constFirst(), QSize(1, 1));
        for (const QPoint &point : blue) {
            box |= QRect(point, QSize(1, 1));
        }
        return box;
    }

    // The header bar's last row: down a column clear of its texts, the last
    // row of the bar's own colour.
    static int headerBarBottom(const QImage &screen)
    {
        const int x = screen.width() / 2 + 400;
        const QRgb bar = screen.pixel(x, 2);
        int y = 2;
        while (y + 1 < screen.height() && near(screen.pixel(x, y + 1), bar, 3)) {
            ++y;
        }
        return y;
    }

    // The client's countdown window, known by its size (206 x 180); 0 when
    // none shows.
    static quint64 timerWindow(qint64 pid) { return windowSized(pid, {QSize(206, 180)}); }

    // The lines of the demo class's log that hold the text, one a student.
    int studentsLogging(const QString &text) const
    {
        int count = 0;
        for (const char *name : {"Mia", "Leo", "Zoe"}) {
            count +=
                demoClassLog().contains(QStringLiteral("demo-class: %1: %2").arg(QLatin1String(name), text).toUtf8());
        }
        return count;
    }

    // The students whose log has the room's award notice ("<id> got <n>").
    int studentsHearingAward(const QString &award) const
    {
        int count = 0;
        for (const char *name : {"Mia", "Leo", "Zoe"}) {
            count += demoClassLog().contains(
                QStringLiteral("demo-class: %1 heard award_new: %2").arg(QLatin1String(name), award).toUtf8());
        }
        return count;
    }

    // The teacher opens the timer from the tool case, sets 00:05 with the
    // digits' arrows and starts it: the window counts down on the screen, and
    // each student hears the start and, five seconds on, sees the end; the
    // teacher's window shows its red 00:00 and is closed.
    void runAFiveSecondTimer(qint64 client)
    {
        const QPoint toolCase = controlBarButton(xwindows::grabScreen(), kToolCaseButton);
        QVERIFY2(!toolCase.isNull(), "no tool case button on the control bar");
        QVERIFY(pointAt(toolCase, true));
        QPoint timerTool;
        QVERIFY(waitUntil([&] {
            const QImage screen = xwindows::grabScreen();
            timerTool = centreOf(screen, screen.rect(), kTimerTool, 300);
            return !timerTool.isNull();
        }));
        QVERIFY(pointAt(timerTool, true));
        quint64 window = 0;
        QVERIFY(waitUntil([&] { return (window = timerWindow(client)) != 0; }));
        const QPoint origin = xwindows::frameGeometry(window).topLeft();
        // The minutes' down arrow five times (05 -> 00), the seconds' up
        // arrow five times (00 -> 05), then "Start" (the window's own layout).
        for (int i = 0; i < 5; ++i) {
            QVERIFY(pointAt(origin + QPoint(76, 110), true));
        }
        for (int i = 0; i < 5; ++i) {
            QVERIFY(pointAt(origin + QPoint(169, 47), true));
        }
        const QRect digits(origin + QPoint(20, 50), QSize(166, 56));
        const QImage set = xwindows::grabScreen().copy(digits);
        QVERIFY(pointAt(origin + QPoint(103, 143), true));
        QElapsedTimer sinceStart;
        sinceStart.start();
        // The digits change while it counts: looked at first, while the five
        // seconds run (the students' logs may come later on a slow machine).
        QVERIFY(waitUntil([&] { return xwindows::grabScreen().copy(digits) != set; }));
        const QImage counting = xwindows::grabScreen().copy(digits);
        QVERIFY(waitUntil([&] { return xwindows::grabScreen().copy(digits) != counting; }));
        QVERIFY2(waitUntil([&] { return studentsLogging(QStringLiteral("the teacher's timer: start 00:05")) == 3; }),
                 demoClassLog().right(2000).constData());
        QVERIFY2(waitUntil([&] { return studentsLogging(QStringLiteral("the teacher's timer ended")) == 3; }),
                 demoClassLog().right(2000).constData());
        QVERIFY2(sinceStart.elapsed() >= 4000, qPrintable(QString::number(sinceStart.elapsed())));
        QVERIFY(waitUntil([&] {
            return pixelsWhere(xwindows::grabScreen(), digits, [](QRgb pixel) {
                       return near(pixel, kTimerEnded, 24);
                   }).size() > 100;
        }));
        // Its close button ends it for the class too.
        QVERIFY(pointAt(origin + QPoint(183, 22), true));
        QVERIFY(waitUntil([&] { return timerWindow(client) == 0; }));
        QVERIFY(waitUntil([&] { return studentsLogging(QStringLiteral("the teacher's timer: close")) == 3; }));
    }

    // The reward badge of a tile's status strip: the yellow of its picture,
    // veiled or not, which the tiles' grey bars never show.
    static bool isBadge(QRgb pixel)
    {
        return qRed(pixel) - qBlue(pixel) > 40 && qRed(pixel) >= qGreen(pixel) && qGreen(pixel) > qBlue(pixel);
    }

    // Whether the badge's number reads "1": its dark pixels form one tall
    // stroke (a column or two side by side), with at most a flag and a foot
    // beside it, which no other number has.
    static bool badgeReadsOne(const QImage &screen, const QRect &corner)
    {
        const QList<QPoint> badge = pixelsWhere(screen, corner, isBadge);
        if (badge.size() < 150) {
            return false;
        }
        QRect box(badge.constFirst(), QSize(1, 1));
        for (const QPoint &point : badge) {
            box |= QRect(point, QSize(1, 1));
        }
        QMap<int, int> darkInColumn;
        for (const QPoint &point : pixelsWhere(screen, box.adjusted(3, 3, -3, -3), [](QRgb pixel) {
                 return qMax(qRed(pixel), qMax(qGreen(pixel), qBlue(pixel))) < 0x40;
             })) {
            ++darkInColumn[point.x()];
        }
        QList<int> tall;
        for (auto it = darkInColumn.constBegin(); it != darkInColumn.constEnd(); ++it) {
            if (it.value() >= 3) {
                tall << it.key();
            }
        }
        const int tallest = darkInColumn.isEmpty() ? 0 : *std::max_element(darkInColumn.begin(), darkInColumn.end());
        return tallest >= 7 && darkInColumn.size() <= 7 && !tall.isEmpty() && tall.size() <= 2 &&
               tall.constLast() - tall.constFirst() == tall.size() - 1;
    }

    // The teacher rewards Mia with her tile's reward button: the celebration
    // dims the main window around its animation, every demo student hears
    // the room's "award_new", and Mia's tile then shows the badge "1".
    void rewardMiaFromHerTile(qint64 client)
    {
        QHash<QString, QRect> tiles;
        QVERIFY(waitUntil([&] { return (tiles = memberTiles(client)).size() == 3; }));
        const QRect miaTile = tiles.value(QStringLiteral("Mia"));
        const QRect tileTop(miaTile.left(), miaTile.top(), miaTile.width(), miaTile.height() / 4);
        const QRect badgeCorner(miaTile.left(), miaTile.top(), 80, 34);
        QVERIFY(pixelsWhere(xwindows::grabScreen(), badgeCorner, isBadge).size() < 20);
        QVERIFY(pointAt(miaTile.center(), false));
        QPoint rewardButton;
        QVERIFY2(waitUntil([&] {
                     return !(rewardButton = centreOf(xwindows::grabScreen(), tileTop, kRewardButton, 150)).isNull();
                 }),
                 "no reward button on Mia's tile");
        QVERIFY(pointAt(rewardButton, true));
        // Black at alpha 200 over the main window: the board's courseware
        // darkens to near black, and the animation shines in the middle.
        const QRect board = boardArea(xwindows::grabScreen(), miaTile);
        const QRect middle(board.center() - QPoint(150, 150), QSize(300, 300));
        const auto dark = [](QRgb pixel) { return qMax(qRed(pixel), qMax(qGreen(pixel), qBlue(pixel))) <= 60; };
        QVERIFY2(waitUntil([&] {
                     const QImage screen = xwindows::grabScreen();
                     return pixelsWhere(screen, board, dark).size() > board.width() * board.height() * 3 / 4 &&
                            pixelsWhere(screen, middle, [](QRgb pixel) {
                                return qMax(qRed(pixel), qMax(qGreen(pixel), qBlue(pixel))) > 120;
                            }).size() > 50;
                 }),
                 "no reward animation over the main window");
        QVERIFY(waitUntil([&] {
            return runFile(QStringLiteral("demo-server.log")).contains("POST /kestrel/lesson/900001/new/award -> 200");
        }));
        QVERIFY2(waitUntil([&] { return studentsHearingAward(QStringLiteral("8001 got 1")) == 3; }),
                 demoClassLog().right(2000).constData());
        // The pointer leaves the tile, and its buttons with it.
        QVERIFY(pointAt(board.center() + QPoint(0, board.height() / 4), false));
        QVERIFY2(waitUntil([&] { return badgeReadsOne(xwindows::grabScreen(), badgeCorner); }),
                 "no badge \"1\" on Mia's tile");
    }

    // The celebrations' sounds left nothing unexplained in the terminal: a
    // machine without a sound server or device plays them to no device, and
    // one with only an ALSA device says first what the player's bare
    // warning is about.
    void verifyNoBareSoundWarning() const
    {
        QVERIFY2(!outputHolds(QStringLiteral("Failed to connect")) ||
                     outputHolds(QStringLiteral("sounds play on the ALSA device")),
                 m_output.right(4000).constData());
    }

    // A tool of the tool case, by its icon's colour: the case opens from the
    // control bar, the tool's button is pressed.
    void openTool(QRgb icon)
    {
        const QPoint toolCase = controlBarButton(xwindows::grabScreen(), kToolCaseButton);
        QVERIFY2(!toolCase.isNull(), "no tool case button on the control bar");
        QVERIFY(pointAt(toolCase, true));
        // The case opens left of its button, in line with it; only there:
        // the orange courseware's and the chat picture's blended edges share
        // the dice's colour.
        const QRect popup(toolCase.x() - 180, toolCase.y() - 20, 160, 40);
        QPoint tool;
        QVERIFY2(waitUntil([&] { return !(tool = centreOf(xwindows::grabScreen(), popup, icon, 300)).isNull(); }),
                 "no such tool in the tool case");
        QVERIFY(pointAt(tool, true));
    }

    // The first letter of the text in the region reads as a capital "L": its
    // leftmost ink is one unbroken upright stroke (a column or two) followed
    // by a foot of at least three columns along the stroke's bottom only,
    // which no other capital has ("M", "N" and "Z" rise from their foot, "D"
    // and "E" have ink at their top). The next letter may touch the foot.
    static bool firstLetterReadsL(const QImage &screen, const QRect &region)
    {
        QMap<int, QList<int>> inkInColumn;
        for (const QPoint &point : pixelsWhere(screen, region, [](QRgb pixel) {
                 return qMax(qRed(pixel), qMax(qGreen(pixel), qBlue(pixel))) < 0xa0;
             })) {
            inkInColumn[point.x()].append(point.y());
        }
        if (inkInColumn.isEmpty()) {
            return false;
        }
        const auto topOf = [](const QList<int> &rows) { return *std::min_element(rows.begin(), rows.end()); };
        const auto bottomOf = [](const QList<int> &rows) { return *std::max_element(rows.begin(), rows.end()); };
        int x = inkInColumn.firstKey();
        const QList<int> first = inkInColumn.value(x);
        const int top = topOf(first);
        const int bottom = bottomOf(first);
        const int height = bottom - top + 1;
        if (height < 8 || first.size() < height - 1) {
            return false;
        }
        int stroke = 0;
        while (inkInColumn.contains(x) && topOf(inkInColumn.value(x)) <= top + 1 &&
               inkInColumn.value(x).size() >= height - 1) {
            ++stroke;
            ++x;
        }
        int foot = 0;
        while (inkInColumn.contains(x) && topOf(inkInColumn.value(x)) >= bottom - 1 &&
               bottomOf(inkInColumn.value(x)) <= bottom) {
            ++foot;
            ++x;
        }
        return stroke <= 2 && foot >= 3;
    }

    // The teacher starts a responder contest from the tool case: the
    // students see the start, Leo presses his button a second after his
    // overlay's 3-2-1 and wins, Mia after him loses; every student hears the
    // result and the teacher's window names the winner in its hint. The
    // README's picture is this screen, the class with the responder open.
    void runAResponder(qint64 client)
    {
        openTool(kResponderTool);
        // The window (300 x 200) and its blue start button.
        quint64 window = 0;
        QVERIFY2(waitUntil([&] { return (window = windowSized(client, {QSize(300, 200)})) != 0; }),
                 "no responder window");
        const QRect responder = xwindows::frameGeometry(window);
        QPoint start;
        QVERIFY2(waitUntil([&] {
                     return !(start = centreOf(xwindows::grabScreen(), responder, kEndClassButton, 3000)).isNull();
                 }),
                 "no start button in the responder window");
        QVERIFY(pointAt(start, true));
        QVERIFY2(waitUntil([&] { return studentsLogging(QStringLiteral("the teacher's responder: start")) == 3; }),
                 demoClassLog().right(2000).constData());
        QVERIFY2(waitUntil([&] {
                     static const QRegularExpression won(QStringLiteral(
                         "demo-class: (Mia|Leo|Zoe): the teacher's responder: result \\d+ won by Leo\n"));
                     return QString::fromUtf8(demoClassLog()).count(won) == 3;
                 }),
                 demoClassLog().right(2000).constData());
        QVERIFY(demoClassLog().contains("demo-class: Leo answered the responder"));
        QVERIFY(waitUntil([&] {
            return demoClassLog().contains("demo-class: Mia answered the responder") ||
                   demoClassLog().contains("demo-class: Mia was too late for the responder");
        }));
        // The hint, the text line above the start button ("Start New" now,
        // where it was) and below the title, begins with Leo's "L": "Leo
        // answered successfully".
        const QRect hint(start.x() - 140, start.y() - 96, 280, 70);
        QVERIFY2(waitUntil([&] { return firstLetterReadsL(xwindows::grabScreen(), hint); }),
                 "the teacher's hint does not name Leo");
        xwindows::grabScreen().save(QStringLiteral(LUMORA_DEMO_GRAB));
    }

    // The teacher opens the dice from the tool case and clicks the die: the
    // roll's number reaches every demo student, the same number in each log.
    void rollTheDice(qint64 client)
    {
        openTool(kDiceTool);
        quint64 window = 0;
        QVERIFY2(waitUntil([&] { return (window = windowSized(client, {QSize(300, 330)})) != 0; }), "no dice window");
        const QRect dice = xwindows::frameGeometry(window);
        QVERIFY(waitUntil([&] { return studentsLogging(QStringLiteral("the teacher's dice: open")) == 3; }));
        // The die's pips, dark and red, whichever sides the resting die shows.
        QPoint die;
        QVERIFY2(waitUntil([&] {
                     const QList<QPoint> pips =
                         pixelsWhere(xwindows::grabScreen(), dice.adjusted(0, 40, 0, 0), [](QRgb pixel) {
                             return near(pixel, kDicePip, 24) || near(pixel, kDiceRedPip, 24);
                         });
                     if (pips.size() < 20) {
                         return false;
                     }
                     QPoint sum;
                     for (const QPoint &point : pips) {
                         sum += point;
                     }
                     die = sum / pips.size();
                     return true;
                 }),
                 "no die in the dice window");
        QVERIFY(pointAt(die, true));
        QVERIFY2(waitUntil([&] { return studentsLogging(QStringLiteral("the teacher's dice: start")) == 3; }),
                 demoClassLog().right(2000).constData());
        QSet<QString> numbers;
        static const QRegularExpression roll(
            QStringLiteral("demo-class: (Mia|Leo|Zoe): the teacher's dice: start (\\d+)"));
        QRegularExpressionMatchIterator rolls = roll.globalMatch(QString::fromUtf8(demoClassLog()));
        while (rolls.hasNext()) {
            numbers.insert(rolls.next().captured(2));
        }
        QCOMPARE(numbers.size(), 1);
        const int number = numbers.begin()->toInt();
        QVERIFY2(number >= 1 && number <= 6, qPrintable(QString::number(number)));
    }

    // The demo teacher's tools reach the student Ann, a few seconds apart:
    // the responder Leo wins, a 00:30 countdown whose window counts on Ann's
    // screen, an online test whose answer page (the demo server's) Ann's
    // client opens and starts while the demo students' answers reach the
    // teacher, a dice roll whose window shows for Ann and goes again once the
    // teacher closed it, leaving the test's question uncovered, and a reward
    // to Ann that the whole room hears.
    void followTheDemoTeachersTools(qint64 client)
    {
        const auto logged = [this](const char *text) {
            return waitUntil([&] { return demoClassLog().contains(text); });
        };
        QVERIFY2(logged("demo-class: Demo Teacher: the responder 1 was won by Leo"),
                 demoClassLog().right(2000).constData());
        QVERIFY(waitUntil(
            [&] { return studentsLogging(QStringLiteral("the teacher's responder: result 1 won by Leo")) == 3; }));

        quint64 timer = 0;
        QVERIFY2(waitUntil([&] { return (timer = windowSized(client, {QSize(238, 134)})) != 0; }),
                 "no countdown window for the student");
        QVERIFY(waitUntil([&] { return studentsLogging(QStringLiteral("the teacher's timer: start 00:30")) == 3; }));
        const QRect digits = xwindows::frameGeometry(timer);
        const QImage counting = xwindows::grabScreen().copy(digits);
        QVERIFY(waitUntil([&] { return xwindows::grabScreen().copy(digits) != counting; }));

        QVERIFY2(waitUntil([&] {
                     const QByteArray server = runFile(QStringLiteral("demo-server.log"));
                     return server.contains("GET /onlinetest/answer.html") &&
                            server.contains("demo: online test shown {\"state\":\"The test started");
                 }),
                 runFile(QStringLiteral("demo-server.log")).right(2000).constData());
        for (const char *answer : {"B", "A", "C"}) {
            QVERIFY2(waitUntil([&] {
                         return demoClassLog().contains(
                             QByteArray("demo-class: Demo Teacher got an answer to the online test 1: ") + answer);
                     }),
                     demoClassLog().right(2000).constData());
        }

        QVERIFY(waitUntil([&] { return studentsLogging(QStringLiteral("the teacher's dice: start 5")) == 3; }));
        QVERIFY2(waitUntil([&] { return windowSized(client, {QSize(300, 330)}) != 0; }),
                 "no dice window for the student");
        // The teacher closes the dice: the test's question is not left under it.
        QVERIFY2(waitUntil([&] { return windowSized(client, {QSize(300, 330)}) == 0; }),
                 "the dice window stays over the online test");

        QVERIFY(waitUntil([&] {
            return runFile(QStringLiteral("demo-server.log")).contains("POST /kestrel/lesson/900001/new/award -> 200");
        }));
        QVERIFY2(waitUntil([&] { return studentsHearingAward(QStringLiteral("8004 got 1")) == 3; }),
                 demoClassLog().right(2000).constData());
    }

    // The teacher sends a snapshot of the board into the chat: the chat
    // input's snapshot button, its menu's first entry (hide the chat and
    // snap), a drag over the board, the send button of the buttons above the
    // selection. The demo server takes the upload, and Leo's chat page shows
    // the picture at the selection's size.
    void sendASnapshotToTheChat(const QRect &board)
    {
        const QImage withChat = xwindows::grabScreen();
        const QList<QPoint> iconPixels = pixelsWhere(
            withChat, QRect(withChat.width() / 2, withChat.height() / 2, withChat.width() / 2, withChat.height() / 2),
            [](QRgb pixel) { return near(pixel, kSnapshotIcon, 2); });
        QVERIFY2(iconPixels.size() > 60, "no snapshot button in the chat");
        // The icon is the leftmost of its grey: the input's hint beside it shares shades.
        int iconLeft = withChat.width();
        for (const QPoint &point : iconPixels) {
            iconLeft = qMin(iconLeft, point.x());
        }
        QPoint iconSum;
        int iconCount = 0;
        for (const QPoint &point : iconPixels) {
            if (point.x() < iconLeft + 20) {
                iconSum += point;
                ++iconCount;
            }
        }
        const QPoint snapshotButton = iconSum / iconCount;
        // Hovering the button brings its menu up above it: its white box
        // covers the courseware left of the chat.
        const QRect menuEdge(snapshotButton.x() - 70, snapshotButton.y() - 160, 40, 100);
        const auto white = [](QRgb pixel) { return near(pixel, 0xffffffff, 8); };
        QVERIFY(pixelsWhere(withChat, menuEdge, white).size() < menuEdge.width() * menuEdge.height() / 2);
        QVERIFY(pointAt(snapshotButton, false));
        QVERIFY2(waitUntil([&] {
                     return pixelsWhere(xwindows::grabScreen(), menuEdge, white).size() >
                            menuEdge.width() * menuEdge.height() / 2;
                 }),
                 "no menu above the snapshot button");
        QVERIFY(pointAt(snapshotButton - QPoint(0, 132), true));
        // The mask shows the grab dimmed: the courseware's orange is gone.
        QVERIFY(waitUntil([&] {
            return pixelsWhere(xwindows::grabScreen(), board, [](QRgb pixel) {
                       return near(pixel, kCourseware, 12);
                   }).size() < board.width() * board.height() / 8;
        }));
        const QRect selection(board.center() - QPoint(200, 150), QSize(300, 200));
        QVERIFY(QProcess::execute(QStringLiteral("xdotool"),
                                  {QStringLiteral("mousemove"), QString::number(selection.left()),
                                   QString::number(selection.top()), QStringLiteral("mousedown"), QStringLiteral("1"),
                                   QStringLiteral("mousemove"), QString::number(selection.left() + 40),
                                   QString::number(selection.top() + 40), QStringLiteral("mousemove"),
                                   QString::number(selection.right()), QString::number(selection.bottom()),
                                   QStringLiteral("mouseup"), QStringLiteral("1")}) == 0);
        // Save, cancel, send: three blue buttons of 36 in a row above the
        // selection's right end, clear of its blue border.
        const QRect aboveSelection(selection.right() - 200, selection.top() - 80, 400, 72);
        QPoint snapButtons;
        QVERIFY2(waitUntil([&] {
                     return !(snapButtons = centreOf(xwindows::grabScreen(), aboveSelection, kEndClassButton, 1500))
                                 .isNull();
                 }),
                 "no snapshot buttons above the selection");
        QVERIFY(pointAt(snapButtons + QPoint(36, 0), true));
        QVERIFY2(
            waitUntil([&] { return runFile(QStringLiteral("demo-server.log")).contains("POST /file/upload -> 200"); }),
            runFile(QStringLiteral("demo-server.log")).right(2000).constData());
        // Leo's page reports the teacher's picture loaded, as large as the
        // selection the mask showed.
        QJsonObject shown;
        QVERIFY2(waitUntil([&] {
                     static const QByteArray kPrefix("demo: chat shown ");
                     for (const QByteArray &line : runFile(QStringLiteral("demo-server.log")).split('\n')) {
                         const QJsonObject view = line.startsWith(kPrefix)
                                                      ? QJsonDocument::fromJson(line.mid(kPrefix.size())).object()
                                                      : QJsonObject();
                         if (view.value(QStringLiteral("reader")) == QLatin1String("Leo") &&
                             view.value(QStringLiteral("who")) == QLatin1String("Demo Teacher") &&
                             view.contains(QStringLiteral("picture"))) {
                             shown = view;
                             return true;
                         }
                     }
                     return false;
                 }),
                 runFile(QStringLiteral("demo-server.log")).right(2000).constData());
        QVERIFY2(shown.value(QStringLiteral("loaded")).toBool(), QJsonDocument(shown).toJson().constData());
        QVERIFY(shown.value(QStringLiteral("picture")).toString().startsWith(QLatin1String("http://127.0.0.1:")));
        QCOMPARE(shown.value(QStringLiteral("width")).toInt(), selection.right() - selection.left());
        QCOMPARE(shown.value(QStringLiteral("height")).toInt(), selection.bottom() - selection.top());
    }

    // A button of the control bar at the screen's right edge, by its icon's
    // colour; null when it does not show.
    static QPoint controlBarButton(const QImage &screen, QRgb icon)
    {
        return centreOf(screen, QRect(screen.width() - 80, 300, 80, screen.height() - 300), icon, 80);
    }

    // The screen below the tiles and left of the control bar: the board and
    // what opens over it.
    static QRect boardArea(const QImage &screen, const QRect &tile)
    {
        return QRect(0, tile.bottom() + 1, screen.width() - 80, screen.height() - tile.bottom() - 1);
    }

    bool startRun(const QStringList &arguments, const QString &locale = QStringLiteral("en_US.UTF-8"),
                  bool withDisplay = true)
    {
        m_run = std::make_unique<QProcess>();
        m_run->setProcessChannelMode(QProcess::MergedChannels);
        connect(m_run.get(), &QProcess::readyRead, this, [this] { m_output += m_run->readAll(); });
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LUMORA_RUN_PREBUILT"), QStringLiteral("1"));
        // The lesson this test looks for (each run has a new one otherwise).
        env.insert(QStringLiteral("LUMORA_DEMO_LESSON"), QStringLiteral("900001"));
        env.insert(QStringLiteral("LUMORA_BUILD_DIR"), QStringLiteral(LUMORA_BUILD_DIR));
        env.insert(QStringLiteral("LUMORA_RUN_DIR"), runDir());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        for (const char *name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
            const QString path = m_folders->filePath(QString::fromLatin1(name));
            QDir().mkpath(path);
            env.insert(QString::fromLatin1(name), path);
        }
        setLocale(env, locale);
        if (!withDisplay) {
            env.remove(QStringLiteral("DISPLAY"));
        }
        m_run->setProcessEnvironment(env);
        m_sinceRun.start();
        m_run->start(QStringLiteral(LUMORA_RUN_SCRIPT), arguments);
        return m_run->waitForStarted(kWaitMs);
    }

    // Ends the client (in class, closing the window asks the user first, and
    // the tip's buttons need a pointer), then waits for the script; every
    // process it started must be gone, and no port they listened on may
    // still listen.
    void endClientAndVerifyCleanUp(const QHash<QByteArray, int> &sockets)
    {
        const qint64 client = clientPid();
        QVERIFY(client);
        ::kill(pid_t(client), SIGKILL);
        QVERIFY(m_run->waitForFinished(kWaitMs));
        verifyCleanUp(sockets);
    }

    // Every process the script started is gone, and no port they listened
    // on still listens.
    void verifyCleanUp(const QHash<QByteArray, int> &sockets)
    {
        QStringList left;
        for (const ProcessId &process : m_started) {
            if (alive(process)) {
                left << QStringLiteral("%1 %2").arg(process.pid).arg(commandOf(process.pid));
            }
        }
        QVERIFY2(left.isEmpty(), qPrintable(left.join(QStringLiteral(", "))));
        const QList<int> open = stillListening(sockets);
        QVERIFY2(open.isEmpty(), qPrintable(QString::number(open.first())));
    }

    // The recorder stand-in's journal, in the client's data folder.
    QString recorderJournal() const
    {
        return m_folders->filePath(QStringLiteral("XDG_DATA_HOME/Lumora/OBS/huxobs-journal.txt"));
    }

    // The times of the journal's record messages (1036); -1 for one that
    // names another stream than the demo class's ("<app>_<lesson>_<teacher>"
    // and its zero byte).
    QList<qint64> recordMessages() const
    {
        static const QByteArray kDemoRecordStream = QByteArrayLiteral("1_900001_7001") + '\0';
        QList<qint64> times;
        for (const RecorderJournalEntry &entry : readRecorderJournal(recorderJournal())) {
            if (entry.kind == "copydata" && entry.message == 1036) {
                times << (entry.payload == kDemoRecordStream ? entry.ms : -1);
            }
        }
        return times;
    }

    // The recording label's red dot (the colour of its middle,
    // resources/images/make_classtool_images.py) in the header bar.
    static bool recordingDotShown(const QImage &screen)
    {
        static const QColor kDot(235, 64, 52);
        for (int y = 0; y < qMin(screen.height(), 40); ++y) {
            for (int x = 0; x < screen.width(); ++x) {
                if (screen.pixelColor(x, y) == kDot) {
                    return true;
                }
            }
        }
        return false;
    }

    // The demo class is recorded: once the device test is closed, the
    // client's recorder (the stand-in in the run folder's "obs") is told to
    // record the demo class's stream, and while it publishes the header
    // shows the recording label.
    void theClassIsRecorded()
    {
        QVERIFY2(waitUntil([&] { return !recordMessages().isEmpty(); }), readFileText(recorderJournal()).constData());
        QVERIFY2(!recordMessages().contains(-1), readFileText(recorderJournal()).constData());
        QVERIFY2(waitUntil([&] { return recordingDotShown(xwindows::grabScreen()); }), "no recording label");
    }

    static QByteArray readFileText(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll().right(4000) : QByteArray("(missing)");
    }

    // Out of class, closing the main window ends the client, which tells its
    // recorder to quit (1040, after the class's records); the script ends
    // with the client's 0, and nothing of the run is left.
    void closeClientAndVerifyCleanUp(qint64 client, const QHash<QByteArray, int> &sockets)
    {
        // Out of class the main window has the start page's size under a
        // window manager and keeps the screen's on a bare display; the
        // background window, of the same title, reaches 4 pixels beyond it.
        quint64 mainWindow = 0;
        QRect mainFrame;
        for (const xwindows::TopLevel &window : xwindows::shownWindowsOf(client)) {
            const QRect frame = xwindows::frameGeometry(window.id);
            if (window.title == QLatin1String("Lumora Online Classroom") &&
                (!mainWindow || frame.width() < mainFrame.width())) {
                mainWindow = window.id;
                mainFrame = frame;
            }
        }
        QVERIFY2(mainWindow, "no main window");
        QVERIFY(xwindows::requestClose(mainWindow));
        QVERIFY(m_run->waitForFinished(kWaitMs));
        m_output += m_run->readAll();
        QCOMPARE(m_run->exitStatus(), QProcess::NormalExit);
        QCOMPARE(m_run->exitCode(), 0);
        const QList<RecorderJournalEntry> journal = readRecorderJournal(recorderJournal());
        int lastRecord = -1;
        int quit = -1;
        for (int i = 0; i < journal.size(); ++i) {
            const RecorderJournalEntry &entry = journal.at(i);
            lastRecord = entry.kind == "copydata" && entry.message == 1036 ? i : lastRecord;
            quit = entry.kind == "post" && entry.message == 1040 ? i : quit;
        }
        QVERIFY2(lastRecord >= 0 && quit > lastRecord, readFileText(recorderJournal()).constData());
        verifyCleanUp(sockets);
    }

    // The line chooser's pop-up: 90 wide, a row of 38 for each of the two
    // lines and 16 more.
    static quint64 lineChooser(qint64 client) { return windowSized(client, {QSize(90, 2 * 38 + 16)}); }

private slots:
    void initTestCase()
    {
        if (xwindows::WindowManager::asked()) {
            QVERIFY2(m_windowManager.start(kWaitMs), "openbox did not start: scripts/ensure-deps installs it");
        }
    }

    void cleanupTestCase() { m_windowManager.stop(); }

    void init()
    {
        m_folders = std::make_unique<QTemporaryDir>();
        QVERIFY(m_folders->isValid());
        m_output.clear();
        m_started.clear();
    }

    void cleanup()
    {
        if (QTest::currentTestFailed()) {
            const QString shot = QDir::temp().filePath(QStringLiteral("tst_democlass-failed.png"));
            xwindows::grabScreen().save(shot);
            QFile log(QDir::temp().filePath(QStringLiteral("tst_democlass-failed.log")));
            if (log.open(QIODevice::WriteOnly)) {
                log.write(m_output);
            }
            qWarning().noquote() << "screen at the failure:" << shot << "output:" << log.fileName();
        }
        if (m_run && m_run->state() != QProcess::NotRunning) {
            if (const qint64 client = clientPid()) {
                ::kill(pid_t(client), SIGKILL);
            }
            if (!m_run->waitForFinished(kWaitMs)) {
                m_run->kill();
                m_run->waitForFinished(5000);
            }
        }
        // A script that did not clean up after itself leaves nothing behind
        // the test either (the check above has already failed then).
        for (const ProcessId &process : m_started) {
            if (alive(process)) {
                ::kill(pid_t(process.pid), SIGKILL);
            }
        }
        if (QTest::currentTestFailed()) {
            qWarning().noquote() << QString::fromUtf8(m_output.right(20000));
            qWarning().noquote() << QString::fromUtf8(runFile(QStringLiteral("demo-class.log")));
        }
        m_run.reset();
        m_folders.reset();
    }

    void theTeachersDemoClass()
    {
        QElapsedTimer clock;
        clock.start();
        const qint64 client = enterClass();
        QVERIFY(client);

        // The first student's tile to play, then all three (beside the
        // teacher's own camera), each known by its bars.
        QVERIFY(waitUntil([&] { return !memberTiles(client).isEmpty(); }));
        const qint64 firstStudentVideoMs = clock.elapsed();
        QHash<QString, QRect> tiles;
        QVERIFY(waitUntil([&] { return (tiles = memberTiles(client)).size() == 3; }));
        QStringList members = tiles.keys();
        members.sort();
        QCOMPARE(members, QStringList({QStringLiteral("Leo"), QStringLiteral("Mia"), QStringLiteral("Zoe")}));
        noteProcesses();
        qInfo("start-up: %lld ms from scripts/run to the first student's moving tile, %lld ms to all three "
              "(class joined at %lld ms, the join's device test closed at %lld ms); client resident memory %lld KiB",
              firstStudentVideoMs, clock.elapsed(), m_joinedMs, m_deviceTestClosedMs, residentMemoryKb(client));
        QVERIFY(residentMemoryKb(client) > 0);
        QVERIFY(waitUntil([&] { return demoClassLog().contains("demo-class: ready"); }));
        theClassIsRecorded();
        if (QTest::currentTestFailed()) {
            return;
        }

        // The desktop speaks English (en_US): the client's windows carry
        // English titles, none in Chinese.
        QStringList titles;
        for (const xwindows::TopLevel &window : xwindows::shownWindowsOf(client)) {
            titles << window.title;
        }
        QVERIFY2(titles.contains(QStringLiteral("Lumora Online Classroom")), qPrintable(titles.join(QLatin1Char('|'))));
        for (const QString &title : qAsConst(titles)) {
            QVERIFY2(!hasChinese(title), qPrintable(title));
        }

        // A member of the room sends a JSON text nested deeper than the demo
        // students' parser goes: they live on (and answer the mute below).
        RoomMember stranger;
        const QString signalling = announcedUrl(QStringLiteral("signalling server"));
        QVERIFY(!signalling.isEmpty());
        QVERIFY(stranger.start(signalling, m_folders->filePath(QStringLiteral("stranger"))));
        QVERIFY(stranger.run({{"cmd", "login"},
                              {"user", "8099"},
                              {"type", "student"},
                              {"name", "Nest"},
                              {"klass", "900001"},
                              {"category", "smallClass"},
                              {"teacher", "7001"},
                              {"service", "rtc"},
                              {"presence", true},
                              {"token", "demo-token-nest"}}));
        QVERIFY(stranger.run({{"cmd", "start"}}));
        QVERIFY(stranger.run({{"cmd", "join"},
                              {"actorId", "8099"},
                              {"actorName", "Nest"},
                              {"actorType", "student"},
                              {"appId", "1"},
                              {"roomId", "900001"}}));
        QVERIFY(stranger.run({{"cmd", "enableSend"}, {"on", true}}));
        const QString nested = QString::fromLatin1(R"({"api":"join","actorId":"8099","actorType":"student","x":)") +
                               QString(1010, QLatin1Char('[')) + QString(1010, QLatin1Char(']')) + QLatin1Char('}');
        QVERIFY(stranger.run({{"cmd", "message"}, {"text", nested}, {"target", ""}}));

        // The whiteboard's tool bar, a window of its own, stands below the
        // header bar, clear of the end-class button, which still shows whole.
        QRect toolBar;
        QVERIFY(waitUntil([&] { return !(toolBar = scribbleToolBar(client)).isEmpty(); }));
        const QImage header = xwindows::grabScreen();
        const QRect endClass = endClassButton(header);
        QVERIFY2(!endClass.isEmpty(), "no end-class button on the screen");
        const int headerBottom = headerBarBottom(header);
        const auto text = [](const QRect &r) {
            return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
        };
        QVERIFY2(toolBar.top() > headerBottom && !toolBar.intersects(endClass),
                 qPrintable(QStringLiteral("tool bar %1; header bar ends at %2; end-class button %3")
                                .arg(text(toolBar))
                                .arg(headerBottom)
                                .arg(text(endClass))));

        // The student who raised a hand, Mia, is under the hands-up mark's
        // veil; the others stay bright.
        QVERIFY(waitUntil([&] { return demoClassLog().contains("Mia raised a hand"); }));
        QVERIFY(waitUntil([&] {
            tiles = memberTiles(client);
            const QImage screen = xwindows::grabScreen();
            return tiles.size() == 3 && brightest(screen, tiles.value(QStringLiteral("Mia"))) < 130 &&
                   brightest(screen, tiles.value(QStringLiteral("Leo"))) > 180 &&
                   brightest(screen, tiles.value(QStringLiteral("Zoe"))) > 180;
        }));

        // The chat view, opened from its button, shows Leo's line: a sender's
        // name where nothing of that colour was.
        const QImage screen = xwindows::grabScreen();
        const QPoint chatButton = controlBarButton(screen, kChatButton);
        QVERIFY(!chatButton.isNull());
        QVERIFY(waitUntil([&] { return demoClassLog().contains("Leo said"); }));
        const QRect board = boardArea(screen, tiles.value(QStringLiteral("Leo")));
        const auto chatNames = [&](const QImage &image) {
            return pixelsWhere(image, board, [](QRgb pixel) { return near(pixel, kChatName, 16); }).size();
        };
        const int namesBefore = chatNames(screen);
        QVERIFY(pointAt(chatButton, true));
        QVERIFY(waitUntil([&] { return chatNames(xwindows::grabScreen()) >= namesBefore + 10; }));

        // The teacher mutes Mia on her tile: her member hears it and answers,
        // and the tile's microphone button shows her microphone off.
        const QRect miaTile = tiles.value(QStringLiteral("Mia"));
        const QRect tileTop(miaTile.left(), miaTile.top(), miaTile.width(), miaTile.height() / 4);
        QVERIFY(pointAt(miaTile.center(), false));
        QPoint micButton;
        QVERIFY(
            waitUntil([&] { return !(micButton = centreOf(xwindows::grabScreen(), tileTop, kMicOn, 80)).isNull(); }));
        QVERIFY(pointAt(micButton, true));
        QVERIFY(waitUntil([&] { return demoClassLog().contains("Mia: the teacher turned her microphone off"); }));
        QVERIFY(waitUntil([&] {
            return pixelsWhere(xwindows::grabScreen(), tileTop, [](QRgb pixel) {
                       return near(pixel, kMicOff, 24);
                   }).size() > 80;
        }));

        // The teacher opens the lesson's courseware from the cloud drive (the
        // control bar's button, then the document's entry on the drive's
        // page): the board shows the courseware's orange page, and a
        // student's board follows, loading the document the teacher's
        // command names.
        const QPoint cloudboxButton = controlBarButton(xwindows::grabScreen(), kCloudboxButton);
        QVERIFY2(!cloudboxButton.isNull(), "no cloud drive button on the control bar");
        QVERIFY(pointAt(cloudboxButton, true));
        // The entry's icon whole, and the drive at rest: it takes no click
        // while it slides out (150 ms of steps a timer's ticks apart, far
        // apart on a loaded machine, and the icon shows whole early), so
        // the entry must stand still for three times that.
        QPoint coursewareEntry;
        QElapsedTimer resting;
        QVERIFY(waitUntil([&] {
            const QImage screen = xwindows::grabScreen();
            const QPoint entry = centreOf(screen, screen.rect(), kCoursewareEntry, 1350);
            if (entry.isNull() || entry != coursewareEntry) {
                coursewareEntry = entry;
                resting.start();
                return false;
            }
            return resting.elapsed() >= 450;
        }));
        QVERIFY(runFile(QStringLiteral("demo-server.log")).contains("GET /cloudbox"));
        QVERIFY(pointAt(coursewareEntry, true));
        QVERIFY2(waitUntil([&] {
                     return demoClassLog().contains(
                         "Mia's board follows the teacher: it loaded the document Fractions");
                 }),
                 demoClassLog().right(2000).constData());
        const QRect coursewareBoard = boardArea(xwindows::grabScreen(), tiles.value(QStringLiteral("Mia")));
        QVERIFY(waitUntil([&] {
            return pixelsWhere(xwindows::grabScreen(), coursewareBoard, [](QRgb pixel) {
                       return near(pixel, kCourseware, 12);
                   }).size() > coursewareBoard.width() * coursewareBoard.height() / 4;
        }));
        // The drive closed as the document opened.
        const QImage afterOpening = xwindows::grabScreen();
        QVERIFY(centreOf(afterOpening, afterOpening.rect(), kCoursewareEntry, 200).isNull());

        runAFiveSecondTimer(client);
        if (QTest::currentTestFailed()) {
            return;
        }
        rewardMiaFromHerTile(client);
        if (QTest::currentTestFailed()) {
            return;
        }
        sendASnapshotToTheChat(coursewareBoard);
        if (QTest::currentTestFailed()) {
            return;
        }
        runAResponder(client);
        if (QTest::currentTestFailed()) {
            return;
        }
        rollTheDice(client);
        if (QTest::currentTestFailed()) {
            return;
        }

        // Each server heard from the client: the business server its start-up
        // and join, the signalling server its room; the chat page its line.
        const QByteArray business = runFile(QStringLiteral("demo-server.log"));
        QVERIFY(business.contains("POST /service/ini/user"));
        QVERIFY(business.contains("POST /tovanli/class/join"));
        QVERIFY(business.contains("demo: chat shown") && business.contains("I can see the board"));
        QVERIFY(waitUntil([&] { return runFile(QStringLiteral("signalling-server.log")).contains("900001"); }));
        // The whiteboard room: no demo student enters one before the teacher
        // opens a whiteboard, so the entry is the client's.
        QVERIFY(waitUntil([&] { return runFile(QStringLiteral("scribble-server.log")).contains(R"("op":"enter")"); }));
        QVERIFY(!clientLogHolds(QStringLiteral("session is not open")));
        qInfo("client resident memory after the class ran (chat open, a student muted): %lld KiB, %lld s after "
              "scripts/run",
              residentMemoryKb(client), clock.elapsed() / 1000);
        QVERIFY2(!demoClassLog().contains("Traceback"), demoClassLog().constData());

        // The log file has the whole debug log; the terminal only warnings
        // and worse, each once, with no secret.
        QVERIFY(clientLog().contains("MainWindow::classRoomJoined"));
        QVERIFY2(!m_output.contains("demo-token"), "the terminal shows the token");
        QVERIFY(!m_output.contains("[OVAPP][DEBUG]") && !m_output.contains("[OVAPP][INFO]"));
        QVERIFY(!m_output.contains("login-bg.png"));
        // The courseware, a page without a scroll bar of its own, tells the
        // board's bar of its pages: no warning of the client's own doing.
        QVERIFY2(!m_output.contains("waring unattached scroll bar"), m_output.right(4000).constData());
        verifyNoBareSoundWarning();

        // A second scripts/run hands its command line over and ends with 0,
        // leaving the first client's processes alone (its reporter runs on);
        // the classroom comes to the front over its background window.
        // (A reporter ended from outside is started again by the client
        // once its pings have failed for a while.)
        QList<qint64> reporters;
        QVERIFY(waitUntil([&] { return !(reporters = runReporters()).isEmpty(); }));
        const int restartsBefore = clientLog().count("restart proxy");
        {
            QProcess second;
            second.setProcessChannelMode(QProcess::MergedChannels);
            second.setProcessEnvironment(m_run->processEnvironment());
            second.start(QStringLiteral(LUMORA_RUN_SCRIPT), QStringList());
            QVERIFY(second.waitForFinished(kWaitMs));
            QVERIFY2(second.exitStatus() == QProcess::NormalExit && second.exitCode() == 0,
                     second.readAll().right(4000).constData());
        }
        for (const qint64 reporter : reporters) {
            if (QFile::exists(QStringLiteral("/proc/%1").arg(reporter))) {
                continue;
            }
            // A client of the same account whose own reporter is gone ends
            // "the running Ripcord" by name before it starts a new one, and
            // on a loaded test machine that may be this one, from outside
            // this run. An end that the reporter logged as its own, or that
            // the first client logged as its restart, belongs to this run.
            const bool ownEnd =
                reporterLog().contains(QStringLiteral("][%1]UploadManger::run: can exit").arg(reporter).toUtf8());
            const bool restarted = clientLog().count("restart proxy") > restartsBefore;
            QVERIFY2(!ownEnd && !restarted,
                     qPrintable(QStringLiteral("the first client's reporter %1 ended (%2)")
                                    .arg(reporter)
                                    .arg(ownEnd ? QStringLiteral("by itself") : QStringLiteral("restarted"))));
            qWarning("the first client's reporter %lld was ended from outside this run (no exit of its own, no "
                     "restart by the client)",
                     reporter);
        }
        // Nor did it start servers of its own over the first run's logs.
        QVERIFY(runFile(QStringLiteral("demo-server.log")).contains("POST /tovanli/class/join"));
        QVERIFY(waitUntil(
            [&] { return !endClassButton(xwindows::grabScreen()).isEmpty() && memberTiles(client).size() == 3; }));
        noteProcesses();
        const QHash<QByteArray, int> sockets = listeningSocketsOf(m_started);
        QVERIFY2(sockets.size() >= 3, qPrintable(QString::number(sockets.size())));

        // The teacher leaves the class, which runs (the demo lesson is under
        // way as the teacher joins it), through the header bar's exit button,
        // answering the client's question with "Leave classroom": the
        // whiteboard's tool bar goes with the class, and the client shows the
        // start page again, with nothing on it but what a user reads.
        quint64 toolBarWindow = 0;
        QVERIFY(!scribbleToolBar(client, &toolBarWindow).isEmpty());
        QRect question;
        const QPoint exit = exitButton(xwindows::grabScreen());
        QVERIFY2(!exit.isNull(), "no exit button in the header bar");
        QVERIFY(pointAt(exit, true));
        QVERIFY(waitUntil([&] { return !(question = confirmDialog(client)).isEmpty(); }));
        QCOMPARE(question.width(), 400); // with its "End class" button
        // Its window shows before its buttons do on a loaded machine.
        QPoint leave;
        QVERIFY(waitUntil([&] { return !(leave = firstButton(question)).isNull(); }));
        QVERIFY(pointAt(leave, true));
        // The main window keeps its size, showing the start page instead of
        // the classroom: no end-class button, no question left open.
        QVERIFY(waitUntil(
            [&] { return confirmDialog(client).isEmpty() && endClassButton(xwindows::grabScreen()).isEmpty(); }));
        QVERIFY(waitUntil([&] { return !shown(client, toolBarWindow) && scribbleToolBar(client).isEmpty(); }));
        const QStringList startPage = startPageTexts();
        QVERIFY(!startPage.isEmpty());
        QVERIFY2(startPage.constLast().contains(QStringLiteral("Enter the class")), qPrintable(startPage.constLast()));
        for (const QString &text : startPage) {
            QVERIFY2(!text.contains(QStringLiteral("Client:")), qPrintable(text));
        }
        QVERIFY(waitUntil([&] {
            const QImage screen = xwindows::grabScreen();
            return pixelsWhere(screen, screen.rect(), [](QRgb pixel) {
                       return near(pixel, kStartPageHeader, 4);
                   }).size() > 20000;
        }));

        // The log file, debug lines included, holds no token.
        QVERIFY(waitUntil([&] { return clientLogHolds(QStringLiteral("ClassRoomPage::leave:")); }));
        QByteArray tokenLines;
        for (const QByteArray &line : clientLog().split('\n')) {
            if (line.contains("demo-token")) {
                tokenLines += line.left(400) + '\n';
            }
        }
        QVERIFY2(tokenLines.isEmpty(), tokenLines.constData());
        closeClientAndVerifyCleanUp(client, sockets);
    }

    // Ctrl-C in the terminal of a run without a display, where the script
    // runs the client under xvfb-run: every process of the terminal's
    // foreground group gets SIGINT, the X server included. Whichever reaches
    // the client first, it ends without a crash dump (its whiteboard room
    // entered), the run ends with 130 as an interrupted program does, the
    // terminal shows no error of the run's own clean-up, and everything the
    // run started stops.
    void interruptedRunWithoutADisplayEndsCleanly()
    {
        QVERIFY(startRun({QStringLiteral("--enter")}, QStringLiteral("en_US.UTF-8"), false));
        QVERIFY(
            waitUntil([&] { return clientLogHolds(QStringLiteral("MainWindow::classRoomJoined: classId=900001")); }));
        QVERIFY(waitUntil([&] { return runFile(QStringLiteral("scribble-server.log")).contains(R"("op":"enter")"); }));
        noteProcesses();
        QVERIFY(clientPid());
        const QHash<QByteArray, int> sockets = listeningSocketsOf(m_started);
        for (const ProcessId &process : processTree(m_run->processId())) {
            ::kill(pid_t(process.pid), SIGINT);
        }
        QVERIFY(m_run->waitForFinished(kWaitMs));
        m_output += m_run->readAll();
        QCOMPARE(m_run->exitStatus(), QProcess::NormalExit);
        QCOMPARE(m_run->exitCode(), 130);
        QVERIFY2(!outputHolds(QStringLiteral("No such process")), m_output.right(4000).constData());
        QVERIFY2(!outputHolds(QStringLiteral("library unloaded")), m_output.right(4000).constData());
        QVERIFY2(!outputHolds(QStringLiteral("Dump")), m_output.right(4000).constData());
        const QDir dumps(m_folders->filePath(QStringLiteral("XDG_DATA_HOME/Lumora/dump")));
        QVERIFY2(dumps.entryList(QDir::Files).isEmpty(),
                 qPrintable(dumps.entryList(QDir::Files).join(QLatin1Char(' '))));
        verifyCleanUp(sockets);
    }

    // The start page's finished lesson ("--replay" presses its "Watch the
    // replay" button): the film scripts/run made plays from the demo
    // server's first replay line, and the line chooser (the header's
    // "Replay lines" button, then its second line) plays it from the other.
    void theRecordedLessonReplays()
    {
        const QImage screen = xwindows::grabScreen();
        QVERIFY(!screen.isNull() && pointAt(QPoint(screen.width() / 2, screen.height() * 3 / 4), false));
        QVERIFY(startRun({QStringLiteral("--replay")}));
        QVERIFY(
            waitUntil([&] { return clientLogHolds(QStringLiteral("MainWindow::classRoomJoined: classId=900002")); }));
        // Seen up to a second late: the log reaches its file within a second.
        const qint64 enteredMs = m_sinceRun.elapsed();
        // The film is made beside the servers' start on a first run.
        QVERIFY(waitUntil([&] { return QFileInfo(runDir() + QStringLiteral("/replay.mp4")).size() > 0; }));
        QVERIFY2(waitUntil([&] {
                     return runFile(QStringLiteral("demo-server.log")).contains("GET /replay/line1/900002.mp4 -> 20");
                 }),
                 runFile(QStringLiteral("demo-server.log")).right(2000).constData());
        const qint64 client = clientPid();
        QVERIFY(client);

        // The film plays in the replay window's canvas, the largest of the
        // client's native child windows on the screen (the background
        // window's reaches past its edges): two grabs a fifth of a second
        // apart (five of the film's frames) differ.
        QRect video;
        QVERIFY2(waitUntil([&] {
                     video = QRect();
                     for (const QRect &canvas : xcanvases::childWindowsOf(client, QSize(320, 240))) {
                         if (screen.rect().contains(canvas) &&
                             canvas.width() * canvas.height() > video.width() * video.height()) {
                             video = canvas;
                         }
                     }
                     if (video.isEmpty()) {
                         return false;
                     }
                     const QImage first = xwindows::grabScreen().copy(video);
                     QTest::qWait(200);
                     return xwindows::grabScreen().copy(video) != first;
                 }),
                 "the replay's picture does not move");
        // Less the time between the two grabs.
        const qint64 movingMs = m_sinceRun.elapsed() - 200;
        qInfo("replay: the film moves %lld ms after scripts/run --replay, %lld ms after the class entry showed in "
              "the client's log",
              movingMs, movingMs - enteredMs);
        QVERIFY2(movingMs - enteredMs < kReplayMovesWithinMs, qPrintable(QString::number(movingMs - enteredMs)));

        // The header's "Replay lines" button, by its blue text at the
        // header's right; its pop-up offers the two lines, the second
        // button a row of 38 below the first (the pop-up's layout).
        QPoint linesButton;
        QVERIFY2(waitUntil([&] {
                     const QImage now = xwindows::grabScreen();
                     linesButton = centreOf(now, QRect(now.width() / 2, 0, now.width() / 2, 40), kEndClassButton, 20);
                     return !linesButton.isNull();
                 }),
                 "no \"Replay lines\" button in the header");
        QVERIFY(pointAt(linesButton, true));
        quint64 chooser = 0;
        QVERIFY(waitUntil([&] { return (chooser = lineChooser(client)) != 0; }));
        const QPoint secondLine = xwindows::frameGeometry(chooser).topLeft() + QPoint(45, 16 + 38 + 15);
        QVERIFY(pointAt(secondLine, true));
        QVERIFY2(waitUntil([&] {
                     return runFile(QStringLiteral("demo-server.log")).contains("GET /replay/line2/900002.mp4");
                 }),
                 runFile(QStringLiteral("demo-server.log")).right(2000).constData());
        QVERIFY(waitUntil([&] { return lineChooser(client) == 0; }));
        // The second line plays, and the switch leaves the terminal quiet:
        // what the decoders say of the pictures the switch took back from
        // them is in the client's log file only.
        QVERIFY2(waitUntil([&] {
                     const QImage first = xwindows::grabScreen().copy(video);
                     QTest::qWait(200);
                     return xwindows::grabScreen().copy(video) != first;
                 }),
                 "the second line's picture does not move");
        for (const char *decoderLine : {"get_buffer() failed", "decode_slice_header error", "no frame!", " @ 0x"}) {
            QVERIFY2(!m_output.contains(decoderLine), m_output.right(4000).constData());
        }

        noteProcesses();
        const QHash<QByteArray, int> sockets = listeningSocketsOf(m_started);
        QVERIFY2(sockets.size() >= 3, qPrintable(QString::number(sockets.size())));
        endClientAndVerifyCleanUp(sockets);
    }

    void theStudentsDemoClass()
    {
        // The client signs in as the student Ann; the demo teacher, a member
        // of its own, runs the class. The desktop speaks Chinese here: the
        // client's windows carry the Chinese table's titles.
        const qint64 client = enterClass({QStringLiteral("--student")}, QStringLiteral("zh_CN.UTF-8"));
        QVERIFY(client);
        QStringList titles;
        for (const xwindows::TopLevel &window : xwindows::shownWindowsOf(client)) {
            titles << window.title;
        }
        QVERIFY2(titles.contains(QStringLiteral("Lumora 在线课堂")), qPrintable(titles.join(QLatin1Char('|'))));

        // The demo teacher's tile plays, with the three students'. A client
        // slower than the demo (a sanitizer build) may show its tiles only
        // after Mia's hand went up: her tile is then under the raised hand,
        // which names nobody, and is looked at with the hand below.
        QHash<QString, QRect> tiles;
        QVERIFY(waitUntil([&] {
            tiles = memberTiles(client);
            return tiles.size() == 4 || (tiles.size() == 3 && !tiles.contains(QStringLiteral("Mia")) &&
                                         demoClassLog().contains("Mia raised a hand"));
        }));
        QStringList members = tiles.keys();
        if (!members.contains(QStringLiteral("Mia"))) {
            members << QStringLiteral("Mia");
        }
        members.sort();
        QCOMPARE(members, QStringList({QStringLiteral("Demo Teacher"), QStringLiteral("Leo"), QStringLiteral("Mia"),
                                       QStringLiteral("Zoe")}));

        // The board follows the courseware the demo teacher opens for Ann: the
        // lesson's orange page fills it.
        QVERIFY(waitUntil([&] { return demoClassLog().contains("Demo Teacher opened the courseware"); }));
        const QRect board = boardArea(xwindows::grabScreen(), tiles.value(QStringLiteral("Demo Teacher")));
        QVERIFY(waitUntil([&] {
            return pixelsWhere(xwindows::grabScreen(), board, [](QRgb pixel) {
                       return near(pixel, kCourseware, 12);
                   }).size() > board.width() * board.height() / 4;
        }));
        QVERIFY(runFile(QStringLiteral("demo-server.log")).contains("GET /docs/fractions.html"));

        // The chat page shows the class's own notice first, then Leo's line,
        // which his page handed again as Ann's joined (its first line as
        // the demo server heard from it last).
        QVERIFY(waitUntil([&] {
            const QByteArray all = runFile(QStringLiteral("demo-server.log"));
            return all.contains("I can see the board") && all.contains("The class started.") &&
                   latestChatView(all).value(QStringLiteral("first")).toString() ==
                       QStringLiteral("The class started.");
        }));
        QVERIFY(!clientLogHolds(QStringLiteral("session is not open")));
        xwindows::grabScreen().save(QStringLiteral(LUMORA_DEMO_STUDENT_GRAB));
        followTheDemoTeachersTools(client);
        if (QTest::currentTestFailed()) {
            return;
        }

        noteProcesses();
        const QHash<QByteArray, int> sockets = listeningSocketsOf(m_started);
        QVERIFY2(sockets.size() >= 3, qPrintable(QString::number(sockets.size())));
        endClientAndVerifyCleanUp(sockets);
        if (QTest::currentTestFailed()) {
            return;
        }
        verifyNoBareSoundWarning();
    }
};

QTEST_GUILESS_MAIN(TestDemoClass)
#include "tst_democlass.moc"
