// demo/demo-class's members as they start: one GStreamer plugin registry
// serves them all, none scans the plugins into a cache of its own, and their
// start is given up only when it stops making progress, not after a fixed
// time that a busy machine can overrun.
#include "demoserverprocess.h"
#include "signallingserver.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A safety net: the demo's three members start a web page each.
constexpr int kDemoWaitMs = 180000;
// The stand-in member's start, in seconds: twice the stall bound, so a
// fixed bound of that length would have given up on it. The stall bound is
// wide enough that a member on a machine many times oversubscribed still
// gets a processor's turn within it.
constexpr double kStallS = 4.0;
constexpr double kWorkS = 2 * kStallS;

// demo/demo-class run for a test, its output kept.
class DemoClassRun
{
public:
    void start(const QStringList &arguments, const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
    {
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        QObject::connect(&m_process, &QProcess::readyRead, [this] { m_log += m_process.readAll(); });
        m_process.start(QStringLiteral(DEMO_CLASS), arguments);
    }

    ~DemoClassRun()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.closeWriteChannel();
            if (!m_process.waitForFinished(30000)) {
                m_process.kill();
                m_process.waitForFinished(5000);
            }
        }
    }

    bool logged(const char *text) const { return m_log.contains(text); }
    bool waitForLog(const char *text)
    {
        return QTest::qWaitFor([&] { return logged(text) || m_process.state() == QProcess::NotRunning; },
                               kDemoWaitMs) &&
               logged(text);
    }
    bool ended() const { return m_process.state() == QProcess::NotRunning; }
    int exitCode() const { return m_process.exitCode(); }
    const QByteArray &log() const { return m_log; }
    QProcess &process() { return m_process; }

private:
    QProcess m_process;
    QByteArray m_log;
};

} // namespace

class TestDemoStudents : public QObject
{
    Q_OBJECT

private slots:
    // The real members, in the home folder demo-class is given: one registry
    // file, where scripts/run names it or in that folder, and no member has a
    // registry under its own folders.
    void membersShareOneRegistry_data()
    {
        QTest::addColumn<bool>("named");
        QTest::newRow("in the home folder") << false;
        QTest::newRow("named by GST_REGISTRY_1_0, as scripts/run does") << true;
    }
    void membersShareOneRegistry()
    {
        QFETCH(bool, named);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        // The demo server vouches for the demo's members to the signalling
        // server, as in scripts/run.
        QProcess business;
        const QString base = startDemoServer(business, folder.filePath(QStringLiteral("demo-server.port")), {}, 30000);
        QVERIFY(!base.isEmpty());
        SignallingServer server;
        QVERIFY(server.start());
        server.verifyWith(base + QStringLiteral("/im/identity"));

        const QString home = folder.filePath(QStringLiteral("members"));
        const QString registry = named ? folder.filePath(QStringLiteral("run/gstreamer-registry.bin"))
                                       : home + QStringLiteral("/gstreamer-registry.bin");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("GST_REGISTRY_1_0"));
        if (named) {
            QVERIFY(QDir().mkpath(QFileInfo(registry).path()));
            env.insert(QStringLiteral("GST_REGISTRY_1_0"), registry);
        }
        DemoClassRun demo;
        demo.start({QStringLiteral("--member"), QStringLiteral(LUMORA_MEMBER), QStringLiteral("--signalling"),
                    server.url(), QStringLiteral("--home"), home},
                   env);
        QVERIFY2(demo.waitForLog("demo-class: ready"), demo.log().constData());

        QVERIFY2(QFileInfo(registry).size() > 0, qPrintable(registry));
        QStringList registries;
        QDirIterator found(folder.path(), {QStringLiteral("registry*.bin"), QStringLiteral("gstreamer-registry.bin")},
                           QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (found.hasNext()) {
            registries << found.next();
        }
        QCOMPARE(registries, QStringList{registry});
        for (const char *member : {"8001", "8002", "8003"}) {
            const QString cache = QStringLiteral("%1/%2/XDG_CACHE_HOME/gstreamer-1.0").arg(home, QLatin1String(member));
            QVERIFY2(!QFileInfo::exists(cache), qPrintable(cache));
        }

        demo.process().closeWriteChannel();
        QVERIFY(demo.process().waitForFinished(60000));
        QVERIFY2(!demo.logged("Traceback"), demo.log().constData());
        business.terminate();
        QVERIFY(business.waitForFinished(30000));
    }

    // Members whose start takes twice the stall bound of processor time
    // (a start on a busy machine) are waited for: the class comes up.
    void aStartThatWorksIsWaitedFor()
    {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("STARTING_MEMBER_WORK_S"), QString::number(kWorkS));
        DemoClassRun demo;
        demo.start({QStringLiteral("--member"), QStringLiteral(LUMORA_TEST_FIXTURES "/startingmember"),
                    QStringLiteral("--signalling"), QStringLiteral("http://127.0.0.1:1/"), QStringLiteral("--home"),
                    folder.filePath(QStringLiteral("members")), QStringLiteral("--start-stall"),
                    QString::number(kStallS)},
                   env);
        QVERIFY2(demo.waitForLog("demo-class: ready"), demo.log().constData());
        QVERIFY2(!demo.logged("did not start"), demo.log().constData());
    }

    // Members that hang without a processor's work fail the start once the
    // stall bound passed: the driver ends, and ends them.
    void aHungStartFails()
    {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("STARTING_MEMBER_WORK_S"));
        DemoClassRun demo;
        demo.start({QStringLiteral("--member"), QStringLiteral(LUMORA_TEST_FIXTURES "/startingmember"),
                    QStringLiteral("--signalling"), QStringLiteral("http://127.0.0.1:1/"), QStringLiteral("--home"),
                    folder.filePath(QStringLiteral("members")), QStringLiteral("--start-stall"),
                    QString::number(kStallS)},
                   env);
        QVERIFY2(demo.waitForLog("demo-class: the students did not start: 3 of them made no progress"),
                 demo.log().constData());
        QVERIFY(QTest::qWaitFor([&] { return demo.ended(); }, kDemoWaitMs));
        QCOMPARE(demo.exitCode(), 1);
        QVERIFY2(demo.logged("demo-class: stopped"), demo.log().constData());
        QVERIFY2(!demo.logged("demo-class: ready"), demo.log().constData());
    }
};

QTEST_GUILESS_MAIN(TestDemoStudents)
#include "tst_demostudents.moc"
