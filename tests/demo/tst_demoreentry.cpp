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
// client never dies on the way.
#include "reentryfixture.h"

using namespace reentry;

class TestDemoReentry : public ReentryFixture
{
    Q_OBJECT

private slots:
    void init() { initRun(); }
    void cleanup() { cleanupRun("tst_demoreentry"); }

    void enteringThreeTimes_data() { addRoleRows(); }

    void enteringThreeTimes()
    {
        QFETCH(QStringList, arguments);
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
    }
};

QTEST_GUILESS_MAIN(TestDemoReentry)
#include "tst_demoreentry.moc"
