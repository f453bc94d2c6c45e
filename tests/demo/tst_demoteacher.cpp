// The demo teacher of demo/demo-class (a client joining as a student): its
// classroom tools reach the student whoever entered the class room first. A
// student's client that entered before the demo teacher joined hears no join
// of its own at the teacher; the teacher sees it in the room by its answer to
// the teacher's join, and runs the tools for it all the same.
#include "demoserverprocess.h"
#include "memberprocess.h"
#include "signallingserver.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A safety net: the demo's four members start a web page each.
constexpr int kDemoWaitMs = 180000;

} // namespace

class TestDemoTeacher : public QObject
{
    Q_OBJECT

private slots:
    void toolsReachAStudentWhoCameFirst()
    {
        // The demo server vouches for the demo's members, Ann included, to
        // the signalling server, as in scripts/run.
        QTemporaryDir home;
        QVERIFY(home.isValid());
        QProcess business;
        const QString base = startDemoServer(business, home.filePath(QStringLiteral("demo-server.port")), {}, 30000);
        QVERIFY(!base.isEmpty());
        SignallingServer server;
        QVERIFY(server.start());
        server.verifyWith(base + QStringLiteral("/im/identity"));

        // Ann, the student, is in the class room before the demo starts.
        Member ann;
        QVERIFY(ann.start(server.url()));
        QVERIFY(ann.run({{"cmd", "login"},
                         {"user", "8004"},
                         {"type", "student"},
                         {"name", "Ann"},
                         {"token", "demo-token-ann"},
                         {"klass", "900001"},
                         {"category", "smallClass"},
                         {"teacher", "7001"},
                         {"service", "rtc"},
                         {"presence", true}}));
        QVERIFY(ann.run({{"cmd", "start"}}));
        QVERIFY(ann.run({{"cmd", "join"},
                         {"actorId", "8004"},
                         {"actorName", "Ann"},
                         {"actorType", "student"},
                         {"appId", "1"},
                         {"roomId", "900001"}}));
        QVERIFY(ann.run({{"cmd", "enableSend"}, {"on", true}}));

        QProcess demo;
        demo.setProcessChannelMode(QProcess::MergedChannels);
        QByteArray log;
        connect(&demo, &QProcess::readyRead, this, [&] { log += demo.readAll(); });
        demo.start(QStringLiteral(DEMO_CLASS),
                   {QStringLiteral("--member"), QStringLiteral(LUMORA_MEMBER), QStringLiteral("--signalling"),
                    server.url(), QStringLiteral("--home"), home.filePath(QStringLiteral("members")),
                    QStringLiteral("--teacher-doc"), base + QStringLiteral("/docs/fractions.html"),
                    QStringLiteral("--online-test"), base + QStringLiteral("/onlinetest/answer.html"),
                    QStringLiteral("--server"), base});
        QVERIFY(demo.waitForStarted(30000));
        const auto heard = [&](const char *command) {
            return QTest::qWaitFor([&] { return !ann.signalArgs(QLatin1String(command)).isEmpty(); }, kDemoWaitMs);
        };

        // The courseware, opened as the teacher joined, and then the tools:
        // the responder contest first, the countdown after it.
        QVERIFY2(heard("signal_onRecivedOnlineDocCmd"), log.constData());
        QVERIFY2(heard("signal_onRecievedResponderCmd"), log.constData());
        QVERIFY2(heard("signal_onRecievedTimerCmd"), log.constData());
        QVERIFY2(log.contains("Demo Teacher sees 8004 in the class"), log.constData());
        QVERIFY2(log.contains("Demo Teacher ran the responder"), log.constData());

        // The dice rolls, and the teacher closes it once its number was seen,
        // so that the online test's question is not left under it.
        QVERIFY2(QTest::qWaitFor([&] { return ann.signalArgs(QStringLiteral("signal_onRecievedDiceCmd")).size() >= 3; },
                                 kDemoWaitMs),
                 log.constData());
        QStringList dice;
        for (const QJsonObject &command : ann.messages(QStringLiteral("signal_onRecievedDiceCmd"))) {
            dice << command.value(QStringLiteral("cmd")).toString();
        }
        QCOMPARE(dice, QStringList({QStringLiteral("open"), QStringLiteral("start"), QStringLiteral("close")}));
        QVERIFY2(log.contains("Demo Teacher closed the dice"), log.constData());

        demo.closeWriteChannel();
        QVERIFY(demo.waitForFinished(60000));
        QVERIFY2(!log.contains("Traceback"), log.constData());
        QCOMPARE(server.count(QStringLiteral("refused")), 0);
        business.terminate();
        QVERIFY(business.waitForFinished(30000));
    }
};

QTEST_GUILESS_MAIN(TestDemoTeacher)
#include "tst_demoteacher.moc"
