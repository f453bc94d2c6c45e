// The configuration a board hands the client recorder: the recorded
// rectangle and its downscale on the screen the test runs on (the test is
// run on several screen sizes), the record server, the slide area of a
// co-streaming large class, and no configuration at all unless the class is
// recorded by the client. On a screen the media SDK's recorder fits, a
// teacher board whose OBS recorder fails moves the recording to it.
#include "classpageentry.h"
#include "clientcontextscope.h"
#include "obsrecorderwindow.h"
#include "rtcservicescope.h"

#include "classboard/classboard.h"
#include "classroom/classroompage.h"
#include "devices/devicecontroller.h"
#include "foundation/fileutils.h"
#include "im/defaultimsession.h"
#include "model/classcontroller.h"
#include "model/classentry.h"
#include "model/clientcontext.h"
#include "model/notificationcenter.h"
#include "platform/os/kernelfs.h"
#include "platform/os/windowbus.h"
#include "preview/mainwindowpreviewframe.h"
#include "recording/recorders/recordadapter.h"
#include "recording/recorders/vmrecordadapter.h"
#include "stream/streamsession.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScreen>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// The record server the recorder reported last, which only the role boards
// set; reached through a pointer to the member, never made.
struct RecordServerProbe : ClassBoard
{
    static void set(ClassBoard *board, const QString &url) { board->*(&RecordServerProbe::mRecordServerUrl) = url; }
};

} // namespace

class TestRecorderConfig : public QObject
{
    Q_OBJECT

private:
    void enterPage(const QString &role, const QString &category, QJsonObject appIni, const QJsonObject &classExtra = {})
    {
        for (const char *key : {"enableStudentRecord", "enableClientRecord"}) {
            if (!appIni.contains(QLatin1String(key))) {
                appIni.insert(QLatin1String(key), QStringLiteral("true"));
            }
        }
        m_scope = std::make_unique<ClientContextScope>(QJsonDocument(appIni).toJson());
        QVERIFY(m_scope->isReady());
        DefaultImSession::create();
        m_rtc = std::make_unique<RtcServiceScope>();
        ClientContext *context = ClientContext::instance();
        context->setCurrentUser(QStringLiteral(R"({"id":"u1","name":"N","type":"%1","token":"t"})").arg(role));
        QJsonObject entry{{"id", "L1"}, {"category", category}, {"status", 1}, {"title", "T"}, {"teacherId", "t1"}};
        for (auto it = classExtra.begin(); it != classExtra.end(); ++it) {
            entry.insert(it.key(), it.value());
        }
        context->setCurrentClass(QString::fromUtf8(QJsonDocument(entry).toJson(QJsonDocument::Compact)));
        QVERIFY(context->currentClass());
        // The IM room of the class was joined: the board takes the class.
        m_page = enterClassPage(ClassPageStep::Shown | ClassPageStep::Joined, QSize(1200, 700));
        QVERIFY(m_page);
        m_board = m_page->classBoard();
        QVERIFY(m_board);
    }

    // The configuration the board hands the recorder, empty when it hands
    // none: a configuration reaches the OBS recorder as a new "dynamic.ini"
    // to read (message 1038).
    QMap<QString, QString> sentConfig()
    {
        ObsRecorderWindow recorder;
        delete RecordAdapter::instance(); // a fresh adapter, holding no configuration yet
        RecordAdapter::instance()->initialize();
        m_board->configClientRecorder();
        QTest::qWait(200);
        RecordAdapter::instance()->uninitialize();
        return recorder.posted.contains(1038) ? m_board->clientRecorderConfig() : QMap<QString, QString>();
    }

    std::unique_ptr<ClientContextScope> m_scope;
    std::unique_ptr<RtcServiceScope> m_rtc;
    std::unique_ptr<ClassRoomPage> m_page;
    QPointer<ClassBoard> m_board;

