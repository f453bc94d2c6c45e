/*
 * Starts the run script with an environment built for it, gathers its output and keeps a set of
 * the processes seen below it. That set grows only when noteProcesses() or clientPid() is called
 * while the script runs, so a test must call them often enough: a process that was never noted is
 * neither listed by leftProcesses() nor killed at the end. What the start page showed is read back
 * from the demo server's log.
 */
#include "demorunfixture.h"

#include "testfiles.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcessEnvironment>

#include <csignal>
#include <sys/types.h>
#include <unistd.h>

bool DemoRunFixture::setUpRun()
{
    m_folders = std::make_unique<QTemporaryDir>();
    m_output.clear();
    // startRun() clears the output but not this set, so processes noted over several starts in one
    // test add up.
    m_started.clear();
    return m_folders->isValid();
}

void DemoRunFixture::tearDownRun()
{
    if (m_run && m_run->state() != QProcess::NotRunning) {
        // clientPid() also notes the whole tree, which has to happen before the kill: once a
        // parent is dead, its children hang under another process and can't be found from the
        // script.
        if (const qint64 client = clientPid()) {
            ::kill(pid_t(client), SIGKILL);
        }
        if (!m_run->waitForFinished(kRunWaitMs)) {
            m_run->kill();
            m_run->waitForFinished(5000);
        }
    }
    // Needed even when the script ended by itself, since its children can outlive it.
    for (const ProcessId &process : qAsConst(m_started)) {
        if (alive(process)) {
            ::kill(pid_t(process.pid), SIGKILL);
        }
    }
    m_run.reset();
    m_folders.reset();
}

QByteArray DemoRunFixture::runFile(const QString &name) const
{
    return readTestFile(runDir() + QLatin1Char('/') + name);
}

QByteArray DemoRunFixture::clientLog() const
{
    // startRun() points XDG_DATA_HOME into the test's folders, so the logs are found there.
    return readTestFilesUnder(m_folders->filePath(QStringLiteral("XDG_DATA_HOME")), QStringLiteral("ovc_*.txt"));
}

namespace {

// The script as a terminal's shell starts a foreground job: in a process
// group of its own, with SIGINT and SIGQUIT at their defaults whatever the
// test inherited (a shell that runs a test in the background ignores them).
class ForegroundJob final : public QProcess
{
protected:
    // Runs in the child between fork and exec. The new group's id equals the child's process id,
    // which interruptRun() relies on. The signals must be reset here because an ignored signal
    // stays ignored across exec.
    void setupChildProcess() override
    {
        ::setpgid(0, 0);
        ::signal(SIGINT, SIG_DFL);
        ::signal(SIGQUIT, SIG_DFL);
    }
};

} // namespace

