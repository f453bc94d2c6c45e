// Lumora from its start to its start page, beside three floors loading the
// same page from the same server with bare Qt and QtWebKit:
// - "floor": the page in a bare QtWebKit window of the client's size;
// - "floor_windows": the same page in the last of the three windows the
//   client must show before its start page, as bare Qt windows of the same
//   kinds, sizes and order (a translucent frame with rounded corners, an
//   opaque layer under the page, the page's own translucent window): the
//   same required work as the client's windows, without the client;
// - "floor_guarded": the bare window of the first floor with the client's
//   guarded page (GuardedWebPage, with its picture-bounding network manager,
//   and the client's library it comes in): what the guard costs the start
//   ("guard_ratio", the median of the rounds' own ratios to the first floor).
// The start page waits for no picture program: the client starts its picture
// program (LumoraPictures) at the first picture a page is handed, and the
// client's "picture_programs" counts the picture programs that ran when its
// start page reported its load (the most of any round: 0 where nothing
// waited for one). What the program costs the first picture instead is
// Startup/pictureprogram: the program's start, as the client starts it,
// to its answer to a first icon of 2 KB ("first_ms", the benchmark's time),
// and to a second one of a warm program ("warm_ms"), beside the first floor's
// start ("of_floor": the first answer over the floor's median).
// Two cases, each a whole program as a user starts it (Lumora copied into an
// application folder with its reporter, Ripcord, and an app.ini that points
// every server at the local one):
// - Startup/startpage: a user's first start (a fresh data folder each time)
//   on a small page; the figure ends when the page's load handler asks the
//   server for "/loaded".
// - Startup/demopage: a user's next start on the demo server's start page,
//   with the app.ini scripts/run writes: the data folder stays from start to
//   start, so each start finds the earlier run's signed-in user and logs to
//   pack, and the page signs the user in from its load handler (in the
//   client). The figure ends when that handler's request for the lesson
//   ("GET /start/lessons") reaches the demo server.
// Every start is timed from outside, from the program's start to the request
// at the server, whatever the program logs. The client's and the floors'
// starts alternate (each round runs all four, the order turned every round),
// so that a shared machine's load falls on all alike. A case's time is the
// median of its rounds; the counters give the fastest and slowest start
// ("min_ms", "max_ms"), the resident memory and the CPU time the program
// had used when the request arrived ("rss_mb", "cpu_ms", medians),
// the load average before and after the rounds and, for the client, the
// median and range of the rounds' own ratios to the first floor
// ("round_ratio"...) and the medians to the second and the third
// ("round_ratio_windows", "round_ratio_guarded").
// LUMORA_BENCH_STARTS sets the number of rounds (15); LUMORA_BENCH_PROGRAM_DIR
// names another build's programs to time instead of this one's. Per-round
// figures go to standard error.
//
// All draw in software (the client turns OpenGL off for itself; the floors
// are started so), run in the environment the benchmark got (its display
// and, or not, its session bus) with a runtime folder of their own, and share
// one cache folder, warmed by an untimed start of each before the rounds, as
// a user's is after the first start: caches of the libraries below (the media
// framework's plugin registry among them) would otherwise be rebuilt at every
// timed start of one program and never of another. Run it on a display
// (scripts/bench brings an Xvfb screen when there is none).
#include "httpfake.h"
#include "programprocesses.h"

#include "widgets/pictures/pictureprotocol.h"

#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMutex>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QVector>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>

#include <unistd.h>

namespace {

const char kPage[] = "<html><head><title>start</title></head>"
                     "<body onload=\"new Image().src='/loaded'\"><h1>Lumora demo</h1>"
                     "<p>One waiting lesson</p><button>Enter the class</button></body></html>";
const QString kLoadedPath = QStringLiteral("/loaded");
constexpr int kStartTimeoutMs = 60000;

int rounds()
{
    bool ok = false;
    const int wanted = qEnvironmentVariableIntValue("LUMORA_BENCH_STARTS", &ok);
    return ok && wanted > 0 ? wanted : 15;
}

double loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly)) {
        return 0;
    }
    return file.readAll().split(' ').value(0).toDouble();
}

