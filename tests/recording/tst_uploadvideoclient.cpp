// The recorded-video upload client: its frames through the upload program's
// stand-in "uploadVideo" as a real process on its real local socket, and the
// list of a class's recorded videos from an HTTP fake.
#include "clientcontextscope.h"
#include "httpfake.h"
#include "logcapture.h"
#include "programprocesses.h"

#include "model/clientcontext.h"
#include "model/notificationcenter.h"
#include "platform/os/windowbus.h"
#include "recording/upload/uploadvideoclient.h"

#include <QDataStream>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

namespace {

constexpr int kWaitMs = 20000;

QByteArray header(qint32 type)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream.setByteOrder(QDataStream::LittleEndian);
    stream << type << qint32(1) << qint32(0);
    return bytes;
}

QByteArray tableFrame(const QString &classId, const QStringList &urls)
{
    QByteArray bytes = header(4098);
    QDataStream stream(&bytes, QIODevice::WriteOnly | QIODevice::Append);
    stream.setByteOrder(QDataStream::LittleEndian);
    stream << qint32(1) << classId << qint32(urls.size());
    for (const QString &url : urls) {
        stream << url;
    }
    return bytes;
}

QByteArray noticeFrame()
{
    QByteArray bytes = header(4097);
    QDataStream stream(&bytes, QIODevice::WriteOnly | QIODevice::Append);
    stream.setByteOrder(QDataStream::LittleEndian);
    stream << qint32(7);
    return bytes;
}

QByteArray recordsReply(const QByteArray &data, const QByteArray &status = "1")
{
    return "{\"status\":\"" + status + "\",\"data\":[" + data + "]}";
}

QByteArray record(const char *name, const char *url, int num)
{
    return QByteArray("{\"class_id\":\"c1\",\"filename\":\"") + name + "\",\"fileurl\":\"" + url +
           "\",\"filemark\":\"m\",\"filenum\":" + QByteArray::number(num) + "}";
}

} // namespace

class TestUploadVideoClient : public QObject
{
    Q_OBJECT

    std::unique_ptr<ClientContextScope> m_scope;
    std::unique_ptr<uploadVideoClient> m_client;

    QString journalPath() const { return m_scope->app().filePath(QStringLiteral("uploadvideo-journal.txt")); }

    int journalCount(const QByteArray &type) const
    {
        QFile file(journalPath());
        if (!file.open(QIODevice::ReadOnly)) {
            return 0;
        }
        int count = 0;
        for (const QByteArray &line : file.readAll().split('\n')) {
            const QList<QByteArray> words = line.split(' ');
            count += words.value(1) == type ? 1 : 0;
        }
        return count;
    }

    // The program sends the bytes back, split after splitAt bytes (0: whole).
    void sendBack(const QByteArray &bytes, int splitAt = 0)
    {
        m_client->sendUploadRequest(QStringLiteral("raw"), QString::fromLatin1(bytes.toHex()),
                                    splitAt > 0 ? QString::number(splitAt) : QString());
    }

    QString programPath() const { return m_scope->app().filePath(QStringLiteral("uploadVideo")); }

