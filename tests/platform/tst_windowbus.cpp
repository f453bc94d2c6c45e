/*
 * Exercises the window bus from both ends: endpoints opened in the test process are looked up,
 * posted to and sent data, directly and by a helper program that runs as a second process.
 * Outcomes are read from return values, from the helper's exit code and output, and from signal
 * spies on the endpoints. Announcements and sockets lie in one folder below the runtime folder,
 * which some tests also write to or connect to by hand. While a helper waits for an endpoint of
 * this process, the test must keep the event loop turning.
 */
#include "tempappdir.h"

#include "platform/os/processes.h"
#include "platform/os/windowbus.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QLockFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <sys/wait.h>
#include <unistd.h>

using namespace platform::os;

namespace {

// Blocks without turning the event loop, so it suits lookups such as "find" and "findchild", which
// need no handler to run in this process. A helper that fails to start, or still runs after 20
// seconds, gives "timeout" and leaves exitCode untouched.
QString runSender(const QStringList &arguments, int *exitCode = nullptr)
{
    QProcess sender;
    sender.start(QStringLiteral(WINDOW_BUS_SENDER), arguments);
    if (!sender.waitForFinished(20000)) {
        return QStringLiteral("timeout");
    }
    if (exitCode) {
        *exitCode = sender.exitCode();
    }
    return QString::fromUtf8(sender.readAllStandardOutput());
}

} // namespace

// Each test opens its endpoints on the stack, so they close when it ends and later lookups do not
// meet them.
class TestWindowBus : public QObject
{
    Q_OBJECT

private slots:
    void findByClassOrTitle()
    {
        WindowEndpoint video(QStringLiteral("Qt5QWindowIcon"), QStringLiteral("HuxWindow"));
        WindowEndpoint main(QStringLiteral("MainWindow"), QStringLiteral("Lumora"));
        QVERIFY(video.isListening() && main.isListening());
        QVERIFY(video.handle() != main.handle());
        QCOMPARE(findWindow(QString(), QStringLiteral("HuxWindow")), video.handle());
        QCOMPARE(findWindow(QStringLiteral("MainWindow"), QString()), main.handle());
        // Class and title must both match the same window: this pair takes one from each endpoint
        // and finds 0.
        QCOMPARE(findWindow(QStringLiteral("MainWindow"), QStringLiteral("HuxWindow")), quintptr(0));
        // The helper prints the handle in decimal; the equal number shows that a handle means the
        // same window in both processes.
        QCOMPARE(runSender({QStringLiteral("find"), QString(), QStringLiteral("HuxWindow")}),
                 QString::number(video.handle()));
        // A lookup goes by the current title, so a rename has to reach the announcement too.
        main.setTitle(QStringLiteral("Renamed"));
        QCOMPARE(findWindow(QString(), QStringLiteral("Renamed")), main.handle());
        QVERIFY(isWindow(main.handle()));

        // Despite its name this is the handle of video, which outlives the block below. The last
        // check shows that closing another endpoint leaves this one reachable.
        const quintptr gone = video.handle();
        {
            // The endpoint lives only for this block; its destructor has to withdraw the
            // announcement before the next lookup.
            WindowEndpoint moved(QString(), QStringLiteral("Gone"));
            QVERIFY(findWindow(QString(), QStringLiteral("Gone")));
        }
        QCOMPARE(findWindow(QString(), QStringLiteral("Gone")), quintptr(0));
        QVERIFY(isWindow(gone));
    }