long residentKb(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            return line.mid(6).trimmed().split(' ').value(0).toLong();
        }
    }
    return 0;
}

// Processes running that very program file: a program the client started
// itself, detached, and that outlives it.
QList<int> processesRunning(const QString &programPath)
{
    const QString wanted = QFileInfo(programPath).canonicalFilePath();
    QList<int> found;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool number = false;
        const int pid = entry.toInt(&number);
        if (number && QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid)) == wanted) {
            found << pid;
        }
    }
    return found;
}

void endProcessesRunning(const QString &programPath)
{
    for (int pid : processesRunning(programPath)) {
        ::kill(pid, SIGTERM);
    }
    QElapsedTimer timer;
    timer.start();
    while (!processesRunning(programPath).isEmpty() && timer.elapsed() < 5000) {
        QThread::msleep(20);
    }
    for (int pid : processesRunning(programPath)) {
        ::kill(pid, SIGKILL);
    }
}

// The one clock of every figure, in ns; readable from any thread.
qint64 nowNs()
{
    static const QElapsedTimer clock = [] {
        QElapsedTimer timer;
        timer.start();
        return timer;
    }();
    return clock.nsecsElapsed();
}

double median(QVector<double> values)
{
    if (values.isEmpty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const int middle = values.size() / 2;
    return values.size() % 2 ? values.at(middle) : (values.at(middle - 1) + values.at(middle)) / 2;
}

// Where a server tells when a page's request arrived: the moment, on nowNs's
// clock, of each request to the awaited path.
class Beacon
{
public:
    virtual ~Beacon() = default;
    virtual QString pageUrl() const = 0;
    // How many requests to the awaited path arrived so far.
    virtual int count() = 0;
    // Waits up to timeoutMs, while the program runs, for the request after
    // the first `seen`; its arrival time in ns, or -1.
    virtual qint64 waitForArrival(int seen, const QProcess &program, int timeoutMs) = 0;
};

// The small page of an HttpFake; the load handler asks for "/loaded".
class FakePageBeacon final : public Beacon
{
public:
    FakePageBeacon()
    {
        m_server.start();
        m_server.setHandler([this](const HttpFakeRequest &request) {
            if (request.path == kLoadedPath) {
                QMutexLocker lock(&m_mutex);
                m_arrivals << nowNs();
                return HttpFakeReply{204, {}, "text/plain", {}, 0, false};
            }
            if (request.path == QLatin1String("/start")) {
                return HttpFakeReply{200, kPage, "text/html", {}, 0, false};
            }
            return HttpFakeReply::json("{}");
        });
    }

    QString pageUrl() const override { return m_server.baseUrl() + QStringLiteral("/start"); }
    QString baseUrl() const { return m_server.baseUrl(); }

    int count() override
    {
        QMutexLocker lock(&m_mutex);
        return m_arrivals.size();
    }

    qint64 waitForArrival(int seen, const QProcess &program, int timeoutMs) override
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < timeoutMs && program.state() != QProcess::NotRunning) {
            {
                QMutexLocker lock(&m_mutex);
                if (m_arrivals.size() > seen) {
                    return m_arrivals.at(seen);
                }
            }
            m_server.waitForRequests(m_server.requestCount() + 1, 20);
        }
        return -1;
    }

private:
    HttpFake m_server;
    QMutex m_mutex;
    QVector<qint64> m_arrivals;
};

// The demo server of scripts/run, which logs every request it answered on
// its standard output as "demo: <method> <path> -> <status>".
class DemoServerBeacon final : public Beacon
{
public:
    DemoServerBeacon()
    {
        m_server.setProgram(QStringLiteral(DEMO_SERVER_PROGRAM));
        m_server.setArguments({QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--pages"),
                               QStringLiteral(DEMO_PAGES_DIR), QStringLiteral("--docs"),
                               QStringLiteral(DEMO_DOCS_DIR)});
        m_server.setProcessChannelMode(QProcess::SeparateChannels);
        m_server.setStandardErrorFile(QProcess::nullDevice());
        m_server.start();
        QElapsedTimer timer;
        timer.start();
        while (m_port.isEmpty() && timer.elapsed() < 10000 && m_server.state() != QProcess::NotRunning) {
            readLines(100);
        }
    }

