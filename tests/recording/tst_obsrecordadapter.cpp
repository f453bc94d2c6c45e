// The OBS recorder adapter driving the recorder stand-in "obs/huxobs" as a
// real process, seen from outside: the recorder's command line, its data
// folder, "dynamic.ini", the messages its journal received, and the failures
// the adapter raises. Heartbeats and watchdogs run on the fake clock.
#include "clientcontextscope.h"
#include "fakeclock.h"
#include "programprocesses.h"
#include "recorderjournal.h"

#include "foundation/fileutils.h"
#include "foundation/systemhelpers.h"
#include "model/classruntimeinfo.h"
#include "model/clientcontext.h"
#include "model/notificationcenter.h"
#include "platform/os/processes.h"
#include "platform/os/windowbus.h"
#include "recording/recorders/obsrecordadapter.h"
#include "recording/recorders/recordadapter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include <csignal>

namespace {

// A safety net: in a loaded suite a recorder's restart has taken 21 s.
constexpr int kWaitMs = 60000;

// The client's window "HuxWindow": what the recorder posts to it reaches the
// hub, as the video layer window hands it on.
class HostWindow : public QObject
{
public:
    HostWindow()
        : m_endpoint(QStringLiteral("HuxWindow"), QStringLiteral("HuxWindow"))
    {
        connect(&m_endpoint, &platform::os::WindowEndpoint::signal_message, this,
                [](uint message, quint64 wParam, qint64 lParam) {
                    if (message > 1024) {
                        emit NotificationCenter::instance()->signal_nativeMessage(
                            platform::os::NativeMessage::posted(message, wParam, lParam));
                    }
                });
    }

private:
    platform::os::WindowEndpoint m_endpoint;
};

} // namespace

class TestObsRecordAdapter : public QObject
{
    Q_OBJECT

    QString obsFolder() const { return m_scope->app().filePath(QStringLiteral("obs")); }
    QString appDataObs() const { return m_scope->app().dataFilePath(QStringLiteral("OBS")); }

    // The recorder program and its data files, beside the client.
    void installRecorder(const QByteArray &control = QByteArray())
    {
        const QString built = QFileInfo(QStringLiteral(HUXOBS)).path();
        for (const QString &file :
             {QStringLiteral("huxobs"), QStringLiteral("global.ini"), QStringLiteral("profiles/Untitled.ini"),
              QStringLiteral("sceneCollection/scenes.xconfig")}) {
            QVERIFY(QDir().mkpath(QFileInfo(obsFolder() + QLatin1Char('/') + file).path()));
            QVERIFY(QFile::copy(built + QLatin1Char('/') + file, obsFolder() + QLatin1Char('/') + file));
        }
        QFile(obsFolder() + QStringLiteral("/huxobs"))
            .setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        if (!control.isEmpty()) {
            QVERIFY(m_scope->app().writeFile(QStringLiteral("obs/huxobs.control"), control));
        }
    }

    // The recorders this test started (the client's and another client's,
    // each from a copy in the test's folders): never another run's, which
    // a look-up by name would also find and the clean-up would end.
    QList<int> recorderPids() const
    {
        QList<int> pids;
        for (const qint64 pid : programProcessesIn(m_scope->app().path(), QStringLiteral("huxobs"))) {
            if (platform::os::processLives(pid)) {
                pids << int(pid);
            }
        }
        return pids;
    }

    // The recorders run from this client's program folder.
    QList<qint64> ownRecorders() const { return programProcesses(obsFolder() + QStringLiteral("/huxobs")); }

    // Another client's recorder, of the same name, from a folder of its own,
    // showing no window; started before this client's, so that it comes
    // first in a look-up by name.
    qint64 startOtherClientsRecorder()
    {
        const QString folder = m_scope->app().filePath(QStringLiteral("other"));
        const QString program = folder + QStringLiteral("/huxobs");
        if (!QDir().mkpath(folder) || !QFile::copy(QStringLiteral(HUXOBS), program) ||
            !m_scope->app().writeFile(QStringLiteral("other/huxobs.control"), "window none\n")) {
            return 0;
        }
        QFile(program).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qint64 pid = 0;
        QProcess::startDetached(program, {QStringLiteral("-hux"), QStringLiteral("-datapath"), folder}, folder, &pid);
        return pid;
    }

    static quintptr recorderWindow()
    {
        return platform::os::findWindow(QStringLiteral("HuxOBSWindowClass"), QString());
    }

    QList<RecorderJournalEntry> journal(const QString &dataPath) const
    {
        return readRecorderJournal(dataPath + QStringLiteral("/huxobs-journal.txt"));
    }

