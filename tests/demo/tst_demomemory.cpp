// The demo class entered seven times by one client, as the teacher and as
// the student: from the second entry on (the first one's start-up, and the
// student's online test and class reward with the libraries they load, are
// behind it) the client's resident memory stays level, each leave handing
// back what its class built.
#include "reentryfixture.h"
#include "residentmemory.h"

using namespace reentry;

namespace {

// Entries of the memory test, and the growth of the client's resident memory
// allowed from the second to the last of them, all in all: what a page's
// caches settle at, far below what an entry that kept its class page, its
// web pages or its players would add (several MiB an entry).
constexpr int kMemoryEntries = 7;
constexpr qint64 kLevelKb = 4 * 1024;

} // namespace

class TestDemoMemory : public ReentryFixture
{
    Q_OBJECT

private:
    // The class rewards the signalling server carried.
    int rewardsCarried() const
    {
        int rewards = 0;
        for (const QJsonObject &line : logLines(QStringLiteral("signalling-server.log"))) {
            rewards += line.value(QStringLiteral("type")) == QLatin1String("event") &&
                       QJsonDocument(line).toJson(QJsonDocument::Compact).contains("award_new");
        }
        return rewards;
    }

private slots:
    void init() { initRun(); }
    void cleanup() { cleanupRun("tst_demomemory"); }

    void memoryLevelsAfterTheSecondEntry_data() { addRoleRows(); }

    void memoryLevelsAfterTheSecondEntry()
    {
        QFETCH(QStringList, arguments);
        FirstEntry first;
        enterFirst(arguments, first);
        if (QTest::currentTestFailed()) {
            return;
        }
        const qint64 client = first.client;
        WhiteboardPeer peer;
        QVERIFY(peer.enter(scribblePort(), first.room, 9901));
        if (first.withDemoTeacher) {
            // The demo teacher's tools (the responder, the timer, the online
            // test, the dice and, last, a class reward to Ann) come once a
            // run: the first entry is left only once they came, so that what
            // they load once is behind the entries whose memory is compared.
            QVERIFY2(waitUntil([&] { return rewardsCarried() > 0; }), howItEnded().constData());
        }
        QList<qint64> residentKb{residentMemoryKb(client)};
        for (int entry = 2; entry <= kMemoryEntries; ++entry) {
            leaveAndEnterAgain(client, peer, first.self, entry, first.withDemoTeacher, false);
            if (QTest::currentTestFailed()) {
                return;
            }
            residentKb << residentMemoryKb(client);
        }
        QStringList figures;
        for (qint64 kb : residentKb) {
            figures << QString::number(kb / 1024.0, 'f', 1);
        }
        qInfo().noquote() << "resident MB at each entry:" << figures.join(QStringLiteral(" -> "));
        const qint64 growthKb = residentKb.constLast() - residentKb.at(1);
        QVERIFY2(growthKb < kLevelKb, qPrintable(figures.join(QStringLiteral(" -> "))));
    }
};

QTEST_GUILESS_MAIN(TestDemoMemory)
#include "tst_demomemory.moc"
