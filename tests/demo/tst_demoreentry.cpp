// scripts/run --enter, then "Leave classroom" and the start page's "Enter the
// class", twice: three entries into the demo class by one client, as the
// teacher and as the student, looked at from outside the client. Each entry
// shows the class page on the screen, with Mia's raised hand on her tile (as
// the class has it then: she raises it again whenever the teacher comes back,
// and a student entering is told it by the demo teacher), and the class's
// whiteboard room (a member of the test's own on the scribble server) sees
// the client enter it and, at each leave, go; each leave is taken, the
// student's first one with the demo teacher's online test coming (or open)
// while the question shows, which stays above the test. After the third
// entry the class still works: a member entering the whiteboard room then is
// given its pen colour by the client through the signalling server, and the
// client never dies on the way. Its chat, whose page the entries keep, says
// "The class started." once for the class, and neither "offline" nor "back
// online": a leave and an entry are no lost connection.
#include "reentryfixture.h"
#include "signallingserver.h"

#include <QSet>

using namespace reentry;

namespace {

const QString kClassStarted = QStringLiteral("The class started.");
const QStringList kConnectionNotices{QStringLiteral("The chat is back online."),
                                     QStringLiteral("The chat is offline: messages cannot be sent now.")};

} // namespace

class TestDemoReentry : public ReentryFixture
{
    Q_OBJECT

    // What the chat pages of the run reported they showed, as the demo server
    // logged it ({"reader", "who", "text", "n", "page"}), of that reader's.
    QList<QJsonObject> chatReports(const QString &reader) const
    {
        static const QByteArray kPrefix("demo: chat shown ");
        QList<QJsonObject> reports;
        for (const QByteArray &line : runFile(QStringLiteral("demo-server.log")).split('\n')) {
            const int at = line.indexOf(kPrefix);
            if (at >= 0) {
                const QJsonObject report = QJsonDocument::fromJson(line.mid(at + kPrefix.size())).object();
                if (report.value(QStringLiteral("reader")).toString() == reader) {
                    reports << report;
                }
            }
        }
        return reports;
    }

    int shownCount(const QList<QJsonObject> &reports, const QString &text) const
    {
        int count = 0;
        for (const QJsonObject &report : reports) {
            count += report.value(QStringLiteral("text")).toString() == text;
        }
        return count;
    }

    // The class's chat room, which the client's chat page joined.
    QString chatRoom() const
    {
        for (const QJsonObject &line : logLines(QStringLiteral("signalling-server.log"))) {
            const QString room = line.value(QStringLiteral("payload")).toObject().value(QStringLiteral("room")).toString();
            if (line.value(QStringLiteral("type")) == QLatin1String("event") &&
                line.value(QStringLiteral("name")) == QLatin1String("join_room") &&
                room.startsWith(QLatin1String("chat:"))) {
                return room;
            }
        }
        return QString();
    }

    // Zoe, a member of the demo, says a line in the class's chat: once the
    // reader's page reported it and everything it reported before it, the
    // reports of what the page showed until then are all in.
    void chatBarrier(const QString &reader, const QString &room)
    {
        SignallingPeer zoe;
        QVERIFY(zoe.start());
        QVERIFY(zoe.connectTo(QStringLiteral("http://127.0.0.1:%1/").arg(signallingPort())));
        zoe.emitEvent(QStringLiteral("authenticate"),
                      QJsonObject{{"userid", "8003"}, {"token", "demo-token-zoe"}, {"room", room}});
        QVERIFY(zoe.waitFor(QStringLiteral("recv"), QStringLiteral("authenticated"), 1, kWaitMs));
        zoe.emitEvent(QStringLiteral("join_room"), QJsonObject{{"room", room}, {"username", "Zoe"}, {"role", "chat"}});
        QVERIFY(zoe.waitFor(QStringLiteral("ack"), QStringLiteral("join_room"), 1, kWaitMs));
        const QString text = QStringLiteral("Zoe after the last entry");
        const QJsonObject line{{"k", "zoe"}, {"n", 0}, {"s", 0}, {"t", text}};
        zoe.emitEvent(QStringLiteral("chat"),
                      QJsonObject{{"username", "Zoe"},
                                  {"text", QString::fromUtf8(QJsonDocument(line).toJson(QJsonDocument::Compact))}});
        QVERIFY2(waitUntil([&] {
                     QJsonObject barrier;
                     QSet<int> numbers;
                     const QList<QJsonObject> reports = chatReports(reader);
                     for (const QJsonObject &report : reports) {
                         if (report.value(QStringLiteral("text")).toString() == text) {
                             barrier = report;
                         }
                     }
                     if (barrier.isEmpty()) {
                         return false;
                     }
                     for (const QJsonObject &report : reports) {
                         if (report.value(QStringLiteral("page")) == barrier.value(QStringLiteral("page"))) {
                             numbers.insert(report.value(QStringLiteral("n")).toInt());
                         }
                     }
                     for (int n = 1; n <= barrier.value(QStringLiteral("n")).toInt(); ++n) {
                         if (!numbers.contains(n)) {
                             return false;
                         }
                     }
                     return true;
                 }),
                 howItEnded().constData());
    }

