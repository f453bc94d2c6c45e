// A teacher's recording. The record server the recorder moved to outlives
// the run: one client context on a teacher's board takes the change and
// ends, and a fresh client context over the same user files hands that
// server to the document recorder as the preferred one. A trial lesson is
// never recorded: its recording start neither reports nor records. A class
// recorded by the client's recorder program (the stand-in laid out beside
// the client) hands the recorder its settings before it records, moves to
// the next record server after three connect failures and keeps the
// settings for a recorder that it starts again. Document recording follows
// the document area as it changes. The recorders' failures reach the board
// only while it is in a class.
#include "classpageentry.h"
#include "clientcontextscope.h"
#include "programprocesses.h"
#include "recorderjournal.h"
#include "rtcservicescope.h"

#include "model/classentry.h"
#include "app/appcontexthost.h"
#include "model/clientcontext.h"
#include "model/classcontroller.h"
#include "classboard/teacher/teacherclassboard.h"
#include "classroom/classroompage.h"
#include "devices/devicecontroller.h"
#include "im/defaultimsession.h"
#include "foundation/fileutils.h"
#include "model/classruntimeinfo.h"
#include "model/notificationcenter.h"
#include "platform/os/windowbus.h"
#include "preview/mainwindowpreviewframe.h"
#include "recording/docrecord/docrecorder.h"
#include "recording/recorders/recordadapter.h"
#include "widgets/toasttipmanager.h"
#include "widgets/uiresourcemanager.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QScreen>
#include <QtTest>

#include <csignal>
#include <functional>
#include <memory>

namespace {

// Keeps the servers the board configures; records nothing.
class ServerKeepingDocRecorder final : public DocRecorder
{
public:
    QString servers;
    QString preferred;

    void stop() override {}
    bool isRecording() const override { return false; }
    void setRecordServers(const QString &list, const QString &chosen) override
    {
        servers = list;
        preferred = chosen;
    }
};

// Keeps the document area the board hands over and its place in its
// parent at that moment (what the recorder copies), and counts the starts.
class AreaKeepingDocRecorder final : public DocRecorder
{
public:
    QPointer<QWidget> area;
    QRect geometry;
    int starts = 0;

    void stop() override {}
    bool isRecording() const override { return false; }
    void setCaptureWidget(QWidget *, QWidget *recorded) override
    {
        area = recorded;
        geometry = recorded ? recorded->geometry() : QRect();
    }
    void start(const QString &) override { ++starts; }
};

// The client's window "HuxWindow" as the recorder programs address it: what
// they post to it reaches the hub, as the video layer window passes it on.
class HostWindow : public QObject
{
public:
    HostWindow()
        : m_endpoint(QStringLiteral("HuxWindow"), QStringLiteral("HuxWindow"))
    {
        connect(&m_endpoint, &platform::os::WindowEndpoint::signal_message, this,
                [](uint message, quint64 w, qint64 l) {
                    emit NotificationCenter::instance()->signal_nativeMessage(
                        platform::os::NativeMessage::posted(message, w, l));
                });
    }

private:
    platform::os::WindowEndpoint m_endpoint;
};

QString dynamicIniLine(const QString &dataFolder, const QString &key)
{
    QFile file(dataFolder + QStringLiteral("/dynamic.ini"));
    if (!file.open(QIODevice::ReadOnly)) {
        return QString();
    }
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.startsWith(key.toUtf8() + '=')) {
            return QString::fromUtf8(line.trimmed());
        }
    }
    return QString();
}

} // namespace