    ~DemoServerBeacon() override
    {
        m_server.terminate();
        if (!m_server.waitForFinished(5000)) {
            m_server.kill();
            m_server.waitForFinished(5000);
        }
    }

    bool isRunning() const { return !m_port.isEmpty(); }
    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:") + m_port; }
    QString pageUrl() const override { return baseUrl() + QStringLiteral("/start"); }

    int count() override
    {
        readLines(0);
        return m_arrivals.size();
    }

    qint64 waitForArrival(int seen, const QProcess &program, int timeoutMs) override
    {
        QElapsedTimer timer;
        timer.start();
        while (m_arrivals.size() <= seen && timer.elapsed() < timeoutMs && m_server.state() == QProcess::Running &&
               program.state() != QProcess::NotRunning) {
            readLines(20);
        }
        return m_arrivals.size() > seen ? m_arrivals.at(seen) : -1;
    }

private:
    void readLines(int waitMs)
    {
        if (waitMs > 0 && !m_server.canReadLine()) {
            m_server.waitForReadyRead(waitMs);
        }
        while (m_server.canReadLine()) {
            const QByteArray line = m_server.readLine();
            if (line.startsWith("demo: GET /start/lessons ")) {
                m_arrivals << nowNs();
            } else if (line.startsWith("demo: listening on 127.0.0.1:")) {
                m_port = QString::fromLatin1(line.mid(int(qstrlen("demo: listening on 127.0.0.1:"))).trimmed());
            }
        }
    }

    QProcess m_server;
    QString m_port;
    QVector<qint64> m_arrivals;
};

// One program's start: started, timed to the beacon, measured, ended.
struct Start
{
    double ms = -1;
    double rssMb = 0;
    double cpuMs = 0;
    // The client's picture programs running at the request.
    int picturePrograms = 0;
};

// A desktop session's runtime folder (/run/user/<id>) is in memory; the
// programs' lock files and sockets go there.
QString runtimeFolderTemplate()
{
    const QFileInfo shm(QStringLiteral("/dev/shm"));
    const QString folder = shm.isDir() && shm.isWritable() ? shm.filePath() : QDir::tempPath();
    return folder + QStringLiteral("/lumora-bench-XXXXXX");
}

// The shared cache folder and the runtime folder of both programs.
struct Folders
{
    QTemporaryDir cache;
    QTemporaryDir runtime{runtimeFolderTemplate()};

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CACHE_HOME"), cache.path());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        return env;
    }
};

// The client in an application folder of its own, with its reporter.
class Client
{
public:
    Client(const QString &appIni, bool keepData)
        : m_keepData(keepData)
    {
        // Another build's programs, to compare builds in the same rounds'
        // manner: a folder holding its Lumora and Ripcord (with, beside them,
        // the libraries they find there first).
        const QString other = qEnvironmentVariable("LUMORA_BENCH_PROGRAM_DIR");
        m_program = copyProgram(other.isEmpty() ? QStringLiteral(LUMORA_PROGRAM) : other + QStringLiteral("/Lumora"),
                                QStringLiteral("Lumora"));
        m_reporter = copyProgram(other.isEmpty() ? QStringLiteral(RIPCORD_PROGRAM) : other + QStringLiteral("/Ripcord"),
                                 QStringLiteral("Ripcord"));
        // Its picture program beside it, as installed (a build of before
        // the program has none).
        m_pictures =
            copyProgram(other.isEmpty() ? QStringLiteral(PICTURE_PROGRAM) : other + QStringLiteral("/LumoraPictures"),
                        QStringLiteral("LumoraPictures"));
        if (!other.isEmpty()) {
            const QStringList libraries = QDir(other).entryList({QStringLiteral("*.so")}, QDir::Files);
            for (const QString &library : libraries) {
                copyProgram(other + QLatin1Char('/') + library, library);
            }
        }
        QFile ini(m_app.filePath(QStringLiteral("app.ini")));
        m_valid = !m_program.isEmpty() && !m_reporter.isEmpty() && (!other.isEmpty() || !m_pictures.isEmpty()) &&
                  ini.open(QIODevice::WriteOnly) && ini.write(appIni.toUtf8()) > 0;
    }

