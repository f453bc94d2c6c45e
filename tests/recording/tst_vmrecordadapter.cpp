// The media SDK's recorder adapter driving the recorder stand-in
// "vmrecorder" as a real process, seen from its journal: the JSON
// configuration of the record messages, the device messages, and the
// recorder's status messages. Every copy-data text reaches the recorder with
// one closing zero byte.
#include "clientcontextscope.h"
#include "fakeclock.h"
#include "programprocesses.h"
#include "recorderjournal.h"

#include "foundation/fileutils.h"
#include "model/classruntimeinfo.h"
#include "model/clientcontext.h"
#include "model/notificationcenter.h"
#include "platform/os/processes.h"
#include "platform/os/windowbus.h"
#include "recording/recorders/recordadapter.h"
#include "recording/recorders/vmrecordadapter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

#include <csignal>

namespace {

// Each test gets its own application folder, fake clock and host window in init(), and drives one
// adapter made on first use. Calls on the adapter reach the recorder process as window messages,
// which the tests read back from its journal file and pick out by number. The other way, control()
// has the recorder send a status to the host window, which passes it to the notification center,
// and the outcome shows as RecordAdapterSignal signals. The recorder runs on its own, so its
// effects are polled for up to kWaitMs; the heartbeat moves with the fake clock.
constexpr int kWaitMs = 20000;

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
                    // Strictly above 1024: a status message such as 1041 is passed on, while 1024
                    // itself and lower numbers stop here.
                    if (message > 1024) {
                        emit NotificationCenter::instance()->signal_nativeMessage(
                            platform::os::NativeMessage::posted(message, wParam, lParam));
                    }
                });
    }

private:
    // Lives exactly as long as the host, so resetting m_host takes the client's window away, which
    // nothingToStart() relies on.
    platform::os::WindowEndpoint m_endpoint;
};

} // namespace

class TestVmRecordAdapter : public QObject
{
    Q_OBJECT

