// The real Lumora program against the real demo server and pages, configured
// by the very app.ini scripts/run writes: what a developer sees on the first
// `scripts/run` must hold a login and a class join.
#include "connecttrace.h"
#include "signallingserver.h"
#include "tempappdir.h"
#include "testfiles.h"
#include "xwindows.h"

#include "platform/os/windowbus.h"

#include <QBuffer>
#include <QDateTime>
#include <QDirIterator>
#include <QFile>
#include <QHostAddress>
#include <QHttpMultiPart>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <csignal>
#include <sys/types.h>

namespace {

constexpr int kProgramWaitMs = 60000;

// The app.ini heredoc of scripts/run for a demo server at base and a
// signalling server at signalling, so that the test and the script never
// drift apart; empty when the script holds none.
QByteArray runScriptAppIni(const QString &base, const QString &signalling)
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
    // No whiteboard here: the scribble server's port names a port nothing listens on.
    ini.replace(QStringLiteral("$scribblePort"), QStringLiteral("1"));
    return ini.replace(QStringLiteral("$signallingUrl"), signalling).replace(QStringLiteral("$base"), base).toUtf8();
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
    std::unique_ptr<SignallingServer> m_signalling;
    QByteArray m_clientErrors;
    QString m_program;
    QStringList m_traceLogs;

    // With its debug lines on, the client copies its warnings to its
    // standard error.
    // What the client wrote to its terminal (warnings and worse) and to its
    // log files (everything).
    bool logHolds(const QString &text) const
    {
        const QByteArray all =
            m_clientErrors + readTestFilesUnder(m_data->filePath(QStringLiteral("data")), QStringLiteral("ovc_*.txt"));
        return QString::fromUtf8(all).contains(text);
    }
    bool windowShown(quint64 id) const
    {
        for (const xwindows::TopLevel &window : xwindows::shownWindowsOf(clientPid())) {
            if (window.id == id) {
                return true;
            }
        }
        return false;
    }

    // The client's device test window, known by its size (580 x 530, or 620
    // wide in English); 0 when none shows.
    quint64 deviceTestWindow() const
    {
        for (const xwindows::TopLevel &window : xwindows::shownWindowsOf(clientPid())) {
            const QSize size = xwindows::frameGeometry(window.id).size();
            if (size == QSize(580, 530) || size == QSize(620, 530)) {
                return window.id;
            }
        }
        return 0;
    }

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
        QByteArray ini = runScriptAppIni(base, m_signalling->url());
        const QByteArray startPage = "\"startPageUrl\": \"" + base.toUtf8() + "/start\"";
        if (!ini.contains("\"demoConfig\"") || !ini.contains(startPage)) {
            qWarning("scripts/run holds no demo app.ini");
            return false;
        }
        ini.replace(startPage, "\"startPageUrl\": \"" + base.toUtf8() + "/start" + pageQuery.toUtf8() + '"');
        if (ini.contains("$")) {
            qWarning("the demo app.ini of scripts/run holds a variable the test does not know");
            return false;
        }
        const QString program = m_app->copyProgram(QStringLiteral(LUMORA_PROGRAM), QStringLiteral("Lumora"));
        m_program = program;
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
        // Under strace: nothing the client does may leave the machine.
        const QString traceLog = m_data->filePath(QStringLiteral("connects-%1.txt").arg(m_traceLogs.size()));
        m_traceLogs << traceLog;
        m_client->start(connecttrace::tracer(), connecttrace::tracerArguments(traceLog, program, QStringList()));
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