    // The messages of the journal as "post 1038" or "copydata 1036 <text>".
    QStringList messages(const QString &dataPath) const
    {
        QStringList texts;
        for (const RecorderJournalEntry &line : journal(dataPath)) {
            if (line.kind == "post") {
                texts << QStringLiteral("post %1 %2").arg(line.message).arg(QString::fromUtf8(line.payload));
            } else {
                texts
                    << QStringLiteral("copydata %1 %2").arg(line.message).arg(QString::fromUtf8(line.payload.toHex()));
            }
        }
        return texts;
    }

    static QString record(const char *streamId, unsigned command = 1036)
    {
        return QStringLiteral("copydata %1 %2")
            .arg(command)
            .arg(QString::fromLatin1(QByteArray(streamId).append('\0').toHex()));
    }

    void control(const QByteArray &command)
    {
        QCOMPARE(platform::os::sendCopyData(recorderWindow(), 9000, command, 5000),
                 platform::os::SendResult::Delivered);
    }

    OBSRecordAdapter *adapter() const { return qobject_cast<OBSRecordAdapter *>(RecordAdapter::instance()); }

    // Initialised with the recorder's window up.
    void startRecorder(const QByteArray &controlFile = QByteArray())
    {
        installRecorder(controlFile);
        adapter()->initialize();
        QTRY_VERIFY_WITH_TIMEOUT(recorderWindow(), kWaitMs);
    }

    // Recording with the recorder's publishing confirmed.
    void startRecording(const char *streamId = "app_lesson_u1", bool serverRecord = false)
    {
        QSignalSpy started(RecordAdapterSignal::instance(), &RecordAdapterSignal::signal_recordStarted);
        adapter()->startRecord(QString::fromLatin1(streamId), serverRecord);
        QVERIFY(started.count() > 0 || started.wait(kWaitMs));
        QCOMPARE(started.last().first().toInt(), 4);
    }

    std::unique_ptr<ClientContextScope> m_scope;
    std::unique_ptr<HostWindow> m_host;
    std::unique_ptr<FakeClock> m_clock;

private slots:
    void init()
    {
        m_scope = std::make_unique<ClientContextScope>();
        QVERIFY(m_scope->isReady());
        m_clock = std::make_unique<FakeClock>();
        m_host = std::make_unique<HostWindow>();
        ClientContext::instance()->runtimeInfo()->setChannelOnline(true);
    }

    void cleanup()
    {
        if (RecordAdapter::isVmRecorderInUse()) {
            delete RecordAdapter::instance();
        }
        RecordAdapter::instance()->uninitialize();
        delete RecordAdapter::instance();
        for (int pid : recorderPids()) {
            ::kill(pid, SIGKILL);
        }
        QTRY_VERIFY_WITH_TIMEOUT(recorderPids().isEmpty(), kWaitMs);
        m_host.reset();
        m_clock.reset();
        m_scope.reset();
    }

    // The recorder starts once, from the program folder, with its data
    // folder under the user's own data folder holding its three files as
    // shipped; a second initialize starts nothing more.
    void initializeStartsOneRecorder()
    {
        installRecorder();
        adapter()->initialize();
        QTRY_VERIFY_WITH_TIMEOUT(recorderWindow(), kWaitMs);
        adapter()->initialize();
        QTest::qWait(1500); // longer than the window poll: a second start would show
        const QList<int> pids = recorderPids();
        QCOMPARE(pids.size(), 1);
        const QStringList arguments = processArguments(pids.first());
        QCOMPARE(arguments.mid(1).join(QLatin1Char(' ')), QStringLiteral("-hux -datapath ") + appDataObs());
        QCOMPARE(arguments.first(), obsFolder() + QStringLiteral("/huxobs"));
        QVERIFY(appDataObs().endsWith(QLatin1String("/OBS")));
        for (const QString &file : {QStringLiteral("global.ini"), QStringLiteral("profiles/Untitled.ini"),
                                    QStringLiteral("sceneCollection/scenes.xconfig")}) {
            QCOMPARE(utility::readTextFile(appDataObs() + QLatin1Char('/') + file),
                     utility::readTextFile(obsFolder() + QLatin1Char('/') + file));
        }
        // The compatibility entry of the program.
        QSettings layers(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Microsoft"),
                         QStringLiteral("Windows NT"));
        layers.beginGroup(QStringLiteral("CurrentVersion/AppCompatFlags/Layers"));
        QString name = obsFolder() + QStringLiteral("/huxobs");
        name.replace(QLatin1Char('/'), QLatin1Char('\\'));
        QCOMPARE(layers.value(name).toString(), QStringLiteral("WIN7RTM"));
    }

