// The class's chat as a user meets it in the demo: the real Lumora program as
// the demo's student Ann, with the app.ini scripts/run writes when asked for
// the web pages' developer aids (LUMORA_WEB_DEBUG=1), against the real demo
// and signalling servers, with Mia in the class's chat room. Looked at from
// outside: the screen, what Mia receives and what the chat page reports it
// showed. A page reloaded from its context menu, and one whose connection
// dropped, sends again what is typed; a line is never shown as sent when it
// was not; the context menu is readable; a double click on Mia's picture
// opens the picture viewer; a picture the chat cannot show says why. With the
// demo teacher, Zoe and Leo in the chat room too: a member's line is named by
// the name its sender joined with and placed no later than it came, whatever
// it claims; a page reloaded after one student's flood still shows the
// teacher's, Zoe's and the class's earlier lines.
#include "connecttrace.h"
#include "httpfake.h"
#include "sanitizerslowdown.h"
#include "signallingserver.h"
#include "tempappdir.h"
#include "testfiles.h"
#include "xwindows.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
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
constexpr QRgb kChatButton = 0xff56c8b4; // the student's chat button, a speech bubble
constexpr QRgb kChatName = 0xff3a8ee6;   // a sender's name on the demo chat page
constexpr QRgb kPictureColour = 0xffc86414;
const QString kLesson = QStringLiteral("900001");
const QString kMia = QStringLiteral("8001");
const QString kAnn = QStringLiteral("8004");
const QString kTeacher = QStringLiteral("7001");
const QString kTeacherName = QStringLiteral("Demo Teacher");
const QString kClassStarted = QStringLiteral("The class started.");

// The app.ini scripts/run writes, for these servers; with the developer aids
// when asked for, as LUMORA_WEB_DEBUG=1 makes it.
QByteArray runScriptAppIni(const QString &base, bool webDebug)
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
    ini.replace(QStringLiteral("$scribblePort"), QStringLiteral("1"));
    ini.replace(QStringLiteral("$base"), base);
    ini.replace(QStringLiteral("\"startPageUrl\": \"") + base + QStringLiteral("/start\""),
                QStringLiteral("\"startPageUrl\": \"") + base + QStringLiteral("/start?student=1&enter=1\""));
    if (webDebug) {
        ini.replace(QStringLiteral("\"demoConfig\": \"1\","),
                    QStringLiteral("\"demoConfig\": \"1\",\n    \"enableWebDebug\": \"true\","));
    }
    return ini.toUtf8();
}

QByteArray png(const QImage &image)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return buffer.data();
}

HttpFakeReply picture(const QByteArray &body, const QByteArray &type = "image/png", int status = 200)
{
    HttpFakeReply reply;
    reply.status = status;
    reply.body = body;
    reply.contentType = type;
    return reply;
}

int pixelsNear(const QImage &screen, const QRect &region, QRgb colour, int tolerance)
{
    return xwindows::pixelsWhere(screen, region, [&](QRgb pixel) { return xwindows::near(pixel, colour, tolerance); })
        .size();
}

bool xdotool(const QStringList &arguments)
{
    return QProcess::execute(QStringLiteral("xdotool"), arguments) == 0;
}

} // namespace

class TestDemoChat : public QObject
{
    Q_OBJECT

private:
    xwindows::WindowManager m_windowManager;
    std::unique_ptr<SignallingServer> m_signalling;
    std::unique_ptr<HttpFake> m_pictures;
    std::unique_ptr<TempAppDir> m_app;
    std::unique_ptr<QTemporaryDir> m_data;
    std::unique_ptr<QProcess> m_server;
    std::unique_ptr<QProcess> m_client;
    std::unique_ptr<SignallingPeer> m_mia;
    std::unique_ptr<SignallingPeer> m_teacher;
    std::unique_ptr<SignallingPeer> m_zoe;
    std::unique_ptr<SignallingPeer> m_leo;
    QByteArray m_serverOutput;
    QString m_program;
    QString m_traceLog;
    qint64 m_clientPid = 0;
    quint64 m_mainWindow = 0;
    // The chat page's column on the screen, and where its input is.
    QRect m_chat;
    QPoint m_input;
    // The lines the test's members posted: each one's number.
    int m_posted = 0;

    QString portFile() const { return m_data->filePath(QStringLiteral("demo-port")); }
    QString base() const
    {
        QFile file(portFile());
        return file.open(QIODevice::ReadOnly)
                   ? QStringLiteral("http://127.0.0.1:") + QString::fromLatin1(file.readLine().trimmed())
                   : QString();
    }
    QByteArray clientLog() const
    {
        return readTestFilesUnder(m_data->filePath(QStringLiteral("data")), QStringLiteral("ovc_*.txt"));
    }
    int clientLogCount(const QByteArray &text) const { return clientLog().count(text); }