    // The recorder programs beside the client, as the build lays them out.
    void installRecorders()
    {
        const QString obs = m_scope->app().filePath(QStringLiteral("obs"));
        const QString built = QFileInfo(QStringLiteral(HUXOBS)).path();
        for (const QString &file :
             {QStringLiteral("huxobs"), QStringLiteral("global.ini"), QStringLiteral("profiles/Untitled.ini"),
              QStringLiteral("sceneCollection/scenes.xconfig")}) {
            QVERIFY(QDir().mkpath(QFileInfo(obs + QLatin1Char('/') + file).path()));
            QVERIFY(QFile::copy(built + QLatin1Char('/') + file, obs + QLatin1Char('/') + file));
        }
        const QString vm = m_scope->app().filePath(QStringLiteral("vmrecorder"));
        QVERIFY(QFile::copy(QStringLiteral(VMRECORDER), vm));
        for (const QString &program : QStringList{obs + QStringLiteral("/huxobs"), vm}) {
            QFile(program).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
    }

private slots:
    void cleanup()
    {
        m_page.reset();
        m_rtc.reset();
        m_scope.reset();
    }

    // The whole screen is recorded, downscaled by its height.
    void downscaleFollowsTheScreen()
    {
        const QSize screen = QGuiApplication::primaryScreen()->size();
        const QList<QPair<QSize, QString>> downscales{
            {QSize(1366, 768), "1.0"}, {QSize(1920, 1080), "1.5"}, {QSize(2560, 1440), "2.0"}};
        QString expected;
        for (const auto &downscale : downscales) {
            if (downscale.first == screen) {
                expected = downscale.second;
            }
        }
        QVERIFY2(!expected.isEmpty(), "the test runs on one of the three screens");
        enterPage(QStringLiteral("student"), QStringLiteral("1vs1"), {{"RecordFPS", "40"}});
        const QMap<QString, QString> config = sentConfig();
        QCOMPARE(config.value("Downscale"), expected);
        QCOMPARE(config.value("CaptureRegion"), QStringLiteral("0"));
        QCOMPARE(config.value("Monitor"), QStringLiteral("0"));
        QCOMPARE(QSize(config.value("BaseWidth").toInt(), config.value("BaseHeight").toInt()), screen);
        QCOMPARE(config.value("RecordFPS"), QStringLiteral("30"));
        QCOMPARE(config.value("RecordVideoBitrate"), QStringLiteral("400"));
    }

    void recordServer_data()
    {
        QTest::addColumn<QString>("servers");
        QTest::addColumn<QString>("remembered");
        QTest::addColumn<QString>("sent");
        QTest::newRow("remembered one of the list") << "A;;B"
                                                    << "B"
                                                    << "B";
        QTest::newRow("nothing remembered") << "A;;B"
                                            << ""
                                            << "A";
        QTest::newRow("remembered one not in the list") << "A;;B"
                                                        << "b"
                                                        << "A";
        QTest::newRow("no servers") << ""
                                    << "B" << QString();
    }

    void recordServer()
    {
        QFETCH(QString, servers);
        QFETCH(QString, remembered);
        QFETCH(QString, sent);
        enterPage(QStringLiteral("student"), QStringLiteral("1vs1"), {{"recordServerUrls", servers}});
        RecordServerProbe::set(m_board, remembered);
        const QMap<QString, QString> config = sentConfig();
        QCOMPARE(config.value("RecordServerUrl"), sent);
        QCOMPARE(config.contains("RecordServerUrl"), !sent.isNull());
        QCOMPARE(config.value("RecordServerUrls"), servers);
    }

    // With the backup mix stream the teacher's whole screen is recorded; a
    // student records the slide area.
    void coStreamingLargeClass_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("backupMixStream");
        QTest::addColumn<bool>("slideArea");
        QTest::newRow("teacher, backup mix") << "teacher"
                                             << "true" << false;
        QTest::newRow("student, backup mix") << "student"
                                             << "true" << true;
        QTest::newRow("teacher, no backup mix") << "teacher"
                                                << "false" << true;
    }

    void coStreamingLargeClass()
    {
        QFETCH(QString, role);
        QFETCH(QString, backupMixStream);
        QFETCH(bool, slideArea);
        enterPage(role, QStringLiteral("largeClass"), {{"backupMixStream", backupMixStream}}, {{"needLianMai", 1}});
        m_board->setSlideSize(640, 360);
        const QMap<QString, QString> config = m_board->clientRecorderConfig();
        QCOMPARE(config.value("CaptureRegion"), QString::number(slideArea));
        if (slideArea) {
            const QPoint slide = m_board->sliderFrame()->mapToGlobal(QPoint(0, 0));
            QCOMPARE(config.value("CaptureRegionX"), QString::number(slide.x()));
            QCOMPARE(config.value("CaptureRegionY"), QString::number(slide.y()));
            QCOMPARE(config.value("BaseX"), QString::number(slide.x()));
            QCOMPARE(config.value("BaseWidth"), QStringLiteral("640"));
            QCOMPARE(config.value("BaseHeight"), QStringLiteral("360"));
            QCOMPARE(config.value("Downscale"), QStringLiteral("1.0"));
        } else {
            QVERIFY(!config.contains("CaptureRegionX"));
            QCOMPARE(config.value("BaseHeight").toInt(), QGuiApplication::primaryScreen()->size().height());
        }
    }