    // Without the program folder, or without the client's window, nothing
    // starts, and a start of recording reports code 6.
    void nothingToStart()
    {
        QSignalSpy failures(RecordAdapterSignal::instance(), &RecordAdapterSignal::signal_exception);
        adapter()->initialize(); // no "obs" folder
        installRecorder();
        m_host.reset();
        adapter()->initialize(); // no "HuxWindow"
        QTest::qWait(1500);
        QVERIFY(recorderPids().isEmpty());
        adapter()->startRecord(QStringLiteral("s"), false);
        QCOMPARE(failures.count(), 1);
        QCOMPARE(failures.first().at(0).toInt(), 6);
        QCOMPARE(failures.first().at(1).toString(), QStringLiteral("recorder not initialized"));
    }

    // A data folder that cannot be made runs the recorder portable, with
    // "dynamic.ini" in the program's own folder.
    void unwritableDataFolderRunsPortable()
    {
        QVERIFY(m_scope->app().writeDataFile(QStringLiteral("OBS"), "a file where the folder should be"));
        startRecorder();
        const QList<int> pids = recorderPids();
        QCOMPARE(pids.size(), 1);
        QCOMPARE(processArguments(pids.first()).mid(1).join(QLatin1Char(' ')), QStringLiteral("-hux -portable"));
        adapter()->config({{QStringLiteral("RecordServerUrl"), QStringLiteral("rtmp://a/live")}});
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(obsFolder() + QStringLiteral("/dynamic.ini")), kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(messages(obsFolder()).contains(QStringLiteral("post 1038 0")), kWaitMs);
    }

    void dynamicIni_data()
    {
        QTest::addColumn<RecordConfig>("values");
        QTest::addColumn<QByteArray>("file");
        QTest::newRow("defaults") << RecordConfig{{"Monitor", "0"}}
                                  << QByteArray("\r\n\r\n[Dynamic]\r\nPlaybackDevice=Default\r\nMicDevice=Default\r\n"
                                                "BaseWidth=1080\r\nBaseHeight=650\r\nDownscale=1.0\r\n"
                                                "VideoBitrate=400\r\nFPS=15\r\nCaptureRegion=0\r\nMonitor=0\r\n"
                                                "PublishURL=\r\n");
        QTest::newRow("BaseWidth alone")
            << RecordConfig{{"BaseWidth", "1920"}, {"BaseX", "5"}, {"CaptureRegionX", "7"}}
            << QByteArray("\r\n\r\n[Dynamic]\r\nPlaybackDevice=Default\r\nMicDevice=Default\r\n"
                          "BaseWidth=1080\r\nBaseHeight=650\r\nDownscale=1.0\r\n"
                          "VideoBitrate=400\r\nFPS=15\r\nCaptureRegion=0\r\nMonitor=0\r\nPublishURL=\r\n");
        QTest::newRow("everything, region")
            << RecordConfig{{"PlaybackDevice", "spk 1"},
                            {"MicDevice", "mic:2"},
                            {"BaseWidth", "1600"},
                            {"BaseHeight", "900"},
                            {"Downscale", "1.5"},
                            {"RecordVideoBitrate", "800"},
                            {"RecordFPS", "20"},
                            {"CaptureRegion", "1"},
                            {"CaptureRegionX", "10"},
                            {"CaptureRegionY", "20"},
                            {"Monitor", "1"},
                            {"RecordServerUrl", "rtmp://r/live"},
                            {"RecordServerUrls", "rtmp://r/live"}}
            << QByteArray("\r\n\r\n[Dynamic]\r\nPlaybackDevice=spk 1\r\nMicDevice=mic:2\r\n"
                          "BaseWidth=1600\r\nBaseHeight=900\r\nDownscale=1.5\r\n"
                          "VideoBitrate=800\r\nFPS=20\r\nCaptureRegion=1\r\nMonitor=1\r\n"
                          "CaptureRegionX=10\r\nCaptureRegionY=20\r\nPublishURL=rtmp://r/live\r\n");
        // A server-given value cannot add lines of its own.
        QTest::newRow("line breaks in values")
            << RecordConfig{{"MicDevice", "mic\r\nMonitor=9"}, {"RecordServerUrl", "rtmp://r/live\nFPS=60\r"}}
            << QByteArray("\r\n\r\n[Dynamic]\r\nPlaybackDevice=Default\r\nMicDevice=micMonitor=9\r\n"
                          "BaseWidth=1080\r\nBaseHeight=650\r\nDownscale=1.0\r\n"
                          "VideoBitrate=400\r\nFPS=15\r\nCaptureRegion=0\r\nMonitor=0\r\n"
                          "PublishURL=rtmp://r/liveFPS=60\r\n");
        QTest::newRow("region without its Y")
            << RecordConfig{{"CaptureRegion", "1"}, {"CaptureRegionX", "10"}}
            << QByteArray("\r\n\r\n[Dynamic]\r\nPlaybackDevice=Default\r\nMicDevice=Default\r\n"
                          "BaseWidth=1080\r\nBaseHeight=650\r\nDownscale=1.0\r\n"
                          "VideoBitrate=400\r\nFPS=15\r\nCaptureRegion=1\r\nMonitor=0\r\n"
                          "CaptureRegionX=32\r\nCaptureRegionY=32\r\nPublishURL=\r\n");
    }

