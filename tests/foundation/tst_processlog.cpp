/*
 * Exercises the process log from the single file recorder up to the shared LogRecorder, plus the
 * small log that holds just its latest text. Most tests build a temporary application folder,
 * write through a recorder, close it and then read the file back. What ends up where depends on
 * app.ini, the dlog settings, the global debug flag and the client or reporter settings, so tests
 * arrange these before opening or writing. Copies to standard error are checked by redirecting the
 * descriptor itself. Later tests cover threads writing during a close and a message handler that
 * logs back into the log being opened.
 */
#include "encryptedlog.h"
#include "fakeclock.h"
#include "tempappdir.h"
#include "testfiles.h"

#include "foundation/filelogrecorder.h"
#include "foundation/globals.h"
#include "foundation/logrecorder.h"
#include "foundation/simplefilelog.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

// The name is appended without a separator, so this relies on logFolder() returning a path that
// ends in a slash.
QString clientLogPath(const QString &fileName)
{
    return FileLogRecorder::logFolder(LogSettings::client()) + fileName;
}

// Captures what is written straight to standard error while it lives.
class StderrCapture
{
public:
    // The original descriptor is duplicated first, since dup2 below closes what descriptor 2
    // referred to. Working on the descriptor also catches output that bypasses the C and C++
    // streams.
    StderrCapture()
        : m_saved(::dup(STDERR_FILENO))
    {
        m_path = m_dir.filePath(QStringLiteral("stderr.txt"));
        const int fd = ::open(m_path.toLocal8Bit().constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, STDERR_FILENO);
        ::close(fd);
    }
    ~StderrCapture() { restore(); }

    // Reading ends the capture: standard error is restored first, so later output goes to the real
    // one and a second call returns the same text.
    QByteArray text()
    {
        restore();
        return readTestFile(m_path);
    }

private:
    void restore()
    {
        // restore() runs from text() and again from the destructor; the -1 turns the second run
        // into a no-op, so a closed descriptor number that may have been reused is left alone.
        if (m_saved >= 0) {
            ::dup2(m_saved, STDERR_FILENO);
            ::close(m_saved);
            m_saved = -1;
        }
    }

    QTemporaryDir m_dir;
    QString m_path;
    int m_saved;
};

} // namespace

class TestProcessLog : public QObject
{
    Q_OBJECT

private:
    // A member, so that the redirected settings folder outlives every test that reads it.
    QTemporaryDir m_settingsDir;

private slots:
    // System-scope settings are sent to a temporary folder, so tests can write them without
    // special rights and without reading the machine's own. setPath does not affect QSettings
    // objects that already exist, hence it is done before any test. The name matches the
    // organisation used for the dlog settings below.
    void initTestCase()
    {
        setGlobalAppName(QStringLiteral("Lumora"));
        QSettings::setPath(QSettings::NativeFormat, QSettings::SystemScope, m_settingsDir.path());
    }

    // The flag is global and some tests leave it on, so each test and each data row starts with it
    // off.
    void init() { setGlobalDebugFlag(false); }

    // Encryption is on for the exact text "online" alone. Another case, another type, a missing
    // member, broken JSON or no file at all gives plain text.
    void modeComesFromAppIni_data()
    {
        QTest::addColumn<QByteArray>("appIni");
        QTest::addColumn<bool>("encrypted");
        QTest::newRow("online") << QByteArray("{\"evniornment\":\"online\"}") << true;
        QTest::newRow("test") << QByteArray("{\"evniornment\":\"test\"}") << false;
        QTest::newRow("develop") << QByteArray("{\"evniornment\":\"develop\"}") << false;
        QTest::newRow("other case") << QByteArray("{\"evniornment\":\"Online\"}") << false;
        QTest::newRow("not a text") << QByteArray("{\"evniornment\":1}") << false;
        QTest::newRow("missing member") << QByteArray("{\"appId\":\"x\"}") << false;
        QTest::newRow("invalid json") << QByteArray("{\"evniornment\":\"online\"") << false;
        QTest::newRow("array") << QByteArray("[\"online\"]") << false;
        // An empty array stands for "do not write app.ini", not for an empty file.
        QTest::newRow("no file") << QByteArray() << false;
    }

