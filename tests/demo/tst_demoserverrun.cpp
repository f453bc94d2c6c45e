// The real Lumora program against the real demo server and pages, configured
// by the very app.ini scripts/run writes: what a developer sees on the first
// `scripts/run` must hold a login and a class join.
#include "../app/xwindows.h"
#include "tempappdir.h"

#include "platform/os/windowbus.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

constexpr int kProgramWaitMs = 60000;

// The app.ini heredoc of scripts/run for a demo server at base, so that the
// test and the script never drift apart; empty when the script holds none.
QByteArray runScriptAppIni(const QString &base)
{
    QFile script(QStringLiteral(LUMORA_RUN_SCRIPT));
    if (!script.open(QIODevice::ReadOnly | QIODevice::Text)) {
        return QByteArray();
    }
    const QString text = QString::fromUtf8(script.readAll());
    const QRegularExpressionMatch heredoc =
        QRegularExpression(QStringLiteral("<<INI\\n(.*)\\nINI\\n"), QRegularExpression::DotMatchesEverythingOption)
            .match(text);
    if (!heredoc.hasMatch()) {
        return QByteArray();
    }
    QString ini = heredoc.captured(1);
    return ini.replace(QStringLiteral("$base"), base).toUtf8();
}

} // namespace

class TestDemoServerRun : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TempAppDir> m_app;
    std::unique_ptr<QTemporaryDir> m_data;
    std::unique_ptr<QProcess> m_server;
    std::unique_ptr<QProcess> m_client;
    QByteArray m_clientErrors;

    // In the develop environment the client copies its log lines to its
    // standard error.
    bool logHolds(const QString &text) const { return QString::fromUtf8(m_clientErrors).contains(text); }

    QString portFile() const { return m_data->filePath(QStringLiteral("demo-port")); }

    QString serverPort() const
    {
        QFile file(portFile());
        return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readLine().trimmed()) : QString();
    }

    // Starts the program copy with the app.ini of scripts/run, its start
    // page at the demo server's "/start" plus pageQuery.
    bool startClient(const QString &pageQuery)
    {
        const QString base = QStringLiteral("http://127.0.0.1:") + serverPort();
        QByteArray ini = runScriptAppIni(base);
        const QByteArray startPage = "\"startPageUrl\": \"" + base.toUtf8() + "/start\"";
        if (!ini.contains("\"demoConfig\"") || !ini.contains(startPage)) {
            qWarning("scripts/run holds no demo app.ini");
            return false;
        }
        ini.replace(startPage, "\"startPageUrl\": \"" + base.toUtf8() + "/start" + pageQuery.toUtf8() + '"');
        const QString program = m_app->copyProgram(QStringLiteral(LUMORA_PROGRAM), QStringLiteral("Lumora"));
        if (!m_app->writeFile(QStringLiteral("app.ini"), ini) || program.isEmpty()) {
            return false;
        }
        m_clientErrors.clear();
        m_client = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_data->filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_data->filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), m_data->filePath(QStringLiteral("cache")));
        m_client->setProcessEnvironment(env);
        m_client->setStandardOutputFile(QProcess::nullDevice());
        connect(m_client.get(), &QProcess::readyReadStandardError, this,
                [this] { m_clientErrors += m_client->readAllStandardError(); });
        m_client->start(program, QStringList());
        return m_client->waitForStarted(kProgramWaitMs);
    }

    // The start page loaded and handed its user over, and the user's
    // configuration came from the demo server.
    void verifyLoggedIn()
    {
        QTRY_VERIFY_WITH_TIMEOUT(logHolds(QStringLiteral("MainWindow::webViewLoadFinished")), kProgramWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(logHolds(QStringLiteral("--userName=Demo Teacher")), kProgramWaitMs);
        QVERIFY(logHolds(QStringLiteral("ClientContext::setCurrentUser")));
        QVERIFY(!logHolds(QStringLiteral("businessServerUrl lost")));
        QVERIFY(!logHolds(QStringLiteral("failedToFetchUserConfig")));
        QVERIFY(!logHolds(QStringLiteral("demo-token")));
    }

    bool closeMainWindow() const
    {
        return platform::os::postMessage(platform::os::findWindow(QStringLiteral("MainWindow"), QString()),
                                         platform::os::wm::Close);
    }

private slots:
    void init()
    {
        m_app = std::make_unique<TempAppDir>();
        m_data = std::make_unique<QTemporaryDir>();
        QVERIFY(m_app->isValid() && m_data->isValid());
        m_server = std::make_unique<QProcess>();
        m_server->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_server->setStandardOutputFile(QProcess::nullDevice());
        m_server->start(QStringLiteral(DEMO_SERVER),
                        {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--pages"),
                         QStringLiteral(LUMORA_DEMO_PAGES), QStringLiteral("--port-file"), portFile()});
        QVERIFY(m_server->waitForStarted(kProgramWaitMs));
        QTRY_VERIFY_WITH_TIMEOUT(!serverPort().isEmpty() || m_server->state() == QProcess::NotRunning, kProgramWaitMs);
        QVERIFY2(!serverPort().isEmpty(), "the demo server did not start");
    }

    void cleanup()
    {
        for (QProcess *process : {m_client.get(), m_server.get()}) {
            if (process && process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished(5000);
            }
        }
        m_client.reset();
        m_server.reset();
        m_clientErrors.clear();
        m_app.reset();
        m_data.reset();
    }

    void startPageLogsInAndEntersTheClass()
    {
        // Out of class, closing the window ends the client with 0.
        QVERIFY(startClient(QString()));
        verifyLoggedIn();
        QVERIFY(closeMainWindow());
        QVERIFY(m_client->waitForFinished(kProgramWaitMs));
        QCOMPARE(m_client->exitStatus(), QProcess::NormalExit);
        QCOMPARE(m_client->exitCode(), 0);

        // The start page's "?enter=1" presses its "Enter the class" button
        // once the login is handed over.
        QVERIFY(startClient(QStringLiteral("?enter=1")));
        verifyLoggedIn();
        QTRY_VERIFY_WITH_TIMEOUT(logHolds(QStringLiteral("MainWindow::classRoomJoined: classId=900001")),
                                 kProgramWaitMs);
        // In class, closing asks the user first: its tip comes up and the
        // client stays. (Its buttons take no keyboard focus, and a synthetic
        // click needs XTest, so the test ends the client itself.)
        const int windowsInClass = xwindows::shownWindowsOf(m_client->processId()).size();
        QVERIFY(closeMainWindow());
        QTRY_VERIFY_WITH_TIMEOUT(logHolds(QStringLiteral("MainWindow::forceClose")), kProgramWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(xwindows::shownWindowsOf(m_client->processId()).size() > windowsInClass,
                                 kProgramWaitMs);
        QCOMPARE(m_client->state(), QProcess::Running);
        QVERIFY(!logHolds(QStringLiteral("MainWindow::exitApp")));
        m_client->kill();
        QVERIFY(m_client->waitForFinished(kProgramWaitMs));

        // The test stops the server it started, as scripts/run does when the client ends.
        QCOMPARE(m_server->state(), QProcess::Running);
        m_server->terminate();
        QVERIFY(m_server->waitForFinished(kProgramWaitMs));
    }
};

QTEST_GUILESS_MAIN(TestDemoServerRun)
#include "tst_demoserverrun.moc"
