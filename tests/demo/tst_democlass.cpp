// scripts/run as a newcomer starts it, on an X display with no compositing
// manager of its own (the script brings one): the demo class with its three
// students, looked at from outside the client only — the servers' logs, the
// screen, the processes and ports of the machine.
#include "../app/xwindows.h"
#include "xcanvases.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>
#include <sys/types.h>

namespace {

constexpr int kWaitMs = 90000;

// A process as /proc shows it; its start time tells a reused id apart.
struct ProcessId
{
    qint64 pid = 0;
    QByteArray startTime;
    bool operator==(const ProcessId &other) const { return pid == other.pid && startTime == other.startTime; }
};

uint qHash(const ProcessId &id)
{
    return ::qHash(id.pid) ^ ::qHash(id.startTime);
}

// The fields of /proc/<pid>/stat after the command's closing parenthesis.
QList<QByteArray> statFields(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QByteArray text = file.readAll();
    const int end = text.lastIndexOf(')');
    return end < 0 ? QList<QByteArray>() : text.mid(end + 2).split(' ');
}

bool alive(const ProcessId &id)
{
    const QList<QByteArray> fields = statFields(id.pid);
    // Field 3 (state) is the first after the command; 22 (start time) the 20th.
    return fields.size() > 19 && fields.at(19) == id.startTime && fields.at(0) != "Z";
}

// The process and every process below it, now.
QSet<ProcessId> processTree(qint64 root)
{
    QHash<qint64, QList<qint64>> children;
    QHash<qint64, QByteArray> starts;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        const QList<QByteArray> fields = number ? statFields(pid) : QList<QByteArray>();
        if (fields.size() > 19) {
            children[fields.at(1).toLongLong()].append(pid);
            starts.insert(pid, fields.at(19));
        }
    }
    QSet<ProcessId> tree;
    QList<qint64> pending{root};
    while (!pending.isEmpty()) {
        const qint64 pid = pending.takeFirst();
        if (starts.contains(pid)) {
            tree.insert({pid, starts.value(pid)});
        }
        pending.append(children.value(pid));
    }
    return tree;
}

QString commandOf(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/comm").arg(pid));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll().trimmed()) : QString();
}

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