    ~Client() { endProcessesRunning(m_reporter); }

    bool isValid() const { return m_valid; }

    Start start(const Folders &folders, Beacon &beacon)
    {
        std::unique_ptr<QTemporaryDir> fresh;
        QString data = m_data.path();
        if (!m_keepData) {
            fresh = std::make_unique<QTemporaryDir>();
            data = fresh->path();
        }
        QProcessEnvironment env = folders.environment();
        env.insert(QStringLiteral("HOME"), data);
        env.insert(QStringLiteral("XDG_DATA_HOME"), data + QStringLiteral("/data"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), data + QStringLiteral("/config"));
        QProcess process;
        // The picture program the client finds beside itself, none other.
        env.remove(QStringLiteral("LUMORA_PICTURE_PROGRAM"));
        process.setProcessEnvironment(env);
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardErrorFile(QProcess::nullDevice());
        const int seen = beacon.count();

        const qint64 started = nowNs();
        process.start(m_program, QStringList());
        const qint64 arrived = beacon.waitForArrival(seen, process, kStartTimeoutMs);

        Start result;
        if (arrived >= 0) {
            result.ms = double(arrived - started) / 1e6;
            result.rssMb = double(residentKb(process.processId())) / 1024.0;
            result.cpuMs = processorMs(process.processId());
            result.picturePrograms = m_pictures.isEmpty() ? 0 : processesRunning(m_pictures).size();
        }
        // Ended as by Ctrl-C; its reporter, which outlives it, with it.
        process.terminate();
        if (!process.waitForFinished(10000)) {
            process.kill();
            process.waitForFinished(5000);
        }
        endProcessesRunning(m_reporter);
        if (!m_pictures.isEmpty()) {
            endProcessesRunning(m_pictures);
        }
        // What the reporter would have uploaded and removed: each start packs
        // the run before it, not every run since the first.
        const QStringList programs = QDir(data + QStringLiteral("/data")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QString &program : programs) {
            QDir(data + QStringLiteral("/data/") + program + QStringLiteral("/logs/zip")).removeRecursively();
        }
        return result;
    }

private:
    QString copyProgram(const QString &from, const QString &name) const
    {
        const QString to = m_app.filePath(name);
        if (!QFile::copy(from, to)) {
            return QString();
        }
        QFile::setPermissions(to, QFile::permissions(from) | QFileDevice::ExeOwner);
        return to;
    }

    QTemporaryDir m_app;
    QTemporaryDir m_data;
    QString m_program;
    QString m_reporter;
    QString m_pictures;
    bool m_keepData;
    bool m_valid = false;
};

enum class Floor {
    Bare,    // a bare QtWebKit window
    Windows, // the same as the last of the three windows the client shows before its start page
    Guarded, // the bare window with the client's guarded page
};

// A floor: the page in a QtWebKit window of the floor's kind.
Start startFloor(const Folders &folders, Beacon &beacon, Floor floor)
{
    QProcessEnvironment env = folders.environment();
    // Drawn in software as the client draws itself (it sets this for itself).
    env.insert(QStringLiteral("QT_XCB_GL_INTEGRATION"), QStringLiteral("none"));
    QProcess process;
    process.setProcessEnvironment(env);
    process.setStandardErrorFile(QProcess::nullDevice());
    const int seen = beacon.count();

    const qint64 started = nowNs();
    QStringList arguments{beacon.pageUrl()};
    if (floor == Floor::Windows) {
        arguments.prepend(QStringLiteral("--windows"));
    }
    process.start(floor == Floor::Guarded ? QStringLiteral(GUARDED_WEBVIEW_PROGRAM)
                                          : QStringLiteral(BARE_WEBVIEW_PROGRAM),
                  arguments);
    const qint64 arrived = beacon.waitForArrival(seen, process, kStartTimeoutMs);
    const double cpu = processorMs(process.processId());

    // The floor prints its resident memory when Qt reports the load.
    QByteArray out;
    QElapsedTimer printed;
    printed.start();
    while (arrived >= 0 && !out.contains('\n') && printed.elapsed() < 10000 &&
           process.state() != QProcess::NotRunning) {
        process.waitForReadyRead(100);
        out += process.readAllStandardOutput();
    }
    const QList<QByteArray> words = out.simplified().split(' ');
    Start result;
    if (arrived >= 0 && words.value(0) == "loaded" && words.value(1) == "1") {
        result.ms = double(arrived - started) / 1e6;
        result.rssMb = words.value(3).toDouble() / 1024.0;
        result.cpuMs = cpu;
    }
    process.kill();
    process.waitForFinished(5000);
    return result;
}