    void modeComesFromAppIni()
    {
        QFETCH(QByteArray, appIni);
        QFETCH(bool, encrypted);
        TempAppDir app;
        if (!appIni.isEmpty()) {
            QVERIFY(app.writeFile(QStringLiteral("app.ini"), appIni));
        }
        // Each row logs to a file named after its tag, for example mode_online.txt, so rows cannot
        // read each other's output.
        const QString name = QStringLiteral("mode_%1.txt").arg(QString::fromLatin1(QTest::currentDataTag()));
        {
            // The recorder is never closed by hand; leaving the block destroys it before the file
            // is read.
            FileLogRecorder recorder;
            QVERIFY(recorder.open(name));
            recorder.write(QStringLiteral("msg"), QStringLiteral("hello"));
        }
        const QByteArray bytes = readTestFile(clientLogPath(name));
        if (encrypted) {
            bool ok = false;
            const QStringList lines = decodeEncryptedLog(bytes, &ok);
            QVERIFY(ok);
            QCOMPARE(lines.size(), 1);
            QVERIFY(lines.first().endsWith(QLatin1String("]hello\n")));
        } else {
            QVERIFY(bytes.startsWith("[msg]["));
            QVERIFY(bytes.endsWith("]hello\n"));
        }
        // Opening also creates a "zip" folder beside the logs, in either mode.
        QVERIFY(QDir(FileLogRecorder::logFolder(LogSettings::client()) + QStringLiteral("zip")).exists());
    }

    void lineCarriesTagTimeAndThread()
    {
        TempAppDir app;
        FakeClock clock; // 2024-03-01 09:15:02 local time
        {
            FileLogRecorder recorder;
            QVERIFY(recorder.open(QStringLiteral("format.txt")));
            recorder.write(QStringLiteral("INFO"), QStringLiteral("T"));
        }
        // The third field is the kernel's id of the thread that called write, not a pthread
        // handle. For thread 4711 the line is "[INFO][2024-03-01T09:15:02][4711]T" and a newline.
        const QByteArray expected =
            QStringLiteral("[INFO][2024-03-01T09:15:02][%1]T\n").arg(static_cast<qlonglong>(gettid())).toUtf8();
        QCOMPARE(readTestFile(clientLogPath(QStringLiteral("format.txt"))), expected);
    }

    // Closing a FileLogRecorder is final: opening it again returns false and later text is
    // dropped. LogRecorder, tested next, can be opened again.
    void closedRecorderStaysClosed()
    {
        TempAppDir app;
        FileLogRecorder recorder;
        QVERIFY(recorder.open(QStringLiteral("closed.txt")));
        recorder.close();
        QVERIFY(!recorder.open(QStringLiteral("closed.txt")));
        recorder.write(QStringLiteral("msg"), QStringLiteral("lost"));
        QCOMPARE(readTestFile(clientLogPath(QStringLiteral("closed.txt"))), QByteArray());
    }

    void logRecorderDropsLinesWhileClosed()
    {
        TempAppDir app;
        LogRecorder log;
        log.write(QStringLiteral("msg"), QStringLiteral("before open"));
        log.open(QStringLiteral("process.txt"));
        log.write(QStringLiteral("msg"), QStringLiteral("kept"));
        log.close();
        log.write(QStringLiteral("msg"), QStringLiteral("after close"));
        const QByteArray content = readTestFile(clientLogPath(QStringLiteral("process.txt")));
        QVERIFY(content.contains("kept"));
        QVERIFY(!content.contains("before open"));
        QVERIFY(!content.contains("after close"));
        // A later open starts a new file.
        log.open(QStringLiteral("process2.txt"));
        log.write(QStringLiteral("msg"), QStringLiteral("again"));
        log.close();
        QVERIFY(readTestFile(clientLogPath(QStringLiteral("process2.txt"))).contains("again"));
    }

    // Two switches lead to a copy on standard error. The debugview setting copies debug lines as
    // well as warnings, while the debug flag alone lets through just the graver tags. An invalid
    // QVariant means the key is absent, which is not the same row as 0.
    void debuggerCopy_data()
    {
        QTest::addColumn<QVariant>("debugview");
        QTest::addColumn<bool>("debugFlag");
        QTest::addColumn<QString>("tag");
        QTest::addColumn<bool>("copied");
        QTest::newRow("debugview 1") << QVariant(1) << false << "WARNING" << true;
        QTest::newRow("debugview 1, debug line") << QVariant(1) << false << "DEBUG" << true;
        QTest::newRow("debugview 0") << QVariant(0) << false << "WARNING" << false;
        QTest::newRow("absent") << QVariant() << false << "WARNING" << false;
        QTest::newRow("absent, debug flag") << QVariant() << true << "WARNING" << true;
        QTest::newRow("absent, debug flag, critical") << QVariant() << true << "CRITICAL" << true;
        // The debug flag alone puts the copy on a terminal: warnings and
        // worse only; the debug log stays in the file.
        QTest::newRow("absent, debug flag, debug line") << QVariant() << true << "DEBUG" << false;
        QTest::newRow("absent, debug flag, info line") << QVariant() << true << "INFO" << false;
    }

