// The suite's sanitizer suppressions pass over outside libraries only: a fault
// of our own code that runs inside Qt's machinery or under WebKit is still
// reported, while a hand-over that Qt orders inside itself is not. Each row runs
// a small program with the options a sanitizer build gives every test (its
// suppression file included) and reads the report; under AddressSanitizer the
// program runs under leak-check, as every test does, which passes over a leak
// only outside libraries keep. A build without that sanitizer skips the row.
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace {

enum class Sanitizer { Thread, Leak };

bool builtWith(Sanitizer sanitizer)
{
#if defined(__SANITIZE_THREAD__)
    return sanitizer == Sanitizer::Thread;
#elif defined(__SANITIZE_ADDRESS__)
    return sanitizer == Sanitizer::Leak;
#else
    Q_UNUSED(sanitizer)
    return false;
#endif
}

} // namespace

Q_DECLARE_METATYPE(Sanitizer)

class TestSanitizerSuppressions : public QObject
{
    Q_OBJECT

private slots:
    void ourFaultIsReported_data()
    {
        QTest::addColumn<Sanitizer>("sanitizer");
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QStringList>("report"); // lines the report must hold
        const QStringList race{QStringLiteral("WARNING: ThreadSanitizer: data race"),
                               QStringLiteral("slotrace.cpp"), QStringLiteral("ThreadSanitizer: reported 1 warnings")};
        QTest::newRow("a slot connected the Qt 5 way")
            << Sanitizer::Thread << QStringLiteral(SLOT_RACE) << QStringList{QStringLiteral("slot")} << 66 << race;
        QTest::newRow("a task of QtConcurrent::run")
            << Sanitizer::Thread << QStringLiteral(SLOT_RACE) << QStringList{QStringLiteral("task")} << 66 << race;
        QTest::newRow("a hand-over through Qt's event queue and thread pool")
            << Sanitizer::Thread << QStringLiteral(SLOT_RACE) << QStringList{QStringLiteral("handover")} << 0
            << QStringList();
        // WebKit's own leaks stay suppressed or passed over: ours is the only
        // one that fails the program.
        QTest::newRow("a bridge method a page calls")
            << Sanitizer::Leak << QStringLiteral(BRIDGE_LEAK) << QStringList() << 1
            << QStringList{QStringLiteral("Direct leak of 4321 byte(s) in 1 object(s)"),
                           QStringLiteral("LeakingBridge::lose"),
                           QStringLiteral("our code leaks: Direct leak of 4321 byte(s) in 1 object(s)")};
        // libvlc's plugins keep blocks past the end, allocated where no frame
        // has a name or a module: passed over, unless our code is on the stack.
        const QString film = QStringLiteral(FILM);
        QTest::newRow("libvlc's own blocks at exit")
            << Sanitizer::Leak << QStringLiteral(VLC_EXIT) << QStringList{film} << 0
            << QStringList{QStringLiteral("ERROR: LeakSanitizer: detected memory leaks"),
                           QStringLiteral("wholly inside outside libraries, passed over")};
        QTest::newRow("a frame callback libvlc calls")
            << Sanitizer::Leak << QStringLiteral(VLC_EXIT) << QStringList{film, QStringLiteral("lose")} << 1
            << QStringList{QStringLiteral("in format"), QStringLiteral("vlcexit.cpp"),
                           QStringLiteral("our code leaks: Direct leak of 4321 byte(s) in 1 object(s)")};
    }

    void ourFaultIsReported()
    {
        QFETCH(Sanitizer, sanitizer);
        QFETCH(QString, program);
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QStringList, report);
        if (!builtWith(sanitizer)) {
            QSKIP("not built with this sanitizer");
        }
        QProcess process;
        QTemporaryDir reports;
        QVERIFY(reports.isValid());
        if (sanitizer == Sanitizer::Leak) {
            underLeakCheck(&process, reports.path(), &program, &arguments);
        }
        process.start(program, arguments);
        QVERIFY(process.waitForFinished(120000));
        const QString errors = QString::fromLocal8Bit(process.readAllStandardError());
        for (const QString &line : report) {
            QVERIFY2(errors.contains(line), qPrintable(line + QStringLiteral(" is missing from:\n") + errors));
        }
        if (report.isEmpty()) {
            QVERIFY2(!errors.contains(QStringLiteral("Sanitizer")), qPrintable(errors));
        }
        QCOMPARE(process.exitCode(), exitCode);
    }

private:
    // Runs the program as a test's programs run in this build: under
    // leak-check, its reports in a folder of its own.
    static void underLeakCheck(QProcess *process, const QString &reportFolder, QString *program,
                               QStringList *arguments)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        QString options = environment.value(QStringLiteral("ASAN_OPTIONS"));
        options.replace(QRegularExpression(QStringLiteral("log_path=[^:]*")),
                        QStringLiteral("log_path=") + reportFolder + QStringLiteral("/report"));
        environment.insert(QStringLiteral("ASAN_OPTIONS"), options);
        process->setProcessEnvironment(environment);
        *arguments = QStringList{QStringLiteral(OUR_BUILD), reportFolder, *program} + *arguments;
        *program = QStringLiteral(LEAK_CHECK);
    }
};

QTEST_MAIN(TestSanitizerSuppressions)
#include "tst_sanitizersuppressions.moc"
