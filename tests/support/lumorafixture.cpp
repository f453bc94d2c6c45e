#include "lumorafixture.h"

#include "connecttrace.h"
#include "programprocesses.h"
#include "signallingaccounts.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>
#include <QUrl>

#include <csignal>
#include <sys/types.h>

namespace {

// Copies a folder with everything below it (copies keep their permissions).
bool copyFolder(const QString &source, const QString &target)
{
    // Lists files and no folders, so an empty folder is not recreated in the target. QFile::copy
    // does not overwrite: a file that already exists there makes the whole copy fail, with the
    // files copied before it left in place.
    QDirIterator files(source, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString file = files.next();
        // Keeps the part below the source: with source "/b/obs" the file "/b/obs/data/x" gives
        // "/data/x", which is put behind target. This needs a source without a trailing slash.
        const QString copy = target + file.mid(source.size());
        if (!QDir().mkpath(QFileInfo(copy).path()) || !QFile::copy(file, copy)) {
            return false;
        }
    }
    return true;
}

const char kPage[] = "<html><body><p>start page</p></body></html>";

} // namespace

const QJsonObject &LumoraFixture::testUser()
{
    static const QJsonObject user{{"id", "u42"}, {"type", "student"}, {"name", "Zoe Neil"}, {"token", "tok-secret-42"}};
    return user;
}

const QJsonObject &LumoraFixture::testClass()
{
    static const QJsonObject entry{{"id", "lesson-7"},   {"title", "Maths"},  {"category", "1vs1"}, {"status", 0},
                                   {"institutionId", 0}, {"lessonType", 0}, {"command", "cmd-7"}};
    return entry;
}