    void installRecorder()
    {
        const QString target = m_scope->app().filePath(QStringLiteral("vmrecorder"));
        // QFile::copy does not overwrite, so a second call within one test fails here.
        QVERIFY(QFile::copy(QStringLiteral(VMRECORDER), target));
        QFile(target).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // The recorders this test started, from its own copy: never another
    // run's, which a look-up by name would also find and the clean-up would
    // end.
    QList<int> recorderPids() const
    {
        QList<int> pids;
        for (const qint64 pid : programProcessesIn(m_scope->app().path(), QStringLiteral("vmrecorder"))) {
            // Only living processes count, so the waits for an empty list end once the recorders
            // are really gone.
            if (platform::os::processLives(pid)) {
                pids << int(pid);
            }
        }
        return pids;
    }

    // Looked up afresh on each call and 0 while the recorder has no window, so startRecorder() can
    // poll it.
    static quintptr recorderWindow() { return platform::os::findWindow(QString(), QStringLiteral("VMRMainWindow")); }

    // Reads the file anew on each call, which lets a polling check see entries the recorder has
    // added since.
    QList<RecorderJournalEntry> journal() const
    {
        QString dataPath;
        ensureAppDataDir(dataPath);
        return readRecorderJournal(dataPath + QStringLiteral("/vmrecorder-journal.txt"));
    }

    // Keeps the journal's order, so first() is the oldest entry of that number and last() the
    // newest. The list may be empty; check its size before taking either.
    QList<RecorderJournalEntry> entriesOf(quint64 number) const
    {
        QList<RecorderJournalEntry> found;
        for (const RecorderJournalEntry &entry : journal()) {
            if (entry.message == number) {
                found << entry;
            }
        }
        return found;
    }

    // The JSON text of a record message, without its closing zero byte.
    static QJsonObject json(const RecorderJournalEntry &entry)
    {
        // The parser refuses bytes after the end of the document: with the zero byte left on, the
        // result would be an empty object.
        return QJsonDocument::fromJson(entry.payload.left(entry.payload.size() - 1)).object();
    }

    void control(const QByteArray &command)
    {
        QCOMPARE(platform::os::sendCopyData(recorderWindow(), 9000, command, 5000),
                 platform::os::SendResult::Delivered);
    }

    // Made on first use, after init() has set up the scope, the clock and the host window. A test
    // that never asks for it leaves nothing to uninitialize.
    VMRecordAdapter *adapter()
    {
        if (!m_adapter) {
            m_adapter = std::make_unique<VMRecordAdapter>();
        }
        return m_adapter.get();
    }

    // Initialised with the recorder's window up.
    void startRecorder()
    {
        // The program must be in place before initialize() looks for it. The adapter counts as
        // initialized at once, while the window shows only later and is polled for.
        installRecorder();
        adapter()->initialize();
        QVERIFY(adapter()->isInitialized());
        QTRY_VERIFY_WITH_TIMEOUT(recorderWindow(), kWaitMs);
    }

    std::unique_ptr<ClientContextScope> m_scope;
    std::unique_ptr<HostWindow> m_host;
    std::unique_ptr<FakeClock> m_clock;
    std::unique_ptr<VMRecordAdapter> m_adapter;

private slots:
    // Qt Test runs this before each test function and again before each data row, so no row sees
    // another's journal or adapter.
    void init()
    {
        m_scope = std::make_unique<ClientContextScope>();
        QVERIFY(m_scope->isReady());
        m_clock = std::make_unique<FakeClock>();
        m_host = std::make_unique<HostWindow>();
        ClientContext::instance()->runtimeInfo()->setChannelOnline(true);
    }

    // Runs after failed tests too. The adapter lets go first, then recorders still alive are
    // killed, and the scope goes last because recorderPids() reads its folder.
    void cleanup()
    {
        if (m_adapter) {
            m_adapter->uninitialize();
        }
        m_adapter.reset();
        for (int pid : recorderPids()) {
            ::kill(pid, SIGKILL);
        }
        QTRY_VERIFY_WITH_TIMEOUT(recorderPids().isEmpty(), kWaitMs);
        m_host.reset();
        m_clock.reset();
        m_scope.reset();
    }

    void jsonConfiguration_data()
    {
        QTest::addColumn<RecordConfig>("values");
        QTest::addColumn<QByteArray>("expected");
        // BaseWidth without BaseHeight does not count: 1920 and BaseX 5 give way to 1080 and 0.
        // With CaptureRegion at "0", CaptureRegionX 7 is left out altogether.
        QTest::newRow("defaults, BaseWidth alone")
            << RecordConfig{{"Monitor", "0"}, {"BaseWidth", "1920"}, {"BaseX", "5"}, {"CaptureRegionX", "7"}}
            << QByteArray("{\"BaseHeight\":\"650\",\"BaseWidth\":\"1080\",\"BaseX\":\"0\",\"BaseY\":\"0\","
                          "\"CaptureRegion\":\"0\","
                          "\"Downscale\":\"1.0\",\"FPS\":\"15\",\"MicDevice\":\"Default\",\"Monitor\":\"0\","
                          "\"PlaybackDevice\":\"Default\",\"PublishURL\":\"\",\"RecordWindowName\":\"HuxWindow\","
                          "\"VideoBitrate\":\"400\",\"streamId\":\"app_l1_u1\"}");
        // Some keys change their name on the way: RecordVideoBitrate becomes VideoBitrate,
        // RecordFPS becomes FPS and RecordServerUrl becomes PublishURL. The quotes in the speaker
        // id must arrive escaped.
        QTest::newRow("everything, region")
            << RecordConfig{{"PlaybackDevice", "spk \"1\""},
                            {"MicDevice", "mic:2"},
                            {"BaseX", "3"},
                            {"BaseY", "4"},
                            {"BaseWidth", "1600"},
                            {"BaseHeight", "900"},
                            {"Downscale", "1.5"},
                            {"RecordVideoBitrate", "800"},
                            {"RecordFPS", "20"},
                            {"CaptureRegion", "1"},
                            {"CaptureRegionX", "10"},
                            {"CaptureRegionY", "20"},
                            {"Monitor", "1"},
                            {"RecordServerUrl", "rtmp://r/live"}}
            << QByteArray("{\"BaseHeight\":\"900\",\"BaseWidth\":\"1600\",\"BaseX\":\"3\",\"BaseY\":\"4\","
                          "\"CaptureRegion\":\"1\","
                          "\"CaptureRegionX\":\"10\",\"CaptureRegionY\":\"20\",\"Downscale\":\"1.5\",\"FPS\":\"20\","
                          "\"MicDevice\":\"mic:2\",\"Monitor\":\"1\",\"PlaybackDevice\":\"spk \\\"1\\\"\","
                          "\"PublishURL\":\"rtmp://r/live\",\"RecordWindowName\":\"HuxWindow\","
                          "\"VideoBitrate\":\"800\",\"streamId\":\"app_l1_u1\"}");
        // The region is on but only Y is given: both coordinates fall back to 32, and the given 10
        // is not kept.
        QTest::newRow("region without X")
            << RecordConfig{{"CaptureRegion", "1"}, {"CaptureRegionY", "10"}}
            << QByteArray(
                   "{\"BaseHeight\":\"650\",\"BaseWidth\":\"1080\",\"BaseX\":\"0\",\"BaseY\":\"0\",\"CaptureRegion\":"
                   "\"1\","
                   "\"CaptureRegionX\":\"32\",\"CaptureRegionY\":\"32\",\"Downscale\":\"1.0\",\"FPS\":\"15\","
                   "\"MicDevice\":\"Default\",\"Monitor\":\"0\",\"PlaybackDevice\":\"Default\",\"PublishURL\":\"\","
                   "\"RecordWindowName\":\"HuxWindow\",\"VideoBitrate\":\"400\",\"streamId\":\"app_l1_u1\"}");
    }

    // A configuration given before the recorder's window shows travels, as
    // compact JSON with the stream id, in the record message once it is up;
    // the heartbeat repeats it every 5 s, with 1042 under server recording.
    void jsonConfiguration()
    {
        QFETCH(RecordConfig, values);
        QFETCH(QByteArray, expected);
        installRecorder();
        // Set up before the start, so that its signal cannot be missed.
        QSignalSpy started(RecordAdapterSignal::instance(), &RecordAdapterSignal::signal_recordStarted);
        adapter()->initialize();
        adapter()->config(values);
        adapter()->startRecord(QStringLiteral("app_l1_u1"), false);
        QTRY_COMPARE_WITH_TIMEOUT(entriesOf(1036).size(), 1, kWaitMs);
        QCOMPARE(entriesOf(1036).first().payload, expected + '\0');
        QCOMPARE(started.count(), 1);
        QCOMPARE(started.first().first().toInt(), 4);

        // Starting again with true changes the message number from 1036 to 1042; the payload stays
        // the same.
        adapter()->startRecord(QStringLiteral("app_l1_u1"), true);
        QTRY_COMPARE_WITH_TIMEOUT(entriesOf(1042).size(), 1, kWaitMs);
        // One step of 5000 ms brings one heartbeat, so the count goes from 1 to 2 and last() is
        // the repeated message.
        m_clock->advance(5000);
        QTRY_COMPARE_WITH_TIMEOUT(entriesOf(1042).size(), 2, kWaitMs);
        QCOMPARE(entriesOf(1042).last().payload, expected + '\0');
    }

    // Device changes while recording go as their own messages: an empty
    // speaker id still goes (its zero byte alone), an empty microphone id
    // does not; the record messages keep the old devices until the next
    // configuration.
    void deviceMessages()
    {
        startRecorder();
        adapter()->config({{"PlaybackDevice", "spk-a"}, {"MicDevice", "mic-a"}});
        adapter()->startRecord(QStringLiteral("s1"), false);
        QTRY_COMPARE_WITH_TIMEOUT(entriesOf(1036).size(), 1, kWaitMs);
        adapter()->setRecordSpeaker(QString());
        adapter()->setRecordMicrophone(QString());
        adapter()->setRecordMicrophone(QStringLiteral("mic-b"));
        // The microphone message is sent last, so once it is in the journal the speaker message
        // before it is expected there too. A count of 1 also shows that the empty microphone id
        // sent nothing.
        QTRY_COMPARE_WITH_TIMEOUT(entriesOf(1050).size(), 1, kWaitMs);
        // The length is given because the text alone would end at the zero byte: five letters and
        // the zero make 6.
        QCOMPARE(entriesOf(1050).first().payload, QByteArray("mic-b\0", 6));
        QCOMPARE(entriesOf(1051).size(), 1);
        QCOMPARE(entriesOf(1051).first().payload, QByteArray(1, '\0'));

        m_clock->advance(5000);
        QTRY_COMPARE_WITH_TIMEOUT(entriesOf(1036).size(), 2, kWaitMs);
        QCOMPARE(json(entriesOf(1036).last()).value(QStringLiteral("MicDevice")).toString(), QStringLiteral("mic-a"));
        QCOMPARE(json(entriesOf(1036).last()).value(QStringLiteral("PlaybackDevice")).toString(),
                 QStringLiteral("spk-a"));
    }

    // Status 4 while recording starts the recording again and tells so
    // twice; status 3 stops it each time, and only the third in a row moves
    // to the next record server.
    void recorderStatus()
    {
        startRecorder();
        adapter()->config({{"RecordServerUrl", "rtmp://a/live"}, {"RecordServerUrls", "rtmp://a/live;rtmp://b/live"}});
        adapter()->startRecord(QStringLiteral("s1"), false);
        QTRY_COMPARE_WITH_TIMEOUT(entriesOf(1036).size(), 1, kWaitMs);

        // Created after the first start, whose signal is therefore not counted: both signals
        // awaited below come from status 4.
        QSignalSpy started(RecordAdapterSignal::instance(), &RecordAdapterSignal::signal_recordStarted);
        control("send 1041 4");
        QTRY_COMPARE_WITH_TIMEOUT(started.count(), 2, kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(entriesOf(1036).size(), 2, kWaitMs);

        QSignalSpy stopped(RecordAdapterSignal::instance(), &RecordAdapterSignal::signal_recordStopped);
        QSignalSpy changed(RecordAdapterSignal::instance(), &RecordAdapterSignal::signal_recordSeverChanged);
        // The stop count goes 1, 2, 3 while the change count stays 0, 0 and then becomes 1.
        for (int failure = 1; failure <= 3; ++failure) {
            control("send 1041 3");
            QTRY_COMPARE_WITH_TIMEOUT(stopped.count(), failure, kWaitMs);
            QCOMPARE(changed.count(), failure == 3 ? 1 : 0);
        }
        QCOMPARE(changed.first().first().toString(), QStringLiteral("rtmp://b/live"));
        QTRY_COMPARE_WITH_TIMEOUT(entriesOf(1037).size(), 1, kWaitMs);
        m_clock->advance(5000);
        // Until the heartbeat arrives, the last 1036 still carries the first server's address, so
        // the content is polled and not just read once.
        QTRY_VERIFY_WITH_TIMEOUT(json(entriesOf(1036).last()).value(QStringLiteral("PublishURL")).toString() ==
                                     QLatin1String("rtmp://b/live"),
                                 kWaitMs);

        QSignalSpy failures(RecordAdapterSignal::instance(), &RecordAdapterSignal::signal_exception);
        control("send 1041 100");
        QTRY_COMPARE_WITH_TIMEOUT(failures.count(), 1, kWaitMs);
        QCOMPARE(failures.first().at(0).toInt(), 6);
        QCOMPARE(failures.first().at(1).toString(), QStringLiteral("failed to initialize"));
    }

    // Stopping with the recorder closed stops and quits it.
    void stopAndClose()
    {
        startRecorder();
        adapter()->config({{"Monitor", "0"}});
        adapter()->startRecord(QStringLiteral("s1"), false);
        QTRY_COMPARE_WITH_TIMEOUT(entriesOf(1036).size(), 1, kWaitMs);
        adapter()->stopRecord(true);
        // Holds as soon as stopRecord() returns, before the process has ended.
        QVERIFY(!adapter()->isReady());
        QTRY_VERIFY_WITH_TIMEOUT(recorderPids().isEmpty(), kWaitMs);
        // Read after the recorder has gone, so nothing more can be added and the counts are final.
        QCOMPARE(entriesOf(1037).size(), 1);
        QCOMPARE(entriesOf(1040).size(), 1);
    }

    // Without the program or without the client's window nothing starts;
    // a start of recording then reports code 6.
    void nothingToStart()
    {
        QSignalSpy failures(RecordAdapterSignal::instance(), &RecordAdapterSignal::signal_exception);
        // First case: the host window is there but the program is not. The second call below has
        // the program but no window.
        adapter()->initialize();
        installRecorder();
        m_host.reset();
        adapter()->initialize();
        QVERIFY(!adapter()->isInitialized());
        adapter()->startRecord(QStringLiteral("s"), false);
        // Exactly one: the two initialize() calls that came to nothing raised no exception signal,
        // only startRecord() did.
        QCOMPARE(failures.count(), 1);
        QCOMPARE(failures.first().at(0).toInt(), 6);
        QCOMPARE(failures.first().at(1).toString(), QStringLiteral("not initialized"));
        QVERIFY(recorderPids().isEmpty());
    }
};

QTEST_MAIN(TestVmRecordAdapter)
#include "tst_vmrecordadapter.moc"