    // An announcement left by a process that has ended is ignored and
    // cleared: a process gone, one ended but not yet reaped, and a live
    // process that took over the id of a killed one.
    void deadProcessesAreNotFound_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("gone") << "gone";
        QTest::newRow("zombie") << "zombie";
        QTest::newRow("id used again") << "reused";
    }

    void deadProcessesAreNotFound()
    {
        QFETCH(QString, kind);
        // Used as it is by the "gone" row, as the id of a process that does not run; the other
        // rows replace it.
        qint64 pid = 999999;
        QString started;
        pid_t zombie = 0;
        if (kind == QLatin1String("zombie")) {
            // The child exits at once through _exit, which skips the cleanup of the test program
            // it was copied from. The parent does not wait for it until the end of the test, so
            // its process entry stays behind.
            zombie = ::fork();
            if (zombie == 0) {
                ::_exit(0);
            }
            QVERIFY(zombie > 0);
            pid = zombie;
            // The child may still be running just after the fork, and its announcement would then
            // count as live.
            QTRY_VERIFY(!platform::os::processLives(pid));
        } else if (kind == QLatin1String("reused")) {
            pid = ::getpid();
            // This process is alive, so the id alone would pass. A start time one tick off makes
            // the record describe an earlier holder of the same id.
            started = QString::number(platform::os::processStartTicks(pid) - 1);
        }
        const quintptr handle = 999999001;
        // No endpoint is open in this test, so the folder may not exist yet.
        QDir().mkpath(runtimeFolder() + QStringLiteral("/window-bus"));
        QFile stale(runtimeFolder() + QStringLiteral("/window-bus/999999001.json"));
        QVERIFY(stale.open(QIODevice::WriteOnly));
        stale.write(QJsonDocument(QJsonObject{{"class", ""},
                                              {"title", "HuxWindow"},
                                              {"pid", pid},
                                              {"started", started},
                                              {"handle", QString::number(handle)}})
                        .toJson());
        // Closing writes out the buffered text; the lookup must read the whole record.
        stale.close();
        // This lookup does the clearing, so it has to come before the check that the file is gone.
        QCOMPARE(findWindow(QString(), QStringLiteral("HuxWindow")), quintptr(0));
        QVERIFY(!stale.exists());
        QVERIFY(!isWindow(handle));
        QVERIFY(!postMessage(handle, wm::Close));
        QCOMPARE(sendCopyData(handle, 0, "x", 500), SendResult::WindowGone);
        if (zombie > 0) {
            ::waitpid(zombie, nullptr, 0);
        }
    }

    void messagesFromAnotherProcess()
    {
        WindowEndpoint window(QString(), QStringLiteral("Receiver"));
        QSignalSpy messages(&window, &WindowEndpoint::signal_message);
        QSignalSpy copies(&window, &WindowEndpoint::signal_copyData);
        const QString handle = QString::number(window.handle());

        // The sender waits for the handler, so the event loop must turn meanwhile.
        QProcess sender;
        sender.start(QStringLiteral(WINDOW_BUS_SENDER),
                     {QStringLiteral("post"), handle, QString::number(wm::DisplayChange), QStringLiteral("32"),
                      QStringLiteral("-5")});
        QTRY_COMPARE(messages.count(), 1);
        // The helper must have ended before its exit code counts, and before the same QProcess can
        // be started again below.
        QTRY_COMPARE(sender.state(), QProcess::NotRunning);
        QCOMPARE(sender.exitCode(), 0);
        QCOMPARE(messages.first().at(0).toUInt(), wm::DisplayChange);
        QCOMPARE(messages.first().at(1).value<quint64>(), quint64(32));
        // The negative value checks that the sign survives both the decimal argument and the
        // transfer.
        QCOMPARE(messages.first().at(2).value<qint64>(), qint64(-5));

        // The last character takes three bytes in UTF-8, so a length counted in characters would
        // cut the text short.
        const QString text = QStringLiteral("{\"needUpdate\":true,\"note\":\"\u65b0\"}");
        sender.start(QStringLiteral(WINDOW_BUS_SENDER), {QStringLiteral("copy"), handle, QStringLiteral("7"), text});
        QTRY_COMPARE(copies.count(), 1);
        QTRY_COMPARE(sender.state(), QProcess::NotRunning);
        QCOMPARE(sender.exitCode(), 0);
        QCOMPARE(copies.first().at(1).value<quint64>(), quint64(7));
        QCOMPARE(QString::fromUtf8(copies.first().at(2).toByteArray()), text);
    }

    // A child window (the pane inside a slide show) is found only inside its
    // parent, from this process and from another.
    void childWindowsAreFoundInsideTheirParent()
    {
        WindowEndpoint show(QStringLiteral("screenClass"), QStringLiteral("Show"));
        WindowEndpoint pane(show.handle(), QStringLiteral("paneClassDC"), QString());
        // A second parent of the same class: a search that matched the parent by class instead of
        // handle would find the pane here as well.
        WindowEndpoint other(QStringLiteral("screenClass"), QStringLiteral("Other"));
        QVERIFY(pane.isListening());
        QCOMPARE(findWindow(QStringLiteral("paneClassDC"), QString()), quintptr(0));
        QCOMPARE(findChildWindow(show.handle(), QStringLiteral("paneClassDC"), QString()), pane.handle());
        QCOMPARE(findChildWindow(other.handle(), QStringLiteral("paneClassDC"), QString()), quintptr(0));
        // Parent 0 searches the top-level windows.
        QCOMPARE(findChildWindow(0, QStringLiteral("screenClass"), QStringLiteral("Show")), show.handle());
        QCOMPARE(runSender({QStringLiteral("findchild"), QString::number(show.handle()), QStringLiteral("paneClassDC"),
                            QString()}),
                 QString::number(pane.handle()));
        // A sent message is handled before the sender goes on.
        QSignalSpy clicks(&pane, &WindowEndpoint::signal_message);
        QVERIFY(sendMessage(pane.handle(), wm::LButtonDown, wm::MkLButton, wm::pointParam(1, 1)));
        // No event loop turns between the send and this check, so the handler ran inside
        // sendMessage. The point (1, 1) packs into two 16-bit halves: 0x00010001, or 65537, the
        // decimal the helper sends below.
        QCOMPARE(clicks.count(), 1);
        QCOMPARE(clicks.first().at(2).value<qint64>(), qint64(0x00010001));
        QProcess sender;
        sender.start(QStringLiteral(WINDOW_BUS_SENDER),
                     {QStringLiteral("send"), QString::number(pane.handle()), QString::number(wm::LButtonDown),
                      QStringLiteral("1"), QStringLiteral("65537")});
        QTRY_COMPARE(clicks.count(), 2);
        QTRY_COMPARE(sender.state(), QProcess::NotRunning);
        QCOMPARE(sender.exitCode(), 0);
        QCOMPARE(clicks.at(1).at(2).value<qint64>(), qint64(65537));
    }

    void messagesInsideTheProcess()
    {
        WindowEndpoint window(QString(), QStringLiteral("Self"));
        QSignalSpy messages(&window, &WindowEndpoint::signal_message);
        QSignalSpy copies(&window, &WindowEndpoint::signal_copyData);
        QVERIFY(postMessage(window.handle(), wm::Close));
        QCOMPARE(messages.count(), 0); // posted: after the caller returns to the loop
        QTRY_COMPARE(messages.count(), 1);
        // Unlike the post above, this returns after the handler has run, so the count is checked
        // without waiting.
        QCOMPARE(sendCopyData(window.handle(), 0, "data", 1000, 42), SendResult::Delivered);
        QCOMPARE(copies.count(), 1);
        QCOMPARE(copies.first().at(0).value<quint64>(), quint64(42));
    }

    // Garbage on the socket costs that connection only.
    void malformedFramesAreDropped()
    {
        WindowEndpoint window(QString(), QStringLiteral("Sturdy"));
        QLocalSocket raw;
        raw.connectToServer(runtimeFolder() + QStringLiteral("/window-bus/") + QString::number(window.handle()));
        QVERIFY(raw.waitForConnected(5000));
        // The size is given because the data starts with zero bytes, which would end a C string at
        // once. The first four bytes read as a big-endian 3, matching the three letters after
        // them.
        raw.write(QByteArray("\x00\x00\x00\x03xyz", 7));
        raw.flush();
        QTRY_COMPARE(raw.state(), QLocalSocket::UnconnectedState);

        // The same endpoint, not a new one, must still take a message after dropping the
        // connection.
        QSignalSpy messages(&window, &WindowEndpoint::signal_message);
        QProcess sender;
        sender.start(QStringLiteral(WINDOW_BUS_SENDER),
                     {QStringLiteral("post"), QString::number(window.handle()), QStringLiteral("16"),
                      QStringLiteral("0"), QStringLiteral("0")});
        QTRY_COMPARE(messages.count(), 1);
        QTRY_COMPARE(sender.state(), QProcess::NotRunning);
    }

    // The updater stand-in records its start, holds the updater lock while it
    // runs and sends its notice to the window it was given.
    void updaterStandIn()
    {
        TempAppDir app;
        const QString program = app.copyProgram(QStringLiteral(OVUPDATE_PROGRAM));
        QVERIFY(!program.isEmpty());
        const QJsonObject notice{{QStringLiteral("needUpdate"), true},
                                 {QStringLiteral("isForceUpdate"), false},
                                 {QStringLiteral("updateInfoContent"), QStringLiteral("notes")},
                                 {QStringLiteral("targetVersion"), QStringLiteral("2.0")},
                                 {QStringLiteral("isManual"), false}};
        // The hold of 1500 ms keeps the program running after its notice, long enough to find its
        // lock taken below.
        QVERIFY(app.writeFile(
            QStringLiteral("ovupdate.json"),
            QJsonDocument(QJsonObject{{QStringLiteral("notice"), notice}, {QStringLiteral("holdMs"), 1500}}).toJson()));
        WindowEndpoint window(QString(), QStringLiteral("Main"));
        QSignalSpy copies(&window, &WindowEndpoint::signal_copyData);
        const QStringList arguments = {QStringLiteral("--mode=auto"), QStringLiteral("--action=checkupdate"),
                                       QStringLiteral("--masterhwnd=%1").arg(window.handle())};
        QProcess updater;
        updater.start(program, arguments);
        QTRY_COMPARE(copies.count(), 1);
        QCOMPARE(copies.first().at(1).value<quint64>(), quint64(0));
        // Compared as parsed objects, so key order and spacing do not matter.
        QCOMPARE(QJsonDocument::fromJson(copies.first().at(2).toByteArray()).object(), notice);

        QLockFile probe(namedLockPath(QStringLiteral("ovupdate.exe-A4E7CF18-EE32-4141-99EF-475C8C39EDE2")));
        // tryLock(0) does not wait: it fails while the updater runs and succeeds once it has
        // ended. The notice has arrived by now, so the updater is known to be up.
        QVERIFY(!probe.tryLock(0));
        QVERIFY(updater.waitForFinished(10000));
        QVERIFY(probe.tryLock(0));
        probe.unlock();

        const QByteArray runs = app.readFile(QStringLiteral("ovupdate-runs.txt"));
        // The file must hold exactly one JSON array; a second recorded run would make the parse
        // fail.
        QCOMPARE(QJsonDocument::fromJson(runs.trimmed()).toVariant().toStringList(), arguments);
    }
};

QTEST_MAIN(TestWindowBus)
#include "tst_windowbus.moc"