QString LumoraFixture::compactJson(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QString LumoraFixture::webLink(const QString &usign, bool withClass)
{
    // Base64 can contain '+', '/' and '=', which have meanings of their own in a link's query;
    // percent-encoding turns '=' into "%3D", for example.
    const auto encoded = [](const QJsonObject &object) {
        return QString::fromLatin1(
            QUrl::toPercentEncoding(QString::fromLatin1(compactJson(object).toUtf8().toBase64())));
    };
    // Both values go into one arg() call, which replaces them in a single pass. Chained calls
    // could take the "%3" of an encoded "%3D" for a place marker. The class is appended with +
    // below and so never goes through arg().
    QString link = QStringLiteral("ovcr://start?app=1&usign=%1&encodedata=1&user=%2").arg(usign, encoded(testUser()));
    if (withClass) {
        link += QStringLiteral("&class=") + encoded(testClass());
    }
    return link;
}

// The same base fills each %1, with paths appended directly, so it must come without a trailing
// slash.
QByteArray LumoraFixture::appIni(const QString &base, const QString &startMode)
{
    // The clock check's time addresses too: the built-in ones are outside hosts.
    return QStringLiteral(
               "{\"startMode\":\"%2\",\"appId\":\"1\",\"evniornment\":\"develop\","
               "\"businessServerUrl\":\"%1\",\"businessServerUrlbackup\":\"%1\","
               "\"configServerUrl\":\"%1\",\"startPageUrl\":\"%1/start\",\"startPageUrlbackup\":\"%1/start\","
               "\"bridgePageUrl\":\"%1/start\",\"reportServerUrl\":\"%1/report\","
               "\"reportServerUrlbackup\":\"%1/report\",\"scribbleServerUrl\":\"%1\",\"imserverUrl\":\"%1/\","
               "\"thirtpartyApiServer\":\"%1\",\"serverTimeUrl\":\"%1/time\","
               "\"serverTimeFallbackUrl\":\"%1/time\",\"closepingtest\":\"1\"}")
        .arg(base, startMode)
        .toUtf8();
}

// startOneToManyClass() edits this text by replacing exact pieces such as "status":1, with the
// comma. Changed spacing or values here would make those replacements match nothing, without an
// error.
QByteArray LumoraFixture::joinAnswer()
{
    return "{\"status\":\"ok\",\"message\":\"ok\",\"time\":\"2026-12-12 10:00:00\","
           "\"data\":{\"id\":\"lesson-7\",\"app_id\":\"1\",\"room_id\":\"lesson-7\",\"type\":\"1\","
           "\"category\":\"1\",\"teacher_name\":\"T\",\"teacher_id\":\"7001\",\"status\":1,"
           "\"start_time\":\"2026-12-12 10:10:00\",\"end_time\":\"2026-12-12 10:50:00\",\"record_mode\":0},"
           "\"students\":[]}";
}

QString LumoraFixture::ReporterStart::option(const QString &name) const
{
    // The value is the argument after the name: {"--desc", "a_b"} gives "a_b" for "--desc". A
    // missing name, or one that comes last, gives an empty string.
    const int at = arguments.indexOf(name);
    return at >= 0 && at + 1 < arguments.size() ? arguments.at(at + 1) : QString();
}

bool LumoraFixture::setUpRun(const QString &program)
{
    if (!connecttrace::available()) {
        qWarning("strace is missing: scripts/ensure-deps installs it");
        return false;
    }
    // The server must listen before app.ini is written at the end, because its base URL goes into
    // each address there.
    m_server = std::make_unique<HttpFake>();
    if (!m_server->start()) {
        return false;
    }
    m_server->setReply(QStringLiteral("GET"), QStringLiteral("/start"),
                       HttpFakeReply{200, kPage, "text/html", {}, 0, false});
    m_app = std::make_unique<TempAppDir>();
    m_data = std::make_unique<QTemporaryDir>();
    m_program = m_app->copyProgram(program, QStringLiteral("Lumora"));
    // The recorder program and its data files, laid out as the build and
    // scripts/run lay them out beside Lumora.
    const QString recorder = QFileInfo(program).path() + QStringLiteral("/obs");
    // A build without an obs folder is accepted and the client then runs without the recorder; a
    // folder that is there but can't be copied fails the set-up.
    if (QFileInfo(recorder).isDir() && !copyFolder(recorder, m_app->filePath(QStringLiteral("obs")))) {
        return false;
    }
    // A failed program copy shows as an empty path and is checked here. The start mode written is
    // a default that startFromWeb() and startOneToManyClass() replace with "web".
    return !m_program.isEmpty() && writeAppIni(QStringLiteral("isolated"));
}

// Also copes with a set-up that stopped early: m_app may still be null, and the lists are then
// empty.
QStringList LumoraFixture::tearDownRun()
{
    // What the clients logged last tells why a test failed.
    if (QTest::currentTestFailed()) {
        for (const QProcess *process : qAsConst(m_running)) {
            qInfo("client %lld (started as %lld): state %d, exit code %d", programPid(process), process->processId(),
                  int(process->state()), process->exitCode());
        }
        qInfo("The clients' last log lines:\n%s", m_stderr.right(8000).constData());
    }
    for (QProcess *process : qAsConst(m_running)) {
        if (process->state() == QProcess::NotRunning) {
            continue;
        }
        // A traced client goes first: its tracer, its parent, reaps it and
        // ends with it. Ended the other way round, the client would outlive
        // its tracer and linger unreaped.
        const qint64 client = programPid(process);
        // Without a tracer both ids are equal and no signal is sent here: the client gets five
        // seconds to end by itself before kill() below.
        if (client > 0 && client != process->processId()) {
            ::kill(pid_t(client), SIGKILL);
        }
        if (!process->waitForFinished(5000)) {
            process->kill();
            process->waitForFinished(5000);
        }
    }
    // Each process has been waited for by now, so the QProcess objects can go, and no more
    // standard error arrives for m_stderr.
    qDeleteAll(m_running);
    m_running.clear();
    // Processes started detached: a restarted client and reporter
    // stand-ins. The next test starts once they are gone with their windows.
    for (const qint64 pid : programProcesses()) {
        ::kill(pid_t(pid), SIGKILL);
    }
    if (!QTest::qWaitFor([this] { return programProcesses().isEmpty(); }, 10000)) {
        qWarning("LumoraFixture: a client outlived SIGKILL");
    }
    if (m_app) {
        // The process ids come from a file in the application folder, so this has to happen before
        // m_app is reset.
        for (const ReporterStart &start : reporterStarts()) {
            ::kill(pid_t(start.pid), SIGKILL);
        }
    }
    // The trace logs lie in the m_data folder and are complete once the tracers have ended: they
    // are read after the processes are gone and before the folder is deleted.
    const QStringList outside = connecttrace::outsideConnects(m_traceLogs);
    m_traceLogs.clear();
    // Back to the defaults, so that a test which turned tracing off or added system calls does not
    // change the next one.
    m_traced = true;
    m_alsoTraced.clear();
    m_stderr.clear();
    m_server.reset();
    m_app.reset();
    m_data.reset();
    return outside;
}

// Replaces the app.ini from setUpRun(), and needs the server and folder made there. Call it before
// start(), as a client that has read its configuration is not told of the change.
bool LumoraFixture::writeAppIni(const QString &startMode)
{
    return m_app->writeFile(QStringLiteral("app.ini"), appIni(m_server->baseUrl(), startMode));
}

// The rest of the system environment is kept. The "data" folder named here is the one
// localDataPath() and, through m_data, logFiles() look into.
QProcessEnvironment LumoraFixture::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_HOME"), m_data->filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_data->filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), m_data->filePath(QStringLiteral("cache")));
    return env;
}

