#include "tempappdir.h"

#include "platform/os/elevatedrun.h"

#include <QFile>
#include <QTest>

// The privilege helper is replaced by a script of the same name found first
// on the search path; it records its arguments one per line.
class TestElevatedRun : public QObject
{
    Q_OBJECT

private:
    TempAppDir m_dir;
    QByteArray m_savedPath;

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.writeFile(QStringLiteral("bin/pkexec"),
                                "#!/bin/sh\n"
                                "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$(dirname \"$0\")/args.txt\"\n"
                                "[ \"$2\" = sleep ] && exec sleep \"$3\"\n"
                                "exit \"${EXIT_CODE:-0}\"\n"));
        QVERIFY(QFile::setPermissions(m_dir.filePath(QStringLiteral("bin/pkexec")),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        m_savedPath = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(m_dir.filePath(QStringLiteral("bin"))) + ":" + m_savedPath);
    }

    void cleanupTestCase() { qputenv("PATH", m_savedPath); }

    void argumentsPassUnchanged()
    {
        const QStringList arguments = {QStringLiteral("device"), QStringLiteral("Wired \"1\"; rm -rf x"),
                                       QStringLiteral("$HOME")};
        QVERIFY(platform::os::runElevated(QStringLiteral("nmcli"), arguments, 10000));
        QCOMPARE(QString::fromUtf8(m_dir.readFile(QStringLiteral("bin/args.txt"))),
                 (QStringList{QStringLiteral("nmcli")} + arguments).join(QLatin1Char('\n')) + QLatin1Char('\n'));
    }

    void failureAndTimeLimit()
    {
        qputenv("EXIT_CODE", "126");
        QVERIFY(!platform::os::runElevated(QStringLiteral("nmcli"), {}, 10000));
        qunsetenv("EXIT_CODE");

        // The limit of 200 ms, not the program's ten minutes, ends the run: a
        // bound far from both, which a busy machine's delay does not reach.
        QElapsedTimer elapsed;
        elapsed.start();
        QVERIFY(!platform::os::runElevated(QStringLiteral("x"), {QStringLiteral("sleep"), QStringLiteral("600")}, 200));
        QVERIFY2(elapsed.elapsed() < 60000, qPrintable(QString::number(elapsed.elapsed())));
    }
};

QTEST_GUILESS_MAIN(TestElevatedRun)
#include "tst_elevatedrun.moc"
