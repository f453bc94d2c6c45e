// The engine stand-in makes ownership faults loud: a call into a released
// object and unloading the library while objects live end the process with
// a report, in a program of their own; a process that is ending anyway is
// only told what still lives.
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

class TestScribbleOwnership : public QObject
{
    Q_OBJECT

    // The child's fault is the point of the test. Under AddressSanitizer the
    // test's options send every report to the test's report folder, which
    // fails the test on any error, and keep the exit status of a program
    // that reported one: the child's report goes to its own error output
    // instead, and ends it with a failing status.
    static QProcessEnvironment loudSanitizer()
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        QString options = environment.value(QStringLiteral("ASAN_OPTIONS"));
        if (!options.isEmpty()) {
            options.remove(QRegularExpression(QStringLiteral("(^|:)log_path=[^:]*")));
            environment.insert(QStringLiteral("ASAN_OPTIONS"), options + QStringLiteral(":exitcode=1"));
        }
        return environment;
    }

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
        process.setProcessEnvironment(loudSanitizer());
        process.start(QStringLiteral(SCRIBBLE_MISUSE), {QStringLiteral(LUMORA_SCRIBBLE_ENGINE_DIR), fault});
        QVERIFY(process.waitForFinished(30000));
        const QString errors = QString::fromLocal8Bit(process.readAllStandardError());
        QVERIFY2(process.exitStatus() == QProcess::CrashExit || process.exitCode() != 0, qPrintable(errors));
        bool reported = false;
        for (const QString &report : reports)
            reported = reported || errors.contains(report);
        QVERIFY2(reported, qPrintable(errors));
    }

    // A process made to end with exit() while it holds an engine object
    // (a library's end when the display is lost) is no unload: the engine
    // reports what lives and lets the end go on with its exit status, no
    // abort and no crash dump.
    void anEndingProcessIsNotAborted()
    {
        QProcess process;
        process.setProcessEnvironment(loudSanitizer());
        process.start(QStringLiteral(SCRIBBLE_MISUSE),
                      {QStringLiteral(LUMORA_SCRIBBLE_ENGINE_DIR), QStringLiteral("exit-while-live")});
        QVERIFY(process.waitForFinished(30000));
        const QString errors = QString::fromLocal8Bit(process.readAllStandardError());
        QVERIFY2(process.exitStatus() == QProcess::NormalExit && process.exitCode() == 7, qPrintable(errors));
        QVERIFY2(errors.contains(QStringLiteral("the process ends while 1 area object(s) live")), qPrintable(errors));
        QVERIFY2(!errors.contains(QStringLiteral("library unloaded")), qPrintable(errors));
    }
};

QTEST_MAIN(TestScribbleOwnership)
#include "tst_scribbleownership.moc"