class TestTeacherRecording : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<ClientContextScope> m_scope;
    std::unique_ptr<RtcServiceScope> m_rtc;
    std::unique_ptr<ClassRoomPage> m_page;
    QPointer<TeacherClassBoard> m_board;

    std::unique_ptr<HostWindow> m_host;

    // The OBS recorder stand-in in "obs" beside the client, as the build
    // lays it out.
    QString installObsRecorder()
    {
        const QString obs = m_scope->app().filePath(QStringLiteral("obs"));
        const QString built = QFileInfo(QStringLiteral(HUXOBS)).path();
        for (const QString &file :
             {QStringLiteral("huxobs"), QStringLiteral("global.ini"), QStringLiteral("profiles/Untitled.ini"),
              QStringLiteral("sceneCollection/scenes.xconfig")}) {
            QDir().mkpath(QFileInfo(obs + QLatin1Char('/') + file).path());
            QFile::copy(built + QLatin1Char('/') + file, obs + QLatin1Char('/') + file);
        }
        const QString program = obs + QStringLiteral("/huxobs");
        QFile(program).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return program;
    }

    // A run of the client up to a teacher's board in an ongoing lesson; the
    // application folder and the user's files are the first run's.
    // beforeJoining runs once the user and the class are set, before the
    // board takes the class.
    void startRun(const QJsonObject &classExtra = QJsonObject(), const std::function<void()> &beforeJoining = {},
                  const QSize &pageSize = QSize())
    {
        if (!m_scope) {
            m_scope = std::make_unique<ClientContextScope>(
                QJsonDocument(QJsonObject{{"recordServerUrls", "rtmp://a;rtmp://b;rtmp://c"}}).toJson());
            QVERIFY(m_scope->isReady());
        } else {
            QVERIFY(initializeClientContext());
        }
        DefaultImSession::create();
        m_rtc = std::make_unique<RtcServiceScope>();
        // The user's configuration sends reports to the business server.
        HttpFake &business = m_scope->configServer();
        const QJsonObject userConfig{{"businessServerUrl", business.baseUrl()},
                                     {"reportServerUrl", QString(business.baseUrl() + QStringLiteral("/r"))}};
        business.setReply(QStringLiteral("POST"), QStringLiteral("/service/ini/user"),
                          HttpFakeReply::json(QJsonDocument(QJsonObject{{"status", 1}, {"data", userConfig}}).toJson()));
        ClientContext *context = ClientContext::instance();
        context->setCurrentUser(QStringLiteral(R"({"id":"t1","name":"T","type":"teacher","token":"t"})"));
        QJsonObject entry{{"id", "L7"}, {"category", "1vs1"}, {"status", 1}, {"title", "T"}, {"teacherId", "t1"}};
        for (auto it = classExtra.begin(); it != classExtra.end(); ++it) {
            entry.insert(it.key(), it.value());
        }
        context->setCurrentClass(QString::fromUtf8(QJsonDocument(entry).toJson(QJsonDocument::Compact)));
        QVERIFY(context->currentClass());
        if (beforeJoining) {
            beforeJoining();
        }
        // The IM room of the class was joined: the board takes the class.
        m_page = enterClassPage(pageSize.isValid() ? ClassPageStep::Joined | ClassPageStep::Shown
                                                   : ClassPageSteps(ClassPageStep::Joined),
                                pageSize.isValid() ? pageSize : QSize());
        QVERIFY(m_page);
        m_board = qobject_cast<TeacherClassBoard *>(m_page->classBoard());
        QVERIFY(m_board);
    }

    int reportsWithOpt(const QString &opt) const
    {
        int count = 0;
        for (const HttpFakeRequest &request : m_scope->configServer().requests()) {
            count += request.query.queryItemValue(QStringLiteral("opt")) == opt
                     || QString::fromUtf8(request.body).contains(QLatin1String("opt=") + opt);
        }
        return count;
    }

    // The run ends as the program does: the context writes the user's files.
    void endRun()
    {
        m_page.reset();
        m_rtc.reset();
        uninitializeClientContext();
    }

    QString preferredOnStart()
    {
        ServerKeepingDocRecorder recorder;
        DocRecorder::setInstance(&recorder);
        m_board->startDocRecord(false);
        DocRecorder::setInstance(nullptr);
        [&] { QCOMPARE(recorder.servers, QStringLiteral("rtmp://a;rtmp://b;rtmp://c")); }();
        return recorder.preferred;
    }

