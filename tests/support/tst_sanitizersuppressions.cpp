// The suite's sanitizer suppressions pass over outside libraries only: a fault
// of our own code that runs inside Qt's machinery or under WebKit is still
// reported, while a hand-over that Qt orders inside itself is not. Each row runs
// a small program with the options a sanitizer build gives every test (its
// suppression file included) and reads the report; under AddressSanitizer the
// program runs under leak-check, as every test does, which passes over a leak
// only outside libraries made. A build without that sanitizer skips the row.
// leak-check's rule itself is checked on reports made here, in every build,
// and on the stacks AddressSanitizer really prints over a library that stands
// for an outside one.
#include <QFileInfo>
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
        const QStringList race{QStringLiteral("WARNING: ThreadSanitizer: data race"), QStringLiteral("slotrace.cpp"),
                               QStringLiteral("ThreadSanitizer: reported 1 warnings")};
        QTest::newRow("a slot connected the Qt 5 way")
            << Sanitizer::Thread << QStringLiteral(SLOT_RACE) << QStringList{QStringLiteral("slot")} << 66 << race;
        QTest::newRow("a task of QtConcurrent::run")
            << Sanitizer::Thread << QStringLiteral(SLOT_RACE) << QStringList{QStringLiteral("task")} << 66 << race;
        QTest::newRow("a capture's end where Qt frees an orphaned connection")
            << Sanitizer::Thread << QStringLiteral(SLOT_RACE) << QStringList{QStringLiteral("capture")} << 66 << race;
        QTest::newRow("a hand-over through Qt's event queue, thread pool and connections")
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
                           QStringLiteral("of outside libraries alone, passed over")};
        // The rule on libvlccore's own blocks names the library; our
        // callbacks run on its threads with none of its frames on their
        // stacks, and their races still show.
        QTest::newRow("a race in a frame callback libvlc calls")
            << Sanitizer::Thread << QStringLiteral(VLC_EXIT) << QStringList{film, QStringLiteral("race")} << 66
            << QStringList{QStringLiteral("WARNING: ThreadSanitizer: data race"), QStringLiteral("display"),
                           QStringLiteral("vlcexit.cpp")};
        QTest::newRow("a frame callback libvlc calls")
            << Sanitizer::Leak << QStringLiteral(VLC_EXIT) << QStringList{film, QStringLiteral("lose")} << 1
            << QStringList{QStringLiteral("in format"), QStringLiteral("vlcexit.cpp"),
                           QStringLiteral("our code leaks: Direct leak of 4321 byte(s) in 1 object(s)")};
        // The web engine's zeroed allocation, which also makes the buffer of
        // a process's first page load that leak-check passes over, called
        // from our code: its blocks are ours.
        const QString zeroed = QStringLiteral("libQt5WebKit.so.5+0xdf8cd6");
        QTest::newRow("the engine's zeroed allocation, called by our code")
            << Sanitizer::Leak << QStringLiteral(BRIDGE_LEAK) << QStringList{QStringLiteral("zeroed")} << 1
            << QStringList{zeroed, QStringLiteral("bridgeleak.cpp"),
                           QStringLiteral("our code leaks: Direct leak of 4096 byte(s) in 1 object(s)"),
                           QStringLiteral("our code leaks: Direct leak of 256 byte(s) in 1 object(s)")};
        // UBSan's report of a child program reaches the report folder, though
        // the program that started it discards its output and its status.
        QTest::newRow("a signed overflow in a child whose output is discarded")
            << Sanitizer::Leak << QStringLiteral(OVERFLOW_CHILD) << QStringList() << 1
            << QStringList{QStringLiteral("runtime error: signed integer overflow"),
                           QStringLiteral("overflowchild.cpp"), QStringLiteral("leak-check: ubsan.")};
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

    // leak-check's rule on the stacks AddressSanitizer really prints, over a
    // library that stands for an outside one: only the helper's own folder is
    // ours. The library's constructor and finalizer lose bytes in each row.
    void leakCheckJudgesRealStacks_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("ourLeaks");
        QTest::addColumn<QStringList>("report"); // lines the report must hold
        QTest::newRow("our call into a library that recurses 300 calls deep")
            << QStringList{QStringLiteral("under"), QStringLiteral("300")} << 1
            << QStringList{QStringLiteral("our code leaks: Direct leak of 4321 byte(s) in 1 object(s)"),
                           QStringLiteral("its stack is cut at frame #"),
                           QStringLiteral("2 leak(s) of outside libraries alone, passed over")};
        QTest::newRow("the library's own thread, start, end and exit handler")
            << QStringList{QStringLiteral("library")} << 0
            << QStringList{QStringLiteral(" in start_thread "), QStringLiteral(" in _dl_init "),
                           QStringLiteral(" in __cxa_finalize "), QStringLiteral(" in _start "),
                           QStringLiteral("4 leak(s) of outside libraries alone, passed over")};
    }

    void leakCheckJudgesRealStacks()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, ourLeaks);
        QFETCH(QStringList, report);
        if (!builtWith(Sanitizer::Leak)) {
            QSKIP("not built with AddressSanitizer");
        }
        QProcess process;
        QTemporaryDir reports;
        QVERIFY(reports.isValid());
        QString program = QStringLiteral(DEEP_LEAK);
        underLeakCheck(&process, reports.path(), &program, &arguments, QFileInfo(program).absolutePath());
        process.start(program, arguments);
        QVERIFY(process.waitForFinished(120000));
        const QString errors = QString::fromLocal8Bit(process.readAllStandardError());
        for (const QString &line : report) {
            QVERIFY2(errors.contains(line), qPrintable(line + QStringLiteral(" is missing from:\n") + errors));
        }
        QCOMPARE(errors.count(QStringLiteral("our code leaks")), ourLeaks);
        QCOMPARE(process.exitCode(), ourLeaks ? 1 : 0);
    }

    // leak-check's rule, on reports made here: a leak is ours by the frames
    // that allocated it, down to the first frame of ours, however deep, and
    // a library's own work that our event loop ran is the library's. Runs in
    // every build.
    void leakCheckJudgesByTheAllocatingFrames_data()
    {
        // From the allocation down: "function <module>", " <module>" for a
        // frame that names no function.
        QTest::addColumn<QStringList>("frames");
        QTest::addColumn<bool>("ours");
        QTest::addColumn<int>("bytes"); // the leak's size; 4321 where it does not matter
        const QString asan = QStringLiteral("malloc </usr/lib/x86_64-linux-gnu/libasan.so.8>");
        const QString webkitModule = QStringLiteral("/usr/lib/x86_64-linux-gnu/libQt5WebKit.so.5");
        const QString webkit = QStringLiteral("<null> <") + webkitModule + QLatin1Char('>');
        const QString libc = QStringLiteral("/lib/x86_64-linux-gnu/libc.so.6");
        const QString loader = QStringLiteral("/lib64/ld-linux-x86-64.so.2");
        const QString core = QStringLiteral("QObject::event(QEvent*) </usr/lib/x86_64-linux-gnu/libQt5Core.so.5>");
        const QString loop = QStringLiteral(
            "QEventLoop::exec(QFlags<QEventLoop::ProcessEventsFlag>) </usr/lib/x86_64-linux-gnu/libQt5Core.so.5>");
        const QString test = QStringLiteral("TestX::waits() <") + ourProgram() + QLatin1Char('>');
        const QString main = QStringLiteral("main <") + ourProgram() + QLatin1Char('>');
        const auto times = [](int count, const QString &frame) { return QVector<QString>(count, frame).toList(); };

        QTest::newRow("a library's own work that our event loop ran, 60 frames deep")
            << QStringList{asan} + times(58, webkit) + QStringList{loop, test, main} << false << 4321;
        QTest::newRow("through a test's wait of QtTest")
            << QStringList{asan, webkit,
                           QStringLiteral("QTest::qWait(int) </usr/lib/x86_64-linux-gnu/libQt5Test.so.5>"), test}
            << false << 4321;
        // QtTest's waits for a condition are inlined into the test: the
        // frame above it is the event dispatcher, which
        // QCoreApplication::processEvents hands the wait to.
        QTest::newRow("through an event dispatcher's wait")
            << QStringList{asan, webkit,
                           QStringLiteral("QEventDispatcherGlib::processEvents(QFlags<QEventLoop::ProcessEventsFlag>) "
                                          "</usr/lib/x86_64-linux-gnu/libQt5Core.so.5>"),
                           test, main}
            << false << 4321;
        QTest::newRow("through the offscreen platform's event dispatcher")
            << QStringList{asan, webkit,
                           QStringLiteral(
                               "QUnixEventDispatcherQPA::processEvents(QFlags<QEventLoop::ProcessEventsFlag>) "
                               "</usr/lib/x86_64-linux-gnu/libQt5Gui.so.5>"),
                           test, main}
            << false << 4321;
        QTest::newRow("a library called by our code, 60 frames deep")
            << QStringList{asan} + times(58, webkit) + QStringList{test, main} << true << 4321;
        // The web engine's buffer of a process's first page load (4096
        // bytes from its zeroed allocation, asked for by one place), made
        // wherever the load comes from. The same allocation for any other
        // place or size under our call stays ours.
        const QString zeroed = webkit + QStringLiteral("|0xdf8cd6");
        const QString firstLoad = webkit + QStringLiteral("|0x11133e3");
        QTest::newRow("the web engine's first-load buffer, under our call")
            << QStringList{asan, zeroed, firstLoad} + times(40, webkit) + QStringList{test, main} << false << 4096;
        QTest::newRow("the first-load buffer's place, another size")
            << QStringList{asan, zeroed, firstLoad} + times(40, webkit) + QStringList{test, main} << true << 1024;
        QTest::newRow("the engine's zeroed allocation for another place, under our call")
            << QStringList{asan, zeroed, webkit + QStringLiteral("|0x1278c18")} + times(40, webkit) +
                   QStringList{test, main}
            << true << 4096;
        QTest::newRow("the engine's zeroed allocation, called by our code")
            << QStringList{asan, zeroed, test, main} << true << 4096;
        QTest::newRow("the first-load buffer's place, from another allocation")
            << QStringList{asan, webkit + QStringLiteral("|0xdf8cd7"), firstLoad} + times(40, webkit) +
                   QStringList{test, main}
            << true << 4096;
        QTest::newRow("our slot that our event loop ran")
            << QStringList{asan, QStringLiteral("Lost::onReady() <") + ourProgram() + QLatin1Char('>'), core, loop,
                           main}
            << true << 4321;
        // AddressSanitizer keeps 256 frames and prints 253 of them, its own
        // left out: the frames of ours may lie below the cut.
        QTest::newRow("a stack cut where AddressSanitizer stops, none of ours")
            << QStringList{asan} + times(252, webkit) << true << 4321;
        const QString guiModule = QStringLiteral("/usr/lib/x86_64-linux-gnu/libQt5Gui.so.5");
        QTest::newRow("a stack cut at a frame with no name, none of ours")
            << QStringList{asan, QStringLiteral("<null> <") + guiModule + QLatin1Char('>'),
                           QStringLiteral(" <") + guiModule + QLatin1Char('>')}
            << true << 4321;
        // The engine's entry into JavaScript has no unwind table: the stacks
        // of what scripts allocate end there, a few frames deep.
        QTest::newRow("a script's allocation, ending at the web engine's entry")
            << QStringList{asan} + times(14, webkit) +
                   QStringList{QStringLiteral(" <") + webkitModule + QLatin1Char('>')}
            << false << 4321;
        const QString threadStart = QStringLiteral("start_thread <") + libc + QLatin1Char('>');
        const QString clone = QStringLiteral("clone3 <") + libc + QLatin1Char('>');
        QTest::newRow("a library's own thread")
            << QStringList{asan} + times(3, webkit) + QStringList{threadStart, clone} << false << 4321;
        QTest::newRow("code unloaded since, on its own thread")
            << QStringList{asan, QStringLiteral("<null> <<null>>"), QStringLiteral("<null> <<null>>"), threadStart,
                           clone}
            << false << 4321;
        QTest::newRow("a library's constructor that the loader runs at the start")
            << QStringList{asan, webkit, QStringLiteral("call_init <") + loader + QLatin1Char('>'),
                           QStringLiteral("_dl_init <") + loader + QLatin1Char('>'),
                           QStringLiteral(" <") + loader + QLatin1Char('>')}
            << false << 4321;
        QTest::newRow("a library's finalizer that the loader runs at the end")
            << QStringList{asan, webkit, QStringLiteral("__cxa_finalize <") + libc + QLatin1Char('>'),
                           QStringLiteral(" <") + webkitModule + QLatin1Char('>')}
            << false << 4321;
        QTest::newRow("a library's exit handler, under our program's start")
            << QStringList{asan,
                           webkit,
                           QStringLiteral("__run_exit_handlers <") + libc + QLatin1Char('>'),
                           QStringLiteral("exit <") + libc + QLatin1Char('>'),
                           QStringLiteral("__libc_start_call_main <") + libc + QLatin1Char('>'),
                           QStringLiteral("__libc_start_main_impl <") + libc + QLatin1Char('>'),
                           QStringLiteral("_start <") + ourProgram() + QLatin1Char('>')}
            << false << 4321;
        QTest::newRow("a frame that names no module")
            << QStringList{asan, QStringLiteral("somewhere"), main} << true << 4321;
    }

    void leakCheckJudgesByTheAllocatingFrames()
    {
        QFETCH(QStringList, frames);
        QFETCH(bool, ours);
        QFETCH(int, bytes);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString leak = QStringLiteral("Direct leak of %1 byte(s)").arg(bytes);
        QByteArray report("=================================================================\n"
                          "==7==ERROR: LeakSanitizer: detected memory leaks\n\n");
        report += leak.toUtf8() + " in 1 object(s) allocated from:\n";
        for (int n = 0; n < frames.size(); ++n) {
            // "function <module>", with "|offset" after it where the place
            // in the module matters.
            const QStringList parts = frames.at(n).split(QLatin1Char('|'));
            const QString frame = parts.first();
            const QString offset = parts.value(1, QStringLiteral("0x10"));
            const int module = frame.indexOf(QStringLiteral(" <"));
            const QString function = module < 0 ? frame : frame.left(module);
            report += QStringLiteral("    #%1 0x7f0000%2 %3 (%4+%5)%6\n")
                          .arg(n)
                          .arg(n, 4, 16, QLatin1Char('0'))
                          .arg(function.isEmpty() ? QString() : QStringLiteral("in ") + function)
                          .arg(module < 0 ? QStringLiteral("unknown") : frame.mid(module + 2).chopped(1))
                          .arg(offset)
                          .arg(module < 0 ? QString() : frame.mid(module))
                          .toUtf8();
        }
        report +=
            QStringLiteral("\nSUMMARY: AddressSanitizer: %1 byte(s) leaked in 1 allocation(s).\n").arg(bytes).toUtf8();
        QFile made(folder.filePath(QStringLiteral("made")));
        QVERIFY(made.open(QIODevice::WriteOnly) && made.write(report) == report.size());
        made.close();

        // The command writes the report where its sanitizer would, and ends well.
        const QString reports = folder.filePath(QStringLiteral("reports"));
        QProcess process;
        process.start(QStringLiteral(LEAK_CHECK),
                      {QStringLiteral(OUR_BUILD), reports, QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                       QStringLiteral("cat \"$0\" > \"$1/report.7\""), made.fileName(), reports});
        QVERIFY(process.waitForFinished(60000));
        const QString errors = QString::fromLocal8Bit(process.readAllStandardError());
        QCOMPARE(errors.contains(QStringLiteral("our code leaks: ") + leak), ours);
        QCOMPARE(errors.contains(QStringLiteral("1 leak(s) of outside libraries alone, passed over")), !ours);
        QCOMPARE(process.exitCode(), ours ? 1 : 0);
    }

    // A sanitizer's runtime that dies in its own start-up check does so
    // before main, with the options' exit code (0 under ASan) and no output
    // of the program's: the test fails all the same, as does a QtTest
    // program that never printed its totals. Runs in every build.
    void leakCheckFailsAProgramThatNeverReachedItsTests_data()
    {
        QTest::addColumn<bool>("qtest");
        QTest::addColumn<QString>("script");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("said");
        const QString totals = QStringLiteral("echo 'Totals: 3 passed, 0 failed, 0 skipped, 0 blacklisted, 12ms'; ");
        QTest::newRow("its tests ran and passed") << true << totals + QStringLiteral("exit 0") << 0 << QString();
        QTest::newRow("its tests ran, one failed") << true << totals + QStringLiteral("exit 1") << 1 << QString();
        QTest::newRow("no totals, status 0") << true << QStringLiteral("echo started; exit 0") << 1
                                             << QStringLiteral("the program never reached its tests");
        QTest::newRow("the runtime's start-up check failed")
            << true
            << QStringLiteral("echo 'AddressSanitizer: CHECK failed: asan_flags.cpp:151 \"(((uptr)common_flags()->"
                              "malloc_context_size)) <= ((kStackTraceMax))\" (0x100, 0xff) (tid=7)' >&2; exit 0")
            << 1 << QStringLiteral("a sanitizer could not run");
        QTest::newRow("a shadow that cannot be mapped, after the totals")
            << true << totals + QStringLiteral("echo 'FATAL: ThreadSanitizer: unexpected memory mapping' >&2; exit 0")
            << 1 << QStringLiteral("a sanitizer could not run");
        QTest::newRow("a helper program, not a test") << false << QStringLiteral("echo done; exit 0") << 0 << QString();
    }

    void leakCheckFailsAProgramThatNeverReachedItsTests()
    {
        QFETCH(bool, qtest);
        QFETCH(QString, script);
        QFETCH(int, exitCode);
        QFETCH(QString, said);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        QStringList arguments{QStringLiteral(OUR_BUILD), folder.filePath(QStringLiteral("reports")),
                              QStringLiteral("/bin/sh"), QStringLiteral("-c"), script};
        if (qtest) {
            arguments.prepend(QStringLiteral("--qtest"));
        }
        QProcess process;
        process.start(QStringLiteral(LEAK_CHECK), arguments);
        QVERIFY(process.waitForFinished(60000));
        const QString output = QString::fromLocal8Bit(process.readAllStandardOutput());
        const QString errors = QString::fromLocal8Bit(process.readAllStandardError());
        QCOMPARE(process.exitCode(), exitCode);
        if (said.isEmpty()) {
            QVERIFY2(!errors.contains(QStringLiteral("leak-check:")), qPrintable(errors));
        } else {
            QVERIFY2(errors.contains(QStringLiteral("leak-check: ") + said), qPrintable(errors));
        }
        // The program's own output stays on its own channel.
        QCOMPARE(output.contains(QStringLiteral("Totals: ")), script.startsWith(QStringLiteral("echo 'Totals")));
    }