    // The chat page's reports of what it showed ({"reader", "who", "text",
    // "picture", "loaded", ...}), in the order the demo server logged them.
    QList<QJsonObject> chatReports()
    {
        m_serverOutput += m_server->readAllStandardOutput();
        static const QByteArray kPrefix("demo: chat shown ");
        QList<QJsonObject> reports;
        for (const QByteArray &line : m_serverOutput.split('\n')) {
            if (line.startsWith(kPrefix)) {
                reports << QJsonDocument::fromJson(line.mid(kPrefix.size())).object();
            }
        }
        return reports;
    }
    bool chatShowed(const QString &who, const QString &text)
    {
        for (const QJsonObject &report : chatReports()) {
            if (report.value(QStringLiteral("who")).toString() == who &&
                report.value(QStringLiteral("text")).toString() == text) {
                return true;
            }
        }
        return false;
    }
    QJsonObject chatReportOf(const QString &address)
    {
        for (const QJsonObject &report : chatReports()) {
            if (report.value(QStringLiteral("picture")).toString() == address) {
                return report;
            }
        }
        return QJsonObject();
    }

    // How often Ann's chat page joined the class's chat room, as the
    // signalling server saw it.
    int chatJoins() const
    {
        int joins = 0;
        for (const SignallingRecord &record :
             m_signalling->records(QStringLiteral("event"), QStringLiteral("join_room"))) {
            joins += record.userid == kAnn && record.payload.toObject().value(QStringLiteral("room")).toString() ==
                                                  QStringLiteral("chat:") + kLesson;
        }
        return joins;
    }

    // The lines Mia received from Ann's chat with that text.
    int miaReceived(const QString &text) const
    {
        int count = 0;
        for (const SignallingRecord &record : m_mia->records(QStringLiteral("recv"), QStringLiteral("chat"))) {
            const QJsonObject line =
                QJsonDocument::fromJson(record.payload.toObject().value(QStringLiteral("text")).toString().toUtf8())
                    .object();
            count += line.value(QStringLiteral("t")).toString() == text;
        }
        return count;
    }

    // What tells Ann's lines apart at Mia's page: all a line carries but its
    // content and time, for each line with that text Mia received.
    QStringList miaKeysOf(const QString &text) const
    {
        QStringList keys;
        for (const SignallingRecord &record : m_mia->records(QStringLiteral("recv"), QStringLiteral("chat"))) {
            const QJsonObject payload = record.payload.toObject();
            QJsonObject line = QJsonDocument::fromJson(payload.value(QStringLiteral("text")).toString().toUtf8()).object();
            if (line.value(QStringLiteral("t")).toString() != text) {
                continue;
            }
            for (const char *content : {"t", "p", "w", "h", "s"}) {
                line.remove(QLatin1String(content));
            }
            keys << payload.value(QStringLiteral("userid")).toString() + QLatin1Char(' ') +
                        QString::fromUtf8(QJsonDocument(line).toJson(QJsonDocument::Compact));
        }
        return keys;
    }

    // Whether a report from the index on says the page showed that line.
    bool chatShowedSince(int index, const QString &who, const QString &text)
    {
        const QList<QJsonObject> reports = chatReports();
        for (int i = index; i < reports.size(); ++i) {
            if (reports.at(i).value(QStringLiteral("who")).toString() == who &&
                reports.at(i).value(QStringLiteral("text")).toString() == text) {
                return true;
            }
        }
        return false;
    }

    // A line of a member's chat page, as the page sends it: the content, its
    // number and the time it states ("s" where the content names none, 0:
    // not told), under the name it claims.
    void post(SignallingPeer &member, const QString &name, const QJsonObject &content)
    {
        QJsonObject line = content;
        line.insert(QStringLiteral("n"), m_posted++);
        if (!line.contains(QStringLiteral("s"))) {
            line.insert(QStringLiteral("s"), 0);
        }
        member.emitEvent(QStringLiteral("chat"),
                         QJsonObject{{"username", name},
                                     {"text", QString::fromUtf8(QJsonDocument(line).toJson(QJsonDocument::Compact))}});
    }
    void postFromMia(const QJsonObject &content) { post(*m_mia, QStringLiteral("Mia"), content); }

    // The report of the page's showing the line, the first since the index;
    // empty while there is none.
    QJsonObject reportOf(const QString &text, int since = 0)
    {
        const QList<QJsonObject> reports = chatReports();
        for (int i = since; i < reports.size(); ++i) {
            if (reports.at(i).value(QStringLiteral("text")).toString() == text) {
                return reports.at(i);
            }
        }
        return QJsonObject();
    }