private slots:
    void cleanup()
    {
        DocRecorder::setInstance(nullptr);
        // The recorder is told to quit; one that does not is ended.
        RecordAdapter::instance()->uninitialize();
        delete RecordAdapter::instance();
        if (m_scope) {
            const QString program = m_scope->app().filePath(QStringLiteral("obs/huxobs"));
            if (!QTest::qWaitFor([&] { return programProcesses(program).isEmpty(); }, 20000)) {
                for (qint64 pid : programProcesses(program)) {
                    ::kill(pid_t(pid), SIGKILL);
                }
            }
        }
        m_host.reset();
        endRun();
        m_scope.reset();
    }

    void aChangedServerIsPreferredByTheNextRun()
    {
        startRun();
        QCOMPARE(preferredOnStart(), QString());
        emit RecordAdapterSignal::instance()->signal_recordSeverChanged(QStringLiteral("rtmp://c"));
        QCOMPARE(preferredOnStart(), QStringLiteral("rtmp://c"));
        endRun();

        startRun();
        QCOMPARE(ClientContext::instance()->localData(QStringLiteral("recordServerUrl")), QStringLiteral("rtmp://c"));
        QCOMPARE(preferredOnStart(), QStringLiteral("rtmp://c"));
    }

    // A later report of the board follows as a sentinel, so that a report
    // that should not come had its chance to arrive.
    void aTrialLessonIsNotRecorded_data()
    {
        QTest::addColumn<bool>("trial");
        QTest::newRow("a lesson") << false;
        QTest::newRow("a trial lesson") << true;
    }

    void aTrialLessonIsNotRecorded()
    {
        QFETCH(bool, trial);
        // A trial lesson's status comes as the client's own (2, ongoing).
        startRun(trial ? QJsonObject{{"lessonType", 2}, {"status", 2}} : QJsonObject());
        QCOMPARE(m_board->currentClass()->isExperienceLesson(), trial);
        QCOMPARE(m_board->currentClassStatus(), int(ClassEntry::StatusOngoing));
        // The board started the recording on entering; it is asked again.
        m_board->startRecord();
        emit RecordAdapterSignal::instance()->signal_recordSeverChanged(QStringLiteral("rtmp://b"));
        QTRY_COMPARE_WITH_TIMEOUT(reportsWithOpt(QStringLiteral("record_server_changed")), 1, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(reportsWithOpt(QStringLiteral("start_record")), trial ? 0 : 2, 20000);
    }

    // The recorder gets its settings before the recording starts: the first
    // of the three record servers in "dynamic.ini" with the board's picture
    // of the screen, read (1038) before the first record message (1036).
    // Three connect failures move it to the second server: the file names
    // it, the recorder is told to read it again and records on. A recorder
    // that went away is started again and gets the same settings first.
    void theRecorderIsConfiguredBeforeItRecords()
    {
        QString program;
        startRun({}, [&] {
            ClientContext::instance()->setConfigParam(QStringLiteral("enableClientRecord"), QStringLiteral("true"));
            program = installObsRecorder();
            m_host = std::make_unique<HostWindow>();
            delete RecordAdapter::instance(); // a fresh OBS adapter, without settings
            // The main window starts the recorder when the class room is joined.
            RecordAdapter::instance()->initialize();
        });
        QVERIFY(m_board);
        QCOMPARE(m_board->classController()->recordMode(), 1);
        QString dataFolder;
        QVERIFY(ensureAppDataSubDir(QStringLiteral("OBS"), dataFolder));
        const QString journal = dataFolder + QStringLiteral("/huxobs-journal.txt");
        const QByteArray streamId = m_board->classController()->makeRecordStreamId().toUtf8();
        // The journal's entries written from the time since on: 1037 ('S'),
        // 1038 ('C') and the record messages of the stream id ('R'), in
        // order; '?' for a record message of another payload.
        const auto events = [&](qint64 since) {
            QByteArray seen;
            for (const RecorderJournalEntry &entry : readRecorderJournal(journal)) {
                if (entry.ms < since) {
                    continue;
                }
                if (entry.kind == "post" && (entry.message == 1037 || entry.message == 1038)) {
                    seen += entry.message == 1037 ? 'S' : 'C';
                } else if (entry.kind == "copydata" && entry.message == 1036) {
                    seen += entry.payload == streamId + '\0' ? 'R' : '?';
                }
            }
            return seen;
        };

        QTRY_VERIFY_WITH_TIMEOUT(events(0).contains('R'), 30000);
        QVERIFY2(events(0).startsWith("CR"), events(0).constData());
        QCOMPARE(dynamicIniLine(dataFolder, QStringLiteral("PublishURL")), QStringLiteral("PublishURL=rtmp://a"));
        // The board's settings, not the recorder's defaults (1080 x 650).
        const QSize screen = QGuiApplication::primaryScreen()->size();
        QCOMPARE(dynamicIniLine(dataFolder, QStringLiteral("BaseWidth")),
                 QStringLiteral("BaseWidth=%1").arg(screen.width()));
        QCOMPARE(dynamicIniLine(dataFolder, QStringLiteral("BaseHeight")),
                 QStringLiteral("BaseHeight=%1").arg(screen.height()));
        QFile ini(dataFolder + QStringLiteral("/dynamic.ini"));
        QVERIFY(ini.open(QIODevice::ReadOnly));
        QVERIFY(ini.readAll().startsWith("\r\n\r\n[Dynamic]\r\nPlaybackDevice="));
        ini.close();

        // The message channel is up: failures move the recorder on.
        ClientContext::instance()->runtimeInfo()->setChannelOnline(true);
        const quintptr recorder = platform::os::findWindow(QStringLiteral("HuxOBSWindowClass"), QString());
        QVERIFY(recorder);
        const qint64 failing = QDateTime::currentMSecsSinceEpoch();
        for (int failure = 0; failure < 3; ++failure) {
            QCOMPARE(platform::os::sendCopyData(recorder, 9000, QByteArray("send 1041 7")),
                     platform::os::SendResult::Delivered);
        }
        QTRY_COMPARE_WITH_TIMEOUT(dynamicIniLine(dataFolder, QStringLiteral("PublishURL")),
                                  QStringLiteral("PublishURL=rtmp://b"), 20000);
        // Stopped, told to read the settings again, recording on with the
        // next heartbeat.
        QTRY_VERIFY_WITH_TIMEOUT(events(failing).contains("SCR"), 30000);
        QVERIFY2(!events(failing).contains('?'), events(failing).constData());
        QCOMPARE(ClientContext::instance()->localData(QStringLiteral("recordServerUrl")), QStringLiteral("rtmp://b"));

        // The recorder goes away; the heartbeat starts it again and hands it
        // the settings before the record message.
        const QList<qint64> running = programProcesses(program);
        QCOMPARE(running.size(), 1);
        QVERIFY(::kill(pid_t(running.first()), SIGKILL) == 0);
        const qint64 killed = QDateTime::currentMSecsSinceEpoch();
        QTRY_VERIFY_WITH_TIMEOUT(events(killed).contains('R'), 40000);
        QVERIFY2(events(killed).startsWith("CR"), events(killed).constData());
        QCOMPARE(dynamicIniLine(dataFolder, QStringLiteral("PublishURL")), QStringLiteral("PublishURL=rtmp://b"));
        const QList<qint64> restarted = programProcesses(program);
        QCOMPARE(restarted.size(), 1);
        QVERIFY(restarted.first() != running.first());
    }

    // While the document area is recorded, the recorder records the area
    // where it is now: after the page grew and after the content switched
    // from the slide to the core video and back.
    void documentRecordingFollowsTheArea()
    {
        startRun({}, {}, QSize(1200, 700));
        QVERIFY(m_board);
        AreaKeepingDocRecorder recorder;
        DocRecorder::setInstance(&recorder);
        m_board->flipContentToSlide();
        QTRY_VERIFY(m_board->sliderFrame()->isVisible());
        m_board->startDocRecord(false);
        QCOMPARE(recorder.starts, 1);
        QCOMPARE(recorder.area.data(), static_cast<QWidget *>(m_board->sliderFrame()));
        const QRect first = recorder.geometry;

        m_page->resize(1600, 1000);
        QTRY_VERIFY(m_board->sliderFrame()->geometry() != first);
        QTRY_COMPARE(recorder.geometry, m_board->sliderFrame()->geometry());

        m_board->flipContentToVideo();
        QTRY_COMPARE(recorder.area.data(), static_cast<QWidget *>(m_board->coreVideoFrame()));
        QTRY_COMPARE(recorder.geometry, m_board->coreVideoFrame()->geometry());
        m_board->flipContentToSlide();
        QTRY_COMPARE(recorder.area.data(), static_cast<QWidget *>(m_board->sliderFrame()));
        QTRY_COMPARE(recorder.geometry, m_board->sliderFrame()->geometry());
        QCOMPARE(recorder.starts, 1);
        DocRecorder::setInstance(nullptr);
    }

    // A recorder failure reaches a board in its class only: after the
    // board's reset the desktop recorder is neither replaced nor followed by
    // document recording, and a document recorder error shows no tip.
    void recorderFailuresReachTheBoardInItsClassOnly()
    {
        AreaKeepingDocRecorder recorder;
        DocRecorder::setInstance(&recorder);
        UiResourceManager::instance()->loadUiTables(QStringLiteral("en"));
        startRun({}, {}, QSize(1200, 700));
        QVERIFY(m_board);
        // A lost record server: the lasting tip, nothing else.
        const QString tip = UiResourceManager::instance()->getString(QStringLiteral("obs_failedToConnectRTMPServer"));
        QVERIFY(!tip.isEmpty());
        ToastTipManager::instance()->closeAll();
        emit recorder.signal_recordError(1, QStringLiteral("server lost"));
        QVERIFY(ToastTipManager::instance()->isTipShowing(tip));
        ToastTipManager::instance()->closeAll();

        m_board->reset();
        RecordAdapter *desktop = RecordAdapter::instance();
        emit RecordAdapterSignal::instance()->signal_exception(1, QStringLiteral("crashed"));
        emit recorder.signal_recordError(1, QStringLiteral("server lost"));
        QCOMPARE(RecordAdapter::instance(), desktop);
        QVERIFY(!ToastTipManager::instance()->isTipShowing(tip));
        QCOMPARE(recorder.starts, 0);
        DocRecorder::setInstance(nullptr);
    }
};

QTEST_MAIN(TestTeacherRecording)
#include "tst_teacherrecording.moc"