// The ports the processes listen on.
QSet<int> listeningPorts(const QSet<ProcessId> &processes)
{
    const QHash<QByteArray, int> sockets = listeningSockets();
    QSet<int> ports;
    for (const ProcessId &process : processes) {
        QDirIterator fds(QStringLiteral("/proc/%1/fd").arg(process.pid), QDir::System);
        while (fds.hasNext()) {
            const QString target = QFile::symLinkTarget(fds.next());
            const QRegularExpressionMatch socket = QRegularExpression(QStringLiteral("socket:\\[(\\d+)\\]")).match(target);
            if (socket.hasMatch() && sockets.contains(socket.captured(1).toLatin1())) {
                ports.insert(sockets.value(socket.captured(1).toLatin1()));
            }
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

// The brightest green level along the middle row: the stand-in's bars reach
// above 180; under a hands-up mark's dark veil they stay far below.
int brightest(const QImage &screen, const QRect &rect)
{
    int level = 0;
    const int y = rect.center().y();
    for (int x = rect.left(); x <= rect.right(); ++x) {
        level = qMax(level, qGreen(screen.pixel(x, y)));
    }
    return level;
}

qint64 residentKiB(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/status").arg(pid));
    if (!file.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            return line.mid(6).simplified().split(' ').first().toLongLong();
        }
    }
    return 0;
}

} // namespace

class TestDemoClass : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_folders;
    std::unique_ptr<QProcess> m_run;
    QByteArray m_output;
    QSet<ProcessId> m_started;

    QString runDir() const { return m_folders->filePath(QStringLiteral("run")); }
    bool outputHolds(const QString &text) const { return QString::fromUtf8(m_output).contains(text); }

    QByteArray runFile(const QString &name) const
    {
        QFile file(runDir() + QLatin1Char('/') + name);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Every process the script started, as far as seen so far.
    void noteProcesses()
    {
        if (m_run && m_run->state() == QProcess::Running) {
            m_started.unite(processTree(m_run->processId()));
        }
    }

    qint64 clientPid()
    {
        noteProcesses();
        for (const ProcessId &process : processTree(m_run->processId())) {
            if (commandOf(process.pid) == QLatin1String("Lumora")) {
                return process.pid;
            }
        }
        return 0;
    }

    // Waits until the condition holds while the script runs; false when the
    // time is up or the script ended first.
    template<typename Condition> bool waitUntil(Condition condition)
    {
        return QTest::qWaitFor([&] { return m_run->state() == QProcess::NotRunning || condition(); }, kWaitMs) &&
               m_run->state() != QProcess::NotRunning;
    }

    // The client's device test window, known by its size (580 x 530, or 620
    // wide in English); 0 when none shows.
    static quint64 deviceTestWindow(qint64 pid)
    {
        for (const xwindows::TopLevel &window : xwindows::shownWindowsOf(pid)) {
            const QSize size = xwindows::frameGeometry(window.id).size();
            if (size == QSize(580, 530) || size == QSize(620, 530)) {
                return window.id;
            }
        }
        return 0;
    }

    bool startRun(const QStringList &arguments)
    {
        m_run = std::make_unique<QProcess>();
        m_run->setProcessChannelMode(QProcess::MergedChannels);
        connect(m_run.get(), &QProcess::readyRead, this, [this] { m_output += m_run->readAll(); });
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LUMORA_RUN_PREBUILT"), QStringLiteral("1"));
        env.insert(QStringLiteral("LUMORA_BUILD_DIR"), QStringLiteral(LUMORA_BUILD_DIR));
        env.insert(QStringLiteral("LUMORA_RUN_DIR"), runDir());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        for (const char *name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
            const QString path = m_folders->filePath(QString::fromLatin1(name));
            QDir().mkpath(path);
            env.insert(QString::fromLatin1(name), path);
        }
        m_run->setProcessEnvironment(env);
        m_run->start(QStringLiteral(LUMORA_RUN_SCRIPT), arguments);
        return m_run->waitForStarted(kWaitMs);
    }

    // Ends the client (in class, closing the window asks the user first, and
    // the tip's buttons need a pointer), then waits for the script; every
    // process it started must be gone, and no port they listened on may
    // still listen.
    void endClientAndVerifyCleanUp(const QSet<int> &ports)
    {
        const qint64 client = clientPid();
        QVERIFY(client);
        ::kill(pid_t(client), SIGKILL);
        QVERIFY(m_run->waitForFinished(kWaitMs));
        QStringList left;
        for (const ProcessId &process : m_started) {
            if (alive(process)) {
                left << QStringLiteral("%1 %2").arg(process.pid).arg(commandOf(process.pid));
            }
        }
        QVERIFY2(left.isEmpty(), qPrintable(left.join(QStringLiteral(", "))));
        QSet<int> stillListening;
        const QList<int> listening = listeningSockets().values();
        for (int port : ports) {
            if (listening.contains(port)) {
                stillListening.insert(port);
            }
        }
        QVERIFY2(stillListening.isEmpty(), qPrintable(QString::number(stillListening.size())));
    }

private slots:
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
        QVERIFY(startRun({QStringLiteral("--enter")}));
        QVERIFY(waitUntil([&] { return outputHolds(QStringLiteral("MainWindow::classRoomJoined: classId=900001")); }));
        noteProcesses();
        // Entering opens the device test over the class; the user ends it
        // first (here as a window manager's close button does).
        qint64 client = 0;
        quint64 deviceTest = 0;
        QVERIFY(waitUntil([&] { return (client = clientPid()) != 0 && (deviceTest = deviceTestWindow(client)) != 0; }));
        QVERIFY(xwindows::requestClose(deviceTest));

        // Three students' tiles (and the teacher's own camera) show moving
        // pictures.
        QVERIFY(waitUntil([&] { return movingCanvases(client).size() >= 3; }));
        const qint64 firstVideoMs = clock.elapsed();
        noteProcesses();
        qInfo("start-up: %lld ms from scripts/run to three moving tiles; client resident memory %lld KiB",
              firstVideoMs, residentKiB(client));
        QVERIFY(residentKiB(client) > 0);
        QVERIFY(waitUntil([&] { return runFile(QStringLiteral("demo-class.log")).contains("demo-class: ready"); }));

        // The student who raised a hand: one moving tile under the hands-up
        // mark's veil, the others bright.
        QVERIFY(waitUntil([&] { return runFile(QStringLiteral("demo-class.log")).contains("raised a hand"); }));
        QVERIFY(waitUntil([&] {
            const QList<QRect> tiles = movingCanvases(client);
            const QImage screen = xwindows::grabScreen();
            int veiled = 0;
            int bright = 0;
            for (const QRect &tile : tiles) {
                const int level = brightest(screen, tile);
                veiled += level < 130 ? 1 : 0;
                bright += level > 180 ? 1 : 0;
            }
            return veiled == 1 && bright >= 2;
        }));
        xwindows::grabScreen().save(QStringLiteral(LUMORA_DEMO_GRAB));

        // Each server heard from the client: the business server its start-up
        // and join, the signalling server its room, the scribble server ...
        const QByteArray business = runFile(QStringLiteral("demo-server.log"));
        QVERIFY(business.contains("POST /service/ini/user"));
        QVERIFY(business.contains("POST /tovanli/class/join"));
        QVERIFY(waitUntil([&] { return runFile(QStringLiteral("signalling-server.log")).contains("900001"); }));

        // The teacher's chat view shows the demo student's line.
        QVERIFY(waitUntil([&] { return runFile(QStringLiteral("demo-server.log")).contains("demo: chat shown") &&
                                     runFile(QStringLiteral("demo-server.log")).contains("I can see the board"); }));
        QVERIFY(!outputHolds(QStringLiteral("session is not open")));

        noteProcesses();
        const QSet<int> ports = listeningPorts(m_started);
        QVERIFY2(ports.size() >= 3, qPrintable(QString::number(ports.size())));
        endClientAndVerifyCleanUp(ports);
    }
};

QTEST_GUILESS_MAIN(TestDemoClass)
#include "tst_democlass.moc"
