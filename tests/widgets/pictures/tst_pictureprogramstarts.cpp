// The client's picture programs over their lives: a client killed at any
// moment while it starts them leaves no copy of itself, nor a program asleep
// in its sandbox; a program whose processor time for its life runs out
// retires without failing a picture, a program that cannot start is tried
// again after growing pauses, a program serves the pictures of one source
// only, one idle past its bound ends, the spares a page finds follow what
// recent pages took, the programs together stay within their memory, and a
// picture's clock bound runs from the moment its program had all of it.
#include "environmentoverride.h"
#include "fakeclock.h"
#include "logcapture.h"
#include "programprocesses.h"
#include "platform/os/processes.h"
#include "widgets/pictures/picturequeue.h"
#include "widgets/pictures/program/processlimits.h"

#include <QBuffer>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <algorithm>
#include <csignal>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

namespace {

const int WaitMs = 60000;

// The processes running the program file whose command line carries the
// mark: this test's helpers and any copy of them, not another run's.
QList<int> processesRunning(const QString &programFile, const QByteArray &mark)
{
    QList<int> found;
    for (const platform::os::ProcessEntry &entry : platform::os::runningProcesses()) {
        if (QFileInfo(entry.executablePath).canonicalFilePath() != programFile) {
            continue;
        }
        QFile commandLine(QStringLiteral("/proc/%1/cmdline").arg(entry.pid));
        if (commandLine.open(QIODevice::ReadOnly) && commandLine.readAll().split('\0').contains(mark)) {
            found << entry.pid;
        }
    }
    return found;
}

// The children of parent (this process by default) that run the program
// file.
QList<int> childrenRunning(const QString &programFile, qint64 parent = QCoreApplication::applicationPid())
{
    QList<int> found;
    for (const platform::os::ProcessEntry &entry : platform::os::runningProcesses()) {
        if (QFileInfo(entry.executablePath).canonicalFilePath() != programFile) {
            continue;
        }
        // After the state, the parent's id.
        if (statFields(entry.pid).value(1).toLongLong() == parent) {
            found << entry.pid;
        }
    }
    return found;
}

// Whether the process's seccomp filter is installed: its start is done.
bool isSandboxed(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    return status.open(QIODevice::ReadOnly) && status.readAll().contains("\nSeccomp:\t2\n");
}

QByteArray png()
{
    QImage image(30, 20, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A picture's claim in the room, naming its source: the view's.
std::unique_ptr<PictureRoom::Claim> claimOf(const QObject *view)
{
    if (!view) {
        return nullptr;
    }
    return PictureRoom::instance().claim(
        PictureSource::of(view, QUrl(QStringLiteral("http://127.0.0.1:1/picture.png"))), [] {}, [](const QString &) {});
}

// The queue's answer to the picture, of the view's source where one is
// given; Ended where none came.
PictureOutcome decoded(const QByteArray &picture, const QObject *view = nullptr)
{
    PictureOutcome got;
    bool done = false;
    QObject context;
    PictureQueue::instance().submit(picture, 10000, claimOf(view), &context, [&](const PictureOutcome &outcome) {
        got = outcome;
        done = true;
    });
    if (!QTest::qWaitFor([&] { return done; }, WaitMs)) {
        got.reason = QStringLiteral("no answer came");
    }
    return got;
}

} // namespace

class tst_PictureProgramStarts : public QObject
{
    Q_OBJECT

private slots:
    // A copy of the client made to start a program, killed with the client
    // before it runs the program file, would stay for ever where it waited
    // for the client's word (a fork as QProcess's where the system has no
    // pidfd); posix_spawn's never waits. And every program the client
    // started, whenever it was killed, was started as the picture program
    // must be: in a session of its own (no terminal), with no descriptor of
    // the client's, the default handling of every signal and a short
    // environment of its own.
    void aClientKilledWhileItStartsProgramsLeavesNoCopy()
    {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        // The stand-in writes its report beside itself.
        const QString program = folder.filePath(QStringLiteral("picture_program_selfreport"));
        QVERIFY(QFile::copy(QStringLiteral(PICTURE_PROGRAM_SELFREPORT), program));
        const QString report = folder.filePath(QStringLiteral("programs.txt"));
        const QString loop = QFileInfo(QStringLiteral(PICTURE_QUEUE_LOOP)).canonicalFilePath();
        const QByteArray mark = "mark-" + QByteArray::number(QCoreApplication::applicationPid());
        QVERIFY(processesRunning(loop, mark).isEmpty());
        for (int round = 0; round < 20; ++round) {
            QProcess client;
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            // Each program ends at once: the queue starts one after another.
            environment.insert(QStringLiteral("LUMORA_PICTURE_PROGRAM"), program);
            // What the client's environment may hold that no picture's
            // code may read.
            environment.insert(QStringLiteral("LUMORA_SECRET_TOKEN"), QStringLiteral("the client's own"));
            client.setProcessEnvironment(environment);
            client.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            client.start(loop, {QString::fromLatin1(mark)});
            QVERIFY(client.waitForStarted(WaitMs));
            // Killed at a moment of its loop that only the machine's timing
            // picks.
            const int target = 5 * QRandomGenerator::global()->bounded(1, 8);
            int pictures = 0;
            while (pictures < target) {
                QVERIFY2(client.waitForReadyRead(WaitMs), "the client started no more programs");
                while (client.canReadLine()) {
                    pictures = client.readLine().trimmed().split(' ').value(1).toInt();
                }
            }
            client.kill();
            QVERIFY(client.waitForFinished(WaitMs));
        }
        QTRY_VERIFY2_WITH_TIMEOUT(
            processesRunning(loop, mark).isEmpty(),
            qPrintable(
                QStringLiteral("copies of the killed clients still run: %1")
                    .arg(QVariant::fromValue(processesRunning(loop, mark)).toStringList().join(QLatin1Char(' ')))),
            WaitMs);
        QFile started(report);
        QVERIFY(started.open(QIODevice::ReadOnly));
        const QList<QByteArray> programs = started.readAll().trimmed().split('\n');
        QVERIFY(programs.size() >= 20);
        const quint64 pipeSignal = quint64(1) << (SIGPIPE - 1);
        for (const QByteArray &line : programs) {
            const QList<QByteArray> facts = line.split(' ');
            QCOMPARE(facts.size(), 6);
            QVERIFY2(facts.at(1) == "1", line.constData());
            QVERIFY2(facts.at(2) == "0,1,2", line.constData());
            QVERIFY2(!(facts.at(3).toULongLong(nullptr, 16) & pipeSignal), line.constData());
            QVERIFY2(facts.at(4).toULongLong(nullptr, 16) == 0, line.constData());
            // Where the user's fonts are, and none of the client's own.
            const QList<QByteArray> variables = facts.at(5).split(',');
            QVERIFY2(variables.contains("HOME"), line.constData());
            for (const char *clients : {"LUMORA_SECRET_TOKEN", "LUMORA_PICTURE_PROGRAM", "PATH"}) {
                QVERIFY2(!variables.contains(clients), line.constData());
            }
        }
    }

    void aProgramAtTheEndOfItsProcessorTimeRetires()
    {
        qputenv("LUMORA_PICTURE_PROGRAM", LUMORA_PICTURES_PROGRAM);
        const QString program = QFileInfo(QStringLiteral(LUMORA_PICTURES_PROGRAM)).canonicalFilePath();
        const QByteArray picture = png();
        QCOMPARE(decoded(picture).kind, PictureOutcome::Kind::Answered);
        const QList<int> programs = childrenRunning(program);
        QCOMPARE(programs.size(), 1);
        const pid_t first = programs.first();
        // Its life's processor time, as though it had served many pictures:
        // less left than a picture's own, as this run scales it.
        rlimit used{};
        QCOMPARE(prlimit(first, RLIMIT_CPU, nullptr, &used), 0);
        QFile stat(QStringLiteral("/proc/%1/stat").arg(first));
        QVERIFY(stat.open(QIODevice::ReadOnly));
        const QByteArray text = stat.readAll();
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        const qint64 ticks = fields.value(11).toLongLong() + fields.value(12).toLongLong();
        const rlim_t seconds = rlim_t(ticks / sysconf(_SC_CLK_TCK)) + rlim_t(processlimits::processorSecondsPerPicture());
        const rlimit nearItsEnd{seconds, seconds};
        QCOMPARE(prlimit(first, RLIMIT_CPU, &nearItsEnd, nullptr), 0);

        // The next picture is answered all the same, by a fresh program.
        const PictureOutcome outcome = decoded(picture);
        QVERIFY2(outcome.kind == PictureOutcome::Kind::Answered, qPrintable(outcome.reason));
        QTRY_VERIFY_WITH_TIMEOUT(!platform::os::processLives(first), WaitMs);
        const QList<int> now = childrenRunning(program);
        QCOMPARE(now.size(), 1);
        QVERIFY(now.first() != first);
        qunsetenv("LUMORA_PICTURE_PROGRAM");
    }

    // A program that read one source's picture never reads another's: a
    // picture that took it over and answered as though nothing happened
    // sees no other member's picture, nor the teacher's. More sources than
    // programs, so that programs of other sources are ended for them; in
    // turn, and all at once.
    void aProgramServesOneSourceOnly_data()
    {
        QTest::addColumn<bool>("atOnce");
        QTest::newRow("one picture after another") << false;
        QTest::newRow("all at once") << true;
    }
    void aProgramServesOneSourceOnly()
    {
        QFETCH(bool, atOnce);
        qputenv("LUMORA_PICTURE_PROGRAM", LUMORA_PICTURES_PROGRAM);
        const QString program = QFileInfo(QStringLiteral(LUMORA_PICTURES_PROGRAM)).canonicalFilePath();
        const QByteArray picture = png();
        std::vector<std::unique_ptr<QObject>> views(size_t(PictureQueue::Programs + 2));
        for (auto &view : views) {
            view = std::make_unique<QObject>();
        }
        // Which source each program served.
        std::map<qint64, std::set<size_t>> served;
        const int rounds = 3;
        if (atOnce) {
            QObject context;
            int done = 0;
            for (int round = 0; round < rounds; ++round) {
                for (size_t v = 0; v < views.size(); ++v) {
                    PictureQueue::instance().submit(picture, 10000, claimOf(views[v].get()), &context,
                                                    [&, v](const PictureOutcome &outcome) {
                                                        QCOMPARE(outcome.kind, PictureOutcome::Kind::Answered);
                                                        served[outcome.programId].insert(v);
                                                        ++done;
                                                    });
                }
            }
            QTRY_COMPARE_WITH_TIMEOUT(done, rounds * int(views.size()), WaitMs);
        } else {
            for (int round = 0; round < rounds; ++round) {
                for (size_t v = 0; v < views.size(); ++v) {
                    const PictureOutcome outcome = decoded(picture, views[v].get());
                    QVERIFY2(outcome.kind == PictureOutcome::Kind::Answered, qPrintable(outcome.reason));
                    served[outcome.programId].insert(v);
                }
            }
        }
        for (const auto &[programId, sources] : served) {
            QVERIFY(programId != 0);
            QCOMPARE(sources.size(), size_t(1));
        }
        // Programs of other sources ended for them: no more run than the
        // queue holds.
        QVERIFY(served.size() > size_t(PictureQueue::Programs));
        QTRY_VERIFY_WITH_TIMEOUT(childrenRunning(program).size() <= PictureQueue::Programs, WaitMs);
        QVERIFY(PictureQueue::instance().running() <= PictureQueue::Programs);
        qunsetenv("LUMORA_PICTURE_PROGRAM");
    }

    // What a picture cost its program is the program's processor time, all
    // its threads': it draws on a thread of its pool, and the queue weighs
    // a source's next start by it.
    void aPicturesProcessorTimeIsAllItsProgramsThreads()
    {
        qputenv("LUMORA_PICTURE_PROGRAM", LUMORA_PICTURES_PROGRAM);
        QObject view;
        // Warm first: the start is not the picture's.
        const PictureOutcome warm = decoded(png(), &view);
        QVERIFY2(warm.kind == PictureOutcome::Kind::Answered, qPrintable(warm.reason));
        // A thousand dashed circles: a fifth of a second or so.
        QByteArray svg = "<svg xmlns='http://www.w3.org/2000/svg' width='100' height='100'>";
        for (int i = 0; i < 1000; ++i) {
            svg += QStringLiteral("<circle cx='%1' cy='%2' r='%3' fill='none' stroke='teal' stroke-width='2' "
                                  "stroke-dasharray='0.3'/>")
                       .arg((i * 7) % 100)
                       .arg((i * 13) % 100)
                       .arg(20 + i % 20)
                       .toLatin1();
        }
        svg += "</svg>";
        const double before = processorMs(warm.programId);
        const PictureOutcome drawn = decoded(svg, &view);
        QVERIFY2(drawn.kind == PictureOutcome::Kind::Answered, qPrintable(drawn.reason));
        QCOMPARE(drawn.programId, warm.programId);
        const double ranMs = processorMs(warm.programId) - before;
        // Two ticks either side of the system's count.
        const double tickMs = 2 * 1000.0 / double(sysconf(_SC_CLK_TCK));
        QVERIFY2(ranMs > 5 * tickMs, qPrintable(QStringLiteral("the drawing took only %1 ms").arg(ranMs)));
        QVERIFY2(drawn.processorMs >= ranMs - tickMs && drawn.processorMs <= ranMs + tickMs,
                 qPrintable(QStringLiteral("%1 ms told, %2 ms ran").arg(drawn.processorMs).arg(ranMs)));
        qunsetenv("LUMORA_PICTURE_PROGRAM");
    }

    // A busy client that writes a large picture late (its event loop at
    // other work, the program's pipe full) keeps the program waiting: that
    // time is not the program's, and the picture is answered. The program
    // is stopped while the clock goes past its bound.
    void aPictureWrittenLateIsNotTheProgramsTime()
    {
        FakeClock clock(QDateTime::currentMSecsSinceEpoch());
        qputenv("LUMORA_PICTURE_PROGRAM", LUMORA_PICTURES_PROGRAM);
        QImage noise(1200, 1200, QImage::Format_RGB32);
        QRandomGenerator random(7);
        for (int y = 0; y < noise.height(); ++y) {
            auto *line = reinterpret_cast<quint32 *>(noise.scanLine(y));
            for (int x = 0; x < noise.width(); ++x) {
                line[x] = random.generate() | 0xff000000u;
            }
        }
        QByteArray large;
        QBuffer buffer(&large);
        buffer.open(QIODevice::WriteOnly);
        QVERIFY(noise.save(&buffer, "PNG"));
        // Beyond what the program's pipe holds.
        QVERIFY(large.size() > 2 * 1024 * 1024);
        PictureProcess process;
        QSignalSpy finished(&process, &PictureProcess::finished);
        process.decode(png(), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, WaitMs);
        const qint64 pid = process.processId();
        QCOMPARE(::kill(pid_t(pid), SIGSTOP), 0);
        process.decode(large, 10000);
        clock.advance(PictureProcess::clockBoundMs() + 1000);
        // Several of the clock's looks while the rest of the picture waits.
        QTest::qWait(1000);
        QCOMPARE(finished.count(), 1);
        QCOMPARE(::kill(pid_t(pid), SIGCONT), 0);
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 2, WaitMs);
        const auto outcome = finished.at(1).at(0).value<PictureOutcome>();
        QVERIFY2(outcome.kind == PictureOutcome::Kind::Answered, qPrintable(outcome.reason));
        qunsetenv("LUMORA_PICTURE_PROGRAM");
    }

    // A picture written late (the program's pipe full while the clock goes
    // past the bound) that the program then draws at once is its program's
    // answer: the bound runs from the moment the program had the whole
    // picture, however late the request began. A stand-in program stops
    // itself with the header read, and again with the whole picture read,
    // as while it draws; the clock looks at it meanwhile.
    void aPictureWrittenLateAndDrawnAtOnceIsAnswered()
    {
        FakeClock clock(QDateTime::currentMSecsSinceEpoch());
        const EnvironmentOverride program("LUMORA_PICTURE_PROGRAM", QStringLiteral(PICTURE_HELD_PROGRAM));
        PictureProcess process;
        QSignalSpy finished(&process, &PictureProcess::finished);
        // Far beyond what the program's pipe holds.
        process.decode(QByteArray(8 * 1024 * 1024, 'x'), 10000);
        const qint64 pid = process.processId();
        QVERIFY(pid > 0);
        QTRY_COMPARE_WITH_TIMEOUT(statFields(pid).value(0), QByteArray("T"), WaitMs);
        clock.advance(PictureProcess::clockBoundMs() + 1000);
        QTest::qWait(1000);
        QCOMPARE(finished.count(), 0);
        QCOMPARE(::kill(pid_t(pid), SIGCONT), 0);
        // It has the whole picture, and draws: several of the clock's looks.
        QTRY_COMPARE_WITH_TIMEOUT(statFields(pid).value(0), QByteArray("T"), WaitMs);
        QTest::qWait(1000);
        QCOMPARE(finished.count(), 0);
        QCOMPARE(::kill(pid_t(pid), SIGCONT), 0);
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, WaitMs);
        const auto outcome = finished.at(0).at(0).value<PictureOutcome>();
        QCOMPARE(outcome.reason, QStringLiteral("the picture program refused it (held)"));
    }