    void installProgram()
    {
        QVERIFY(QFile::copy(QStringLiteral(UPLOADVIDEO), programPath()));
        QFile(programPath()).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    void connectClient()
    {
        installProgram();
        m_client = std::make_unique<uploadVideoClient>();
        QVERIFY(m_client->init());
        QTRY_VERIFY_WITH_TIMEOUT(m_client->isConnected(), kWaitMs);
    }

private slots:
    void init()
    {
        m_scope = std::make_unique<ClientContextScope>();
        QVERIFY(m_scope->isReady());
    }

    void cleanup()
    {
        m_client.reset(); // its program process ends with it
        m_scope.reset();
    }

    // A URL table reads alike at every split point of its frame, and each
    // replaces the whole cache; a notice and a table in one read are both
    // taken; the notice is acknowledged with 4099.
    void framesThroughTheProgram()
    {
        connectClient();
        QTRY_COMPARE_WITH_TIMEOUT(journalCount("4097"), 0, kWaitMs);
        const int size = tableFrame(QStringLiteral("c0"), {QStringLiteral("u0")}).size();
        for (int split = 1; split < size; ++split) {
            const QString classId = QStringLiteral("c%1").arg(split);
            const QStringList urls{QStringLiteral("u%1").arg(split), QStringLiteral("v")};
            sendBack(tableFrame(classId, urls), split);
            QTRY_COMPARE_WITH_TIMEOUT(m_client->cachedUrls(classId), urls, kWaitMs);
            QVERIFY(m_client->cachedUrls(QStringLiteral("c%1").arg(split - 1)).isEmpty());
        }

        sendBack(noticeFrame() + tableFrame(QStringLiteral("both"), {QStringLiteral("b")}));
        QTRY_COMPARE_WITH_TIMEOUT(m_client->cachedUrls(QStringLiteral("both")), QStringList{QStringLiteral("b")},
                                  kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(journalCount("4099"), 1, kWaitMs);
        QCOMPARE(journalCount("4097"), size); // every request with its five texts
    }

    // A program slower to start than the client waits for is still the one
    // program: asked again meanwhile, the client starts no second one.
    void slowStartIsStillOneProgram()
    {
        installProgram();
        m_client = std::make_unique<uploadVideoClient>();
        m_client->setStartWaitMs(0); // every start is slower than that
        m_client->init();
        m_client->init();
        m_client->sendUploadRequest(QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"));
        QTRY_VERIFY_WITH_TIMEOUT(m_client->isConnected(), kWaitMs);
        QCOMPARE(programProcesses(programPath()).size(), 1);
        QVERIFY(m_client->init()); // started, it is not started again
        QCOMPARE(m_client->findChildren<QProcess *>().size(), 1);
    }

    // A program that cannot start leaves no process object behind, however
    // often it is asked for; once it is there, it starts.
    void failedStartsLeaveNoProcesses()
    {
        m_client = std::make_unique<uploadVideoClient>();
        for (int i = 0; i < 3; ++i) {
            QVERIFY(!m_client->init());
        }
        QTRY_VERIFY_WITH_TIMEOUT(m_client->findChildren<QProcess *>().isEmpty(), kWaitMs);
        installProgram();
        QVERIFY(m_client->init());
        QTRY_VERIFY_WITH_TIMEOUT(m_client->isConnected(), kWaitMs);
        QCOMPARE(programProcesses(programPath()).size(), 1);
    }

    // A table count of 2^31 is refused, logged once, and the link goes on.
    void hugeCountRefused()
    {
        connectClient();
        LogCapture log;
        QByteArray huge = header(4098);
        huge += QByteArray::fromHex("00000080"); // 2^31, little-endian
        sendBack(huge);
        sendBack(huge);
        sendBack(tableFrame(QStringLiteral("after"), {QStringLiteral("a")}));
        QTRY_COMPARE_WITH_TIMEOUT(m_client->cachedUrls(QStringLiteral("after")), QStringList{QStringLiteral("a")},
                                  kWaitMs);
        QCOMPARE(log.count(QStringLiteral("uploadVideoClient: a url table count larger than its bytes, dropped")), 1);
    }

    // The list request with its token and class, sorted by file name, cached
    // when complete; incomplete or failed lists give nothing and are asked
    // again.
    void recordedVideoList()
    {
        HttpFake server;
        QVERIFY(server.start());
        ClientContext::instance()->setConfigParam(QStringLiteral("uploadVideoServerUrl"), server.baseUrl());
        uploadVideoClient client;
        server.queueReply(QStringLiteral("POST"), QStringLiteral("/file/get/recordvideo"),
                          HttpFakeReply::json(recordsReply(record("b.mp4", "u2", 2) + "," + record("a.mp4", "u1", 2))));
        const QStringList urls{QStringLiteral("u1"), QStringLiteral("u2")};
        QCOMPARE(client.recordedVideoUrls(QStringLiteral("c1"), QStringLiteral("tok")), urls);
        QCOMPARE(client.recordedVideoUrls(QStringLiteral("c1"), QStringLiteral("tok")), urls);
        QCOMPARE(server.requestCount(), 1);
        const HttpFakeRequest request = server.request(0);
        QCOMPARE(request.header("Authorization"), QByteArray("Bearer tok"));
        QCOMPARE(request.part("class_id"), QByteArray("c1"));

        server.queueReply(QStringLiteral("POST"), QStringLiteral("/file/get/recordvideo"),
                          HttpFakeReply::json(recordsReply(record("a", "u1", 3) + "," + record("b", "u2", 3))));
        server.queueReply(QStringLiteral("POST"), QStringLiteral("/file/get/recordvideo"),
                          HttpFakeReply::json(recordsReply(record("a", "u1", 1), "0")));
        QVERIFY(client.recordedVideoUrls(QStringLiteral("c2"), QStringLiteral("tok")).isEmpty());
        QVERIFY(client.recordedVideoUrls(QStringLiteral("c2"), QStringLiteral("tok")).isEmpty());
        QCOMPARE(server.requestCount(), 3);
        QVERIFY(client.cachedUrls(QStringLiteral("c2")).isEmpty());
    }

    // For an institution's class the request also names the institution
    // (the client's application id), the user, the lesson, its type and the
    // third-party token; another class sends the class id alone.
    void institutionClassFields_data()
    {
        QTest::addColumn<int>("institution");
        QTest::newRow("institution class") << 17;
        QTest::newRow("own class") << 0;
    }

    void institutionClassFields()
    {
        QFETCH(int, institution);
        HttpFake server;
        QVERIFY(server.start());
        ClientContext *context = ClientContext::instance();
        context->setConfigParam(QStringLiteral("uploadVideoServerUrl"), server.baseUrl());
        context->setAppId(QStringLiteral("app-3"));
        context->setCurrentUser(
            QStringLiteral("{\"id\":\"u 7&x\",\"name\":\"N\",\"type\":\"teacher\",\"token\":\"t\"}"));
        context->setCurrentClass(
            QStringLiteral(
                "{\"id\":\"L\\\"9\",\"title\":\"T\",\"category\":\"1vsN\",\"status\":3,\"institutionId\":%1}")
                .arg(institution));
        QVERIFY(context->currentClass());
        server.queueReply(QStringLiteral("POST"), QStringLiteral("/file/get/recordvideo"),
                          HttpFakeReply::json(recordsReply(record("a.mp4", "u1", 1))));
        uploadVideoClient client;
        QCOMPARE(client.recordedVideoUrls(QStringLiteral("c1"), QStringLiteral("tok 3")), QStringList{"u1"});
        const HttpFakeRequest request = server.request(0);
        QCOMPARE(request.header("Authorization"), QByteArray("Bearer tok 3"));
        QCOMPARE(request.part("class_id"), QByteArray("c1"));
        const QList<QPair<QByteArray, QByteArray>> fields{{"institution_id", "app-3"},
                                                          {"user_id", "u 7&x"},
                                                          {"lesson_id", "L\"9"},
                                                          {"lesson_type", "0"},
                                                          {"third_token", "tok 3"}};
        for (const auto &field : fields) {
            QCOMPARE(request.part(field.first), institution ? field.second : QByteArray());
        }
        context->clearCurrentClass();
    }

    // Message 1101 with lParam 1 replaces the cache with the table the
    // upload program left in "file.dat" in the user's runtime folder; other
    // messages leave it.
    void tableFileOnMessage1101()
    {
        uploadVideoClient client;
        QVERIFY(client.tablePath().startsWith(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation)));
        QFile file(client.tablePath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        {
            QDataStream stream(&file);
            stream << qint32(1) << QStringLiteral("c9") << qint32(2) << QStringLiteral("v1") << QStringLiteral("v2");
        }
        file.close();
        auto notify = [](qint64 lParam) {
            emit NotificationCenter::instance()->signal_nativeMessage(
                platform::os::NativeMessage::posted(1101, 0, lParam));
        };
        notify(0);
        QVERIFY(client.cachedUrls(QStringLiteral("c9")).isEmpty());
        notify(1);
        QCOMPARE(client.cachedUrls(QStringLiteral("c9")), QStringList({"v1", "v2"}));
        QVERIFY(file.remove());
    }
};

QTEST_MAIN(TestUploadVideoClient)
#include "tst_uploadvideoclient.moc"
