/*
 * Checks messages over local sockets from both ends: the frame's JSON text, a queued sender with a
 * worker thread, a blocking sender and the receiving server. The senders' bytes are checked
 * against a plain recording server, and the receiving server is fed by a bare QLocalSocket or the
 * blocking sender. Deliveries depend on the test thread's event loop, so tests wait through
 * QSignalSpy and the QTRY macros instead of reading results straight after a call. Each test takes
 * its own socket name, which keeps late connections of one from reaching another.
 */
#include "fakeclock.h"
#include "logcapture.h"

#include "foundation/localclientwrapper.h"
#include "foundation/localserverwrapper.h"
#include "foundation/localsocketmsg.h"
#include "foundation/nonblocklocalclient.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTest>

namespace {

// A plain server that keeps every connection's bytes as they arrived, so that
// the sender's frames are seen exactly as they travel.
class RawFrameServer : public QObject
{
public:
    // Removes a socket file left under the name, since it would make listen fail, and connects the
    // handler before listening so that the first client is already covered.
    bool listen(const QString &name)
    {
        QLocalServer::removeServer(name);
        connect(&m_server, &QLocalServer::newConnection, this, [this] {
            while (QLocalSocket *socket = m_server.nextPendingConnection()) {
                // The connection's place in frames is fixed when it is accepted and captured by
                // value. A reference to the entry could dangle once a later connection makes the
                // list grow.
                const int slot = frames.size();
                frames.append(QByteArray());
                connect(socket, &QLocalSocket::readyRead, this,
                        [this, socket, slot] { frames[slot] += socket->readAll(); });
                // Each socket frees itself after its client leaves; the bytes stay in frames, so
                // tests can compare them later.
                connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        return m_server.listen(name);
    }

    // One entry per connection.
    QList<QByteArray> frames;

private:
    // Declared after frames, so it is destroyed first, together with the sockets it owns, while
    // the list their handlers write to still exists.
    QLocalServer m_server;
};

// The process id keeps parallel runs apart and the counter keeps calls within one run apart, for
// example tst_localsocket_order_4711_1. The counter is unguarded, so call this from the test's
// thread alone.
QString uniqueName(const char *tag)
{
    static int counter = 0;
    return QStringLiteral("tst_localsocket_%1_%2_%3")
        .arg(QLatin1String(tag))
        .arg(QCoreApplication::applicationPid())
        .arg(++counter);
}

// Builds the expected bytes with LocalSocketMsg itself, so comparisons against it check transport
// and numbering; the text format is pinned separately by frameText.
QByteArray frameBytes(int index, int needAck, const QString &data)
{
    LocalSocketMsg msg;
    msg.index = index;
    msg.needAck = needAck;
    msg.data = data;
    return msg.toBytes();
}

// The sender's results are emitted on its worker thread; a spy connected there
// directly would record them beside the test's thread reading it, and could
// see a result come before it started waiting. They are relayed, as the
// sender's owner takes them, to the test's thread.
class SendResults : public QObject
{
    Q_OBJECT

public:
    explicit SendResults(NonBlockLocalClient *client)
    {
        // Queued explicitly, so a result reaches the spy only while the test's event loop runs.
        // Create the relay before the first send, or early results are missed.
        connect(client, &NonBlockLocalClient::signal_sendresult, this, &SendResults::result, Qt::QueuedConnection);
    }

signals:
    void result(const QString &data, int code);
};

} // namespace

class TestLocalSocket : public QObject
{
    Q_OBJECT

private slots:
    void frameText()
    {
        LocalSocketMsg msg;
        msg.index = 7;
        msg.data = QStringLiteral("{\"cmdType\":\"ping\"}");
        // The payload is JSON carried as a string inside JSON, hence the doubled escaping. Members
        // appear sorted by name.
        QCOMPARE(msg.toJson(),
                 QStringLiteral("{\"data\":\"{\\\"cmdType\\\":\\\"ping\\\"}\",\"index\":7,\"needAck\":0}"));
    }

    void frameReading_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("needAck");
        QTest::addColumn<QString>("data");
        QTest::newRow("numbers") << "{\"data\":\"d\",\"index\":3,\"needAck\":1}" << 3 << 1 << "d";
        // Numbers sent as text are accepted and converted.
        QTest::newRow("numeric strings") << "{\"data\":\"d\",\"index\":\"4\",\"needAck\":\"1\"}" << 4 << 1 << "d";
        QTest::newRow("missing members") << "{}" << 0 << 0 << "";
        QTest::newRow("other types") << "{\"index\":[1],\"needAck\":true,\"data\":null}" << 0 << 0 << "";
        QTest::newRow("not json") << "ping" << 0 << 0 << "";
        QTest::newRow("truncated") << "{\"data\":\"d\",\"ind" << 0 << 0 << "";
    }

    void frameReading()
    {
        QFETCH(QString, text);
        // fromJson has no error result: in these rows, unusable text gives the same zeros and
        // empty data as an empty object, so a caller cannot tell them apart.
        const LocalSocketMsg msg = LocalSocketMsg::fromJson(text);
        QTEST(msg.index, "index");
        QTEST(msg.needAck, "needAck");
        QTEST(msg.data, "data");
    }

    // Sends asked for while the first is under way follow it in order, one
    // connection each, with the sender's running index.
    void sendsInOrderOneConnectionEach()
    {
        const QString name = uniqueName("order");
        RawFrameServer server;
        QVERIFY(server.listen(name));

        NonBlockLocalClient client;
        SendResults relay(&client);
        QSignalSpy results(&relay, &SendResults::result);
        const QStringList payloads = {QStringLiteral("first"), QStringLiteral("second"), QStringLiteral("third"),
                                      QStringLiteral("fourth \u00e9")};
        // All four are queued without waiting; the spy stays empty until the loop runs below.
        for (const QString &payload : payloads) {
            client.sendDataToServer(name, payload);
        }
        QTRY_COMPARE_WITH_TIMEOUT(results.count(), 4, 20000);
        for (int i = 0; i < payloads.size(); ++i) {
            QCOMPARE(results.at(i).at(0).toString(), payloads.at(i));
            // Code 0 is success, and each result carries its payload back so that it can be
            // matched to its send.
            QCOMPARE(results.at(i).at(1).toInt(), 0);
        }
        QTRY_COMPARE(server.frames.size(), 4);
        for (int i = 0; i < payloads.size(); ++i) {
            // Waits again although the send was reported as done, since the server reads on this
            // thread and may not have had its turn yet.
            QTRY_COMPARE(server.frames.at(i), frameBytes(i, 0, payloads.at(i)));
        }
        client.stop();
    }

    void emptyDataOrNameSendsNothing_data()
    {
        QTest::addColumn<bool>("emptyName");
        QTest::newRow("empty data") << false;
        QTest::newRow("empty name") << true;
    }

    void emptyDataOrNameSendsNothing()
    {
        QFETCH(bool, emptyName);
        const QString name = uniqueName("empty");
        RawFrameServer server;
        QVERIFY(server.listen(name));

        NonBlockLocalClient client;
        SendResults relay(&client);
        QSignalSpy results(&relay, &SendResults::result);
        // Exactly one argument is empty in each row, so the result can be put down to that one
        // alone.
        client.sendDataToServer(emptyName ? QString() : name, emptyName ? QStringLiteral("x") : QString());
        QVERIFY(results.wait(5000));
        // A refused send is not silent: it still reports, with code 3.
        QCOMPARE(results.at(0).at(1).toInt(), 3);
        // The next frame is still the sender's first.
        client.sendDataToServer(name, QStringLiteral("after"));
        QTRY_COMPARE(results.count(), 2);
        QCOMPARE(results.at(1).at(1).toInt(), 0);
        QTRY_COMPARE(server.frames.size(), 1);
        QTRY_COMPARE(server.frames.at(0), frameBytes(0, 0, QStringLiteral("after")));
    }

    // Without a server the connect wait runs out (code 2) before the next
    // queued send starts; a failed connect uses up no index.
    void noServerFailsAfterTheConnectWait()
    {
        FakeClock clock;
        const QString name = uniqueName("absent");
        NonBlockLocalClient client;
        SendResults relay(&client);
        QSignalSpy results(&relay, &SendResults::result);
        client.sendDataToServer(name, QStringLiteral("lost"));
        client.sendDataToServer(name, QStringLiteral("kept"));

        // The attempt starts on the worker thread at some moment after the
        // call; the fake clock moves on in steps until the result arrives.
        qint64 advancedMs = 0;
        // The limit ends the loop if no result ever comes, and the count check below then fails.
        // The short real wait lets the worker notice the new time and lets the relayed result
        // arrive.
        while (results.isEmpty() && advancedMs < 20000) {
            clock.advance(250);
            advancedMs += 250;
            results.wait(50);
        }
        QCOMPARE(results.count(), 1);
        // Time is counted from the call while the attempt starts at or after it, so the total
        // cannot be less than the connect wait. The upper bound leaves four steps of 250 ms for a
        // late start and for delivery.
        QVERIFY2(advancedMs >= NonBlockLocalClient::ConnectWaitMs, qPrintable(QString::number(advancedMs)));
        QVERIFY2(advancedMs <= NonBlockLocalClient::ConnectWaitMs + 1000, qPrintable(QString::number(advancedMs)));
        QCOMPARE(results.at(0).at(0).toString(), QStringLiteral("lost"));
        QCOMPARE(results.at(0).at(1).toInt(), 2);

        // The second send is now waiting for a server, and gets one in time.
        RawFrameServer server;
        // The fake clock is not moved any more, so the second send's connect wait cannot run out
        // while the server comes up.
        QVERIFY(server.listen(name));
        QTRY_COMPARE_WITH_TIMEOUT(results.count(), 2, 10000);
        QCOMPARE(results.at(1).at(0).toString(), QStringLiteral("kept"));
        QCOMPARE(results.at(1).at(1).toInt(), 0);
        QTRY_COMPARE(server.frames.size(), 1);
        QTRY_COMPARE(server.frames.at(0), frameBytes(0, 0, QStringLiteral("kept")));
    }

    void stopDropsPendingSends()
    {
        // The clock is never advanced, so the first send cannot time out by itself and report code
        // 2; what ends it is stop.
        FakeClock clock;
        const QString name = uniqueName("stop");
        NonBlockLocalClient client;
        SendResults relay(&client);
        QSignalSpy results(&relay, &SendResults::result);
        client.sendDataToServer(name, QStringLiteral("a"));
        client.sendDataToServer(name, QStringLiteral("b"));
        client.stop();
        // A send after stop is dropped like the two before it, and none of the three reports a
        // result.
        client.sendDataToServer(name, QStringLiteral("c"));
        // wait returns false when its time passes without a signal, so this is 200 ms of real time
        // in which a stray result could show up.
        QVERIFY(!results.wait(200));
        QCOMPARE(results.count(), 0);
    }

    void serverAnswersOnlyWhenAsked_data()
    {
        QTest::addColumn<int>("needAck");
        QTest::newRow("needAck 1") << 1;
        QTest::newRow("needAck 0") << 0;
    }

    void serverAnswersOnlyWhenAsked()
    {
        QFETCH(int, needAck);
        const QString name = uniqueName("ack");
        LocalServerWrapper server;
        QVERIFY(server.startServer(name));
        QSignalSpy received(&server, &LocalServerWrapper::signal_recvdata);

        QLocalSocket socket;
        socket.connectToServer(name);
        QVERIFY(socket.waitForConnected(5000));
        // The index is not 0, so an answer filled with default values would not match the frame.
        const QByteArray frame = frameBytes(5, needAck, QStringLiteral("payload"));
        socket.write(frame);
        QVERIFY(socket.waitForBytesWritten(5000));

        QTRY_COMPARE(received.count(), 1);
        QCOMPARE(received.at(0).at(0).toString(), QStringLiteral("payload"));
        // The server closes the connection after the frame, answered or not. Once the socket is
        // unconnected the whole answer has arrived, and buffered bytes stay readable, so a single
        // readAll is enough.
        QTRY_COMPARE(socket.state(), QLocalSocket::UnconnectedState);
        // The answer is the received frame, byte for byte.
        QCOMPARE(socket.readAll(), needAck == 1 ? frame : QByteArray());
    }

    void serverTakesSplitAndBrokenFrames_data()
    {
        QTest::addColumn<QByteArrayList>("pieces");
        QTest::addColumn<bool>("clientCloses");
        QTest::addColumn<QString>("data");
        const QByteArray whole = frameBytes(0, 0, QStringLiteral("split \u00fc"));
        // The first 9 bytes are {"data":" so the cut falls just before the payload. The server has
        // to join both reads before it can parse.
        QTest::newRow("split over writes") << QByteArrayList{whole.left(9), whole.mid(9)} << false << "split \u00fc";
        // Text that never becomes a frame is handed on as empty data, but not before the client
        // has closed.
        QTest::newRow("not json, client closes") << QByteArrayList{"hello"} << true << "";
        QTest::newRow("cut short, client closes") << QByteArrayList{whole.left(12)} << true << "";
    }

    void serverTakesSplitAndBrokenFrames()
    {
        QFETCH(QByteArrayList, pieces);
        QFETCH(bool, clientCloses);
        const QString name = uniqueName("split");
        LocalServerWrapper server;
        QVERIFY(server.startServer(name));
        QSignalSpy received(&server, &LocalServerWrapper::signal_recvdata);

        QLocalSocket socket;
        socket.connectToServer(name);
        QVERIFY(socket.waitForConnected(5000));
        for (const QByteArray &piece : pieces) {
            socket.write(piece);
            QVERIFY(socket.waitForBytesWritten(5000));
            // Nothing may be signalled while the frame is incomplete and the client still
            // connected. The last piece is recognised by its address, since two pieces could have
            // equal content; when it completes the frame, delivery is expected and not waited
            // against.
            if (&piece != &pieces.last() || clientCloses) {
                QVERIFY(!received.wait(100));
            }
        }
        if (clientCloses) {
            socket.disconnectFromServer();
        }
        QTRY_COMPARE(received.count(), 1);
        QTEST(received.at(0).at(0).toString(), "data");
    }

    void largeFramesArriveWholeOrNotAtAll_data()
    {
        QTest::addColumn<int>("dataBytes");
        QTest::addColumn<bool>("delivered");
        QTest::newRow("2 MiB") << 2 * 1024 * 1024 << true;
        // The data alone is one byte over the limit, so the frame around it is over as well.
        QTest::newRow("beyond the limit") << LocalServerWrapper::MaxFrameBytes + 1 << false;
    }

    // A big frame arrives in many reads; it is handed on whole, or, beyond the
    // limit, refused with a log line, never as empty data.
    void largeFramesArriveWholeOrNotAtAll()
    {
        QFETCH(int, dataBytes);
        QFETCH(bool, delivered);
        const QString name = uniqueName("large");
        LocalServerWrapper server;
        QVERIFY(server.startServer(name));
        QSignalSpy received(&server, &LocalServerWrapper::signal_recvdata);
        // In place before the frame is sent, so that the refusal's log line is captured.
        LogCapture log;

        QString data(dataBytes, QLatin1Char('x'));
        // The two ends are marked because a run of equal characters would hide parts joined in the
        // wrong order.
        data[0] = QLatin1Char('<');
        data[dataBytes - 1] = QLatin1Char('>');
        // Client and server share this thread. After connecting, the test must not block on the
        // write: a frame larger than the system's socket buffer drains only while the event loop
        // lets the server read.
        QLocalSocket socket;
        socket.connectToServer(name);
        QVERIFY(socket.waitForConnected(5000));
        // Written while the test's own loop runs the server's reads.
        socket.write(frameBytes(0, 0, data));
        if (delivered) {
            QTRY_COMPARE_WITH_TIMEOUT(received.count(), 1, 30000);
            QCOMPARE(received.at(0).at(0).toString(), data);
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(log.contains(QStringLiteral("LocalServerWrapper::readClientData:frame refused")),
                                     30000);
            // Closing is what turns a cut-short frame into empty data; a refused frame must stay
            // undelivered even then.
            socket.disconnectFromServer();
            QVERIFY(!received.wait(300));
        }
    }

    void synchronousSend()
    {
        const QString name = uniqueName("sync");
        LocalServerWrapper server;
        QVERIFY(server.startServer(name));
        QSignalSpy received(&server, &LocalServerWrapper::signal_recvdata);

        LocalClientWrapper client;
        QVERIFY(client.synchSendDataToServer(name, QStringLiteral("one"), 10));
        QVERIFY(client.synchSendDataToServer(name, QStringLiteral("two"), 10));
        // A successful send does not mean that the server has handled the frame; its reads may
        // still be waiting for the event loop.
        QTRY_COMPARE(received.count(), 2);
        QCOMPARE(received.at(0).at(0).toString(), QStringLiteral("one"));
        QCOMPARE(received.at(1).at(0).toString(), QStringLiteral("two"));

        // Empty data or an empty name is refused with false, where the queued sender reports code
        // 3.
        QVERIFY(!client.synchSendDataToServer(name, QString(), 10));
        QVERIFY(!client.synchSendDataToServer(QString(), QStringLiteral("x"), 10));
        // Nobody listening: an answer at once, not after the wait, which is
        // made long enough that no busy machine's delay passes for it.
        QElapsedTimer elapsed;
        elapsed.start();
        // The wait is given in seconds, so 120 is twice the 60000 ms allowed below; waiting it out
        // would fail the check.
        QVERIFY(!client.synchSendDataToServer(uniqueName("nobody"), QStringLiteral("x"), 120));
        QVERIFY2(elapsed.elapsed() < 60000, qPrintable(QString::number(elapsed.elapsed())));
    }

    // The index belongs to the client object and runs on across its calls, 0 and then 1, though
    // each call makes its own connection.
    void synchronousSendNumbersItsFrames()
    {
        const QString name = uniqueName("syncindex");
        RawFrameServer server;
        QVERIFY(server.listen(name));
        LocalClientWrapper client;
        QVERIFY(client.synchSendDataToServer(name, QStringLiteral("a"), 10));
        QVERIFY(client.synchSendDataToServer(name, QStringLiteral("b"), 10));
        QTRY_COMPARE(server.frames.size(), 2);
        QTRY_COMPARE(server.frames.at(1), frameBytes(1, 0, QStringLiteral("b")));
        QCOMPARE(server.frames.at(0), frameBytes(0, 0, QStringLiteral("a")));
    }

    // A socket left by a server that died is taken over; a live server's is not.
    void startServerReplacesOnlyStaleSockets()
    {
        const QString name = uniqueName("stale");
        // On Unix a plain server name becomes a socket file in the temporary directory. An
        // ordinary file at that path blocks the name just as a dead server's socket would.
        const QString socketPath = QDir::tempPath() + QLatin1Char('/') + name;
        {
            QFile leftOver(socketPath);
            QVERIFY(leftOver.open(QIODevice::WriteOnly));
        }
        LocalServerWrapper first;
        QVERIFY(first.startServer(name));
        // Starting again under the same name while listening succeeds.
        QVERIFY(first.startServer(name));

        LocalServerWrapper second;
        // A live server answers under this name, so the second one gives up and does not listen.
        QVERIFY(!second.startServer(name));
        QVERIFY(!second.isListening());

        QSignalSpy received(&first, &LocalServerWrapper::signal_recvdata);
        LocalClientWrapper client;
        // Shows that the refused start did not remove the first server's socket file: new clients
        // still reach it.
        QVERIFY(client.synchSendDataToServer(name, QStringLiteral("still mine"), 10));
        QTRY_COMPARE(received.count(), 1);

        first.stopServer();
        QVERIFY(!first.isListening());
        QVERIFY(!LocalServerWrapper().startServer(QString()));
    }
};

// Provides the QCoreApplication whose event loop the sockets and queued signals need, without a
// display. The moc include below serves SendResults and TestLocalSocket, both declared with
// Q_OBJECT in this source.
QTEST_GUILESS_MAIN(TestLocalSocket)
#include "tst_localsocket.moc"