struct Figures
{
    QVector<double> ms;
    QVector<double> rssMb;
    QVector<double> cpuMs;
    int picturePrograms = 0;

    void add(const Start &start)
    {
        ms << start.ms;
        rssMb << start.rssMb;
        cpuMs << start.cpuMs;
        picturePrograms = qMax(picturePrograms, start.picturePrograms);
    }
};

struct CaseResult
{
    Figures client;
    Figures floor;
    Figures windowsFloor;
    Figures guardedFloor;
    // Each round's client time over its floors' times.
    QVector<double> ratios;
    QVector<double> windowsRatios;
    QVector<double> guardedRatios;
    // Each round's guarded floor over its bare one.
    QVector<double> guardRatios;
    double loadBefore = 0;
    double loadAfter = 0;
    QString error;
};

CaseResult runRounds(const char *name, Beacon &beacon, Client &client)
{
    CaseResult result;
    if (!client.isValid()) {
        result.error = QStringLiteral("the client's application folder could not be made");
        return result;
    }
    Folders folders;
    // Untimed: the shared cache, and the client's data of an earlier run.
    startFloor(folders, beacon, Floor::Bare);
    startFloor(folders, beacon, Floor::Guarded);
    client.start(folders, beacon);

    result.loadBefore = loadAverage();
    const int count = rounds();
    for (int round = 0; round < count; ++round) {
        Start own;
        Start bare;
        Start windows;
        Start guarded;
        // The four starts' order turns every round.
        const std::function<void()> starts[] = {[&] { own = client.start(folders, beacon); },
                                                [&] { bare = startFloor(folders, beacon, Floor::Bare); },
                                                [&] { windows = startFloor(folders, beacon, Floor::Windows); },
                                                [&] { guarded = startFloor(folders, beacon, Floor::Guarded); }};
        for (int step = 0; step < 4; ++step) {
            starts[(round + step) % 4]();
        }
        if (own.ms < 0) {
            result.error = QStringLiteral("Lumora did not finish loading its start page");
            return result;
        }
        if (bare.ms < 0 || windows.ms < 0 || guarded.ms < 0) {
            result.error = QStringLiteral("the bare web view did not load the page");
            return result;
        }
        std::fprintf(stderr,
                     "%s round %d: client %.0f ms (cpu %.0f, %d picture programs), floor %.0f ms (cpu %.0f), "
                     "ratio %.2f, with the windows %.0f ms (cpu %.0f), ratio %.2f, guarded %.0f ms (cpu %.0f), "
                     "ratio %.2f, guard %.2f, load %.1f\n",
                     name, round + 1, own.ms, own.cpuMs, own.picturePrograms, bare.ms, bare.cpuMs, own.ms / bare.ms,
                     windows.ms, windows.cpuMs, own.ms / windows.ms, guarded.ms, guarded.cpuMs, own.ms / guarded.ms,
                     guarded.ms / bare.ms, loadAverage());
        result.client.add(own);
        result.floor.add(bare);
        result.windowsFloor.add(windows);
        result.guardedFloor.add(guarded);
        result.ratios << own.ms / bare.ms;
        result.windowsRatios << own.ms / windows.ms;
        result.guardedRatios << own.ms / guarded.ms;
        result.guardRatios << guarded.ms / bare.ms;
    }
    result.loadAfter = loadAverage();
    return result;
}