private:
    // A program of our build, as a frame names its module.
    static QString ourProgram() { return QStringLiteral(OUR_BUILD) + QStringLiteral("/tests/support/tst_x"); }

    // Runs the program as a test's programs run in this build: under
    // leak-check, its reports in a folder of its own, with the code under the
    // folder `ours` taken as ours.
    static void underLeakCheck(QProcess *process, const QString &reportFolder, QString *program, QStringList *arguments,
                               const QString &ours = QStringLiteral(OUR_BUILD))
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        QString options = environment.value(QStringLiteral("ASAN_OPTIONS"));
        options.replace(QRegularExpression(QStringLiteral("log_path=[^:]*")),
                        QStringLiteral("log_path=") + reportFolder + QStringLiteral("/report"));
        environment.insert(QStringLiteral("ASAN_OPTIONS"), options);
        QString undefined = environment.value(QStringLiteral("UBSAN_OPTIONS"));
        undefined.replace(QRegularExpression(QStringLiteral("log_path=[^:]*")),
                          QStringLiteral("log_path=") + reportFolder + QStringLiteral("/ubsan"));
        environment.insert(QStringLiteral("UBSAN_OPTIONS"), undefined);
        process->setProcessEnvironment(environment);
        *arguments = QStringList{ours, reportFolder, *program} + *arguments;
        *program = QStringLiteral(LEAK_CHECK);
    }
};

QTEST_MAIN(TestSanitizerSuppressions)
#include "tst_sanitizersuppressions.moc"
