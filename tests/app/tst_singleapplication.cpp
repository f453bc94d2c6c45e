/*
 * Checks how a running client takes in the command line of a second start, without launching one.
 * The message format is tested directly through encodeMessage() and decodeMessage(). The other
 * tests send bytes over a local socket into onRecvCommand() and then look at the stored arguments,
 * the command type, the signal and the log. Each test gets a fresh client context, but
 * SingleApplication::instance() lives on and keeps what earlier messages left in it.
 */
#include "clientcontextscope.h"
#include "logcapture.h"

#include "app/appentry.h"
#include "model/classentry.h"
#include "model/clientcontext.h"
#include "app/singleapplication.h"
#include "foundation/secretmask.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <memory>

namespace {

// Builds the 8 bytes before the arguments: the total length, these 8 included, then the number of
// arguments, both little-endian. header(40, 1) gives 28 00 00 00 01 00 00 00. The values aren't
// checked, so a test can make them disagree with the data.
QByteArray header(qint32 total, qint32 count)
{
    QByteArray bytes(8, '\0');
    qToLittleEndian<qint32>(total, bytes.data());
    qToLittleEndian<qint32>(count, bytes.data() + 4);
    return bytes;
}

// What the log file gets: every record passes the log path's secret mask.
bool writtenLogHolds(const LogCapture &log, const QString &text)
{
    for (const QString &line : log.lines()) {
        // The mask is applied here before the search, so a secret in the raw capture doesn't
        // count, only one that the mask lets through.
        if (utility::maskSecrets(line).contains(text)) {
            return true;
        }
    }
    return false;
}

} // namespace

// Lets a QVariant carry the pointer, which the signal spy needs to keep the argument and value()
// to give it back.
Q_DECLARE_METATYPE(const ClassEntry *)

// The receiving side of the single-instance channel over a real local socket:
// the test writes what a second start would, the running client reads it.
class TestSingleApplication : public QObject
{
    Q_OBJECT

private:
    // Made anew for each test, so no signature or class carries over to the next.
    std::unique_ptr<ClientContextScope> m_context;
    QTemporaryDir m_sockets;

    // Delivers the bytes to onRecvCommand over a fresh connection.
    void deliver(const QByteArray &bytes)
    {
        // Both ends live in this one thread, so each step waits for its effect before the next.
        // The sender has hung up before the reader starts, which therefore finds all the bytes
        // followed by the end of the stream.
        QLocalServer server;
        QVERIFY(server.listen(m_sockets.filePath(QStringLiteral("s"))));
        QLocalSocket client;
        client.connectToServer(server.fullServerName());
        QVERIFY(server.waitForNewConnection(5000));
        // The socket is also a child of the server. Declared later, it is destroyed first, so it
        // isn't deleted twice.
        std::unique_ptr<QLocalSocket> accepted(server.nextPendingConnection());
        client.write(bytes);
        QVERIFY(client.waitForBytesWritten(5000));
        client.disconnectFromServer();
        SingleApplication::instance()->onRecvCommand(accepted.get());
    }

    void deliverArguments(const QStringList &arguments)
    {
        QList<QByteArray> raw;
        for (const QString &argument : arguments) {
            // A program receives its arguments in the local 8-bit encoding, so the message carries
            // them that way.
            raw << argument.toLocal8Bit();
        }
        deliver(SingleApplication::encodeMessage(raw));
    }

private slots:
    void initTestCase()
    {
        // The scheme "lumora" in forwardedLinks is accepted because of this name.
        gAppName = QStringLiteral("Lumora");
        qRegisterMetaType<const ClassEntry *>();
    }

    void init()
    {
        m_context = std::make_unique<ClientContextScope>();
        QVERIFY(m_context->isReady());
    }

    void cleanup() { m_context.reset(); }

    void serverNameIsAPathOfTheUsersOwn()
    {
        const QString name = SingleApplication::instance()->serverName();
        QVERIFY(name.startsWith(QString::fromLocal8Bit(qgetenv("XDG_RUNTIME_DIR"))));
        // The last part is the name of this test program, not gAppName.
        QVERIFY(name.endsWith(QStringLiteral("/tst_singleapplication")));
    }