    void debuggerCopy()
    {
        QFETCH(QVariant, debugview);
        QFETCH(bool, debugFlag);
        QFETCH(QString, tag);
        QFETCH(bool, copied);
        TempAppDir app;
        {
            QSettings settings(QSettings::NativeFormat, QSettings::SystemScope, QStringLiteral("Lumora"),
                               QStringLiteral("dlog"));
            // The settings file outlives a data row, so a value from the row before must go first.
            // The enclosing block destroys the QSettings object, which writes the change out
            // before the log opens.
            settings.clear();
            if (debugview.isValid()) {
                settings.setValue(QStringLiteral("debugview"), debugview);
            }
        }
        setGlobalDebugFlag(debugFlag);
        // Redirected before the log is opened, so nothing that opening or writing prints can
        // escape the check.
        StderrCapture capture;
        LogRecorder log;
        log.open(QStringLiteral("debugview.txt"));
        log.write(tag, QStringLiteral("copied line"));
        log.close();
        const QByteArray err = capture.text();
        // A copy is the usual line with "[OVAPP]" in front. Comparing both ends with the flag
        // means a row expecting no copy fails if either end appears.
        QCOMPARE(err.startsWith("[OVAPP][" + tag.toLatin1() + "]["), copied);
        QCOMPARE(err.endsWith("]copied line\n"), copied);
        // The file has every line, copied or not.
        QVERIFY(readTestFile(clientLogPath(QStringLiteral("debugview.txt"))).contains("copied line"));
    }

    // Under the debug flag alone a warning repeated (a picture missing for
    // every widget that shows it) reaches the terminal once.
    void debugFlagCopiesEachWarningOnce()
    {
        TempAppDir app;
        {
            QSettings settings(QSettings::NativeFormat, QSettings::SystemScope, QStringLiteral("Lumora"),
                               QStringLiteral("dlog"));
            // With debugview left over from another test, the copy would follow that setting and
            // not the debug flag under test.
            settings.clear();
        }
        setGlobalDebugFlag(true);
        StderrCapture capture;
        LogRecorder log;
        log.open(QStringLiteral("repeated.txt"));
        for (int i = 0; i < 6; ++i) {
            log.write(QStringLiteral("WARNING"), QStringLiteral("picture missing"));
        }
        // A different text must still get through, so the filter goes by the message and does not
        // simply stop after the first warning. The file is not filtered: it holds all six repeats
        // against one on the terminal.
        log.write(QStringLiteral("WARNING"), QStringLiteral("another warning"));
        log.close();
        setGlobalDebugFlag(false);
        const QByteArray err = capture.text();
        QCOMPARE(err.count("picture missing"), 1);
        QCOMPARE(err.count("another warning"), 1);
        QCOMPARE(readTestFile(clientLogPath(QStringLiteral("repeated.txt"))).count("picture missing"), 6);
    }

    // The "online" app.ini would encrypt a client log, and the debug flag would allow terminal
    // copies. The reporter settings override both: plain text in the user data folder, nothing in
    // the application folder, nothing on standard error.
    void reporterLogLivesInTheUserDataFolderInPlainText()
    {
        TempAppDir app;
        QVERIFY(app.writeFile(QStringLiteral("app.ini"), "{\"evniornment\":\"online\"}"));
        StderrCapture capture;
        LogRecorder log;
        log.setSettings(LogSettings::reporter());
        log.open(QStringLiteral("ripcord.txt"));
        setGlobalDebugFlag(true);
        log.write(QStringLiteral("msg"), QStringLiteral("plain"));
        log.close();
        QVERIFY(readTestFile(app.dataFilePath(QStringLiteral("logs/ripcord.txt"))).endsWith("]plain\n"));
        QVERIFY(!QFile::exists(app.filePath(QStringLiteral("logs/ripcord.txt"))));
        QVERIFY(capture.text().isEmpty());
    }