QString appIni(const QString &base, bool demo)
{
    if (!demo) {
        return QStringLiteral("{\"startMode\":\"isolated\",\"appId\":\"1\",\"evniornment\":\"develop\","
                              "\"businessServerUrl\":\"%1\",\"startPageUrl\":\"%1/start\","
                              "\"reportServerUrl\":\"%1/report\",\"serverTimeUrl\":\"%1/time\","
                              "\"serverTimeFallbackUrl\":\"%1/time\",\"closepingtest\":\"1\"}")
            .arg(base);
    }
    // What scripts/run writes, but for the class's own servers.
    return QStringLiteral("{\"startMode\":\"isolated\",\"appId\":\"1\",\"evniornment\":\"develop\","
                          "\"businessServerUrl\":\"%1\",\"businessServerUrlbackup\":\"%1\",\"configServerUrl\":\"%1\","
                          "\"startPageUrl\":\"%1/start\",\"startPageUrlbackup\":\"%1/start\","
                          "\"bridgePageUrl\":\"%1/start\",\"reportServerUrl\":\"%1/report\","
                          "\"reportServerUrlbackup\":\"%1/report\",\"thirtpartyApiServer\":\"%1\","
                          "\"dicePageHost\":\"%1\",\"serverTimeUrl\":\"%1/time\","
                          "\"serverTimeFallbackUrl\":\"%1/time\",\"closepingtest\":\"1\"}")
        .arg(base);
}

const CaseResult &firstStart()
{
    static const CaseResult result = [] {
        FakePageBeacon beacon;
        Client client(appIni(beacon.baseUrl(), false), false);
        return runRounds("Startup/startpage", beacon, client);
    }();
    return result;
}

const CaseResult &demoStart()
{
    static const CaseResult result = [] {
        DemoServerBeacon beacon;
        if (!beacon.isRunning()) {
            CaseResult failed;
            failed.error = QStringLiteral("the demo server did not start");
            return failed;
        }
        Client client(appIni(beacon.baseUrl(), true), true);
        return runRounds("Startup/demopage", beacon, client);
    }();
    return result;
}

// A small icon of about 2 KB: 32 x 32 px of colour noise, as a PNG.
QByteArray smallIcon()
{
    QImage image(32, 32, QImage::Format_RGB32);
    quint32 seed = 1;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            seed = seed * 1103515245u + 12345u;
            image.setPixel(x, y, qRgb(int(seed >> 24) & 0x3f, 0x80 | (int(seed >> 16) & 0x1f), 0xc0));
        }
    }
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return buffer.data();
}

void appendLittleEndian(QByteArray &bytes, quint32 value)
{
    for (int at = 0; at < 4; ++at) {
        bytes += char((value >> (8 * at)) & 0xff);
    }
}

quint32 littleEndianAt(const QByteArray &bytes, int at)
{
    quint32 value = 0;
    for (int i = 3; i >= 0; --i) {
        value = value << 8 | quint8(bytes.at(at + i));
    }
    return value;
}

// A request of the picture program for the picture, at most a screen's
// pixels large, as the client writes it.
QByteArray pictureRequest(quint32 id, const QByteArray &picture)
{
    QByteArray request(pictureprotocol::RequestMagic, 4);
    appendLittleEndian(request, id);
    appendLittleEndian(request, 1920 * 1080);
    appendLittleEndian(request, quint32(picture.size()));
    appendLittleEndian(request, 100);
    return request + picture;
}

// Waits for the program's next whole answer; whether it is a picture it
// encoded.
bool answeredPicture(QProcess &program, int timeoutMs)
{
    QByteArray answer;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
        answer += program.readAllStandardOutput();
        if (answer.size() >= pictureprotocol::AnswerHeaderBytes) {
            const qint64 length = littleEndianAt(answer, 28);
            if (answer.size() >= pictureprotocol::AnswerHeaderBytes + length) {
                return answer.startsWith(QByteArray(pictureprotocol::AnswerMagic, 4)) &&
                       littleEndianAt(answer, 8) != quint32(pictureprotocol::AnswerKind::Refused);
            }
        }
        if (!program.waitForReadyRead(100) && program.state() == QProcess::NotRunning) {
            return false;
        }
    }
    return false;
}