    void messagesRoundTripAndBadOnesAreDropped_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("count");
        // With a zero after each argument this is 8 + 12 + 15 = 35 bytes. Most bad rows below keep
        // its data and falsify one header field.
        const QByteArray good = SingleApplication::encodeMessage({"/opt/Lumora", "ovcr://x?app=1"});
        QTest::newRow("good") << good << true << 2;
        QTest::newRow("no arguments") << SingleApplication::encodeMessage({}) << true << 0;
        QTest::newRow("shorter than the header") << QByteArray("\x07\0\0\0", 4) << false << 0;
        QTest::newRow("count too high") << header(good.size(), 3) + good.mid(8) << false << 0;
        QTest::newRow("count too low") << header(good.size(), 1) + good.mid(8) << false << 0;
        QTest::newRow("length beyond the data") << header(good.size() + 5, 2) + good.mid(8) << false << 0;
        // The length is lowered along with the data, 8 + 26 = 34, so the header is true and only
        // the missing zero is left to object to.
        QTest::newRow("no final zero") << header(good.size() - 1, 2) + good.mid(8, good.size() - 9) << false << 0;
        QTest::newRow("longer than the limit") << header(10241, 1) + QByteArray(10233, 'a') << false << 0;
    }

    void messagesRoundTripAndBadOnesAreDropped()
    {
        QFETCH(QByteArray, message);
        QFETCH(bool, ok);
        QFETCH(int, count);
        QList<QByteArray> arguments;
        QCOMPARE(SingleApplication::decodeMessage(message, &arguments), ok);
        // A refused message must leave the list empty, not filled with the arguments read before
        // the error.
        QCOMPARE(arguments.size(), count);
    }

    void senderTakesOnlyWholeArgumentsThatFit()
    {
        // Larger than a whole message may be. The sender stops at the first argument that doesn't
        // fit, so "tail" is left out too, although it would have fitted.
        const QByteArray big(20 * 1024, 'x');
        const QByteArray message = SingleApplication::encodeMessage({"/opt/Lumora", "ovcr://x?app=1", big, "tail"});
        QVERIFY(message.size() <= SingleApplication::kMaxMessageBytes);
        QList<QByteArray> arguments;
        QVERIFY(SingleApplication::decodeMessage(message, &arguments));
        QCOMPARE(arguments, (QList<QByteArray>{"/opt/Lumora", "ovcr://x?app=1"}));
    }

    void forwardedLinks_data()
    {
        QTest::addColumn<QString>("currentUsign");
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<int>("commandType");
        // Items in a link use single quotes. The token in it is what the log check at the end of
        // forwardedLinks() looks for.
        const QString user = QStringLiteral("{'id':'7','type':'assistant','token':'tok-secret-2'}");
        // The quotes differ, "u1" here and 'u1' in the link, yet both count as the same signature.
        // A link accepted by its signature gives type 1, one with just a user type 2.
        QTest::newRow("same signature") << "\"u1\""
                                        << "ovcr://x?usign='u1'&user=" + user << true << 1;
        QTest::newRow("any signature, none here") << ""
                                                  << "ovcr://x?usign='u9'" << true << 1;
        // A wrong signature refuses the link even though it also names a user.
        QTest::newRow("other signature") << "\"u1\""
                                         << "ovcr://x?usign='u2'&user=" + user << false << -1;
        QTest::newRow("user without signature") << "\"u1\""
                                                << "ovcr://x?user=" + user << true << 2;
        QTest::newRow("application scheme, any case") << ""
                                                      << "lumora://x?user=" + user << true << 2;
        QTest::newRow("neither item") << ""
                                      << "ovcr://x?app=1" << false << -1;
        QTest::newRow("no query") << ""
                                  << "ovcr://x" << false << -1;
        QTest::newRow("other scheme") << ""
                                      << "http://x?user=" + user << false << -1;
    }

    void forwardedLinks()
    {
        QFETCH(QString, currentUsign);
        QFETCH(QString, link);
        QFETCH(bool, accepted);
        QFETCH(int, commandType);
        ClientContext::instance()->setUsign(currentUsign, false);
        ClientContext::instance()->setCurrentClass(QStringLiteral("{\"id\":\"c5\",\"status\":1}"));
        // Earlier rows leave their type in the shared instance, so a refused link is compared with
        // the value before it, not with -1.
        const int typeBefore = SingleApplication::instance()->commandType();
        QSignalSpy active(SingleApplication::instance(), &SingleApplication::signal_activeClient);
        LogCapture log;

        deliverArguments({QStringLiteral("/opt/Lumora"), link});

        // The arguments are kept for a refused link as well. value(1) gives an empty string if
        // there is no second one.
        QCOMPARE(SingleApplication::instance()->forwardedArguments().value(1), link);
        QCOMPARE(active.count(), accepted ? 1 : 0);
        QCOMPARE(SingleApplication::instance()->commandType(), accepted ? commandType : typeBefore);
        if (accepted) {
            const auto *entry = active.first().first().value<const ClassEntry *>();
            // The signal hands out the context's own current class, the very same pointer, not a
            // class built from the link.
            QCOMPARE(entry, ClientContext::instance()->currentClass());
            QVERIFY(log.contains(QStringLiteral("--got 2nd application's param:")));
        }
        // Outside the branch, because a refused link can reach the log too.
        QVERIFY(!writtenLogHolds(log, QStringLiteral("tok-secret-2")));
    }

    void startWithoutLinkOnlyComesForward()
    {
        QSignalSpy active(SingleApplication::instance(), &SingleApplication::signal_activeClient);
        deliverArguments({QStringLiteral("/opt/Lumora")});
        QCOMPARE(SingleApplication::instance()->forwardedArguments(), QStringList{QStringLiteral("/opt/Lumora")});
        QCOMPARE(active.count(), 0);
    }

    // With 12 of 40 bytes sent and the sender gone, the rest never comes, so the reader has to
    // give up on its own.
    void truncatedMessageIsDroppedWithoutWaitingForever()
    {
        QSignalSpy active(SingleApplication::instance(), &SingleApplication::signal_activeClient);
        LogCapture log;
        // Announces 40 bytes, sends 12, then hangs up.
        deliver(header(40, 1) + QByteArray("abc\0", 4));
        QCOMPARE(active.count(), 0);
        QVERIFY(log.contains(QStringLiteral("--got an error when read param data from 2nd application, ")));
    }

    void forwardedClassId()
    {
        // The scheme is matched in any case, here in capitals.
        deliverArguments({QStringLiteral("/opt/Lumora"), QStringLiteral("OVCR://x?class={'id':'42'}")});
        QCOMPARE(SingleApplication::instance()->forwardedClassId(), QStringLiteral("42"));
        // Sent second so that the "42" from before would show if it were kept; the result must be
        // empty for a foreign scheme.
        deliverArguments({QStringLiteral("/opt/Lumora"), QStringLiteral("http://x?class={'id':'42'}")});
        QCOMPARE(SingleApplication::instance()->forwardedClassId(), QString());
    }
};

QTEST_MAIN(TestSingleApplication)
#include "tst_singleapplication.moc"