    // A configuration given before the recorder's window shows is written
    // once the window is there, followed by the pending start.
    void dynamicIni()
    {
        QFETCH(RecordConfig, values);
        QFETCH(QByteArray, file);
        installRecorder("window-delay 2500\n");
        adapter()->initialize();
        adapter()->config(values);
        adapter()->startRecord(QStringLiteral("app_l1_u1"), false);
        QVERIFY(!QFileInfo::exists(appDataObs() + QStringLiteral("/dynamic.ini")));
        QTRY_VERIFY_WITH_TIMEOUT(messages(appDataObs()).size() >= 2, kWaitMs);
        QCOMPARE(messages(appDataObs()).mid(0, 2), QStringList({QStringLiteral("post 1038 0"), record("app_l1_u1")}));
        QFile dynamic(appDataObs() + QStringLiteral("/dynamic.ini"));
        QVERIFY(dynamic.open(QIODevice::ReadOnly));
        QCOMPARE(dynamic.readAll(), file);
    }

    // The recorder is told to keep recording every 5 s, with 1042 while the
    // record server keeps the recording.
    void heartbeat_data()
    {
        QTest::addColumn<bool>("serverRecord");
        QTest::newRow("client only") << false;
        QTest::newRow("server record") << true;
    }

    void heartbeat()
    {
        QFETCH(bool, serverRecord);
        const unsigned command = serverRecord ? 1042 : 1036;
        startRecorder();
        startRecording("app_l_u", serverRecord);
        QCOMPARE(messages(appDataObs()).count(record("app_l_u", command)), 1);
        for (int beat = 2; beat <= 4; ++beat) {
            m_clock->advance(4900);
            QTest::qWait(500);
            QCOMPARE(messages(appDataObs()).count(record("app_l_u", command)), beat - 1);
            m_clock->advance(100);
            QTRY_COMPARE_WITH_TIMEOUT(messages(appDataObs()).count(record("app_l_u", command)), beat, kWaitMs);
        }
        // Copy data carries the client's window as its sender.
        const quintptr host = platform::os::findWindow(QString(), QStringLiteral("HuxWindow"));
        for (const RecorderJournalEntry &line : journal(appDataObs())) {
            if (line.kind == "copydata") {
                QCOMPARE(line.sender, quint64(host));
            }
        }
        // Stopped, the heartbeat ends and the recorder keeps running.
        adapter()->stopRecord(false);
        QTRY_VERIFY_WITH_TIMEOUT(messages(appDataObs()).contains(QStringLiteral("post 1037 0")), kWaitMs);
        m_clock->advance(10000);
        QTest::qWait(600);
        QCOMPARE(messages(appDataObs()).count(record("app_l_u", command)), 4);
        QVERIFY(!messages(appDataObs()).contains(QStringLiteral("post 1040 0")));
        QCOMPARE(recorderPids().size(), 1);
    }

    void connectFailures_data()
    {
        QTest::addColumn<bool>("online");
        QTest::addColumn<QString>("servers");
        QTest::addColumn<QString>("switchedTo"); // empty: no switch
        QTest::addColumn<int>("code");           // 0: none
        QTest::newRow("online, next server") << true << "rtmp://a;rtmp://b"
                                             << "rtmp://b" << 0;
        QTest::newRow("online, one server") << true << "rtmp://a"
                                            << "" << 4;
        QTest::newRow("online, no list") << true << ""
                                         << "" << 0;
        QTest::newRow("offline") << false << "rtmp://a;rtmp://b"
                                 << "" << 0;
    }