// The picture program from its start to its answer to a first small icon,
// and to a second one; -1 for a time where no picture came.
struct FirstPicture
{
    double firstMs = -1;
    double warmMs = -1;
};

FirstPicture firstPicture(const Folders &folders, const QString &programPath, const QByteArray &icon)
{
    QProcess program;
    program.setProcessEnvironment(folders.environment());
    program.setStandardErrorFile(QProcess::nullDevice());
    FirstPicture result;
    const qint64 started = nowNs();
    program.start(programPath, QStringList());
    program.write(pictureRequest(1, icon));
    if (answeredPicture(program, kStartTimeoutMs)) {
        result.firstMs = double(nowNs() - started) / 1e6;
        const qint64 asked = nowNs();
        program.write(pictureRequest(2, icon));
        if (answeredPicture(program, kStartTimeoutMs)) {
            result.warmMs = double(nowNs() - asked) / 1e6;
        }
    }
    // The end of its input ends it.
    program.closeWriteChannel();
    if (!program.waitForFinished(5000)) {
        program.kill();
        program.waitForFinished(5000);
    }
    return result;
}

struct PictureProgramResult
{
    QVector<double> firstMs;
    QVector<double> warmMs;
    QVector<double> floorMs;
    // Each round's first answer over its floor's start.
    QVector<double> ofFloor;
    QString error;
};

// The picture program's first answers, each round beside a start of the
// bare floor on the small page, their order turned every round.
const PictureProgramResult &pictureProgram()
{
    static const PictureProgramResult result = [] {
        PictureProgramResult figures;
        const QString other = qEnvironmentVariable("LUMORA_BENCH_PROGRAM_DIR");
        const QString programPath =
            other.isEmpty() ? QStringLiteral(PICTURE_PROGRAM) : other + QStringLiteral("/LumoraPictures");
        if (!QFileInfo(programPath).isExecutable()) {
            figures.error = QStringLiteral("no picture program at ") + programPath;
            return figures;
        }
        const QByteArray icon = smallIcon();
        FakePageBeacon beacon;
        Folders folders;
        // Untimed: the shared cache, as for the starts.
        startFloor(folders, beacon, Floor::Bare);
        firstPicture(folders, programPath, icon);
        const int count = rounds();
        for (int round = 0; round < count; ++round) {
            FirstPicture picture;
            Start floor;
            const std::function<void()> starts[] = {[&] { picture = firstPicture(folders, programPath, icon); },
                                                    [&] { floor = startFloor(folders, beacon, Floor::Bare); }};
            for (int step = 0; step < 2; ++step) {
                starts[(round + step) % 2]();
            }
            if (picture.firstMs < 0 || picture.warmMs < 0) {
                figures.error = QStringLiteral("the picture program answered no picture of %1 bytes").arg(icon.size());
                return figures;
            }
            if (floor.ms < 0) {
                figures.error = QStringLiteral("the bare web view did not load the page");
                return figures;
            }
            std::fprintf(stderr,
                         "Startup/pictureprogram round %d: first picture %.0f ms, warm %.1f ms, floor %.0f ms, "
                         "ratio %.2f, load %.1f\n",
                         round + 1, picture.firstMs, picture.warmMs, floor.ms, picture.firstMs / floor.ms,
                         loadAverage());
            figures.firstMs << picture.firstMs;
            figures.warmMs << picture.warmMs;
            figures.floorMs << floor.ms;
            figures.ofFloor << picture.firstMs / floor.ms;
        }
        return figures;
    }();
    return result;
}