    // The demo server's answer to a request: its status and body.
    struct Answer
    {
        int status = 0;
        QByteArray body;
        QString type;
    };
    // An answer that never came has status 0.
    Answer answerOf(QNetworkReply *reply) const
    {
        // Deleted only once read: the wait delivers deferred deletions.
        const std::unique_ptr<QNetworkReply> owned(reply);
        if (!QTest::qWaitFor([reply] { return reply->isFinished(); }, kProgramWaitMs)) {
            return {};
        }
        return {reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll(),
                reply->header(QNetworkRequest::ContentTypeHeader).toString()};
    }
    // A chat picture posted as the client posts it to the business server.
    Answer upload(const QByteArray &image, const QString &partName = QStringLiteral("image"))
    {
        auto *multipart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
        const auto field = [&](const QString &name, const QByteArray &value, const QString &fileName = QString()) {
            QHttpPart part;
            QString disposition = QStringLiteral("form-data; name=\"%1\"").arg(name);
            if (!fileName.isEmpty()) {
                disposition += QStringLiteral("; filename=\"%1\"").arg(fileName);
                part.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("image/jpeg"));
            }
            part.setHeader(QNetworkRequest::ContentDispositionHeader, disposition);
            part.setBody(value);
            multipart->append(part);
        };
        field(QStringLiteral("provider"), "im");
        field(QStringLiteral("institution_id"), "1");
        field(QStringLiteral("user_id"), "7001");
        field(QStringLiteral("lesson_id"), "900001");
        field(QStringLiteral("lesson_type"), "0");
        field(QStringLiteral("third_token"), "demo");
        field(partName, image, QStringLiteral("7001_1.jpg"));
        QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1/file/upload").arg(serverPort())));
        QNetworkReply *reply = m_network.post(request, multipart);
        multipart->setParent(reply);
        return answerOf(reply);
    }

    QNetworkAccessManager m_network;

    QString filmPath() const { return m_data->filePath(QStringLiteral("film.mp4")); }
    QString base() const { return QStringLiteral("http://127.0.0.1:") + serverPort(); }

    // A form posted as the client posts its business requests; the answer's "data".
    QJsonObject postForm(const QString &path, const QList<QPair<QString, QByteArray>> &fields)
    {
        return postFormAnswer(path, fields).value(QStringLiteral("data")).toObject();
    }

    // The whole answer: its "status", "time" and "data".
    QJsonObject postFormAnswer(const QString &path, const QList<QPair<QString, QByteArray>> &fields)
    {
        auto *multipart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
        for (const auto &field : fields) {
            QHttpPart part;
            part.setHeader(QNetworkRequest::ContentDispositionHeader,
                           QStringLiteral("form-data; name=\"%1\"").arg(field.first));
            part.setBody(field.second);
            multipart->append(part);
        }
        QNetworkReply *reply = m_network.post(QNetworkRequest(QUrl(base() + path)), multipart);
        multipart->setParent(reply);
        return QJsonDocument::fromJson(answerOf(reply).body).object();
    }

    qint64 clientPid() const { return connecttrace::tracedProcessId(m_client->processId(), m_program); }

    void killClient() const
    {
        // The client first: its tracer, its parent, reaps it and ends with it.
        if (const qint64 pid = clientPid()) {
            ::kill(pid_t(pid), SIGKILL);
        }
        if (!m_client->waitForFinished(kProgramWaitMs)) {
            m_client->kill();
            m_client->waitForFinished(5000);
        }
    }

    bool closeMainWindow() const
    {
        return platform::os::postMessage(platform::os::findWindow(QStringLiteral("MainWindow"), QString()),
                                         platform::os::wm::Close);
    }