    // The crash reporter's message handler writes from every thread that logs
    // while its main thread may close the log: no write may touch a closed
    // recorder or cut a line.
    void writersRacingACloseLoseNoLine()
    {
        TempAppDir app;
        LogRecorder log;
        log.open(QStringLiteral("race.txt"));
        std::atomic<int> written{0};
        std::atomic<bool> done{false};
        std::vector<std::thread> writers;
        for (int t = 0; t < 4; ++t) {
            // The log and counters are shared by reference and must outlive the threads, which the
            // join below ensures; t is copied because the loop goes on changing it. Flushing in
            // each round puts flush() into the race with close() as well.
            writers.emplace_back([&log, &written, &done, t] {
                for (int n = 0; !done.load(); ++n) {
                    log.write(QStringLiteral("msg"), QStringLiteral("t%1-%2").arg(t).arg(n));
                    log.flush();
                    written.fetch_add(1);
                }
            });
        }
        // The counter rises after write and flush return, so more than 400 lines are complete
        // before the close. That is what the size check on the file relies on.
        QTRY_VERIFY(written.load() > 400);
        log.close();
        const int atClose = written.load();
        QTRY_VERIFY(written.load() > atClose + 400); // writing on into a closed log
        done = true;
        for (std::thread &writer : writers) {
            writer.join();
        }
        const QList<QByteArray> lines = readTestFile(clientLogPath(QStringLiteral("race.txt"))).split('\n');
        QVERIFY(lines.size() > 400);
        // Nineteen characters is the length of a stamp such as 2024-03-01T09:15:02. The anchors
        // make a line fail if it was cut or if two threads' output ran together.
        const QRegularExpression whole(QStringLiteral("^\\[msg\\]\\[[0-9T:-]{19}\\]\\[\\d+\\]t\\d-\\d+$"));
        // Text ending in a newline splits into one extra empty part, so the loop stops before the
        // last element. The check after it then catches a final line cut off by the close.
        for (int i = 0; i < lines.size() - 1; ++i) {
            QVERIFY2(whole.match(QString::fromUtf8(lines.at(i))).hasMatch(), lines.at(i).constData());
        }
        QVERIFY(lines.last().isEmpty());
    }

    // Opening may log "log dir create failed" through a message handler that
    // writes to the same log: that must neither deadlock nor write.
    void aFailedOpenThatLogsIntoTheSameLogDoesNotHang()
    {
        TempAppDir app;
        QVERIFY(app.writeFile(QStringLiteral("logs"), "a file where the folder should be"));
        // A Qt message handler is a plain function pointer, so the lambda cannot capture the log
        // and reaches it through static storage. It is set before the handler is installed.
        static LogRecorder *target = nullptr;
        LogRecorder log;
        target = &log;
        const QtMessageHandler previous =
            qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &message) {
                target->write(QStringLiteral("msg"), message);
            });
        log.setSettings(LogSettings::reporter());
        log.open(QStringLiteral("ripcord.txt"));
        // Restored before the checks, so that no message is sent to the log once this function has
        // returned and destroyed it.
        qInstallMessageHandler(previous);
        QVERIFY(log.isOpen()); // opened, dropping every line
        log.close();
    }

    void simpleFileLogKeepsOnlyTheLatestText()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("ovc_uploadinfo.txt"));
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("previous");
        }
        // One instance serves the whole process, so the refused write below depends on nothing
        // having opened it earlier.
        SimpleFileLog *log = SimpleFileLog::instance();
        QVERIFY(!log->write(QStringLiteral("too early")));
        QCOMPARE(readTestFile(path), QByteArray("previous"));
        QVERIFY(log->open(path));
        QVERIFY(log->write(QStringLiteral("A")));
        QVERIFY(log->write(QStringLiteral("B")));
        // Each write replaces the file's content and adds a newline: after "A" and then "B" only
        // "B" is left. Writes before open and after close return false and leave the file as it
        // was.
        QCOMPARE(readTestFile(path), QByteArray("B\n"));
        log->close();
        QVERIFY(!log->write(QStringLiteral("C")));
        QCOMPARE(readTestFile(path), QByteArray("B\n"));
    }
};

// Runs the tests under a QCoreApplication, so no display is needed, while QTRY_VERIFY can still
// process events.
QTEST_GUILESS_MAIN(TestProcessLog)
#include "tst_processlog.moc"