    // Only the client recording mode (1) configures the recorder: a large
    // class's teacher records otherwise, a student without client recording
    // not at all.
    void noConfigurationUnlessTheClientRecords_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("category");
        QTest::addColumn<QString>("studentRecord");
        QTest::addColumn<bool>("sent");
        QTest::newRow("student") << "student"
                                 << "1vs1"
                                 << "true" << true;
        QTest::newRow("student, no client recording") << "student"
                                                      << "1vs1"
                                                      << "false" << false;
        QTest::newRow("large class teacher") << "teacher"
                                             << "largeClass"
                                             << "true" << false;
    }

    void noConfigurationUnlessTheClientRecords()
    {
        QFETCH(QString, role);
        QFETCH(QString, category);
        QFETCH(QString, studentRecord);
        QFETCH(bool, sent);
        enterPage(role, category, {{"enableStudentRecord", studentRecord}});
        QCOMPARE(!sentConfig().isEmpty(), sent);
    }

    // An OBS failure on a machine that can run the media SDK's recorder (an
    // Intel Core i7, 16 GB, a screen of at most 1600 x 900): the board's
    // failure handler starts "vmrecorder" beside the client and records the
    // class through it, the configuration travelling as JSON in 1036.
    void obsFailureMovesToTheVmRecorder()
    {
        const QSize screen = QGuiApplication::primaryScreen()->size();
        if (screen.width() > 1600 || screen.height() > 900) {
            QSKIP("the media SDK's recorder needs a screen of at most 1600 x 900");
        }
        QTemporaryDir proc;
        QVERIFY(proc.isValid());
        for (const auto &file :
             {qMakePair(QStringLiteral("cpuinfo"),
                        QByteArray("model name\t: Intel(R) Core(TM) i7-10510U CPU @ 1.80GHz\n")),
              qMakePair(QStringLiteral("meminfo"), QByteArray("MemTotal: 16318412 kB\nMemAvailable: 9876543 kB\n"))}) {
            QFile out(proc.filePath(file.first));
            QVERIFY(out.open(QIODevice::WriteOnly) && out.write(file.second) == file.second.size());
        }
        platform::os::setProcRoot(proc.path());
        enterPage(QStringLiteral("teacher"), QStringLiteral("1vsN"), {{"recordServerUrls", "rtmp://r/live"}});
        ClientContext::instance()->currentClass()->setStatus(ClassEntry::StatusOngoing);
        installRecorders();
        // The client's window "HuxWindow", passing what the recorders post
        // to it on to the hub, as the video layer window does.
        platform::os::WindowEndpoint host(QStringLiteral("HuxWindow"), QStringLiteral("HuxWindow"));
        connect(&host, &platform::os::WindowEndpoint::signal_message, this, [](uint message, quint64 w, qint64 l) {
            emit NotificationCenter::instance()->signal_nativeMessage(
                platform::os::NativeMessage::posted(message, w, l));
        });

        delete RecordAdapter::instance(); // a fresh OBS adapter
        RecordAdapter::instance()->initialize();
        quintptr obs = 0;
        QTRY_VERIFY_WITH_TIMEOUT((obs = platform::os::findWindow(QStringLiteral("HuxOBSWindowClass"), QString())) != 0,
                                 20000);
        // The class is recorded: the adapter knows the recorder's window.
        m_board->configClientRecorder();
        m_board->startRecord();
        QTRY_VERIFY_WITH_TIMEOUT(RecordAdapter::instance()->isReady(), 20000);
        QVERIFY(!RecordAdapter::isVmRecorderInUse());
        // The recorder cannot open the desktop audio device.
        QCOMPARE(platform::os::sendCopyData(obs, 9000, QByteArray("send 1041 1011")),
                 platform::os::SendResult::Delivered);
        QTRY_VERIFY_WITH_TIMEOUT(RecordAdapter::isVmRecorderInUse(), 20000);

        QString dataFolder;
        QVERIFY(ensureAppDataDir(dataFolder));
        const QString streamId = ClientContext::instance()->classController()->makeRecordStreamId();
        QJsonObject sent;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                QFile journal(dataFolder + QStringLiteral("/vmrecorder-journal.txt"));
                if (!journal.open(QIODevice::ReadOnly)) {
                    return false;
                }
                for (const QByteArray &line : journal.readAll().split('\n')) {
                    const QList<QByteArray> fields = line.split(' ');
                    if (fields.size() == 5 && fields.at(1) == "copydata" && fields.at(2) == "1036") {
                        // The JSON text goes with its closing zero byte.
                        sent = QJsonDocument::fromJson(QByteArray::fromHex(fields.at(4)).chopped(1)).object();
                        return true;
                    }
                }
                return false;
            }(),
            20000);
        QCOMPARE(sent.value(QStringLiteral("streamId")).toString(), streamId);
        QCOMPARE(sent.value(QStringLiteral("PublishURL")).toString(), QStringLiteral("rtmp://r/live"));
        QCOMPARE(sent.value(QStringLiteral("RecordWindowName")).toString(), QStringLiteral("HuxWindow"));
        QCOMPARE(QSize(sent.value(QStringLiteral("BaseWidth")).toString().toInt(),
                       sent.value(QStringLiteral("BaseHeight")).toString().toInt()),
                 screen);
        // The OBS recorder was closed.
        QTRY_COMPARE_WITH_TIMEOUT(platform::os::findWindow(QStringLiteral("HuxOBSWindowClass"), QString()), quintptr(0),
                                  20000);

        RecordAdapter::instance()->uninitialize();
        QTRY_COMPARE_WITH_TIMEOUT(platform::os::findWindow(QString(), QStringLiteral("VMRMainWindow")), quintptr(0),
                                  20000);
        delete RecordAdapter::instance(); // the media SDK's recorder is never switched back
        platform::os::setProcRoot(QString());
    }
};

QTEST_MAIN(TestRecorderConfig)
#include "tst_recorderconfig.moc"