void pictureProgramFirstAnswer(benchmark::State &state)
{
    const PictureProgramResult &result = pictureProgram();
    if (!result.error.isEmpty()) {
        state.SkipWithError(result.error.toUtf8().constData());
        return;
    }
    const double time = median(result.firstMs);
    for (auto _ : state) {
        state.SetIterationTime(time / 1000.0);
    }
    state.counters["first_ms"] = time;
    state.counters["first_max_ms"] = *std::max_element(result.firstMs.begin(), result.firstMs.end());
    state.counters["warm_ms"] = median(result.warmMs);
    state.counters["floor_ms"] = median(result.floorMs);
    state.counters["of_floor"] = median(result.ofFloor);
    state.counters["rounds"] = result.firstMs.size();
}

void report(benchmark::State &state, const CaseResult &result, const Figures &figures)
{
    if (!result.error.isEmpty()) {
        state.SkipWithError(result.error.toUtf8().constData());
        return;
    }
    const double time = median(figures.ms);
    for (auto _ : state) {
        state.SetIterationTime(time / 1000.0);
    }
    state.counters["min_ms"] = *std::min_element(figures.ms.begin(), figures.ms.end());
    state.counters["max_ms"] = *std::max_element(figures.ms.begin(), figures.ms.end());
    state.counters["rss_mb"] = median(figures.rssMb);
    state.counters["cpu_ms"] = median(figures.cpuMs);
    state.counters["rounds"] = figures.ms.size();
    state.counters["load_before"] = result.loadBefore;
    state.counters["load_after"] = result.loadAfter;
    if (&figures == &result.client) {
        // The rounds' own ratios: a round's two starts share its moment's load.
        state.counters["round_ratio"] = median(result.ratios);
        state.counters["round_ratio_min"] = *std::min_element(result.ratios.begin(), result.ratios.end());
        state.counters["round_ratio_max"] = *std::max_element(result.ratios.begin(), result.ratios.end());
        state.counters["round_ratio_windows"] = median(result.windowsRatios);
        state.counters["round_ratio_guarded"] = median(result.guardedRatios);
        state.counters["picture_programs"] = figures.picturePrograms;
    }
    if (&figures == &result.guardedFloor) {
        state.counters["guard_ratio"] = median(result.guardRatios);
        state.counters["guard_ratio_min"] = *std::min_element(result.guardRatios.begin(), result.guardRatios.end());
        state.counters["guard_ratio_max"] = *std::max_element(result.guardRatios.begin(), result.guardRatios.end());
    }
}

void firstStartClient(benchmark::State &state)
{
    report(state, firstStart(), firstStart().client);
}

void firstStartFloor(benchmark::State &state)
{
    report(state, firstStart(), firstStart().floor);
}

void firstStartWindowsFloor(benchmark::State &state)
{
    report(state, firstStart(), firstStart().windowsFloor);
}

void firstStartGuardedFloor(benchmark::State &state)
{
    report(state, firstStart(), firstStart().guardedFloor);
}

void demoStartGuardedFloor(benchmark::State &state)
{
    report(state, demoStart(), demoStart().guardedFloor);
}

void demoStartClient(benchmark::State &state)
{
    report(state, demoStart(), demoStart().client);
}

void demoStartFloor(benchmark::State &state)
{
    report(state, demoStart(), demoStart().floor);
}

void demoStartWindowsFloor(benchmark::State &state)
{
    report(state, demoStart(), demoStart().windowsFloor);
}

} // namespace

BENCHMARK(firstStartClient)->Name("Startup/startpage")->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK(firstStartFloor)
    ->Name("Startup/startpage/floor")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseManualTime();
BENCHMARK(firstStartWindowsFloor)
    ->Name("Startup/startpage/floor_windows")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseManualTime();
BENCHMARK(firstStartGuardedFloor)
    ->Name("Startup/startpage/floor_guarded")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseManualTime();
BENCHMARK(demoStartClient)->Name("Startup/demopage")->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK(demoStartFloor)
    ->Name("Startup/demopage/floor")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseManualTime();
BENCHMARK(demoStartWindowsFloor)
    ->Name("Startup/demopage/floor_windows")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseManualTime();
BENCHMARK(demoStartGuardedFloor)
    ->Name("Startup/demopage/floor_guarded")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseManualTime();
BENCHMARK(pictureProgramFirstAnswer)
    ->Name("Startup/pictureprogram")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseManualTime();
