// The demo class entered seven times by one client, as the teacher and as
// the student: from the second entry on (the first one's start-up, and the
// student's online test and class reward with the libraries they load, are
// behind it) each entry keeps no more than the one before, each leave handing
// back what its class built.
#include "environmentoverride.h"
#include "reentryfixture.h"
#include "residentmemory.h"

#include <QLocalSocket>

#include <algorithm>

using namespace reentry;

namespace {

constexpr int kMemoryEntries = 7;

// What the client keeps, counted at an entry by the heap probe the client
// runs with (heapprobe.cpp): not its resident memory, which moves by whole
// steps where its allocator takes an arena or a page cache keeps a block
// mapped, but the heap in use and the QObjects alive. The web engine
// allocates from the C library's heap too ($Malloc), so that what it keeps
// of a class's pages counts as well.
struct Kept
{
    qint64 residentKb = 0; // for the log only
    qint64 heapKb = -1;
    qint64 objects = -1;
};

// The growth from one entry to the next that tells a leak: the median of
// the steps, which one entry's work in flight (a page's scripts not yet
// collected, a reply not yet handed back) or two cannot move, while a class
// kept at each leave moves every one of them: the web engine's caches of a
// class's pages add more than a MiB an entry, its pages, widgets and
// players kept as they were each a hundred objects and more.
constexpr qint64 kLevelHeapStepKb = 1024;
constexpr qint64 kLevelObjectStep = 100;

Kept keptBy(qint64 client, const QString &probe)
{
    Kept kept;
    kept.residentKb = residentMemoryKb(client);
    QLocalSocket socket;
    socket.connectToServer(probe);
    if (!socket.waitForConnected(kWaitMs) || socket.write("?", 1) != 1) {
        return kept;
    }
    while (!socket.canReadLine() && socket.state() == QLocalSocket::ConnectedState) {
        socket.waitForReadyRead(kWaitMs);
    }
    const QList<QByteArray> figures = socket.readLine().trimmed().split(' ');
    if (figures.size() == 2) {
        kept.heapKb = figures.at(0).toLongLong() / 1024;
        kept.objects = figures.at(1).toLongLong();
    }
    return kept;
}

qint64 medianStep(const QList<qint64> &figures)
{
    QList<qint64> steps;
    for (int i = 1; i < figures.size(); ++i) {
        steps << figures.at(i) - figures.at(i - 1);
    }
    std::sort(steps.begin(), steps.end());
    const int middle = steps.size() / 2;
    return steps.size() % 2 ? steps.at(middle) : (steps.at(middle - 1) + steps.at(middle)) / 2;
}

QString listed(const QList<qint64> &figures, double divisor)
{
    QStringList texts;
    for (qint64 figure : figures) {
        texts << QString::number(double(figure) / divisor, 'f', divisor > 1 ? 1 : 0);
    }
    return texts.join(QStringLiteral(" -> "));
}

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
        const QString probe = m_folders->filePath(QStringLiteral("heap-probe"));
        QString preload = QStringLiteral(HEAP_PROBE);
        if (qEnvironmentVariableIsSet("LD_PRELOAD")) {
            preload = qEnvironmentVariable("LD_PRELOAD") + QLatin1Char(':') + preload;
        }
        const EnvironmentOverride preloaded("LD_PRELOAD", preload);
        const EnvironmentOverride listening("LUMORA_HEAP_PROBE", probe);
        const EnvironmentOverride systemHeap("Malloc", QStringLiteral("1"));
#if defined(__SANITIZE_ADDRESS__)
        // The probe is preloaded before the sanitizer's runtime.
        const EnvironmentOverride sanitizer("ASAN_OPTIONS", qEnvironmentVariable("ASAN_OPTIONS") +
                                                                QStringLiteral(":verify_asan_link_order=0"));
#endif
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
            // they load once is behind the entries compared.
            QVERIFY2(waitUntil([&] { return rewardsCarried() > 0; }), howItEnded().constData());
        }
        QList<Kept> kept{keptBy(client, probe)};
        QVERIFY2(kept.constFirst().heapKb > 0 && kept.constFirst().objects > 0, "the client's heap probe answers not");
        for (int entry = 2; entry <= kMemoryEntries; ++entry) {
            leaveAndEnterAgain(client, peer, first.self, entry, first.withDemoTeacher, false);
            if (QTest::currentTestFailed()) {
                return;
            }
            kept << keptBy(client, probe);
            QVERIFY2(kept.constLast().heapKb > 0, "the client's heap probe answers not");
        }
        // From the second entry on.
        QList<qint64> residentKb, heapKb, objects;
        for (int i = 1; i < kept.size(); ++i) {
            residentKb << kept.at(i).residentKb;
            heapKb << kept.at(i).heapKb;
            objects << kept.at(i).objects;
        }
        const QString figures = QStringLiteral("heap in use MB %1; QObjects %2; resident MB %3")
                                    .arg(listed(heapKb, 1024), listed(objects, 1), listed(residentKb, 1024));
        qInfo().noquote() << "from the second entry on:" << figures;
        QVERIFY2(medianStep(heapKb) < kLevelHeapStepKb, qPrintable(figures));
        QVERIFY2(medianStep(objects) < kLevelObjectStep, qPrintable(figures));
    }
};

QTEST_GUILESS_MAIN(TestDemoMemory)
#include "tst_demomemory.moc"
