// Pictures posted into the class's chat, as any member of the class can post
// them: the real Lumora program as the demo's student Ann, in class with the
// demo's own chat page open, against the real demo and signalling servers
// (configured by the app.ini scripts/run writes); the pictures come from a
// server of the test's on 127.0.0.1. Looked at from outside: the client's
// answers to a window manager's pings, its resident memory, the screen, and
// what the chat page reports it showed.
#include "connecttrace.h"
#include "httpfake.h"
#include "sanitizerslowdown.h"
#include "signallingserver.h"
#include "tempappdir.h"
#include "xwindows.h"

#include <QBuffer>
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
#ifdef __SANITIZE_ADDRESS__
// AddressSanitizer keeps freed blocks aside before it reuses them, up to its
// quarantine's 256 MiB: a client built with it holds them on top.
constexpr qint64 kGrowthBoundKb = (64 + 256) * 1024;
#else
constexpr qint64 kGrowthBoundKb = 64 * 1024;
#endif

constexpr QRgb kChatButton = 0xff56c8b4;  // the student's chat button, a speech bubble
constexpr QRgb kChatName = 0xff3a8ee6;    // a sender's name on the demo chat page
constexpr QRgb kHintGrey = 0xff9a9a9a;    // the chat page's notices and hints
constexpr QRgb kLargeColour = 0xff00c800; // the refused pictures' one colour
constexpr QRgb kNormalColour = 0xffc800c8;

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

HttpFakeReply picture(const QByteArray &body, bool chunked = false)
{
    HttpFakeReply reply;
    reply.body = body;
    reply.contentType = "image/png";
    reply.chunked = chunked;
    return reply;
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
    QByteArray m_serverOutput;
    QString m_program;
    QStringList m_traceLogs;
    qint64 m_clientPid = 0;
    quint64 m_mainWindow = 0;
    // The chat page's column on the screen, once it shows.
    QRect m_chat;
    int m_lines = 0;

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

    // The chat page's reports of the pictures it showed or refused, by address.
    QJsonObject chatReportOf(const QString &address)
    {
        m_serverOutput += m_server->readAllStandardOutput();
        static const QByteArray kPrefix("demo: chat shown ");
        for (const QByteArray &line : m_serverOutput.split('\n')) {
            if (line.startsWith(kPrefix)) {
                const QJsonObject report = QJsonDocument::fromJson(line.mid(kPrefix.size())).object();
                if (report.value(QStringLiteral("picture")).toString() == address) {
                    return report;
                }
            }
        }
        return QJsonObject();
    }

    qint64 clientPid() const { return connecttrace::tracedProcessId(m_client->processId(), m_program); }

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

    bool clientLogHolds(const QString &text) const { return QString::fromUtf8(clientLog()).contains(text); }

    // The client's device test window, known by its size; 0 when none shows.
    quint64 deviceTestWindow() const { return xwindows::windowSized(m_clientPid, {QSize(580, 530), QSize(620, 530)}); }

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
        const QString room = QStringLiteral("chat:900001");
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
        QVERIFY(addPoster(QStringLiteral("7001"), QStringLiteral("demo-token")));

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

    void cleanup() { showFailure(); }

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
        QTest::addColumn<bool>("chunked");
        QTest::addColumn<bool>("shows");

        const QByteArray huge = onePng(QSize(16000, 16000), kLargeColour);
        // 40 MiB in all, of a picture whose pixels are within the bounds.
        const QByteArray heavy = onePng(QSize(200, 200), kLargeColour) + QByteArray(40 * 1024 * 1024, '\0');
        QTest::newRow("16000 x 16000 px from a student") << "8001" << huge << false << false;
        QTest::newRow("16000 x 16000 px from the teacher") << "7001" << huge << false << false;
        QTest::newRow("40 MiB, its length announced") << "8001" << heavy << false << false;
        QTest::newRow("40 MiB, its length unannounced") << "7001" << heavy << true << false;
        QImage normal(320, 240, QImage::Format_RGB32);
        normal.fill(kNormalColour);
        QTest::newRow("a normal picture") << "8001" << png(normal) << false << true;
    }

    // The client answers every ping within a second while the picture comes
    // and after, and its memory stays within the bound; a picture beyond the
    // bounds leaves a hint on the page and one line in the client's log, and
    // none of its colour on the screen. A normal picture shows.
    void aPictureInTheOpenChat()
    {
        QFETCH(QString, poster);
        QFETCH(QByteArray, body);
        QFETCH(bool, chunked);
        QFETCH(bool, shows);
        const QString path = QStringLiteral("/p%1.png").arg(m_lines);
        m_pictures->setReply(QStringLiteral("GET"), path, picture(body, chunked));
        const QString address = m_pictures->baseUrl() + path;

        xwindows::Pinger pinger;
        QVERIFY(pinger.isValid());
        QVERIFY(pinger.ping(m_mainWindow, int(kProgramWaitMs)) >= 0);
        const Memory before = memoryOf(m_clientPid);
        const int greyBefore = pixelsNear(xwindows::grabScreen(), m_chat, kHintGrey, 8);

        const QJsonObject line{{"n", m_lines}, {"s", 0}, {"p", address}};
        m_posters.at(poster)->emitEvent(
            QStringLiteral("chat"),
            QJsonObject{{"username", poster},
                        {"text", QString::fromUtf8(QJsonDocument(line).toJson(QJsonDocument::Compact))}});
        ++m_lines;

        // Pinged as a window manager does, until the page reported the
        // picture and the screen showed it, and a few times after.
        qint64 longest = 0;
        qint64 peak = before.resident;
        int pingsAfter = 0;
        QImage screen;
        while (pingsAfter < 10) {
            // Long past the bound: the client does not answer at all.
            const qint64 answered = pinger.ping(m_mainWindow, int(10 * kAnswerWithinMs));
            QVERIFY2(answered >= 0, "the client answered no ping for ten times the bound");
            longest = qMax(longest, answered);
            peak = qMax(peak, memoryOf(m_clientPid).resident);
            if (pingsAfter > 0 || !chatReportOf(address).isEmpty()) {
                ++pingsAfter;
            }
            QTest::qWait(50);
        }
        screen = xwindows::grabScreen();
        const QJsonObject report = chatReportOf(address);
        const Memory after = memoryOf(m_clientPid);
        qInfo("%s: longest ping answer %lld ms; resident memory %lld KiB before, %lld KiB at most, peak %lld -> %lld "
              "KiB",
              QTest::currentDataTag(), longest, before.resident, peak, before.peak, after.peak);
        QVERIFY2(longest < kAnswerWithinMs, qPrintable(QString::number(longest)));
#ifndef __SANITIZE_THREAD__
        // ThreadSanitizer shadows every block the client touches several
        // times over: its memory says nothing of the picture's bound there.
        QVERIFY2(peak - before.resident < kGrowthBoundKb, qPrintable(QString::number(peak - before.resident)));
        // Between two samples too: the process's own peak.
        QVERIFY2(after.peak <= qMax(before.peak, before.resident + kGrowthBoundKb),
                 qPrintable(QString::number(after.peak)));
#endif

        // The client writes its log lines out a moment later.
        const auto refusalLines = [&] {
            int lines = 0;
            for (const QByteArray &logLine : clientLog().split('\n')) {
                lines += logLine.contains("BoundedPictureReply::refuse: a picture of ") &&
                         logLine.trimmed().endsWith(address.toUtf8());
            }
            return lines;
        };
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
};

QTEST_GUILESS_MAIN(TestDemoChatPictures)
#include "tst_demochatpictures.moc"