bool DemoRunFixture::startRun(const QStringList &arguments, StartFlags flags)
{
    if (flags.testFlag(OwnProcessGroup)) {
        m_run = std::make_unique<ForegroundJob>();
    } else {
        m_run = std::make_unique<QProcess>();
    }
    m_output.clear();
    m_run->setProcessChannelMode(QProcess::MergedChannels);
    // Output arrives only while events are processed, as in waitUntil(). Standard error is in it
    // too, because the channels are merged.
    connect(m_run.get(), &QProcess::readyRead, this, [this] { m_output += m_run->readAll(); });
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LUMORA_RUN_PREBUILT"), QStringLiteral("1"));
    env.insert(QStringLiteral("LUMORA_BUILD_DIR"), QStringLiteral(LUMORA_BUILD_DIR));
    if (flags.testFlag(RelativeRunFolder)) {
        env.insert(QStringLiteral("LUMORA_RUN_DIR"), QStringLiteral("run"));
        m_run->setWorkingDirectory(m_folders->path());
    } else {
        env.insert(QStringLiteral("LUMORA_RUN_DIR"), runDir());
    }
    env.remove(QStringLiteral("LUMORA_DEMO_LESSON"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // A desktop that speaks English.
    for (const char *name : {"LC_ALL", "LC_MESSAGES", "LANGUAGE"}) {
        // These variables outrank LANG for messages, so an inherited one would defeat the setting
        // below.
        env.remove(QString::fromLatin1(name));
    }
    env.insert(QStringLiteral("LANG"), QStringLiteral("en_US.UTF-8"));
    for (const char *name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
        const QString path = m_folders->filePath(QString::fromLatin1(name));
        QDir().mkpath(path);
        env.insert(QString::fromLatin1(name), path);
    }
    // A runtime folder of its own: the client is no second start of another
    // test's client, or of the user's own, of the same user.
    const QString runtime = m_folders->filePath(QStringLiteral("XDG_RUNTIME_DIR"));
    QDir().mkpath(runtime);
    // A runtime folder must be open to its owner alone; mkpath() by itself would leave the rights
    // to the umask.
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    if (flags.testFlag(NoDisplay)) {
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    }
    m_run->setProcessEnvironment(env);
    if (flags.testFlag(OwnDisplay)) {
        // The process started here is the wrapper, with the screen size and the script as its
        // arguments, so m_run's process id is the wrapper's.
        m_run->start(QStringLiteral(WITH_XVFB),
                     QStringList{QStringLiteral("1920x1080x24"), QStringLiteral(LUMORA_RUN_SCRIPT)} + arguments);
    } else {
        m_run->start(QStringLiteral(LUMORA_RUN_SCRIPT), arguments);
    }
    return m_run->waitForStarted(kRunWaitMs);
}

void DemoRunFixture::interruptRun()
{
    // A negative id signals a process group: for process 4200 this is kill(-4200). Without
    // OwnProcessGroup the child stays in the test's own group and this does not reach it.
    if (m_run && m_run->state() == QProcess::Running) {
        ::kill(-pid_t(m_run->processId()), SIGINT);
    }
}

QByteArray DemoRunFixture::howItEnded() const
{
    QByteArray text = m_output.right(3000);
    if (m_run && m_run->state() == QProcess::NotRunning) {
        text += "\nscripts/run ended with " + QByteArray::number(m_run->exitCode());
    }
    return text;
}

void DemoRunFixture::noteProcesses()
{
    if (m_run && m_run->state() == QProcess::Running) {
        for (const ProcessId &process : processTree(m_run->processId())) {
            m_started.insert(process);
        }
    }
}

qint64 DemoRunFixture::clientPid()
{
    noteProcesses();
    if (!m_run) {
        return 0;
    }
    for (const ProcessId &process : processTree(m_run->processId())) {
        // If the script starts Lumora 50 and that forks 51, which still bears the name, 51 is
        // skipped because its parent is a Lumora, and 50 is returned.
        if (commandOf(process.pid) == QLatin1String("Lumora") &&
            commandOf(statFields(process.pid).value(1).toLongLong()) != QLatin1String("Lumora")) {
            return process.pid;
        }
    }
    return 0;
}

// Looks at the noted set, not at the script's tree, so it also works after the script has ended.
QStringList DemoRunFixture::leftProcesses() const
{
    QStringList left;
    for (const ProcessId &process : m_started) {
        if (alive(process)) {
            left << QStringLiteral("%1 %2").arg(process.pid).arg(commandOf(process.pid));
        }
    }
    return left;
}

QStringList DemoRunFixture::startPageTexts() const
{
    static const QByteArray kPrefix("demo: start shown ");
    QMap<int, QString> texts;
    for (const QByteArray &line : runFile(QStringLiteral("demo-server.log")).split('\n')) {
        if (line.startsWith(kPrefix)) {
            const QJsonObject report = QJsonDocument::fromJson(line.mid(kPrefix.size())).object();
            // The map sorts by the page's number and keeps one text for each. Reports numbered 2,
            // 1, 2 give two texts: that of 1, then the later one of 2.
            texts.insert(report.value(QStringLiteral("n")).toInt(), report.value(QStringLiteral("text")).toString());
        }
    }
    return texts.values();
}

QString DemoRunFixture::startPageNow() const
{
    const QStringList texts = startPageTexts();
    // The newest is the report with the highest number, not the last line of the log.
    return texts.isEmpty() ? QString() : texts.constLast();
}