    quint16 signallingPort() const
    {
        for (const QJsonObject &line : logLines(QStringLiteral("signalling-server.log"))) {
            if (line.value(QStringLiteral("type")) == QLatin1String("listening")) {
                return quint16(line.value(QStringLiteral("port")).toInt());
            }
        }
        return 0;
    }

private slots:
    void init() { initRun(); }
    void cleanup() { cleanupRun("tst_demoreentry"); }

    void enteringThreeTimes_data()
    {
        // The arguments scripts/run signs the client in with, and whose chat
        // page it is.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("reader");
        QTest::newRow("teacher") << QStringList{QStringLiteral("--enter")} << QStringLiteral("Demo Teacher");
        QTest::newRow("student") << QStringList{QStringLiteral("--student"), QStringLiteral("--enter")}
                                 << QStringLiteral("Ann");
    }

    void enteringThreeTimes()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, reader);
        FirstEntry first;
        enterFirst(arguments, first);
        if (QTest::currentTestFailed()) {
            return;
        }
        const qint64 client = first.client;
        const QString room = first.room;
        const qint64 self = first.self;
        const bool withDemoTeacher = first.withDemoTeacher;
        // A member of the test's own in that room from now on.
        WhiteboardPeer peer;
        QVERIFY(peer.enter(scribblePort(), room, 9901));

        for (int entry = 2; entry <= 3; ++entry) {
            leaveAndEnterAgain(client, peer, self, entry, withDemoTeacher, withDemoTeacher && entry == 2);
            if (QTest::currentTestFailed()) {
                return;
            }
        }

        // The class works after the third entry: a member entering the
        // whiteboard room now is handed a pen colour by the client's board
        // (through the signalling server), and the client lives on.
        WhiteboardPeer newcomer;
        QVERIFY(newcomer.enter(scribblePort(), room, 9902));
        const auto colourMessages = [&] {
            QByteArray found;
            for (const QJsonObject &line : logLines(QStringLiteral("signalling-server.log"))) {
                const QByteArray text = QJsonDocument(line).toJson(QJsonDocument::Compact);
                if (line.value(QStringLiteral("type")) == QLatin1String("event") && text.contains("setScribbleColor") &&
                    text.contains("9902")) {
                    found += text + '\n';
                }
            }
            return found;
        };
        QVERIFY2(waitUntil([&] { return !colourMessages().isEmpty(); }), howItEnded().constData());
        // The whiteboard room holds the client once: since the member came,
        // it left twice and entered twice, each time in turn.
        QCOMPARE(peer.opsAbout(self), QStringList({QStringLiteral("userLeft"), QStringLiteral("userEntered"),
                                                   QStringLiteral("userLeft"), QStringLiteral("userEntered")}));
        QCOMPARE(newcomer.count(QStringLiteral("userLeft"), self), 0);
        QVERIFY2(waitUntil([&] { return classPageShown(xwindows::grabScreen()); }), howItEnded().constData());
        QCOMPARE(clientPid(), client);
        QVERIFY(m_run->state() == QProcess::Running);

        // The chat, logged in at every entry, and handed the class's start at
        // each (the class runs: the teacher started it, or the demo teacher).
        QVERIFY2(waitUntil([&] {
                     const QByteArray log = clientLog();
                     return log.count("ImFrame::onChatLogInSuccess") >= 3 &&
                            log.count("chat:displayClassOperate") >= 3;
                 }),
                 howItEnded().constData());
        const QString chat = chatRoom();
        QVERIFY(!chat.isEmpty());
        chatBarrier(reader, chat);
        if (QTest::currentTestFailed()) {
            return;
        }
        const QList<QJsonObject> reports = chatReports(reader);
        QCOMPARE(shownCount(reports, kClassStarted), 1);
        for (const QString &notice : kConnectionNotices) {
            QCOMPARE(shownCount(reports, notice), 0);
        }
    }
};

QTEST_GUILESS_MAIN(TestDemoReentry)
#include "tst_demoreentry.moc"