    // Online, the first two failures only stop; the third moves to the next
    // server. Offline the recorder stops until the channel is back.
    void connectFailures()
    {
        QFETCH(bool, online);
        QFETCH(QString, servers);
        QFETCH(QString, switchedTo);
        QFETCH(int, code);
        ClientContext::instance()->runtimeInfo()->setChannelOnline(online);
        startRecorder();
        adapter()->config({{QStringLiteral("RecordServerUrl"), QStringLiteral("rtmp://a")},
                           {QStringLiteral("RecordServerUrls"), servers}});
        startRecording();
        RecordAdapterSignal *hub = RecordAdapterSignal::instance();
        QSignalSpy stopped(hub, &RecordAdapterSignal::signal_recordStopped);
        QSignalSpy changed(hub, &RecordAdapterSignal::signal_recordSeverChanged);
        QSignalSpy failures(hub, &RecordAdapterSignal::signal_exception);

        control("send 1041 7");
        QTRY_COMPARE_WITH_TIMEOUT(stopped.count(), 1, kWaitMs);
        if (!online) {
            QTRY_VERIFY_WITH_TIMEOUT(messages(appDataObs()).contains(QStringLiteral("post 1037 0")), kWaitMs);
            const int records = messages(appDataObs()).count(record("app_lesson_u1"));
            m_clock->advance(10000);
            QTest::qWait(600);
            QCOMPARE(messages(appDataObs()).count(record("app_lesson_u1")), records); // heartbeat stopped
            emit NotificationCenter::instance()->signal_networkReconnected();
            m_clock->advance(5000);
            QTRY_COMPARE_WITH_TIMEOUT(messages(appDataObs()).count(record("app_lesson_u1")), records + 1, kWaitMs);
            QCOMPARE(failures.count(), 0);
            return;
        }
        control("send 1041 7");
        QTRY_COMPARE_WITH_TIMEOUT(stopped.count(), 2, kWaitMs);
        QVERIFY(!messages(appDataObs()).contains(QStringLiteral("post 1037 0")));
        control("send 1041 7");
        QTRY_COMPARE_WITH_TIMEOUT(stopped.count(), 3, kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(messages(appDataObs()).count(QStringLiteral("post 1038 0")) == 2, kWaitMs);
        QCOMPARE(changed.count(), switchedTo.isEmpty() ? 0 : 1);
        if (!switchedTo.isEmpty()) {
            QCOMPARE(changed.first().first().toString(), switchedTo);
        }
        QCOMPARE(failures.count(), code ? 1 : 0);
        if (code) {
            QCOMPARE(failures.first().first().toInt(), code);
        }
        const QByteArray dynamic = m_scope->app().readDataFile(QStringLiteral("OBS/dynamic.ini"));
        QVERIFY(dynamic.contains("PublishURL=" + (switchedTo.isEmpty() ? QByteArray("rtmp://a") : switchedTo.toUtf8()) +
                                 "\r\n"));
        // Recording goes on to the server now in use.
        const int records = messages(appDataObs()).count(record("app_lesson_u1"));
        m_clock->advance(5000);
        QTRY_COMPARE_WITH_TIMEOUT(messages(appDataObs()).count(record("app_lesson_u1")), records + 1, kWaitMs);
    }

    // A failing microphone restarts the recorder twice; the third failure
    // is reported with code 5.
    void microphoneErrors()
    {
        startRecorder();
        startRecording();
        QSignalSpy failures(RecordAdapterSignal::instance(), &RecordAdapterSignal::signal_exception);
        QList<int> seen{recorderPids().value(0)};
        for (int restart = 1; restart <= 2; ++restart) {
            QSignalSpy started(RecordAdapterSignal::instance(), &RecordAdapterSignal::signal_recordStarted);
            control("send 1044");
            // The old recorder was told to stop and quit; a new one records.
            // One look at the processes per try: a recorder may end between
            // two looks, and the second would then be empty.
            int next = 0;
            QTRY_VERIFY_WITH_TIMEOUT((next = recorderPids().value(0)) != 0 && !seen.contains(next), kWaitMs);
            seen << next;
            QVERIFY(started.wait(kWaitMs));
            QTRY_VERIFY_WITH_TIMEOUT(recorderWindow(), kWaitMs);
        }
        QCOMPARE(messages(appDataObs()).count(QStringLiteral("post 1040 0")), 2);
        QCOMPARE(failures.count(), 0);
        control("send 1044");
        QTRY_COMPARE_WITH_TIMEOUT(failures.count(), 1, kWaitMs);
        QCOMPARE(failures.first().at(0).toInt(), 5);
        QCOMPARE(failures.first().at(1).toString(), QStringLiteral("restartObsForMicError"));
        QCOMPARE(recorderPids(), QList<int>({seen.last()}));
    }

    // A recorder killed outright is found dead by the next heartbeat,
    // started again, and records again.
    void killedRecorderIsRestarted()
    {
        startRecorder();
        startRecording();
        const int first = recorderPids().value(0);
        QSignalSpy stopped(RecordAdapterSignal::instance(), &RecordAdapterSignal::signal_recordStopped);
        QSignalSpy started(RecordAdapterSignal::instance(), &RecordAdapterSignal::signal_recordStarted);
        ::kill(first, SIGKILL);
        QTRY_VERIFY_WITH_TIMEOUT(!platform::os::processLives(first), kWaitMs);
        const int records = messages(appDataObs()).count(record("app_lesson_u1"));
        m_clock->advance(5000);
        QTRY_COMPARE_WITH_TIMEOUT(stopped.count(), 1, kWaitMs);
        QVERIFY(started.wait(kWaitMs));
        const QList<int> now = recorderPids();
        QCOMPARE(now.size(), 1);
        QVERIFY(now.first() != first);
        QCOMPARE(messages(appDataObs()).count(record("app_lesson_u1")), records + 1);
    }

    // Recording asked for while the recorder shows no window: after 60 s a
    // recorder process without a window is ended and started once more; no
    // process at all is code 6.
    void startWatchdog()
    {
        installRecorder("window none\n");
        adapter()->initialize();
        QTRY_COMPARE_WITH_TIMEOUT(recorderPids().size(), 1, kWaitMs);
        const int first = recorderPids().value(0);
        QVERIFY(first != 0);
        QSignalSpy failures(RecordAdapterSignal::instance(), &RecordAdapterSignal::signal_exception);
        adapter()->startRecord(QStringLiteral("s1"), false);
        // The heartbeat meanwhile finds no window, but the recorder started
        // is still on its way: no second one starts beside it.
        QSignalSpy stopped(RecordAdapterSignal::instance(), &RecordAdapterSignal::signal_recordStopped);
        m_clock->advance(5000);
        QVERIFY(stopped.wait(kWaitMs));
        QTest::qWait(500); // a start would show by then
        QCOMPARE(recorderPids(), QList<int>({first}));
        // The watchdog ends it, and a recorder runs on.
        m_clock->advance(55000);
        QTRY_VERIFY_WITH_TIMEOUT(!platform::os::processLives(first), kWaitMs);
        m_clock->advance(5000);
        QTRY_VERIFY_WITH_TIMEOUT(!recorderPids().isEmpty() && !recorderPids().contains(first), kWaitMs);
        QCOMPARE(failures.count(), 0);
    }

    void startWatchdogWithoutProcess()
    {
        installRecorder();
        QVERIFY(QFile::remove(obsFolder() + QStringLiteral("/huxobs"))); // the start fails
        adapter()->initialize();
        QSignalSpy failures(RecordAdapterSignal::instance(), &RecordAdapterSignal::signal_exception);
        adapter()->startRecord(QStringLiteral("s1"), false);
        m_clock->advance(59000);
        QTest::qWait(600);
        QCOMPARE(failures.count(), 0);
        m_clock->advance(1000);
        QTRY_COMPARE_WITH_TIMEOUT(failures.count(), 1, kWaitMs);
        QCOMPARE(failures.first().at(0).toInt(), 6);
        QCOMPARE(failures.first().at(1).toString(), QStringLiteral("recorder not initialized"));
    }

    // A recorder that never confirms publishing is code 7 after 120 s.
    void publishWatchdog()
    {
        startRecorder("publish never\n");
        QSignalSpy failures(RecordAdapterSignal::instance(), &RecordAdapterSignal::signal_exception);
        adapter()->startRecord(QStringLiteral("s1"), false);
        QTRY_COMPARE_WITH_TIMEOUT(messages(appDataObs()).count(record("s1")), 1, kWaitMs);
        for (int i = 0; i < 23; ++i) { // 115 s of heartbeats
            m_clock->advance(5000);
            QTRY_COMPARE_WITH_TIMEOUT(messages(appDataObs()).count(record("s1")), i + 2, kWaitMs);
        }
        QCOMPARE(failures.count(), 0);
        m_clock->advance(5000);
        QTRY_COMPARE_WITH_TIMEOUT(failures.count(), 1, kWaitMs);
        QCOMPARE(failures.first().at(0).toInt(), 7);
        QCOMPARE(failures.first().at(1).toString(), QStringLiteral("recorder not working"));
        // Failed, the heartbeat ends.
        const int records = messages(appDataObs()).count(record("s1"));
        m_clock->advance(10000);
        QTest::qWait(600);
        QCOMPARE(messages(appDataObs()).count(record("s1")), records);
    }

    // Failure statuses of the recorder, each raised with its code.
    void statuses_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("code");
        QTest::newRow("DirectX 1001") << 1001 << 2;
        QTest::newRow("DirectX 1005") << 1005 << 2;
        QTest::newRow("desktop audio") << 1011 << 1;
        QTest::newRow("1006") << 1006 << 10;
        QTest::newRow("other") << 3 << 10;
    }