QProcess *LumoraFixture::start(const QStringList &arguments, bool captureErrors)
{
    auto *process = new QProcess(this);
    process->setProcessEnvironment(environment());
    // In the develop environment the client copies its log lines to its
    // standard error once its configuration is read; the log file itself
    // reaches the disk in blocks and at exit.
    if (captureErrors) {
        // The signal arrives while events are processed, so a test has to wait with
        // QTest::qWaitFor or the like for m_stderr to grow. The output of all captured starts of a
        // test is joined in it.
        connect(process, &QProcess::readyReadStandardError, this,
                [this, process] { m_stderr += process->readAllStandardError(); });
    } else {
        process->setStandardOutputFile(QProcess::nullDevice());
        process->setStandardErrorFile(QProcess::nullDevice());
    }
    if (m_traced) {
        // The number of logs so far makes the name unique: the first traced start writes
        // connects-0.txt, the second connects-1.txt. Each log is kept for the check in
        // tearDownRun().
        const QString traceLog = m_data->filePath(QStringLiteral("connects-%1.txt").arg(m_traceLogs.size()));
        m_traceLogs << traceLog;
        process->start(connecttrace::tracer(),
                       connecttrace::tracerArguments(traceLog, m_program, arguments, m_alsoTraced));
    } else {
        process->start(m_program, arguments);
    }
    // Returned without waiting for the program to be up. The fixture keeps ownership and deletes
    // the process in tearDownRun(), so callers must not delete it.
    m_running << process;
    return process;
}

qint64 LumoraFixture::programPid(const QProcess *process) const
{
    // Decided for each process by the program it runs, not by m_traced, since a test may switch
    // tracing between two starts.
    if (!m_traceLogs.isEmpty() && process->program() == connecttrace::tracer()) {
        return connecttrace::tracedProcessId(process->processId(), m_program);
    }
    return process->processId();
}

int LumoraFixture::run(const QStringList &arguments)
{
    QProcess *process = start(arguments);
    if (!process->waitForFinished(kProgramWaitMs)) {
        // The program is left running here and is ended by tearDownRun(). The -2 below stands for
        // a crash or a signal, which has no exit code of its own.
        return -1;
    }
    return process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -2;
}

