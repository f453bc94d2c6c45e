// A build with nothing changed does nothing: once the tree is built, what
// scripts/run builds (the target lumora_run) has no step left to run, the
// files copied beside the program included.
#include <QProcess>
#include <QTest>

class TestRebuild : public QObject
{
    Q_OBJECT

private slots:
    void aSecondBuildOfTheRunIsANoOp()
    {
        if (QStringLiteral(LUMORA_GENERATOR) != QLatin1String("Ninja")) {
            QSKIP("the dry run is Ninja's");
        }
        QProcess build;
        build.setProcessChannelMode(QProcess::MergedChannels);
        // -n: Ninja only says what it would run.
        build.start(QStringLiteral(LUMORA_CMAKE),
                    {QStringLiteral("--build"), QStringLiteral(LUMORA_BINARY_DIR), QStringLiteral("--target"),
                     QStringLiteral("lumora_run"), QStringLiteral("--"), QStringLiteral("-n")});
        QVERIFY(build.waitForFinished(120000));
        const QByteArray output = build.readAll();
        QVERIFY2(build.exitStatus() == QProcess::NormalExit && build.exitCode() == 0, output.constData());
        QVERIFY2(output.contains("ninja: no work to do."), output.constData());
    }
};

QTEST_GUILESS_MAIN(TestRebuild)
#include "tst_rebuild.moc"