private slots:
    void init()
    {
        QVERIFY2(connecttrace::available(), "strace is missing: scripts/ensure-deps installs it");
        m_signalling = std::make_unique<SignallingServer>();
        QVERIFY(m_signalling->start());
        m_app = std::make_unique<TempAppDir>();
        m_data = std::make_unique<QTemporaryDir>();
        QVERIFY(m_app->isValid() && m_data->isValid());
        m_server = std::make_unique<QProcess>();
        m_server->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_server->setStandardOutputFile(QProcess::nullDevice());
        // The recorded lesson's "film": bytes that no two ranges share.
        QFile film(filmPath());
        QVERIFY(film.open(QIODevice::WriteOnly));
        for (int i = 0; i < 50000; ++i) {
            film.write(QByteArray::number(i).rightJustified(6, '0'));
        }
        film.close();
        m_server->start(QStringLiteral(DEMO_SERVER),
                        {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--pages"),
                         QStringLiteral(LUMORA_DEMO_PAGES), QStringLiteral("--port-file"), portFile(),
                         QStringLiteral("--im-url"), m_signalling->url(), QStringLiteral("--replay"), filmPath()});
        QVERIFY(m_server->waitForStarted(kProgramWaitMs));
        QTRY_VERIFY_WITH_TIMEOUT(!serverPort().isEmpty() || m_server->state() == QProcess::NotRunning, kProgramWaitMs);
        QVERIFY2(!serverPort().isEmpty(), "the demo server did not start");
        // As scripts/run does: the demo server issued the members' tokens,
        // and its identity service vouches for them.
        m_signalling->verifyWith(QStringLiteral("http://127.0.0.1:%1/im/identity").arg(serverPort()));
    }

    void cleanup()
    {
        // The client first: its tracer ends with it.
        if (m_client && m_client->state() != QProcess::NotRunning) {
            killClient();
        }
        for (QProcess *process : {m_client.get(), m_server.get()}) {
            if (process && process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished(5000);
            }
        }
        m_client.reset();
        m_server.reset();
        m_signalling.reset();
        m_clientErrors.clear();
        const QStringList outside = connecttrace::outsideConnects(m_traceLogs);
        m_traceLogs.clear();
        m_app.reset();
        m_data.reset();
        QVERIFY2(outside.isEmpty(), qPrintable(outside.join(QLatin1Char('\n'))));
    }

    // The chat's pictures: the demo server takes an upload as the business
    // server does, answers its address and serves it there; what is not a
    // picture is refused.
    void chatPicturesAreKeptAndServed()
    {
        QImage image(QSize(32, 24), QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        QBuffer jpeg;
        QVERIFY(jpeg.open(QIODevice::WriteOnly) && image.save(&jpeg, "JPG"));

        const Answer sent = upload(jpeg.data());
        QCOMPARE(sent.status, 200);
        const QJsonObject answer = QJsonDocument::fromJson(sent.body).object();
        QCOMPARE(answer.value(QStringLiteral("status")).toString(), QStringLiteral("ok"));
        const QString address = answer.value(QStringLiteral("data")).toObject().value(QStringLiteral("oss")).toString();
        QVERIFY2(address.startsWith(QStringLiteral("http://127.0.0.1:%1/pictures/").arg(serverPort())),
                 sent.body.constData());
        const Answer served = answerOf(m_network.get(QNetworkRequest(QUrl(address))));
        QCOMPARE(served.status, 200);
        QCOMPARE(served.type, QStringLiteral("image/jpeg"));
        QCOMPARE(served.body, jpeg.data());

        QCOMPARE(upload("not a picture").status, 400);
        QCOMPARE(upload(jpeg.data(), QStringLiteral("file")).status, 400);
        const QString unknown = QStringLiteral("http://127.0.0.1:%1/pictures/999.jpg").arg(serverPort());
        QCOMPARE(answerOf(m_network.get(QNetworkRequest(QUrl(unknown)))).status, 404);
    }

    // The waiting lesson is recorded by the client to an address on this
    // machine; the finished one was recorded on the server and replays from
    // two lines of the demo server, through VLC.
    void theLessonsRecordingSettings()
    {
        const QJsonObject live = postForm(QStringLiteral("/service/ini/class"), {{"room_id", "900001"}});
        QCOMPARE(live.value(QStringLiteral("enableClientRecord")).toString(), QStringLiteral("true"));
        QVERIFY(
            live.value(QStringLiteral("recordServerUrl")).toString().startsWith(QLatin1String("rtmp://127.0.0.1:")));
        QVERIFY(!live.contains(QStringLiteral("enableServerRecord")));

        const QJsonObject recorded = postForm(QStringLiteral("/service/ini/class"), {{"room_id", "900002"}});
        QVERIFY(!recorded.contains(QStringLiteral("enableClientRecord")));
        QCOMPARE(recorded.value(QStringLiteral("enableServerRecord")).toString(), QStringLiteral("true"));
        QCOMPARE(recorded.value(QStringLiteral("mediaPlayer")).toString(), QStringLiteral("VLC"));
        const QString lines = base() + QStringLiteral("/replay/line");
        QCOMPARE(recorded.value(QStringLiteral("replayServerUrl")).toString(), lines + QLatin1Char('1'));
        QCOMPARE(recorded.value(QStringLiteral("vodUrls")).toString(),
                 lines + QStringLiteral("1;") + lines + QLatin1Char('2'));

        QCOMPARE(postForm(QStringLiteral("/tovanli/class/join"), {{"id", "900002"}, {"room_id", "900002"}})
                     .value(QStringLiteral("status"))
                     .toInt(),
                 2);
        QCOMPARE(postForm(QStringLiteral("/tovanli/class/join"), {{"id", "900001"}, {"room_id", "900001"}})
                     .value(QStringLiteral("status"))
                     .toInt(),
                 1);
        const QJsonObject replay = postForm(QStringLiteral("/stream/info"), {{"lesson_id", "900002"}});
        QCOMPARE(replay.value(QStringLiteral("status")).toString(), QStringLiteral("1"));
        QCOMPARE(replay.value(QStringLiteral("play_url")).toString(), QStringLiteral("900002"));
        QCOMPARE(postForm(QStringLiteral("/stream/info"), {{"lesson_id", "900001"}})
                     .value(QStringLiteral("status"))
                     .toString(),
                 QStringLiteral("0"));
    }

    // A lesson under way tells each join when it began, so that a client
    // entering it (again) counts its class clock from there, not from its
    // own entry; a lesson no one has joined has not begun.
    void aLessonUnderWayTellsEachJoinWhenItBegan()
    {
        const QList<QPair<QString, QByteArray>> lesson{{"id", "900001"}, {"room_id", "900001"}};
        const QString began = QStringLiteral("actual_start_time");
        const QJsonObject waiting = postForm(QStringLiteral("/tovanli/class/info"), lesson);
        QVERIFY(!waiting.isEmpty());
        QVERIFY(!waiting.contains(began));

        const QJsonObject first = postFormAnswer(QStringLiteral("/tovanli/class/join"), lesson);
        const QString start = first.value(QStringLiteral("data")).toObject().value(began).toString();
        const QString format = QStringLiteral("yyyy-MM-dd hh:mm:ss");
        QVERIFY2(QDateTime::fromString(start, format).isValid(), qPrintable(start));
        QVERIFY(start <= first.value(QStringLiteral("time")).toString());
        // Joins and looks while the server's clock has moved on.
        QJsonObject later;
        QTRY_VERIFY_WITH_TIMEOUT(
            (later = postFormAnswer(QStringLiteral("/tovanli/class/join"), lesson)).value(QStringLiteral("time")) !=
                QJsonValue(start),
            10000);
        for (const QJsonObject &answer : {later, postFormAnswer(QStringLiteral("/tovanli/class/info"), lesson)}) {
            const QJsonObject data = answer.value(QStringLiteral("data")).toObject();
            QCOMPARE(data.value(QStringLiteral("status")).toInt(), 1);
            QCOMPARE(data.value(began).toString(), start);
            QVERIFY(!data.contains(QStringLiteral("actual_end_time")));
        }
    }

    // A class entry asks the business server for the class's message
    // server: the demo names its signalling server.
    void theMessageServerIsTheSignallingServer()
    {
        const Answer answer = answerOf(m_network.get(QNetworkRequest(
            QUrl(base() + QStringLiteral("/service/chat?i=0&t=7&l=900002&sign=0&version=1.6.4.0&trace_id=t")))));
        QCOMPARE(answer.status, 200);
        const QJsonObject body = QJsonDocument::fromJson(answer.body).object();
        QCOMPARE(body.value(QStringLiteral("status")).toInt(), 1);
        QCOMPARE(body.value(QStringLiteral("data")).toString(), m_signalling->url());
    }

    // scripts/run starts the client beside the signalling server: the demo
    // server learns that server's address from a file written once it
    // listens. A class entry that asks before waits for it; an empty file
    // names no message server.
    void theMessageServerIsNamedOnceItListens()
    {
        const QString addressFile = m_data->filePath(QStringLiteral("im-url"));
        const QString laterPortFile = m_data->filePath(QStringLiteral("later-port"));
        QProcess later;
        later.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Starts the second server; its port, 0 when it did not start.
        const auto startLater = [&]() -> quint16 {
            QFile::remove(laterPortFile);
            later.start(QStringLiteral(DEMO_SERVER),
                        {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--port-file"), laterPortFile,
                         QStringLiteral("--im-url-file"), addressFile});
            quint16 port = 0;
            const bool started = QTest::qWaitFor(
                [&] {
                    QFile file(laterPortFile);
                    port = file.open(QIODevice::ReadOnly) ? quint16(file.readLine().trimmed().toUInt()) : 0;
                    return port != 0 || later.state() == QProcess::NotRunning;
                },
                kProgramWaitMs);
            return started ? port : quint16(0);
        };

        // The server waits with its answer (and says so) until the address
        // is there.
        const quint16 port = startLater();
        QVERIFY(port);
        QTcpSocket asking;
        asking.connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(asking.waitForConnected(kProgramWaitMs));
        asking.write("GET /service/chat?i=0&t=7&l=900002 HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
        QVERIFY(asking.waitForBytesWritten(kProgramWaitMs));
        QByteArray said;
        QTRY_VERIFY_WITH_TIMEOUT((said += later.readAllStandardOutput()).contains("waiting for the signalling server"),
                                 kProgramWaitMs);
        QFile address(addressFile + QStringLiteral(".new"));
        QVERIFY(address.open(QIODevice::WriteOnly));
        address.write(m_signalling->url().toUtf8() + '\n');
        address.close();
        QVERIFY(QFile::rename(address.fileName(), addressFile));
        // The answer ends with the connection ("Connection: close").
        QByteArray answer;
        QTRY_VERIFY_WITH_TIMEOUT((answer += asking.readAll(), asking.state() == QAbstractSocket::UnconnectedState),
                                 kProgramWaitMs);
        answer += asking.readAll();
        QVERIFY2(answer.startsWith("HTTP/1.1 200"), answer.constData());
        const QJsonObject body = QJsonDocument::fromJson(answer.mid(answer.indexOf("\r\n\r\n") + 4)).object();
        QCOMPARE(body.value(QStringLiteral("data")).toString(), m_signalling->url());
        later.terminate();
        QVERIFY(later.waitForFinished(kProgramWaitMs));

        // No signalling server: an empty file, and no address is named.
        QFile none(addressFile);
        QVERIFY(none.open(QIODevice::WriteOnly | QIODevice::Truncate));
        none.close();
        const quint16 again = startLater();
        QVERIFY(again);
        const QUrl chat(QStringLiteral("http://127.0.0.1:%1/service/chat").arg(again));
        QCOMPARE(answerOf(m_network.get(QNetworkRequest(chat))).status, 404);
        later.terminate();
        QVERIFY(later.waitForFinished(kProgramWaitMs));
    }

    // Both replay lines serve the film, whole or the range asked for, as a
    // media server does; nothing else is served there.
    void replayLinesServeTheFilmInRanges()
    {
        QFile file(filmPath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray film = file.readAll();
        for (const char *line : {"line1", "line2"}) {
            const QUrl url(base() + QStringLiteral("/replay/%1/900002.mp4").arg(QLatin1String(line)));
            const Answer whole = answerOf(m_network.get(QNetworkRequest(url)));
            QCOMPARE(whole.status, 200);
            QCOMPARE(whole.type, QStringLiteral("video/mp4"));
            QVERIFY(whole.body == film);
            QNetworkRequest ranged(url);
            ranged.setRawHeader("Range", "bytes=120000-120011");
            const Answer part = answerOf(m_network.get(ranged));
            QCOMPARE(part.status, 206);
            QCOMPARE(part.body, film.mid(120000, 12));
        }
        for (const char *path : {"/replay/line3/900002.mp4", "/replay/line1/900001.mp4", "/replay/line1/../film.mp4"}) {
            QCOMPARE(answerOf(m_network.get(QNetworkRequest(QUrl(base() + QLatin1String(path))))).status, 404);
        }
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
        // The class's chat frame opened the IM session before the room was
        // joined, and the demo's own chat page came and logged in.
        QTRY_VERIFY_WITH_TIMEOUT(logHolds(QStringLiteral("ImFrame::onChatLogInSuccess")), kProgramWaitMs);
        // The signalling server let the teacher in as the demo server's
        // identity service named it.
        QCOMPARE(m_signalling->count(QStringLiteral("refused")), 0);
        bool joinedAsTeacher = false;
        for (const SignallingRecord &record :
             m_signalling->records(QStringLiteral("ack"), QStringLiteral("join_room"))) {
            joinedAsTeacher = joinedAsTeacher || (record.userid == QLatin1String("7001") &&
                                                  record.payload.toObject().value(QStringLiteral("code")).toInt() == 0);
        }
        QVERIFY(joinedAsTeacher);
        QVERIFY(logHolds(QStringLiteral("DefaultImSession::open")));
        // The class entry asked for its message server once and had it.
        QVERIFY(logHolds(QStringLiteral("MainWindow:getChannelServerAddress:http://127.0.0.1:")));
        QVERIFY(!logHolds(QStringLiteral("getChannelServerAddress failed")));
        QVERIFY(!logHolds(QStringLiteral("session is not open")));
        // The join opens the device test over the class; the user ends it first
        // (here as a window manager's close button does).
        QTRY_VERIFY_WITH_TIMEOUT(logHolds(QStringLiteral("StepDeviceTestDialog::testDevice")), kProgramWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(deviceTestWindow() != 0, kProgramWaitMs);
        const quint64 deviceTest = deviceTestWindow();
        QVERIFY(xwindows::requestClose(deviceTest));
        QTRY_VERIFY_WITH_TIMEOUT(logHolds(QStringLiteral("StepDeviceTestDialog::exec: result=0")), kProgramWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(!windowShown(deviceTest), kProgramWaitMs);
        // In class, closing asks the user first: its tip comes up and the
        // client stays. (Its buttons take no keyboard focus, and a synthetic
        // click needs XTest, so the test ends the client itself.)
        const int windowsInClass = xwindows::shownWindowsOf(clientPid()).size();
        QVERIFY(closeMainWindow());
        QTRY_VERIFY_WITH_TIMEOUT(logHolds(QStringLiteral("MainWindow::forceClose")), kProgramWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(xwindows::shownWindowsOf(clientPid()).size() > windowsInClass, kProgramWaitMs);
        QCOMPARE(m_client->state(), QProcess::Running);
        QVERIFY(!logHolds(QStringLiteral("MainWindow::exitApp")));
        killClient();
        QCOMPARE(m_client->state(), QProcess::NotRunning);

        // The test stops the server it started, as scripts/run does when the client ends.
        QCOMPARE(m_server->state(), QProcess::Running);
        m_server->terminate();
        QVERIFY(m_server->waitForFinished(kProgramWaitMs));
    }
};

QTEST_GUILESS_MAIN(TestDemoServerRun)
#include "tst_demoserverrun.moc"
