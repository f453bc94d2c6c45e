// The real Lumora program as another account, a crash or a kill would meet it:
// what it leaves on disk and in the process list, how it ends on a crash, what
// its log keeps, and what it clears at start. Run under Xvfb with HttpFake as
// business, page and report server.
#include "httpfake.h"
#include "programprocesses.h"
#include "sanitizerslowdown.h"
#include "tempappdir.h"
#include "testaccounts.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <csignal>
#include <sys/stat.h>
#include <sys/types.h>

namespace {

constexpr int kProgramWaitMs = 60000;
const char kToken[] = "tok-secret-42";

QByteArray appIni(const QString &base, const QString &startMode)
{
    return QStringLiteral(
               "{\"startMode\":\"%2\",\"appId\":\"1\",\"evniornment\":\"develop\","
               "\"businessServerUrl\":\"%1\",\"businessServerUrlbackup\":\"%1\","
               "\"configServerUrl\":\"%1\",\"startPageUrl\":\"%1/start\",\"startPageUrlbackup\":\"%1/start\","
               "\"bridgePageUrl\":\"%1/start\",\"reportServerUrl\":\"%1/report\","
               "\"reportServerUrlbackup\":\"%1/report\",\"scribbleServerUrl\":\"%1\",\"closepingtest\":\"1\"}")
        .arg(base, startMode)
        .toUtf8();
}

QString compactJson(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

HttpFakeReply html(const QByteArray &body)
{
    return HttpFakeReply{200, "<html><body>" + body + "</body></html>", "text/html", {}, 0, false};
}

// Whether any byte of the request (line, headers, body) holds the text.
bool requestHolds(const HttpFakeRequest &request, const QByteArray &text)
{
    if (request.target.toUtf8().contains(text) || QUrl::fromPercentEncoding(request.target.toUtf8()).toUtf8().contains(text) ||
        request.body.contains(text)) {
        return true;
    }
    for (const auto &header : request.headers) {
        if (header.second.contains(text) || QUrl::fromPercentEncoding(header.second).toUtf8().contains(text)) {
            return true;
        }
    }
    return false;
}

// The files below the folder whose content holds the text.
QStringList filesHolding(const QString &folder, const QByteArray &text)
{
    QStringList found;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (it.fileInfo().isSymLink()) {
            continue;
        }
        QFile file(path);
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(text)) {
            found << path;
        }
    }
    return found;
}

} // namespace