    void statuses()
    {
        QFETCH(int, status);
        QFETCH(int, code);
        startRecorder();
        startRecording();
        QSignalSpy failures(RecordAdapterSignal::instance(), &RecordAdapterSignal::signal_exception);
        control("send 1041 " + QByteArray::number(status));
        QVERIFY(failures.wait(kWaitMs));
        QCOMPARE(failures.first().at(0).toInt(), code);
        // A status from a window that is not the recorder's counts for nothing.
        emit NotificationCenter::instance()->signal_nativeMessage(
            platform::os::NativeMessage::posted(1041, recorderWindow() + 1, 1011));
        QCOMPARE(failures.count(), 1);
        // The message channel coming back revives only a recorder that lost
        // its record server: this one stays stopped.
        const int records = messages(appDataObs()).count(record("app_lesson_u1"));
        emit NotificationCenter::instance()->signal_networkReconnected();
        m_clock->advance(10000);
        QTest::qWait(600); // a heartbeat would show by then
        QCOMPARE(messages(appDataObs()).count(record("app_lesson_u1")), records);
    }

    // A recorder that confirmed publishing is not taken, two minutes on,
    // for one that never did.
    void confirmedPublishingIsNoFailure()
    {
        startRecorder();
        startRecording("s1");
        QSignalSpy failures(RecordAdapterSignal::instance(), &RecordAdapterSignal::signal_exception);
        const int records = messages(appDataObs()).count(record("s1"));
        m_clock->advance(125000);
        QTRY_VERIFY_WITH_TIMEOUT(messages(appDataObs()).count(record("s1")) > records, kWaitMs);
        QTest::qWait(600); // the publish watchdog's time has passed too
        QCOMPARE(failures.count(), 0);
        m_clock->advance(5000);
        QTRY_VERIFY_WITH_TIMEOUT(messages(appDataObs()).count(record("s1")) > records + 1, kWaitMs);
    }

