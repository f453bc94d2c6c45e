// The demo server's JSON answers stay JSON whatever a request brings in: the
// text of a request that reaches an answer comes back as given, one string,
// and a Host that names no host never becomes the address the client is told.
// Its identity service vouches for its own members in its own rooms only.
#include <QFile>
#include <QHttpMultiPart>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

#include <memory>

namespace {

// A safety net on a busy machine.
constexpr int kWaitMs = 30000;

// The signalling server's address the class's configuration names, as
// scripts/run passes it, with what a JSON answer must escape.
const QString kHostileImUrl = QStringLiteral("ws://127.0.0.1:9/im?a=\"b\\c\x01") + QChar(0x2028);

// The lesson a run of scripts/run names.
const QString kRunLesson = QStringLiteral("912345");

// The answer's body as JSON, or a failure naming the parse error.
bool parsed(const QByteArray &body, QJsonObject *object)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        qWarning("not a JSON object (%s): %s", qPrintable(error.errorString()), body.constData());
        return false;
    }
    *object = document.object();
    return true;
}

} // namespace

class TestDemoServerAnswers : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QProcess m_server;
    quint16 m_port = 0;
    // A demo server of a run's lesson, as scripts/run starts it.
    QProcess m_lessonServer;
    quint16 m_lessonPort = 0;
    QNetworkAccessManager m_network;

    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }

    // A request written byte for byte, with headers a client library would
    // refuse to send; the answer's status and body (status 0 when none came).
    QPair<int, QByteArray> exchange(const QByteArray &request) const
    {
        QTcpSocket socket;
        socket.connectToHost(QStringLiteral("127.0.0.1"), m_port);
        if (!socket.waitForConnected(kWaitMs)) {
            return {0, QByteArray()};
        }
        socket.write(request);
        QByteArray answer;
        // The request asks the server to close once it has answered.
        while (socket.waitForReadyRead(kWaitMs)) {
            answer += socket.readAll();
        }
        answer += socket.readAll();
        const int split = answer.indexOf("\r\n\r\n");
        const QList<QByteArray> statusLine = answer.left(answer.indexOf("\r\n")).split(' ');
        if (split < 0 || statusLine.size() < 2) {
            return {0, QByteArray()};
        }
        return {statusLine.at(1).toInt(), answer.mid(split + 4)};
    }

    // The "data" of a business route's answer to a form posted with the
    // given Host header line (none when empty).
    QJsonObject postWithHost(const QByteArray &path, const QByteArray &hostLine, const QByteArray &form)
    {
        const QByteArray request =
            "POST " + path + " HTTP/1.1\r\n" + hostLine +
            "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " + QByteArray::number(form.size()) +
            "\r\nConnection: close\r\n\r\n" + form;
        const QPair<int, QByteArray> answer = exchange(request);
        QJsonObject object;
        if (answer.first != 200 || !parsed(answer.second, &object) || object.value(QStringLiteral("status")) != 1) {
            qWarning("%s answered %d: %s", path.constData(), answer.first, answer.second.constData());
            return {};
        }
        return object.value(QStringLiteral("data")).toObject();
    }

    QJsonObject answerOf(QNetworkReply *reply)
    {
        const std::unique_ptr<QNetworkReply> owned(reply);
        QJsonObject object;
        if (!QTest::qWaitFor([reply] { return reply->isFinished(); }, kWaitMs) ||
            reply->error() != QNetworkReply::NoError || !parsed(reply->readAll(), &object)) {
            return {};
        }
        return object.value(QStringLiteral("data")).toObject();
    }

    // Starts a demo server with the options beside a free port; its port, 0
    // when it did not start.
    quint16 startServer(QProcess &server, const QString &name, const QStringList &options)
    {
        const QString portFile = m_dir.filePath(name);
        server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        server.setStandardOutputFile(QProcess::nullDevice());
        server.start(QStringLiteral(DEMO_SERVER), QStringList{QStringLiteral("--port"), QStringLiteral("0"),
                                                              QStringLiteral("--port-file"), portFile} +
                                                      options);
        quint16 port = 0;
        if (!server.waitForStarted(kWaitMs)) {
            return 0;
        }
        const bool settled = QTest::qWaitFor(
            [&] {
                QFile file(portFile);
                port = file.open(QIODevice::ReadOnly) ? quint16(file.readLine().trimmed().toUInt()) : 0;
                return port != 0 || server.state() == QProcess::NotRunning;
            },
            kWaitMs);
        return settled ? port : quint16(0);
    }

    static void stopServer(QProcess &server)
    {
        server.terminate();
        if (!server.waitForFinished(kWaitMs)) {
            server.kill();
            server.waitForFinished(kWaitMs);
        }
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_port = startServer(m_server, QStringLiteral("port"), {QStringLiteral("--im-url"), kHostileImUrl});
        QVERIFY2(m_port != 0, "the demo server did not start");
        m_lessonPort =
            startServer(m_lessonServer, QStringLiteral("lesson-port"), {QStringLiteral("--lesson"), kRunLesson});
        QVERIFY2(m_lessonPort != 0, "the demo server of a run's lesson did not start");
    }

    void cleanupTestCase()
    {
        stopServer(m_server);
        stopServer(m_lessonServer);
    }

    // The identity service the signalling server asks vouches for a demo
    // member with its own token, and only in the rooms of the run's lesson,
    // of the finished lesson, and of their chat pages: a demo token opens no
    // other class.
    void theIdentityServiceVouchesInTheDemosRoomsOnly_data()
    {
        QTest::addColumn<QString>("userid");
        // "token=..." or "code=..."
        QTest::addColumn<QString>("credential");
        QTest::addColumn<QString>("room");
        // The role vouched for; empty: refused.
        QTest::addColumn<QString>("role");
        QTest::newRow("the teacher in the run's lesson") << "7001"
                                                         << "token=demo-token" << kRunLesson << "1";
        QTest::newRow("a student's chat page") << "8004"
                                               << "token=Bearer demo-token-ann"
                                               << "chat:" + kRunLesson << "2";
        QTest::newRow("a code in the finished lesson") << "8001"
                                                       << "code=demo-token-mia"
                                                       << "900002"
                                                       << "2";
        QTest::newRow("the finished lesson's chat room") << "8002"
                                                         << "token=demo-token-leo"
                                                         << "chat:900002"
                                                         << "2";
        QTest::newRow("another class room") << "7001"
                                            << "token=demo-token"
                                            << "910001"
                                            << "";
        QTest::newRow("another run's lesson") << "7001"
                                              << "token=demo-token"
                                              << "900001"
                                              << "";
        QTest::newRow("another class's chat room") << "8004"
                                                   << "token=demo-token-ann"
                                                   << "chat:910001"
                                                   << "";
        QTest::newRow("no room") << "7001"
                                 << "token=demo-token"
                                 << ""
                                 << "";
        QTest::newRow("the chat room of no lesson") << "7001"
                                                    << "token=demo-token"
                                                    << "chat:"
                                                    << "";
        QTest::newRow("a chat room's chat room") << "7001"
                                                 << "token=demo-token"
                                                 << "chat:chat:" + kRunLesson << "";
        QTest::newRow("the lesson with more to it") << "7001"
                                                    << "token=demo-token" << kRunLesson + "/x"
                                                    << "";
        QTest::newRow("another member's token") << "7001"
                                                << "token=demo-token-ann" << kRunLesson << "";
    }

    void theIdentityServiceVouchesInTheDemosRoomsOnly()
    {
        QFETCH(QString, userid);
        QFETCH(QString, credential);
        QFETCH(QString, room);
        QFETCH(QString, role);
        QUrlQuery form;
        form.addQueryItem(QStringLiteral("userid"), userid);
        form.addQueryItem(credential.section(QLatin1Char('='), 0, 0), credential.section(QLatin1Char('='), 1));
        form.addQueryItem(QStringLiteral("room"), room);
        QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1/im/identity").arg(m_lessonPort)));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/x-www-form-urlencoded"));
        const std::unique_ptr<QNetworkReply> reply(m_network.post(
            request, form.query(QUrl::FullyEncoded).replace(QLatin1Char('+'), QStringLiteral("%2B")).toUtf8()));
        QVERIFY(QTest::qWaitFor([&] { return reply->isFinished(); }, kWaitMs));
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        QJsonObject answer;
        QVERIFY(parsed(reply->readAll(), &answer));
        if (role.isEmpty()) {
            QCOMPARE(status, 401);
            QCOMPARE(answer.value(QStringLiteral("status")).toInt(), 0);
            QVERIFY(!answer.contains(QStringLiteral("data")));
            return;
        }
        QCOMPARE(status, 200);
        QCOMPARE(answer.value(QStringLiteral("status")).toInt(), 1);
        QCOMPARE(answer.value(QStringLiteral("data")).toObject(), (QJsonObject{{"userid", userid}, {"role", role}}));
    }

    // Every address the user's and the class's configurations give is the
    // demo server's own: the Host the client named when that is a host and
    // port, else the address and port the request reached. What the demo
    // was started with goes into the answer as given.
    void addressesComeFromAUsableHostOnly_data()
    {
        QTest::addColumn<QByteArray>("hostLine");
        QTest::addColumn<QString>("self");
        const QString reached = base();
        const QByteArray port = QByteArray::number(m_port);
        QTest::newRow("named host") << "Host: localhost:" + port + "\r\n"
                                    << QStringLiteral("http://localhost:%1").arg(m_port);
        QTest::newRow("quote and backslash") << "Host: 127.0.0.1:" + port + "\"\\\r\n" << reached;
        QTest::newRow("members of its own")
            << QByteArray("Host: x\",\"businessServerUrl\":\"http://elsewhere\r\n") << reached;
        QTest::newRow("control characters") << QByteArray("Host: a\x01\x1f\x7f\tb\r\n") << reached;
        QTest::newRow("empty") << QByteArray("Host: \r\n") << reached;
        QTest::newRow("none") << QByteArray() << reached;
    }

    void addressesComeFromAUsableHostOnly()
    {
        QFETCH(QByteArray, hostLine);
        QFETCH(QString, self);

        const QJsonObject user = postWithHost("/service/ini/user", hostLine, "a=b");
        QCOMPARE(user.value(QStringLiteral("businessServerUrl")).toString(), self);
        QCOMPARE(user.value(QStringLiteral("businessServerUrlbackup")).toString(), self);
        QCOMPARE(user.keys().size(), 5);

        const QJsonObject recorded = postWithHost("/service/ini/class", hostLine, "room_id=900002");
        QCOMPARE(recorded.value(QStringLiteral("imPageUrl")).toString(), self + QStringLiteral("/im/chat.html"));
        QCOMPARE(recorded.value(QStringLiteral("studentRankUrl")).toString(), self + QStringLiteral("/rank"));
        QCOMPARE(recorded.value(QStringLiteral("vodUrls")).toString(),
                 self + QStringLiteral("/replay/line1;") + self + QStringLiteral("/replay/line2"));
        QCOMPARE(recorded.value(QStringLiteral("imserverUrl")).toString(), kHostileImUrl);
        QCOMPARE(recorded.value(QStringLiteral("mediaPlayer")).toString(), QStringLiteral("VLC"));
    }

    // The teacher's reward names its students by id (a comma between two):
    // whatever an id holds, the award and the counts answer it as given, in one string of valid
    // JSON that adds no member.
    void rewardIdsComeBackAsGiven_data()
    {
        QTest::addColumn<QString>("id");
        QTest::newRow("quote") << QStringLiteral("a\"b");
        QTest::newRow("backslash") << QStringLiteral("c:\\d\\");
        QTest::newRow("control characters") << QStringLiteral("t\tn\nr\r\x01\x1f\x7f");
        QTest::newRow("members of its own") << QStringLiteral("8001\"}]}{\"targetid\":\"8002");
        QTest::newRow("script end") << QStringLiteral("</script>");
        QTest::newRow("beyond ASCII") << QStringLiteral("\u00e9l\u00e8ve") + QChar(0x2028);
    }

    void rewardIdsComeBackAsGiven()
    {
        QFETCH(QString, id);

        auto *form = new QHttpMultiPart(QHttpMultiPart::FormDataType);
        for (const auto &field : {qMakePair(QStringLiteral("target_id"), id.toUtf8()),
                                  qMakePair(QStringLiteral("award_num"), QByteArray("1"))}) {
            QHttpPart part;
            part.setHeader(QNetworkRequest::ContentDispositionHeader,
                           QStringLiteral("form-data; name=\"%1\"").arg(field.first));
            part.setBody(field.second);
            form->append(part);
        }
        QNetworkReply *reply =
            m_network.post(QNetworkRequest(QUrl(base() + QStringLiteral("/kestrel/lesson/900001/new/award"))), form);
        form->setParent(reply);
        const QJsonArray awarded = answerOf(reply).value(QStringLiteral("data")).toArray();
        QCOMPARE(awarded.size(), 1);
        const QJsonObject award = awarded.at(0).toObject();
        QCOMPARE(award.value(QStringLiteral("targetid")).toString(), id);
        QCOMPARE(award.value(QStringLiteral("currentcnt")).toInt(), 1);
        QCOMPARE(award.keys().size(), 4);

        const QUrl countsUrl = QUrl::fromEncoded(
            base().toUtf8() + "/kestrel/lesson/900001/award?target_id=" + id.toUtf8().toPercentEncoding());
        const QJsonArray counts =
            answerOf(m_network.get(QNetworkRequest(countsUrl))).value(QStringLiteral("count")).toArray();
        QCOMPARE(counts.size(), 1);
        QCOMPARE(counts.at(0).toObject().value(QStringLiteral("id")).toString(), id);
        QCOMPARE(counts.at(0).toObject().value(QStringLiteral("count")).toInt(), 1);
    }
};

QTEST_GUILESS_MAIN(TestDemoServerAnswers)
#include "tst_demoserveranswers.moc"