class TestLumoraPrivacy : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TempAppDir> m_app;
    std::unique_ptr<QTemporaryDir> m_data;
    std::unique_ptr<HttpFake> m_server;
    QString m_program;
    QList<QProcess *> m_running;

    QString dataDir() const { return m_data->filePath(QStringLiteral("data/Lumora")); }
    QString cacheDir() const { return m_data->filePath(QStringLiteral("cache/Lumora")); }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), m_data->filePath(QStringLiteral("home")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_data->filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_data->filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), m_data->filePath(QStringLiteral("cache")));
        return env;
    }

    QProcess *start(const QStringList &arguments = QStringList())
    {
        auto *process = new QProcess(this);
        process->setProcessEnvironment(environment());
        process->setStandardOutputFile(QProcess::nullDevice());
        process->setStandardErrorFile(QProcess::nullDevice());
        process->start(m_program, arguments);
        m_running << process;
        return process;
    }

    int requestsTo(const QString &path) const
    {
        int count = 0;
        for (const HttpFakeRequest &request : m_server->requests()) {
            count += request.path == path ? 1 : 0;
        }
        return count;
    }

    QStringList logFiles() const
    {
        QStringList files;
        QDirIterator it(m_data->path(), {QStringLiteral("ovc_*.txt")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            files << it.next();
        }
        files.sort();
        return files;
    }

    QByteArray logText() const
    {
        QByteArray text;
        for (const QString &path : logFiles()) {
            QFile file(path);
            if (file.open(QIODevice::ReadOnly)) {
                text += file.readAll();
            }
        }
        return text;
    }

    // A client whose start page ran its script and reported "/ran".
    QProcess *startWithPageScript(const QByteArray &script)
    {
        m_server->setReply(QStringLiteral("GET"), QStringLiteral("/start"),
                           html("<script>" + script + "new Image().src = '/ran';</script>"));
        QProcess *client = start();
        if (!QTest::qWaitFor([this] { return requestsTo(QStringLiteral("/ran")) > 0; }, kProgramWaitMs)) {
            return nullptr;
        }
        return client;
    }

private slots:
    void init()
    {
        m_server = std::make_unique<HttpFake>();
        QVERIFY(m_server->start());
        m_server->setReply(QStringLiteral("GET"), QStringLiteral("/start"), html("<p>start page</p>"));
        // The user's and the class's settings.
        const QByteArray settings = QStringLiteral("{\"status\":1,\"message\":\"ok\",\"data\":{"
                                                   "\"businessServerUrl\":\"%1\",\"closepingtest\":\"1\"}}")
                                        .arg(m_server->baseUrl())
                                        .toUtf8();
        for (const char *path : {"/service/ini/user", "/service/ini/class"}) {
            m_server->setReply(QStringLiteral("POST"), QString::fromLatin1(path),
                               HttpFakeReply{200, settings, "application/json", {}, 0, false});
        }
        m_app = std::make_unique<TempAppDir>();
        m_data = std::make_unique<QTemporaryDir>();
        QVERIFY(QDir().mkpath(m_data->filePath(QStringLiteral("home"))));
        m_program = m_app->copyProgram(QStringLiteral(LUMORA_PROGRAM), QStringLiteral("Lumora"));
        QVERIFY(!m_program.isEmpty());
        QVERIFY(m_app->writeFile(QStringLiteral("app.ini"), appIni(m_server->baseUrl(), QStringLiteral("isolated"))));
    }

    void cleanup()
    {
        for (QProcess *process : qAsConst(m_running)) {
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished(5000);
            }
        }
        qDeleteAll(m_running);
        m_running.clear();
        for (const qint64 pid : programProcesses(m_program)) {
            ::kill(pid_t(pid), SIGKILL);
        }
        m_server.reset();
        m_app.reset();
        m_data.reset();
    }

    // Old dumps, the icon database and the web cache are gone after a start,
    // from where the client really keeps them.
    void startClearsDumpsIconsAndWebCache()
    {
        const QStringList planted{dataDir() + QStringLiteral("/dump/2026-01-01_10-00-00_1.dmp"),
                                  dataDir() + QStringLiteral("/WebpageIcons.db"),
                                  dataDir() + QStringLiteral("/sub/old.txt"),
                                  cacheDir() + QStringLiteral("/data8/0/old-page.d"),
                                  cacheDir() + QStringLiteral("/prepared/old-part")};
        for (const QString &path : planted) {
            QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QByteArray("planted ") + kToken);
        }
        QVERIFY(startWithPageScript(QByteArray()));
        for (const QString &path : planted) {
            QVERIFY2(!QFile::exists(path), qPrintable(path));
        }
    }

    void crashWritesOneDumpAndEnds_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGSEGV") << int(SIGSEGV);
        QTest::newRow("SIGABRT") << int(SIGABRT);
    }

    // Without the bug-report program beside it: one dump, then the process
    // ends by the signal, as a shell sees it (128 + signal).
    void crashWritesOneDumpAndEnds()
    {
        QFETCH(int, signal);
        QVERIFY(!QFile::exists(m_app->filePath(QStringLiteral("VedraBugReport"))));
        m_server->setReply(QStringLiteral("GET"), QStringLiteral("/start"),
                           html("<script>new Image().src = '/ran';</script>"));
        auto *shell = new QProcess(this);
        m_running << shell;
        shell->setProcessEnvironment(environment());
        shell->setStandardOutputFile(QProcess::nullDevice());
        shell->setStandardErrorFile(QProcess::nullDevice());
        shell->start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("\"$0\"; exit $?"), m_program});
        QTRY_VERIFY_WITH_TIMEOUT(requestsTo(QStringLiteral("/ran")) > 0, kProgramWaitMs);
        const QList<qint64> clients = programProcesses(m_program);
        QCOMPARE(clients.size(), 1);

        QElapsedTimer clock;
        clock.start();
        QCOMPARE(::kill(pid_t(clients.first()), signal), 0);
        QVERIFY(shell->waitForFinished(kProgramWaitMs));
        QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(shell->exitStatus(), QProcess::NormalExit);
        QCOMPARE(shell->exitCode(), 128 + signal);
        const QStringList dumps =
            QDir(dataDir() + QStringLiteral("/dump")).entryList({QStringLiteral("*.dmp")}, QDir::Files);
        QCOMPARE(dumps.size(), 1);
    }

    void logKeepsItsLastLines_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGKILL") << int(SIGKILL);
        QTest::newRow("SIGTERM") << int(SIGTERM);
    }

    // 50 lines logged, then the process is ended from outside two seconds
    // later: every line is in the file.
    void logKeepsItsLastLines()
    {
        QFETCH(int, signal);
        QProcess *client =
            startWithPageScript("for (var i = 0; i < 50; ++i) { window.webAdapter.web_log('last-line-' + i + '.'); }");
        QVERIFY(client);
        // The wait the scenario names: a flush is due within a second. The
        // lines reach the log through the client's event loop, which runs
        // several times slower in a sanitizer build.
        QTest::qWait(sanitizerSlowdown * 2000);
        QCOMPARE(::kill(pid_t(client->processId()), signal), 0);
        QVERIFY(client->waitForFinished(kProgramWaitMs));
        QCOMPARE(client->exitStatus(), QProcess::CrashExit);
        const QByteArray text = logText();
        for (int i = 0; i < 50; ++i) {
            QVERIFY2(text.contains("last-line-" + QByteArray::number(i) + '.'), qPrintable(QString::number(i)));
        }
    }

    // A console start with the user on the command line, then a restart:
    // neither the disk nor the process list holds the token.
    void tokenStaysOffDiskAndOutOfTheProcessList()
    {
        // An isolated start with user and class opens the class's bridge page,
        // whose address carries the token.
        const QJsonObject user{{"id", "42"},          {"type", "student"},         {"name", "Zoe Neil"},
                               {"token", kToken},     {"mobile", "5550100"},       {"password", "pw-secret-7"}};
        const QJsonObject lesson{{"id", "lesson-7"},   {"title", "Maths"}, {"category", "1vs1"}, {"status", 0},
                                 {"institutionId", 0}, {"lessonType", 0},  {"command", "cmd-7"}};
        QProcess *client = start({QStringLiteral("--app=1"), QStringLiteral("--user=") + compactJson(user),
                                  QStringLiteral("--class=") + compactJson(lesson)});
        // The start page is asked for with the token in its address.
        QTRY_VERIFY_WITH_TIMEOUT(
            [this] {
                for (const HttpFakeRequest &request : m_server->requests()) {
                    if (request.path == QLatin1String("/start") && requestHolds(request, kToken)) {
                        return true;
                    }
                }
                return false;
            }(),
            kProgramWaitMs);
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(client->processId()));
        QVERIFY(cmdline.open(QIODevice::ReadOnly));
        const QByteArray arguments = cmdline.readAll();
        QVERIFY(arguments.contains("--user="));
        QVERIFY2(!arguments.contains(kToken) && !arguments.contains("pw-secret-7"), arguments.constData());

        client->terminate();
        QVERIFY(client->waitForFinished(kProgramWaitMs));
        QVERIFY(startWithPageScript(QByteArray()));
        for (const QString &folder : {m_data->path(), m_app->path()}) {
            const QStringList holding = filesHolding(folder, kToken);
            QVERIFY2(holding.isEmpty(), qPrintable(holding.join(QLatin1Char(' '))));
        }
    }

    // Two accounts run one installed (root-owned) program: each keeps its own
    // login and store across a restart, and the second never acts as the first.
    void twoAccountsKeepTheirOwnLogins()
    {
        QString reason;
        if (!TestAccounts::available(&reason)) {
            QSKIP(qPrintable(reason));
        }
        TestAccounts accounts;
        QVERIFY(accounts.isValid());
        // An installed program: a folder of root's that every account may read.
        const QString folder = QFileInfo(accounts.sharedTemp()).absolutePath() + QStringLiteral("/program");
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0755) == 0);
        const QString program = folder + QStringLiteral("/Lumora");
        QVERIFY(QFile::copy(m_program, program));
        const QDir libraries(QFileInfo(QStringLiteral(LUMORA_PROGRAM)).absolutePath() + QStringLiteral("/../lib"));
        for (const QFileInfo &library : libraries.entryInfoList({QStringLiteral("*.so*")}, QDir::Files)) {
            QVERIFY(QFile::copy(library.absoluteFilePath(), folder + QLatin1Char('/') + library.fileName()));
        }
        QFile ini(folder + QStringLiteral("/app.ini"));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write(appIni(m_server->baseUrl(), QStringLiteral("isolated")));
        ini.close();
        for (const QFileInfo &entry : QDir(folder).entryInfoList(QDir::Files)) {
            QVERIFY(::chmod(QFile::encodeName(entry.absoluteFilePath()).constData(), 0755) == 0);
        }
        const auto run = [&](uint uid, const QByteArray &script) {
            QProcessEnvironment env = accounts.environment(uid);
            // The display's key, readable by the account.
            const QString xauthority = qEnvironmentVariable("XAUTHORITY");
            if (!xauthority.isEmpty()) {
                const QString copy = accounts.home(uid) + QStringLiteral("/xauthority");
                QFile::remove(copy);
                QFile::copy(xauthority, copy);
                TestAccounts::giveTo(copy, uid);
                env.insert(QStringLiteral("XAUTHORITY"), copy);
            }
            m_server->setReply(QStringLiteral("GET"), QStringLiteral("/start"),
                               html("<script>" + script + " window.webAdapter.exitApp(0);</script>"));
            QProcess process;
            process.setStandardOutputFile(QProcess::nullDevice());
            process.setStandardErrorFile(QProcess::nullDevice());
            accounts.start(process, uid, program, {}, env);
            const bool ended = process.waitForFinished(kProgramWaitMs);
            if (!ended) {
                process.kill();
                process.waitForFinished(5000);
            }
            return ended && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
        };
        // The page reports the token it finds at its start, then logs in when
        // it found none.
        const auto login = [](const char *id, const char *token) -> QByteArray {
            return QByteArray("var before = window.webAdapter.getToken(); var report = new XMLHttpRequest();") +
                   " report.open('GET', '/token?" + id + "=' + encodeURIComponent(before), false); report.send();" +
                   " if (!before) { window.webAdapter.loginResponse('{\"id\":\"" + id +
                   "\",\"type\":\"student\",\"name\":\"N\",\"token\":\"" + token + "\"}'); }";
        };
        const auto refreshAnswers = [this](const char *token) {
            m_server->setDefaultReply(HttpFakeReply{
                200, QByteArray("{\"status\":\"1\",\"data\":{\"token\":\"") + token + "\"}}", "application/json", {},
                0, false});
        };
        const auto tokenSeen = [this](const char *id) {
            QStringList seen;
            for (const HttpFakeRequest &request : m_server->requests()) {
                if (request.path == QLatin1String("/token")) {
                    seen << request.query.queryItemValue(QString::fromLatin1(id));
                }
            }
            return seen;
        };

        refreshAnswers("tok-first");
        QVERIFY(run(TestAccounts::FirstUid, login("41", "tok-first")));
        QVERIFY(run(TestAccounts::FirstUid, login("41", "tok-first")));
        // The second run started logged in from the account's own local data.
        QCOMPARE(tokenSeen("41"), (QStringList{QString(), QStringLiteral("tok-first")}));

        m_server->clearRequests();
        refreshAnswers("tok-second");
        QVERIFY(run(TestAccounts::SecondUid, login("43", "tok-second")));
        QVERIFY(run(TestAccounts::SecondUid, login("43", "tok-second")));
        QCOMPARE(tokenSeen("43"), (QStringList{QString(), QStringLiteral("tok-second")}));
        for (const HttpFakeRequest &request : m_server->requests()) {
            QVERIFY2(!requestHolds(request, "tok-first"), qPrintable(request.path));
        }
        // Each account's login and store are its own; nothing was written
        // beside the program.
        for (const uint uid : {TestAccounts::FirstUid, TestAccounts::SecondUid}) {
            const QString data = accounts.home(uid) + QStringLiteral("/data/Lumora/");
            for (const char *file : {"local.dat", "data/serialization.data"}) {
                const QFileInfo info(data + QLatin1String(file));
                QVERIFY2(info.exists(), qPrintable(info.filePath()));
                QCOMPARE(info.ownerId(), uid);
            }
        }
        QVERIFY(!QFile::exists(folder + QStringLiteral("/local.dat")));
        QVERIFY(!QFile::exists(folder + QStringLiteral("/data")));
        QDir(folder).removeRecursively();
    }
};

QTEST_GUILESS_MAIN(TestLumoraPrivacy)
#include "tst_lumoraprivacy.moc"