    // The configuration cannot be written and the listener gives the adapter
    // up, as the teacher's board does: the pending start is dropped, and
    // the adapter goes only once its own code is done.
    void configFailureUnderASwitchingHandler()
    {
        installRecorder("window-delay 2000\n");
        QVERIFY(QDir().mkpath(appDataObs() + QStringLiteral("/dynamic.ini")));
        ClientContext::instance()->setConfigParam(QStringLiteral("disableVMRecorder"), QStringLiteral("true"));
        QPointer<OBSRecordAdapter> obs = adapter();
        QList<int> codes;
        const QMetaObject::Connection handler =
            connect(RecordAdapterSignal::instance(), &RecordAdapterSignal::signal_exception, this, [&codes](int code) {
                codes << code;
                RecordAdapter::instance()->stopRecord(true);
                RecordAdapter::instance()->uninitialize();
                RecordAdapter::switchToVmRecorder();
            });
        obs->initialize();
        obs->config({{QStringLiteral("Monitor"), QStringLiteral("0")}});
        obs->startRecord(QStringLiteral("s1"), false);
        QTRY_VERIFY_WITH_TIMEOUT(!codes.isEmpty(), kWaitMs);
        disconnect(handler);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!obs);
        QCOMPARE(codes, QList<int>({8}));
        QTest::qWait(500);
        QVERIFY(!messages(appDataObs()).contains(record("s1")));
    }

    // Stopping with the recorder closed stops and quits it; it is not
    // looked for again.
    void stopAndClose()
    {
        startRecorder();
        startRecording("s1");
        QSignalSpy stopped(RecordAdapterSignal::instance(), &RecordAdapterSignal::signal_recordStopped);
        adapter()->stopRecord(true);
        QCOMPARE(stopped.count(), 1);
        QVERIFY(!adapter()->isReady());
        QTRY_VERIFY_WITH_TIMEOUT(recorderPids().isEmpty(), kWaitMs);
        QCOMPARE(messages(appDataObs()).filter(QStringLiteral("post 10")),
                 QStringList({QStringLiteral("post 1037 0"), QStringLiteral("post 1040 0")}));
        m_clock->advance(10000);
        QTest::qWait(600);
        QVERIFY(recorderPids().isEmpty());
    }

    // A recorder started but not yet showing its window cannot be told to
    // quit: the client's exit, a display change or the recorder closed with
    // the recording end it. A class end alone keeps it for the next class,
    // until the client's exit.
    void recorderWithoutWindowIsEnded_data()
    {
        QTest::addColumn<bool>("stop");
        QTest::addColumn<bool>("closeRecorder");
        QTest::addColumn<bool>("uninitialize");
        QTest::newRow("client exit") << false << false << true;
        QTest::newRow("recorder closed") << true << true << false;
        QTest::newRow("display change") << true << true << true;
        QTest::newRow("class end, then client exit") << true << false << true;
    }

    void recorderWithoutWindowIsEnded()
    {
        QFETCH(bool, stop);
        QFETCH(bool, closeRecorder);
        QFETCH(bool, uninitialize);
        installRecorder("window-delay 600000\n");
        adapter()->initialize();
        qint64 own = 0;
        QTRY_VERIFY_WITH_TIMEOUT((own = ownRecorders().value(0)) != 0, kWaitMs);
        adapter()->startRecord(QStringLiteral("s1"), false);
        if (stop) {
            adapter()->stopRecord(closeRecorder);
            QCOMPARE(platform::os::processLives(own), !closeRecorder);
        }
        if (uninitialize) {
            adapter()->uninitialize();
        }
        QVERIFY(!platform::os::processLives(own));
        m_clock->advance(65000); // no heartbeat or watchdog starts one again
        QTest::qWait(600);
        QVERIFY(ownRecorders().isEmpty());
    }

    // Another client's recorder of the same name is neither ended by this
    // client's start watchdog nor taken for this client's own.
    void anotherClientsRecorderSurvives_data()
    {
        QTest::addColumn<bool>("ownStarts");
        QTest::newRow("own recorder shows no window") << true;
        QTest::newRow("own recorder cannot start") << false;
    }

    void anotherClientsRecorderSurvives()
    {
        QFETCH(bool, ownStarts);
        const qint64 other = startOtherClientsRecorder();
        QVERIFY(other > 0);
        installRecorder("window none\n");
        if (!ownStarts) {
            QVERIFY(QFile::remove(obsFolder() + QStringLiteral("/huxobs")));
        }
        QSignalSpy failures(RecordAdapterSignal::instance(), &RecordAdapterSignal::signal_exception);
        adapter()->initialize();
        qint64 own = 0;
        if (ownStarts) {
            QTRY_VERIFY_WITH_TIMEOUT((own = ownRecorders().value(0)) != 0, kWaitMs);
        }
        adapter()->startRecord(QStringLiteral("s1"), false);
        m_clock->advance(60000);
        if (ownStarts) {
            // This client's own is ended and started once more.
            QTRY_VERIFY_WITH_TIMEOUT(!platform::os::processLives(own), kWaitMs);
            m_clock->advance(5000);
            QTRY_VERIFY_WITH_TIMEOUT(!ownRecorders().isEmpty() && !ownRecorders().contains(own), kWaitMs);
            QCOMPARE(failures.count(), 0);
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(failures.count(), 1, kWaitMs);
            QCOMPARE(failures.first().at(0).toInt(), 6);
        }
        QVERIFY(platform::os::processLives(other));
    }

    // The bus tells a window that hangs from one that is gone.
    void copyDataResults()
    {
        startRecorder();
        const quintptr window = recorderWindow();
        QCOMPARE(platform::os::sendCopyData(window, 1, "x", 2000), platform::os::SendResult::Delivered);
        control("hang");
        QCOMPARE(platform::os::sendCopyData(window, 1, "x", 1000), platform::os::SendResult::TimedOut);
        const int pid = recorderPids().value(0);
        ::kill(pid, SIGKILL);
        QTRY_VERIFY_WITH_TIMEOUT(!platform::os::processLives(pid), kWaitMs);
        QCOMPARE(platform::os::sendCopyData(window, 1, "x", 1000), platform::os::SendResult::WindowGone);
    }
};

QTEST_MAIN(TestObsRecordAdapter)
#include "tst_obsrecordadapter.moc"