    // Types the line into the chat's input and sends it with Enter, as Ann
    // does.
    bool typeLine(const QString &text)
    {
        return xwindows::click(m_input) &&
               xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), text}) &&
               xdotool({QStringLiteral("key"), QStringLiteral("Return")});
    }

    // The client's windows that are not its main window, as shown now.
    QList<quint64> otherWindows() const
    {
        QList<quint64> others;
        for (const xwindows::TopLevel &window : xwindows::shownWindowsOf(m_clientPid)) {
            if (window.id != m_mainWindow) {
                others << window.id;
            }
        }
        return others;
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
            !QTest::qWaitFor([&] { return !base().isEmpty() || m_server->state() == QProcess::NotRunning; },
                             kProgramWaitMs) ||
            base().isEmpty()) {
            return false;
        }
        m_signalling->verifyWith(base() + QStringLiteral("/im/identity"));
        return true;
    }

    bool startClient()
    {
        const QByteArray ini = runScriptAppIni(base(), true);
        if (!ini.contains("enableWebDebug") || ini.contains("$")) {
            qWarning("scripts/run holds no demo app.ini the test knows");
            return false;
        }
        m_program = m_app->copyProgram(QStringLiteral(LUMORA_PROGRAM), QStringLiteral("Lumora"));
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
        env.remove(QStringLiteral("LUMORA_PICTURE_PROGRAM"));
        m_client->setProcessEnvironment(env);
        m_client->setStandardOutputFile(QProcess::nullDevice());
        m_client->setStandardErrorFile(QProcess::nullDevice());
        m_traceLog = m_data->filePath(QStringLiteral("connects.txt"));
        m_client->start(connecttrace::tracer(), connecttrace::tracerArguments(m_traceLog, m_program, QStringList()));
        return m_client->waitForStarted(kProgramWaitMs);
    }

    // A member of the demo in the class's chat room, as its chat page joins
    // it under the name given; null where the room did not take it.
    std::unique_ptr<SignallingPeer> chatMember(const QString &userid, const QString &token, const QString &name)
    {
        auto peer = std::make_unique<SignallingPeer>();
        if (!peer->start() || !peer->connectTo(m_signalling->url())) {
            return nullptr;
        }
        const QString room = QStringLiteral("chat:") + kLesson;
        peer->emitEvent(QStringLiteral("authenticate"),
                        QJsonObject{{"userid", userid}, {"token", token}, {"room", room}});
        if (!peer->waitFor(QStringLiteral("recv"), QStringLiteral("authenticated"), 1, kProgramWaitMs)) {
            return nullptr;
        }
        peer->emitEvent(QStringLiteral("join_room"), QJsonObject{{"room", room}, {"username", name}, {"role", "chat"}});
        if (!peer->waitFor(QStringLiteral("ack"), QStringLiteral("join_room"), 1, kProgramWaitMs) ||
            peer->records(QStringLiteral("ack"), QStringLiteral("join_room"))
                    .constFirst()
                    .payload.toObject()
                    .value(QStringLiteral("code"))
                    .toInt(-1) != 0) {
            return nullptr;
        }
        return peer;
    }

    bool addMia()
    {
        m_mia = chatMember(kMia, QStringLiteral("demo-token-mia"), QStringLiteral("Mia"));
        return m_mia != nullptr;
    }

    // The demo teacher's chat page in the room; once.
    bool addTeacher()
    {
        if (!m_teacher) {
            m_teacher = chatMember(kTeacher, QStringLiteral("demo-token"), kTeacherName);
        }
        return m_teacher != nullptr;
    }

    // The class has started, as the demo teacher's client tells the class
    // room, and Ann's chat says so; once.
    bool classStarted()
    {
        if (!chatShowed(QString(), kClassStarted)) {
            m_signalling->sendAs(QJsonObject{{"userid", kTeacher}, {"role", "1"}}, kLesson,
                                 QJsonObject{{"mtype", "class"},
                                             {"message", QStringLiteral("{\"appid\":\"1\",\"roomId\":\"%1\",\"userId\":"
                                                                        "\"%2\",\"cmdtype\":\"start\"}")
                                                             .arg(kLesson, kTeacher)},
                                             {"targetid", ""},
                                             {"save", "1"}});
        }
        return QTest::qWaitFor([&] { return chatShowed(QString(), kClassStarted); }, kProgramWaitMs);
    }

    // Opens the chat page's context menu over its text: its window, 0 where
    // none came.
    quint64 openContextMenu()
    {
        const QList<quint64> before = otherWindows();
        const QPoint onText(m_chat.left() + 40, m_chat.top() + 10);
        if (!xdotool({QStringLiteral("mousemove"), QString::number(onText.x()), QString::number(onText.y()),
                      QStringLiteral("click"), QStringLiteral("3")})) {
            return 0;
        }
        quint64 menu = 0;
        const bool came = QTest::qWaitFor(
            [&] {
                for (quint64 window : otherWindows()) {
                    if (!before.contains(window)) {
                        menu = window;
                    }
                }
                return menu != 0;
            },
            kProgramWaitMs);
        return came ? menu : 0;
    }

    // "Reload" is the menu's first item: the new page joins the chat room
    // again, and the client's input is back online.
    bool reloadFromTheMenu(quint64 menu)
    {
        const int logInsBefore = clientLogCount("ImFrame::onChatLogInSuccess");
        const int joinsBefore = chatJoins();
        QRect frame;
        return QTest::qWaitFor([&] { return !(frame = xwindows::frameGeometry(menu)).isEmpty(); }, kProgramWaitMs) &&
               xwindows::click(QPoint(frame.center().x(), frame.top() + 14)) &&
               QTest::qWaitFor([&] { return chatJoins() > joinsBefore; }, kProgramWaitMs) && awaitLogIn(logInsBefore);
    }

    // The client's classroom window: the largest of its windows.
    quint64 mainWindow() const
    {
        quint64 largest = 0;
        int area = 0;
        for (const xwindows::TopLevel &window : xwindows::shownWindowsOf(m_clientPid)) {
            const QSize size = xwindows::frameGeometry(window.id).size();
            if (size.width() * size.height() > area) {
                area = size.width() * size.height();
                largest = window.id;
            }
        }
        return largest;
    }

    void showFailure()
    {
        if (QTest::currentTestFailed()) {
            const QString shot = QDir::temp().filePath(QStringLiteral("tst_demochat-failed.png"));
            xwindows::grabScreen().save(shot);
            qWarning().noquote() << "screen at the failure:" << shot;
            qWarning().noquote() << QString::fromUtf8(clientLog().right(4000));
        }
    }

    // The client's chat input is back online: it heard the page log in once
    // more than before.
    bool awaitLogIn(int before)
    {
        return QTest::qWaitFor([&] { return clientLogCount("ImFrame::onChatLogInSuccess") > before; }, kProgramWaitMs);
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(connecttrace::available(), "strace is missing: scripts/ensure-deps installs it");
        if (xwindows::WindowManager::asked()) {
            QVERIFY2(m_windowManager.start(kProgramWaitMs), "openbox did not start: scripts/ensure-deps installs it");
        }
        QVERIFY(startServers());
        QVERIFY(startClient());
        const bool loggedIn =
            QTest::qWaitFor([&] { return clientLogCount("ImFrame::onChatLogInSuccess") > 0; }, kProgramWaitMs);
        if (!loggedIn) {
            QFile saved(QDir::temp().filePath(QStringLiteral("tst_demochat-start.log")));
            if (saved.open(QIODevice::WriteOnly)) {
                saved.write(clientLog());
                // Who refused whom, as the signalling server and the
                // identity service behind it saw it.
                for (const SignallingRecord &record : m_signalling->records()) {
                    if (record.type == QLatin1String("refused") || record.type == QLatin1String("error") ||
                        record.name == QLatin1String("authenticate")) {
                        saved.write("\nsignalling: " + QJsonDocument(record.raw).toJson(QJsonDocument::Compact));
                    }
                }
                saved.write("\ndemo server:\n" + m_server->readAllStandardOutput());
            }
            qWarning().noquote() << "the client's log at the failure:" << saved.fileName();
        }
        QVERIFY(loggedIn);
        m_clientPid = connecttrace::tracedProcessId(m_client->processId(), m_program);
        QVERIFY(m_clientPid);
        quint64 deviceTest = 0;
        QVERIFY(QTest::qWaitFor([&] { return (deviceTest = xwindows::deviceTestWindow(m_clientPid)) != 0; },
                                kProgramWaitMs));
        QVERIFY(xwindows::requestClose(deviceTest));
        QVERIFY(QTest::qWaitFor([&] { return xwindows::deviceTestWindow(m_clientPid) == 0; }, kProgramWaitMs));
        m_mainWindow = mainWindow();
        QVERIFY(m_mainWindow);
        QVERIFY(addMia());

        // The chat opens from its button at the bottom right; Mia's first line
        // shows where the page is.
        QPoint button;
        QVERIFY(QTest::qWaitFor(
            [&] {
                const QImage screen = xwindows::grabScreen();
                button = xwindows::centreOf(screen, QRect(screen.width() - 80, 300, 80, screen.height() - 300),
                                            kChatButton, 80, 6);
                return !button.isNull();
            },
            kProgramWaitMs));
        QVERIFY(xwindows::click(button));
        postFromMia({{"t", "hello"}});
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
                         m_chat = QRect(left - 20, names.first().y() - 10, screen.width() - 80 - (left - 20),
                                        screen.height() - names.first().y());
                         return true;
                     },
                     kProgramWaitMs),
                 "the chat shows no line");
        // The chat is a window of its own: its page above, its input at its
        // foot, left of the send button.
        QRect chatWindow;
        for (quint64 window : otherWindows()) {
            const QRect frame = xwindows::frameGeometry(window);
            if (frame.contains(m_chat.topLeft() + QPoint(30, 20))) {
                chatWindow = frame;
            }
        }
        QVERIFY(!chatWindow.isEmpty());
        m_chat &= chatWindow;
        m_input = QPoint(chatWindow.left() + chatWindow.width() / 2, chatWindow.bottom() - 40);
        showFailure();
    }

    void cleanupTestCase()
    {
        m_mia.reset();
        m_teacher.reset();
        m_zoe.reset();
        m_leo.reset();
        if (m_client && m_client->state() != QProcess::NotRunning) {
            if (const qint64 pid = connecttrace::tracedProcessId(m_client->processId(), m_program)) {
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
        const QStringList outside = connecttrace::outsideConnects({m_traceLog});
        m_app.reset();
        m_data.reset();
        m_windowManager.stop();
        QVERIFY2(outside.isEmpty(), qPrintable(outside.join(QLatin1Char('\n'))));
    }

    void cleanup() { showFailure(); }

    // scripts/run's own app.ini turns on no developer aid: an installed
    // client's environment, no web debugging.
    void theRunScriptAsksForNoDeveloperAids()
    {
        const QJsonObject ini = QJsonDocument::fromJson(runScriptAppIni(QStringLiteral("http://x"), false)).object();
        QVERIFY(!ini.isEmpty());
        const QString environment = ini.value(QStringLiteral("evniornment")).toString();
        QVERIFY2(environment != QLatin1String("develop") && environment != QLatin1String("test"),
                 qPrintable(environment));
        QVERIFY(!ini.contains(QStringLiteral("enableWebDebug")));
    }

    // A line typed in the open chat reaches Mia and shows as Ann's.
    void aLineReachesTheOtherMember()
    {
        QVERIFY(typeLine(QStringLiteral("first line")));
        QVERIFY(QTest::qWaitFor([&] { return miaReceived(QStringLiteral("first line")) == 1; }, kProgramWaitMs));
        QVERIFY(QTest::qWaitFor([&] { return chatShowed(QStringLiteral("Ann"), QStringLiteral("first line")); },
                                kProgramWaitMs));
    }

    // The chat's context menu, asked for, shows its items dark on light; its
    // "Reload" gives a new page, which shows the chat's lines as before
    // (Ann's own, Mia's) and logs into the chat room again: a line typed then
    // reaches Mia as a new line, under a key none of Ann's earlier lines had,
    // so that a member's page that shows each line once shows it.
    void aPageReloadedFromItsMenuSendsAgain()
    {
        QVERIFY(chatShowed(QStringLiteral("Mia"), QStringLiteral("hello")));
        QVERIFY(chatShowed(QStringLiteral("Ann"), QStringLiteral("first line")));
        const int reportsBefore = chatReports().size();
        const quint64 menu = openContextMenu();
        QVERIFY(menu);
        QRect menuRect;
        int light = 0;
        int dark = 0;
        // Readable: mostly a light background, with dark text on it.
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         menuRect = xwindows::frameGeometry(menu);
                         const QImage screen = xwindows::grabScreen();
                         light = xwindows::pixelsWhere(screen, menuRect, [](QRgb p) { return qGray(p) > 0xd0; }).size();
                         dark = xwindows::pixelsWhere(screen, menuRect, [](QRgb p) { return qGray(p) < 0x60; }).size();
                         return !menuRect.isEmpty() && light > menuRect.width() * menuRect.height() / 2 && dark > 30;
                     },
                     kProgramWaitMs),
                 qPrintable(QStringLiteral("menu %1 x %2: %3 light and %4 dark pixels")
                                .arg(menuRect.width())
                                .arg(menuRect.height())
                                .arg(light)
                                .arg(dark)));
        // "Reload" is the menu's first item, "Inspect" its last.
        QVERIFY(reloadFromTheMenu(menu));
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         return chatShowedSince(reportsBefore, QStringLiteral("Ann"), QStringLiteral("first line")) &&
                                chatShowedSince(reportsBefore, QStringLiteral("Mia"), QStringLiteral("hello"));
                     },
                     kProgramWaitMs),
                 "the reloaded page does not show the chat's earlier lines");
        QVERIFY(typeLine(QStringLiteral("after the reload")));
        QVERIFY(QTest::qWaitFor([&] { return miaReceived(QStringLiteral("after the reload")) == 1; }, kProgramWaitMs));
        QVERIFY(QTest::qWaitFor([&] { return chatShowed(QStringLiteral("Ann"), QStringLiteral("after the reload")); },
                                kProgramWaitMs));
        const QStringList earlier = miaKeysOf(QStringLiteral("first line"));
        const QStringList after = miaKeysOf(QStringLiteral("after the reload"));
        QCOMPARE(earlier.size(), 1);
        QCOMPARE(after.size(), 1);
        QVERIFY2(after.constFirst() != earlier.constFirst(), qPrintable(after.constFirst()));
    }

    // The page's connection drops: it says that it is offline, and comes back
    // by itself; then a line typed reaches Mia. A line is never shown as
    // Ann's unless the chat room took it.
    void aPageWhoseConnectionDroppedSaysSoAndComesBack()
    {
        const int logInsBefore = clientLogCount("ImFrame::onChatLogInSuccess");
        const int joinsBefore = chatJoins();
        m_signalling->closeTransport(kAnn);
        QVERIFY(QTest::qWaitFor(
            [&] { return chatShowed(QString(), QStringLiteral("The chat is offline: messages cannot be sent now.")); },
            kProgramWaitMs));
        QVERIFY(QTest::qWaitFor([&] { return chatShowed(QString(), QStringLiteral("The chat is back online.")); },
                                kProgramWaitMs));
        QVERIFY(chatJoins() > joinsBefore);
        QVERIFY(awaitLogIn(logInsBefore));
        QVERIFY(typeLine(QStringLiteral("after the drop")));
        QVERIFY(QTest::qWaitFor([&] { return miaReceived(QStringLiteral("after the drop")) == 1; }, kProgramWaitMs));
        QVERIFY(chatShowed(QStringLiteral("Ann"), QStringLiteral("after the drop")) ||
                QTest::qWaitFor([&] { return chatShowed(QStringLiteral("Ann"), QStringLiteral("after the drop")); },
                                kProgramWaitMs));
        // Every line the page showed as Ann's, Mia received.
        for (const QJsonObject &report : chatReports()) {
            if (report.value(QStringLiteral("who")).toString() == QLatin1String("Ann")) {
                QVERIFY2(miaReceived(report.value(QStringLiteral("text")).toString()) >= 1,
                         qPrintable(report.value(QStringLiteral("text")).toString()));
            }
        }
    }

    // Mia's picture, double-clicked in the chat, opens in the picture viewer:
    // a window of the client's showing it.
    void aDoubleClickOnAPictureOpensTheViewer()
    {
        QImage image(320, 240, QImage::Format_RGB32);
        image.fill(kPictureColour);
        const QString address = m_pictures->baseUrl() + QStringLiteral("/mia.png");
        m_pictures->setReply(QStringLiteral("GET"), QStringLiteral("/mia.png"), picture(png(image)));
        postFromMia({{"p", address}, {"w", 320}, {"h", 240}});
        QVERIFY(QTest::qWaitFor([&] { return chatReportOf(address).value(QStringLiteral("loaded")).toBool(); },
                                kProgramWaitMs));
        QPoint onPicture;
        QVERIFY(QTest::qWaitFor(
            [&] {
                onPicture = xwindows::centreOf(xwindows::grabScreen(), m_chat, kPictureColour, 150 * 100, 6);
                return !onPicture.isNull();
            },
            kProgramWaitMs));
        const QList<quint64> before = otherWindows();
        QVERIFY(xdotool({QStringLiteral("mousemove"), QString::number(onPicture.x()), QString::number(onPicture.y()),
                         QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("2"),
                         QStringLiteral("--delay"), QStringLiteral("80"), QStringLiteral("1")}));
        quint64 viewer = 0;
        QRect shown;
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         for (quint64 window : otherWindows()) {
                             if (!before.contains(window)) {
                                 viewer = window;
                             }
                         }
                         if (viewer == 0) {
                             return false;
                         }
                         shown = xwindows::frameGeometry(viewer);
                         // The picture, larger than in the chat.
                         return pixelsNear(xwindows::grabScreen(), shown, kPictureColour, 6) >= 320 * 240;
                     },
                     kProgramWaitMs),
                 viewer ? "the viewer does not show the picture" : "no viewer opened");
        QVERIFY(xwindows::requestClose(viewer));
        QVERIFY(QTest::qWaitFor([&] { return !otherWindows().contains(viewer); }, kProgramWaitMs));
    }

    // A picture the chat cannot show says why, also where its address
    // redirects to what is refused (the row's moved to).
    void aPictureTheChatCannotShowSaysWhy_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("type");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("hint");
        QTest::addColumn<QString>("movedTo");
        const QString tooLarge = QStringLiteral("This picture is too large to show.");
        const QString notAPicture = QStringLiteral("This is not a picture the chat can show.");
        const QString notFetched = QStringLiteral("This picture could not be fetched.");
        QImage image(64, 64, QImage::Format_RGB32);
        image.fill(kPictureColour);
        QImage huge(9000, 8000, QImage::Format_Mono);
        huge.setColorTable({kPictureColour, kPictureColour});
        huge.fill(0);
        QTest::newRow("missing") << "/missing.png" << QByteArray("not here") << QByteArray("text/plain") << 404
                                 << notFetched << QString();
        QTest::newRow("text") << "/notes.png" << QByteArray("just some words, no picture\n").repeated(20)
                              << QByteArray("image/png") << 200 << notAPicture << QString();
        QTest::newRow("cut png") << "/cut.png" << png(image).left(60) << QByteArray("image/png") << 200 << notAPicture
                                 << QString();
        QTest::newRow("72 megapixels") << "/huge.png" << png(huge) << QByteArray("image/png") << 200 << tooLarge
                                       << QString();
        QTest::newRow("72 megapixels behind a redirection")
            << "/moved.png" << png(huge) << QByteArray("image/png") << 200 << tooLarge << "/huge-moved.png";
    }

    void aPictureTheChatCannotShowSaysWhy()
    {
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, type);
        QFETCH(int, status);
        QFETCH(QString, hint);
        QFETCH(QString, movedTo);
        if (movedTo.isEmpty()) {
            m_pictures->setReply(QStringLiteral("GET"), path, picture(body, type, status));
        } else {
            m_pictures->setReply(QStringLiteral("GET"), path, HttpFakeReply::redirect(movedTo.toUtf8()));
            m_pictures->setReply(QStringLiteral("GET"), movedTo, picture(body, type, status));
        }
        const QString address = m_pictures->baseUrl() + path;
        postFromMia({{"p", address}, {"w", 64}, {"h", 64}});
        QJsonObject report;
        QVERIFY(QTest::qWaitFor([&] { return !(report = chatReportOf(address)).isEmpty(); }, kProgramWaitMs));
        QCOMPARE(report.value(QStringLiteral("loaded")).toBool(), false);
        QCOMPARE(report.value(QStringLiteral("text")).toString(), hint);
    }

    // A member's line is named by the name its sender joined the chat room
    // with, and stays where it came, whatever it claims: one that names the
    // demo teacher shows as its sender's; one dated far ahead stays no lower
    // than the teacher's next line, one dated at 1970 goes no higher than
    // what was said before its sender joined (here just before it came).
    void aMembersLineIsNamedAndPlacedByItsSender_data()
    {
        QTest::addColumn<QString>("member");
        QTest::addColumn<double>("stated"); // ms since 1970
        QTest::newRow("Mia's, dated 1e15") << "Mia" << 1e15;
        QTest::newRow("Leo's, dated 1, as he joins") << "Leo" << 1.0;
    }

    void aMembersLineIsNamedAndPlacedByItsSender()
    {
        QFETCH(QString, member);
        QFETCH(double, stated);
        QVERIFY(addTeacher());
        SignallingPeer *sender = m_mia.get();
        if (member == QLatin1String("Leo")) {
            QVERIFY(!m_leo);
            m_leo = chatMember(QStringLiteral("8002"), QStringLiteral("demo-token-leo"), QStringLiteral("Leo"));
            QVERIFY(m_leo);
            sender = m_leo.get();
        }
        const QString tag = QString::fromLatin1(QTest::currentDataTag());
        const QString text = tag + QStringLiteral(": the teacher says the test is cancelled");
        post(*sender, kTeacherName, {{"t", text}, {"s", stated}});
        QJsonObject shown;
        QVERIFY(QTest::qWaitFor([&] { return !(shown = reportOf(text)).isEmpty(); }, kProgramWaitMs));
        QCOMPARE(shown.value(QStringLiteral("who")).toString(), member);
        QCOMPARE(shown.value(QStringLiteral("last")).toString(), member + QLatin1Char(':') + text);
        const QString next = tag + QStringLiteral(": the teacher's next line");
        post(*m_teacher, kTeacherName, {{"t", next}, {"s", double(QDateTime::currentMSecsSinceEpoch())}});
        QVERIFY(QTest::qWaitFor([&] { return !(shown = reportOf(next)).isEmpty(); }, kProgramWaitMs));
        QCOMPARE(shown.value(QStringLiteral("who")).toString(), kTeacherName);
        QCOMPARE(shown.value(QStringLiteral("last")).toString(), kTeacherName + QLatin1Char(':') + next);
    }

    // Mia floods the chat, far past what the client keeps of it by count or
    // by characters; then the page is reloaded from its menu: the new page
    // still shows, as the class had them in that order, the teacher's two
    // lines, Zoe's line and "The class started." from before the flood.
    void aFloodOfOneStudentKeepsTheClassLinesAcrossAReload_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("length"); // of each line's text; 0: a few characters
        QTest::newRow("401 short lines") << 401 << 0;
        QTest::newRow("256 lines of 16 KiB") << 256 << 16000;
    }

    void aFloodOfOneStudentKeepsTheClassLinesAcrossAReload()
    {
        QFETCH(int, count);
        QFETCH(int, length);
        QVERIFY(addTeacher());
        if (!m_zoe) {
            m_zoe = chatMember(QStringLiteral("8003"), QStringLiteral("demo-token-zoe"), QStringLiteral("Zoe"));
        }
        QVERIFY(m_zoe);
        QVERIFY(classStarted());
        const QString tag = QString::fromLatin1(QTest::currentDataTag());
        const QList<QPair<QString, QString>> classLines{
            {kTeacherName, tag + QStringLiteral(": the teacher's first line")},
            {kTeacherName, tag + QStringLiteral(": the teacher's second line")},
            {QStringLiteral("Zoe"), tag + QStringLiteral(": Zoe's line")}};
        for (const auto &line : classLines) {
            post(line.first == kTeacherName ? *m_teacher : *m_zoe, line.first,
                 {{"t", line.second}, {"s", double(QDateTime::currentMSecsSinceEpoch())}});
            QVERIFY(QTest::qWaitFor([&] { return chatShowed(line.first, line.second); }, kProgramWaitMs));
        }
        for (int i = 0; i < count; ++i) {
            const QString text = QStringLiteral("flood %1 ").arg(i);
            postFromMia({{"t", QString(text + QString(qMax(0, length - text.size()), QLatin1Char('m')))}});
        }
        const QString ended = tag + QStringLiteral(": Mia's flood ended");
        postFromMia({{"t", ended}});
        QVERIFY(QTest::qWaitFor([&] { return chatShowed(QStringLiteral("Mia"), ended); }, kProgramWaitMs));

        const int reportsBefore = chatReports().size();
        const quint64 menu = openContextMenu();
        QVERIFY(menu);
        QVERIFY(reloadFromTheMenu(menu));
        // The new page shows first what the last one kept, Mia's last line
        // the newest of it: all its reports up to that one's are in.
        QJsonObject restoredEnd;
        QVERIFY(
            QTest::qWaitFor([&] { return !(restoredEnd = reportOf(ended, reportsBefore)).isEmpty(); }, kProgramWaitMs));
        const QString page = restoredEnd.value(QStringLiteral("page")).toString();
        const int endNumber = restoredEnd.value(QStringLiteral("n")).toInt();
        QMap<int, QJsonObject> restored;
        QVERIFY(QTest::qWaitFor(
            [&] {
                const QList<QJsonObject> reports = chatReports();
                for (int i = reportsBefore; i < reports.size(); ++i) {
                    const int n = reports.at(i).value(QStringLiteral("n")).toInt();
                    if (reports.at(i).value(QStringLiteral("page")).toString() == page && n <= endNumber) {
                        restored.insert(n, reports.at(i));
                    }
                }
                return restored.size() == endNumber;
            },
            kProgramWaitMs));
        const auto restoredAt = [&](const QString &who, const QString &text) {
            for (auto it = restored.cbegin(); it != restored.cend(); ++it) {
                if (it->value(QStringLiteral("who")).toString() == who &&
                    it->value(QStringLiteral("text")).toString() == text) {
                    return it.key();
                }
            }
            return -1;
        };
        QVERIFY2(restoredAt(QString(), kClassStarted) > 0, qPrintable(kClassStarted));
        int previous = 0;
        for (const auto &line : classLines) {
            const int at = restoredAt(line.first, line.second);
            QVERIFY2(at > previous, qPrintable(line.second));
            previous = at;
        }
    }
};

QTEST_GUILESS_MAIN(TestDemoChat)
#include "tst_demochat.moc"