QStringList LumoraFixture::logFiles() const
{
    QStringList files;
    QDirIterator it(m_data->path(), {QStringLiteral("ovc_*.txt")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        files << it.next();
    }
    // The iterator promises no order; sorting by path gives logLines() the same file order on each
    // call.
    files.sort();
    return files;
}

QStringList LumoraFixture::logLines() const
{
    QStringList lines;
    for (const QString &file : logFiles()) {
        QFile in(file);
        if (in.open(QIODevice::ReadOnly | QIODevice::Text)) {
            // A file that ends with a line break adds an empty last entry. Files that can't be
            // opened are skipped.
            lines += QString::fromUtf8(in.readAll()).split(QLatin1Char('\n'));
        }
    }
    return lines;
}

int LumoraFixture::lineIndex(const QStringList &lines, const QString &text, int from) const
{
    // A negative start counts as 0. To check that one line follows another, pass the index of the
    // first plus one as from.
    for (int i = qMax(0, from); i < lines.size(); ++i) {
        if (lines.at(i).contains(text)) {
            return i;
        }
    }
    return -1;
}

bool LumoraFixture::logHolds(const QString &text) const
{
    // Looks in both places because the log file lags behind while the client runs, whereas
    // standard error is empty for starts without captureErrors.
    return lineIndex(logLines(), text) >= 0 || QString::fromUtf8(m_stderr).contains(text);
}

int LumoraFixture::requestsTo(const QString &path) const
{
    int count = 0;
    for (const HttpFakeRequest &request : m_server->requests()) {
        // The path must match exactly, and requests of any method count.
        count += request.path == path ? 1 : 0;
    }
    return count;
}

QList<qint64> LumoraFixture::programProcesses() const
{
    // The leading :: picks the free function; without it the name would find this method.
    return ::programProcesses(m_program);
}

void LumoraFixture::serveClassSettings()
{
    // The settings name the fake server as business server again, so a client that adopts them
    // keeps talking to it. User and class get the same answer.
    const QByteArray settings = QStringLiteral("{\"status\":1,\"message\":\"ok\",\"time\":\"2026-12-12 10:00:00\","
                                               "\"data\":{\"businessServerUrl\":\"%1\",\"closepingtest\":\"1\","
                                               "\"imPageUrl\":\"%1/im/chat.html\"}}")
                                    .arg(m_server->baseUrl())
                                    .toUtf8();
    for (const char *path : {"/service/ini/user", "/service/ini/class"}) {
        m_server->setReply(QStringLiteral("POST"), QString::fromLatin1(path),
                           HttpFakeReply{200, settings, "application/json", {}, 0, false});
    }
    m_server->setReply(QStringLiteral("POST"), QStringLiteral("/tovanli/user/login"),
                       HttpFakeReply::json("{\"status\":\"ok\",\"message\":\"ok\",\"data\":{}}"));
    // The classroom's chat page: an empty page that never logs in.
    m_server->setReply(QStringLiteral("GET"), QStringLiteral("/im/chat.html"),
                       HttpFakeReply{200, "<html><body></body></html>", "text/html", {}, 0, false});
    m_server->setReply(QStringLiteral("POST"), QStringLiteral("/tovanli/class/join"),
                       HttpFakeReply::json(joinAnswer()));
}

QProcess *LumoraFixture::startOneToManyClass(const QJsonObject &user, int status, const QString &settings,
                                             int recordMode)
{
    if (!writeAppIni(QStringLiteral("web"))) {
        return nullptr;
    }
    serveClassSettings();
    const QByteArray answer =
        QStringLiteral("{\"status\":1,\"message\":\"ok\",\"time\":\"2026-12-12 10:00:00\","
                       "\"data\":{\"businessServerUrl\":\"%1\",\"closepingtest\":\"1\","
                       "\"imPageUrl\":\"%1/im/chat.html\"%2}}")
            .arg(m_server->baseUrl(), settings.isEmpty() ? QString() : QLatin1Char(',') + settings)
            .toUtf8();
    // serveClassSettings() has already set answers for these paths and for the join; setting them
    // again must come after it, or its plain answers would be the later ones.
    for (const char *path : {"/service/ini/user", "/service/ini/class"}) {
        m_server->setReply(QStringLiteral("POST"), QString::fromLatin1(path),
                           HttpFakeReply{200, answer, "application/json", {}, 0, false});
    }
    // The join answers the class's status, one-to-many (category 3), with
    // the record mode.
    QByteArray join = joinAnswer();
    // For status 2, "status":1, becomes "status":2, in the class data. The outer "status":"ok"
    // does not match and stays.
    join.replace("\"status\":1,", "\"status\":" + QByteArray::number(status) + ',');
    join.replace("\"category\":\"1\"", "\"category\":\"3\"");
    join.replace("\"record_mode\":0", "\"record_mode\":" + QByteArray::number(recordMode));
    m_server->setReply(QStringLiteral("POST"), QStringLiteral("/tovanli/class/join"), HttpFakeReply::json(join));
    const auto encoded = [](const QJsonObject &object) {
        return QString::fromLatin1(
            QUrl::toPercentEncoding(QString::fromLatin1(compactJson(object).toUtf8().toBase64())));
    };
    // The link counts one higher: 2 ongoing, 3 finished.
    QJsonObject entry = testClass();
    entry.insert(QStringLiteral("category"), QStringLiteral("1vsN"));
    entry.insert(QStringLiteral("status"), status + 1);
    // The user signs in with the token the business server issued, which a
    // signalling server of the test verifies.
    SignallingAccounts::enrolUser(compactJson(user));
    return start({QStringLiteral("ovcr://start?app=1&usign=sig-3&encodedata=1&user=%1&class=%2")
                      .arg(encoded(user), encoded(entry))});
}

QProcess *LumoraFixture::startRecordedClass(int recordMode)
{
    const QJsonObject teacher{{"id", "t42"}, {"type", "teacher"}, {"name", "Tess"}, {"token", "tok-t"}};
    // Status 1 makes the link say 2, an ongoing class. The setting is passed as a bare JSON
    // member, as startOneToManyClass() puts the comma in front.
    return startOneToManyClass(teacher, 1, QStringLiteral("\"enableClientRecord\":\"true\""), recordMode);
}

QProcess *LumoraFixture::startFromWeb(const QString &usign, bool withClass)
{
    if (!writeAppIni(QStringLiteral("web"))) {
        return nullptr;
    }
    serveClassSettings();
    QProcess *client = start({webLink(usign, withClass)});
    // This log text marks the client as up. On a timeout the caller gets null, but the process
    // stays in m_running and is still ended by tearDownRun().
    if (!QTest::qWaitFor([this] { return logHolds(QStringLiteral("RelaybayProxy::initialize")); }, kProgramWaitMs)) {
        return nullptr;
    }
    return client;
}

bool LumoraFixture::installReporter() const
{
    // m_reporterStandIn has to be set by the test first; while it is empty nothing is copied and
    // the result is false.
    return !m_reporterStandIn.isEmpty() && !m_app->copyProgram(m_reporterStandIn, QStringLiteral("Ripcord")).isEmpty();
}

QList<LumoraFixture::ReporterStart> LumoraFixture::reporterStarts() const
{
    QList<ReporterStart> starts;
    // Each line holds a process id, a space and a JSON array: 4711 ["--desc","a_b_c"] gives pid
    // 4711 and two arguments. Pieces without a space, such as the empty one after the last line
    // break, are skipped.
    for (const QByteArray &line : m_app->readFile(QStringLiteral("standin_starts.txt")).split('\n')) {
        const int space = line.indexOf(' ');
        if (space < 0) {
            continue;
        }
        ReporterStart start;
        start.pid = line.left(space).toLongLong();
        for (const QJsonValue &value : QJsonDocument::fromJson(line.mid(space + 1)).array()) {
            start.arguments << value.toString();
        }
        starts << start;
    }
    return starts;
}

QStringList LumoraFixture::reporterUploads() const
{
    QStringList uploads;
    for (const ReporterStart &start : reporterStarts()) {
        // Keeps the first two parts between underscores: "a_b_c" gives "a_b". A start without the
        // option adds an empty string, so the list keeps one entry for each start.
        uploads << start.option(QStringLiteral("--desc")).section(QLatin1Char('_'), 0, 1);
    }
    return uploads;
}