    // A program that never takes the rest of a picture is ended at the bound
    // no picture outlasts however busy the machine, and the reason names that
    // bound, not the clock bound of a picture the program had.
    void aPictureNeverTakenEndsAtTheBoundItsReasonNames()
    {
        FakeClock clock(QDateTime::currentMSecsSinceEpoch());
        const EnvironmentOverride program("LUMORA_PICTURE_PROGRAM", QStringLiteral(PICTURE_HELD_PROGRAM));
        PictureProcess process;
        QSignalSpy finished(&process, &PictureProcess::finished);
        process.decode(QByteArray(8 * 1024 * 1024, 'x'), 10000);
        const qint64 pid = process.processId();
        QVERIFY(pid > 0);
        QTRY_COMPARE_WITH_TIMEOUT(statFields(pid).value(0), QByteArray("T"), WaitMs);
        // As the client scales it (a test's own files are not told the scale).
        const qint64 starvedMs =
            PictureProcess::StarvedBoundMs / PictureProcess::ClockBoundMs * PictureProcess::clockBoundMs();
        clock.advance(starvedMs - 1000);
        QTest::qWait(1000);
        QCOMPARE(finished.count(), 0);
        clock.advance(2000);
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, WaitMs);
        const auto outcome = finished.at(0).at(0).value<PictureOutcome>();
        QCOMPARE(outcome.kind, PictureOutcome::Kind::Ended);
        QCOMPARE(outcome.reason,
                 QStringLiteral("the picture program went past %1 s on the clock").arg(starvedMs / 1000));
    }

    // A program waits for its source's next picture a while, then ends:
    // within the bound it serves the next one warm; past it, it is gone. A
    // program started for a coming page serves the first source whose
    // picture comes, then that source only.
    void anIdleProgramEndsPastItsBound()
    {
        // Ahead of the programs the rows before left idle: they end at once.
        FakeClock clock(QDateTime::currentMSecsSinceEpoch() + 2 * PictureQueue::IdleBoundMs);
        qputenv("LUMORA_PICTURE_PROGRAM", LUMORA_PICTURES_PROGRAM);
        const QString program = QFileInfo(QStringLiteral(LUMORA_PICTURES_PROGRAM)).canonicalFilePath();
        const QByteArray picture = png();
        QTRY_VERIFY_WITH_TIMEOUT(childrenRunning(program).isEmpty(), WaitMs);
        PictureQueue::instance().expectPictures();
        QTRY_COMPARE_WITH_TIMEOUT(childrenRunning(program).size(), 1, WaitMs);
        const int spare = childrenRunning(program).first();
        QObject page;
        const PictureOutcome first = decoded(picture, &page);
        QVERIFY2(first.kind == PictureOutcome::Kind::Answered, qPrintable(first.reason));
        QCOMPARE(first.programId, qint64(spare));
        clock.advance(PictureQueue::IdleBoundMs - 1000);
        const PictureOutcome second = decoded(picture, &page);
        QVERIFY2(second.kind == PictureOutcome::Kind::Answered, qPrintable(second.reason));
        QCOMPARE(second.programId, qint64(spare));
        QVERIFY(platform::os::processLives(spare));
        clock.advance(PictureQueue::IdleBoundMs + 1000);
        QTRY_VERIFY_WITH_TIMEOUT(!platform::os::processLives(spare), WaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(childrenRunning(program).isEmpty(), WaitMs);
        QCOMPARE(PictureQueue::instance().running(), 0);
        // The source's next picture goes to a fresh program.
        const PictureOutcome third = decoded(picture, &page);
        QVERIFY2(third.kind == PictureOutcome::Kind::Answered, qPrintable(third.reason));
        QVERIFY(third.programId != qint64(spare));
        qunsetenv("LUMORA_PICTURE_PROGRAM");
    }

    // A page that took several programs at once finds as many spares
    // waiting at the next page's start (warm by the time its pictures
    // come); a spare serves the first source it takes a picture of, that
    // source only. Once no page came for the idle bound, the spares end and
    // the next page starts with one.
    void sparesAreSizedByRecentPagesAndServeOneSourceEach()
    {
        FakeClock clock(QDateTime::currentMSecsSinceEpoch() + 8 * PictureQueue::IdleBoundMs);
        qputenv("LUMORA_PICTURE_PROGRAM", LUMORA_PICTURES_PROGRAM);
        const QString program = QFileInfo(QStringLiteral(LUMORA_PICTURES_PROGRAM)).canonicalFilePath();
        const QByteArray picture = png();
        QTRY_VERIFY_WITH_TIMEOUT(childrenRunning(program).isEmpty(), WaitMs);
        // The programs each page's pictures went to.
        std::vector<std::set<qint64>> pages;
        const auto page = [&](const QObject *view) {
            PictureQueue::instance().expectPictures();
            QObject context;
            int done = 0;
            std::set<qint64> programs;
            // Far more than programs: the page takes more than one.
            const int count = 4 * PictureQueue::Programs;
            for (int i = 0; i < count; ++i) {
                PictureQueue::instance().submit(picture, 10000, claimOf(view), &context,
                                                [&](const PictureOutcome &outcome) {
                                                    QCOMPARE(outcome.kind, PictureOutcome::Kind::Answered);
                                                    programs.insert(outcome.programId);
                                                    ++done;
                                                });
            }
            QTRY_COMPARE_WITH_TIMEOUT(done, count, WaitMs);
            pages.push_back(programs);
        };
        QObject first;
        page(&first);
        QVERIFY(pages.back().size() >= 2);
        // Once the queue is quiet, before the next page starts, spares
        // beside what the first page kept; its start finds them.
        const auto sparesBeside = [&](const std::set<qint64> &taken) {
            int spares = 0;
            for (const int pid : childrenRunning(program)) {
                spares += taken.count(pid) == 0 ? 1 : 0;
            }
            return spares;
        };
        QTRY_VERIFY_WITH_TIMEOUT(sparesBeside(pages.back()) >= 2, WaitMs);
        PictureQueue::instance().expectPictures();
        QVERIFY(sparesBeside(pages.back()) >= 2);
        QObject second;
        page(&second);
        QObject third;
        page(&third);
        for (size_t a = 0; a < pages.size(); ++a) {
            for (size_t b = a + 1; b < pages.size(); ++b) {
                for (const qint64 programId : pages[a]) {
                    QVERIFY2(pages[b].count(programId) == 0, "a program served two pages");
                }
            }
        }
        QVERIFY(PictureQueue::instance().running() <= PictureQueue::Programs);

        // No page for the idle bound: every program ends, spares included.
        clock.advance(PictureQueue::IdleBoundMs + 1000);
        QTRY_VERIFY_WITH_TIMEOUT(childrenRunning(program).isEmpty(), WaitMs);
        QCOMPARE(PictureQueue::instance().running(), 0);
        PictureQueue::instance().expectPictures();
        QTRY_COMPARE_WITH_TIMEOUT(childrenRunning(program).size(), 1, WaitMs);
        QCOMPARE(PictureQueue::instance().running(), 1);
        clock.advance(PictureQueue::IdleBoundMs + 1000);
        QTRY_VERIFY_WITH_TIMEOUT(childrenRunning(program).isEmpty(), WaitMs);
        qunsetenv("LUMORA_PICTURE_PROGRAM");
    }

    // While the client starts, a coming page starts no spare, and a picture
    // still gets a program of its own; once let go, the page's spare starts
    // when the queue has been quiet.
    void heldSparesWaitWhilePicturesStillGetPrograms()
    {
        FakeClock clock(QDateTime::currentMSecsSinceEpoch() + 12 * PictureQueue::IdleBoundMs);
        qputenv("LUMORA_PICTURE_PROGRAM", LUMORA_PICTURES_PROGRAM);
        const QString program = QFileInfo(QStringLiteral(LUMORA_PICTURES_PROGRAM)).canonicalFilePath();
        QTRY_VERIFY_WITH_TIMEOUT(childrenRunning(program).isEmpty(), WaitMs);
        PictureQueue &queue = PictureQueue::instance();
        queue.holdSpares();
        queue.expectPictures();
        // A spare would have been spawned by now.
        QCOMPARE(queue.running(), 0);
        QObject page;
        const PictureOutcome outcome = decoded(png(), &page);
        QVERIFY2(outcome.kind == PictureOutcome::Kind::Answered, qPrintable(outcome.reason));
        QCOMPARE(queue.running(), 1);
        queue.releaseSpares();
        QTRY_COMPARE_WITH_TIMEOUT(queue.running(), 2, WaitMs);
        QVERIFY(childrenRunning(program).contains(int(outcome.programId)));
        clock.advance(PictureQueue::IdleBoundMs + 1000);
        QTRY_VERIFY_WITH_TIMEOUT(childrenRunning(program).isEmpty(), WaitMs);
        qunsetenv("LUMORA_PICTURE_PROGRAM");
    }

    // A program whose decoding blocks on every thread (no processor time,
    // no read of its input) ends with its client all the same: killed while
    // the program starts, or once it sleeps in its sandbox.
    void aProgramEndsWithItsKilledClient_data()
    {
        QTest::addColumn<bool>("asleep");
        QTest::newRow("while it starts") << false;
        QTest::newRow("asleep in its sandbox") << true;
    }
    void aProgramEndsWithItsKilledClient()
    {
        QFETCH(bool, asleep);
        const QString program = QFileInfo(QStringLiteral(PICTURE_PROGRAM_ASLEEP)).canonicalFilePath();
        QProcess client;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("LUMORA_PICTURE_PROGRAM"), program);
        client.setProcessEnvironment(environment);
        client.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        client.start(QStringLiteral(PICTURE_QUEUE_LOOP), {QStringLiteral("mark-asleep")});
        QVERIFY(client.waitForStarted(WaitMs));
        QTRY_COMPARE_WITH_TIMEOUT(childrenRunning(program, client.processId()).size(), 1, WaitMs);
        const int pid = childrenRunning(program, client.processId()).first();
        if (asleep) {
            QTRY_VERIFY_WITH_TIMEOUT(isSandboxed(pid), WaitMs);
            // Asleep at its picture, and still so: its input's end has not
            // ended it.
            QVERIFY(platform::os::processLives(pid));
        }
        QElapsedTimer since;
        since.start();
        client.kill();
        QVERIFY(client.waitForFinished(WaitMs));
        QTRY_VERIFY_WITH_TIMEOUT(!platform::os::processLives(pid), 2000);
        qInfo("the program ended %lld ms after its client was killed", since.elapsed());
    }

    // A program that ends at its start (before it reads its picture) is
    // started again only after a pause that doubles. A page of ten
    // pictures, then a picture every quarter of a second for 40 s on the
    // clock, cost a few starts, not one a picture; every picture is refused
    // with why within the wait bound, and why is logged once. Once the
    // program can start, the next picture after the pause is answered.
    void aProgramThatCannotStartIsTriedAgainAfterPauses()
    {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString program = folder.filePath(QStringLiteral("picture_program_selfreport"));
        QVERIFY(QFile::copy(QStringLiteral(PICTURE_PROGRAM_SELFREPORT), program));
        QFile endsAtStart(folder.filePath(QStringLiteral("ends-at-start")));
        QVERIFY(endsAtStart.open(QIODevice::WriteOnly));
        endsAtStart.close();
        const auto starts = [&] {
            QFile report(folder.filePath(QStringLiteral("programs.txt")));
            return report.open(QIODevice::ReadOnly) ? int(report.readAll().count('\n')) : 0;
        };
        // Ahead of the programs the rows before left idle: they end.
        FakeClock clock(QDateTime::currentMSecsSinceEpoch() + 4 * PictureQueue::IdleBoundMs);
        PictureQueue &queue = PictureQueue::instance();
        QTRY_COMPARE_WITH_TIMEOUT(queue.running(), 0, WaitMs);
        qputenv("LUMORA_PICTURE_PROGRAM", QFile::encodeName(program));
        LogCapture log;
        QObject page;
        QObject context;
        struct Picture
        {
            qint64 submittedMs = 0;
            qint64 doneMs = -1;
            PictureOutcome outcome;
        };
        std::vector<std::unique_ptr<Picture>> pictures;
        const QByteArray picture = png();
        const auto submit = [&] {
            pictures.push_back(std::make_unique<Picture>());
            Picture *const at = pictures.back().get();
            at->submittedMs = Clock::nowMs();
            queue.submit(picture, 10000, claimOf(&page), &context, [at](const PictureOutcome &outcome) {
                at->outcome = outcome;
                at->doneMs = Clock::nowMs();
            });
        };
        queue.expectPictures();
        for (int i = 0; i < 9; ++i) {
            submit();
        }
        const qint64 stepMs = 250;
        for (qint64 atMs = 0; atMs < 40000; atMs += stepMs) {
            submit();
            // The queue takes the picture; a program it started ends.
            QCoreApplication::processEvents();
            QTRY_COMPARE_WITH_TIMEOUT(queue.atWork(), 0, WaitMs);
            QCoreApplication::processEvents();
            clock.advance(stepMs);
        }
        QTRY_VERIFY_WITH_TIMEOUT(std::all_of(pictures.begin(), pictures.end(),
                                             [](const std::unique_ptr<Picture> &at) { return at->doneMs >= 0; }),
                                 WaitMs);
        const int started = starts();
        QVERIFY2(started >= ProgramStartBackoff::RunOfFailures && started <= 20,
                 qPrintable(QStringLiteral("%1 starts for %2 pictures").arg(started).arg(pictures.size())));
        for (const auto &at : pictures) {
            QCOMPARE(at->outcome.kind, PictureOutcome::Kind::Refused);
            QVERIFY2(at->outcome.reason.startsWith(QLatin1String("the picture program cannot start (")) &&
                         at->outcome.reason.contains(QLatin1String("exit code 1")),
                     qPrintable(at->outcome.reason));
            QVERIFY(at->doneMs - at->submittedMs <= PictureQueue::waitBoundMs());
        }
        qInfo("%d starts for %d pictures in 40 s on the clock", started, int(pictures.size()));
        QCOMPARE(log.countStartingWith(QStringLiteral("PictureQueue::onEnded: the picture program cannot start")), 1);
        QVERIFY(queue.cannotStart());

        // The program can start again: after the pause, a picture is
        // answered.
        qputenv("LUMORA_PICTURE_PROGRAM", LUMORA_PICTURES_PROGRAM);
        clock.advance(ProgramStartBackoff::LongestPauseMs);
        const PictureOutcome answered = decoded(picture, &page);
        QVERIFY2(answered.kind == PictureOutcome::Kind::Answered, qPrintable(answered.reason));
        QVERIFY(!queue.cannotStart());
        QCOMPARE(starts(), started);
        qunsetenv("LUMORA_PICTURE_PROGRAM");
    }

    // However many sources and pictures, no more programs run than the
    // programs' memory budget holds at each one's address-space bound, and
    // each runs within that bound.
    void theProgramsStayWithinTheirMemoryBudget()
    {
        const qint64 perProgram = qint64(processlimits::AddressSpaceBytes);
        QVERIFY(qint64(PictureQueue::Programs) * perProgram <= PictureQueue::ProgramsMemoryBytes);
        qputenv("LUMORA_PICTURE_PROGRAM", LUMORA_PICTURES_PROGRAM);
        const QString program = QFileInfo(QStringLiteral(LUMORA_PICTURES_PROGRAM)).canonicalFilePath();
        PictureQueue &queue = PictureQueue::instance();
        std::vector<std::unique_ptr<QObject>> views(size_t(2 * PictureQueue::Programs));
        for (auto &view : views) {
            view = std::make_unique<QObject>();
        }
        const QByteArray picture = png();
        QObject context;
        int done = 0;
        int mostRunning = 0;
        int mostAtWork = 0;
        QList<int> sampled;
        const int rounds = 2;
        queue.expectPictures();
        for (int round = 0; round < rounds; ++round) {
            for (const auto &view : views) {
                // Answered, or refused past the wait bound on a machine too
                // busy to start programs in time: the count holds either way.
                queue.submit(picture, 10000, claimOf(view.get()), &context, [&](const PictureOutcome &) {
                    ++done;
                    mostRunning = qMax(mostRunning, queue.running());
                    mostAtWork = qMax(mostAtWork, queue.atWork());
                    if (sampled.isEmpty()) {
                        sampled = childrenRunning(program);
                    }
                });
            }
        }
        QTRY_COMPARE_WITH_TIMEOUT(done, rounds * int(views.size()), WaitMs);
        const qint64 budgetPrograms = PictureQueue::ProgramsMemoryBytes / perProgram;
        QVERIFY2(mostRunning <= budgetPrograms && mostAtWork <= budgetPrograms,
                 qPrintable(QStringLiteral("%1 programs ran at once, %2 at work").arg(mostRunning).arg(mostAtWork)));
        QTRY_VERIFY_WITH_TIMEOUT(childrenRunning(program).size() <= budgetPrograms, WaitMs);
        // (A sanitizer build's programs set no bound: their shadow memory
        // reserves terabytes.)
        QVERIFY(!sampled.isEmpty());
        for (const int pid : qAsConst(sampled)) {
            rlimit limit{};
            if (prlimit(pid, RLIMIT_AS, nullptr, &limit) == 0 && limit.rlim_max != RLIM_INFINITY) {
                QCOMPARE(qint64(limit.rlim_max), perProgram);
            }
        }
        qunsetenv("LUMORA_PICTURE_PROGRAM");
    }
};

QTEST_MAIN(tst_PictureProgramStarts)
#include "tst_pictureprogramstarts.moc"
