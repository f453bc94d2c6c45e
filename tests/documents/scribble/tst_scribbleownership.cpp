// The engine stand-in makes ownership faults loud: a call into a released
// object and unloading the library while objects live end the process with
// a report, in a program of their own.
#include <QProcess>
#include <QTest>

class TestScribbleOwnership : public QObject
{
    Q_OBJECT

private slots:
    void faultsEndTheProcessLoudly_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QStringList>("reports"); // any of them
        QTest::newRow("call after release")
            << "call-after-release"
            << QStringList{"HaveStroke called on a released area", "heap-use-after-free"};
        QTest::newRow("unload while live") << "unload-while-live"
                                           << QStringList{"library unloaded while 1 area object(s) live"};
    }

    void faultsEndTheProcessLoudly()
    {
        QFETCH(QString, fault);
        QFETCH(QStringList, reports);
        QProcess process;
        process.start(QStringLiteral(SCRIBBLE_MISUSE), {QStringLiteral(LUMORA_SCRIBBLE_ENGINE_DIR), fault});
        QVERIFY(process.waitForFinished(30000));
        const QString errors = QString::fromLocal8Bit(process.readAllStandardError());
        QVERIFY2(process.exitStatus() == QProcess::CrashExit || process.exitCode() != 0, qPrintable(errors));
        bool reported = false;
        for (const QString &report : reports)
            reported = reported || errors.contains(report);
        QVERIFY2(reported, qPrintable(errors));
    }
};

QTEST_MAIN(TestScribbleOwnership)
#include "tst_scribbleownership.moc"
