// The large class's mixed streams as the Zego stand-in receives them from
// the teacher's board (in this process, on a real classroom page), with a
// student (a lumora_member process) in the room for what the class is told.
#include "teacherboardfixture.h"

#include "logcapture.h"
#include "preview/floatpreviewframe.h"
#include "preview/mainwindowpreviewframe.h"
#include "stream/captureadapter.h"
#include "widgets/toasttipmanager.h"
#include "widgets/uiresourcemanager.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>

namespace {

const QString s1 = QStringLiteral("s1");
const QString server = QStringLiteral("rtmp://127.0.0.1/live");
const QString recordId = QStringLiteral("app1_L100_t1");

using Config = QMap<QString, QString>;

// The teacher's stream of that suffix, and the mixed stream's address.
QString stream(const char *suffix)
{
    return recordId + QLatin1String(suffix);
}

QString output(const char *suffix)
{
    return server + QLatin1Char('/') + stream(suffix);
}
using Requests = std::vector<ZegoStandIn::MixRequest>;

QRect rectOf(const ZegoStandIn::MixInput &input)
{
    return QRect(QPoint(input.left, input.top), QPoint(input.right - 1, input.bottom - 1));
}

QStringList idsOf(const ZegoStandIn::MixRequest &request)
{
    QStringList ids;
    for (const ZegoStandIn::MixInput &input : request.inputs) {
        ids << QString::fromStdString(input.streamId);
    }
    return ids;
}

// Waits for the stand-in to have received at least count requests since the
// last take, and takes them.
Requests takeRequests(size_t count, int ms = waitMs)
{
    Requests taken;
    // Too few after the time is for the caller to judge.
    (void)QTest::qWaitFor(
        [&] {
            for (auto &request : ZegoStandIn::takeMixRequests()) {
                taken.push_back(std::move(request));
            }
            return taken.size() >= count;
        },
        ms);
    return taken;
}

} // namespace

class TestTeacherMix : public QObject
{
    Q_OBJECT

private:
    TeacherBoardFixture m_scene;

    TeacherClassBoard *board() const { return m_scene.board; }

    void enter(Config config = {}, int status = ClassEntry::StatusOngoing)
    {
        config.insert(QStringLiteral("streamServerUrl"), server);
        QVERIFY(m_scene.enterClass(QStringLiteral("largeClass"), status, {{"needLianMai", 1}}, config));
        // The teacher's own streams and a co-host's are at the service.
        for (const char *suffix : {"_1", "_4"}) {
            ZegoStandIn::addCloudStream(stream(suffix).toStdString());
        }
        ZegoStandIn::addCloudStream("co");
        // Whatever entering the class sent is not this test's.
        QTest::qWait(200);
        ZegoStandIn::takeMixRequests();
    }

    // The co-host's floating preview for s1, as the board shows it when the
    // student's stream arrives.
    FloatPreviewFrame *showCoHost()
    {
        User *user = UserManager::instance()->findUser(s1);
        board()->showFloatPreview(user, nullptr, 0, 3);
        return board()->lianPreviewFrame();
    }

private slots:
    void initTestCase() { QVERIFY(m_scene.start({s1}, QStringLiteral("zego"))); }

    void cleanup()
    {
        m_scene.leave();
        ZegoStandIn::setMixResult(0, {});
        ZegoStandIn::takeMixRequests();
        ToastTipManager::instance()->reset();
    }

    // The main mix's request and where the primary goes for its shape.
    void primaryRectangles_data()
    {
        QTest::addColumn<float>("aspect");
        QTest::addColumn<QRect>("primary");
        QTest::newRow("1920 x 1080 share") << 1080.f / 1920.f << QRect(QPoint(0, 90), QPoint(959, 629));
        QTest::newRow("1000 x 1500 portrait") << 1.5f << QRect(QPoint(240, 0), QPoint(719, 719));
        QTest::newRow("0.7505 is 4:3") << 0.7505f << QRect(0, 0, 960, 720);
        QTest::newRow("4:3") << 0.75f << QRect(0, 0, 960, 720);
    }

    void primaryRectangles()
    {
        QFETCH(float, aspect);
        QFETCH(QRect, primary);
        enter();
        board()->mixStreams(stream("_4"), QString(), {}, aspect);
        const Requests requests = takeRequests(1);
        QCOMPARE(requests.size(), size_t(1));
        const ZegoStandIn::MixRequest &request = requests.front();
        QCOMPARE(QString::fromStdString(request.output), output("_7"));
        QVERIFY(request.outputIsUrl);
        QCOMPARE(request.width, 1280);
        QCOMPARE(request.height, 720);
        QCOMPARE(request.seq, 1);
        QCOMPARE(request.backgroundColor, -256);
        QCOMPARE(QString::fromStdString(request.backgroundImage), QStringLiteral("preset-id://drn-xbk-bg"));
        QCOMPARE(request.fps, board()->classController()->captureFps());
        QCOMPARE(request.bitrate, board()->classController()->captureBitrate());
        QCOMPARE(request.audioBitrate, 0);
        QCOMPARE(idsOf(request), QStringList{stream("_4")});
        QCOMPARE(rectOf(request.inputs.front()), primary);
        QCOMPARE(request.inputs.front().contentControl, 0);
    }

    // The teacher's camera beside a shared screen: the thumbnail at the top
    // right while the camera works (main and H5), else a 16 x 16 input
    // under the primary's corner, drawn first.
    void theTeachersCamera()
    {
        enter({{QStringLiteral("largeClassH5MixStream"), QStringLiteral("enabled")}});
        const QString screen = stream("_4");
        const QString camera = stream("_1");
        DeviceController *devices = board()->classController()->deviceController();
        devices->muteVideo(false, TeacherBoardFixture::teacherId());
        QCOMPARE(int(devices->cameraState(TeacherBoardFixture::teacherId())), 1);
        board()->mixStreams(screen, camera, {}, 0.75f);
        board()->mixStreamsForH5(screen, camera, {}, 0.75f);
        Requests requests = takeRequests(2);
        QCOMPARE(requests.size(), size_t(2));
        QCOMPARE(idsOf(requests.at(0)), (QStringList{screen, camera}));
        QCOMPARE(requests.at(0).inputs.at(0).contentControl, 2);
        QCOMPARE(rectOf(requests.at(0).inputs.at(1)), QRect(960, 0, 320, 240));
        QCOMPARE(QString::fromStdString(requests.at(1).output), output("_5"));
        QCOMPARE(requests.at(1).width, 960);
        QCOMPARE(requests.at(1).seq, 2);
        QVERIFY(requests.at(1).backgroundImage.empty());
        QCOMPARE(rectOf(requests.at(1).inputs.at(1)), QRect(720, 0, 240, 180));

        devices->muteVideo(true, TeacherBoardFixture::teacherId());
        board()->mixStreams(screen, camera, {}, 1080.f / 1920.f);
        requests = takeRequests(1);
        QCOMPARE(idsOf(requests.front()), (QStringList{camera, screen}));
        QCOMPARE(rectOf(requests.front().inputs.front()), QRect(0, 90, 16, 16));
        devices->muteVideo(false, TeacherBoardFixture::teacherId());
    }

    // Which mixes are made: none when both are off, only the main one beside
    // a backup mix (with its own background), both otherwise; the end stops
    // each with an empty request of its sequence.
    void whichMixes_data()
    {
        QTest::addColumn<QString>("mainMix");
        QTest::addColumn<QString>("h5Mix");
        QTest::addColumn<QString>("backupMix");
        QTest::addColumn<QList<int>>("sequences");
        QTest::newRow("both off") << "disabled" << QString() << QString() << QList<int>{};
        QTest::newRow("main only") << QString() << QString() << QString() << QList<int>{1};
        QTest::newRow("both") << QString() << "enabled" << QString() << QList<int>{1, 2};
        QTest::newRow("both beside a backup mix") << QString() << "enabled"
                                                  << "true" << QList<int>{1};
        QTest::newRow("H5 only beside a backup mix") << "disabled"
                                                     << "enabled"
                                                     << "true" << QList<int>{2};
    }

    void whichMixes()
    {
        QFETCH(QString, mainMix);
        QFETCH(QString, h5Mix);
        QFETCH(QString, backupMix);
        QFETCH(QList<int>, sequences);
        enter({{QStringLiteral("largeClassMixStream"), mainMix},
               {QStringLiteral("largeClassH5MixStream"), h5Mix},
               {QStringLiteral("backupMixStream"), backupMix}});
        QCOMPARE(board()->isMixStreamPermitted(), !sequences.isEmpty());
        board()->startMixStreams();
        board()->updateMixStreams();
        QCOMPARE(board()->isMixUpdatePending(), !sequences.isEmpty());
        Requests requests = takeRequests(size_t(sequences.size() * 2), sequences.isEmpty() ? 500 : waitMs);
        QCOMPARE(requests.size(), size_t(sequences.size() * 2));
        QList<int> seen;
        for (const auto &request : requests) {
            seen << request.seq;
            if (request.seq == 1) {
                QCOMPARE(QString::fromStdString(request.backgroundImage),
                         backupMix.isEmpty() ? QStringLiteral("preset-id://drn-xbk-bg")
                                             : QStringLiteral(":/bkg/images/largeclass_background_720P.jpg"));
            }
        }
        std::sort(seen.begin(), seen.end());
        QList<int> twice;
        for (int sequence : sequences) {
            twice << sequence << sequence;
        }
        QCOMPARE(seen, twice);

        board()->stopMixStreams();
        requests = takeRequests(size_t(sequences.size()), sequences.isEmpty() ? 500 : waitMs);
        QCOMPARE(requests.size(), size_t(sequences.size()));
        for (size_t i = 0; i < requests.size(); ++i) {
            QCOMPARE(requests.at(i).seq, sequences.at(int(i)));
            QVERIFY(requests.at(i).inputs.empty());
            QCOMPARE(QString::fromStdString(requests.at(i).output), output(requests.at(i).seq == 1 ? "_7" : "_5"));
        }
    }

    // The co-host's frame: a quarter of the slide frame at its corner, told
    // to the co-host; its place on the slide is its place in the mix.
    void theCoHostsFrame()
    {
        enter();
        board()->setSlideSize(1200, 900);
        QTRY_COMPARE_WITH_TIMEOUT(board()->sliderFrame()->width(), 1200, waitMs);
        m_scene.student(s1).clearSignals();
        FloatPreviewFrame *frame = showCoHost();
        QVERIFY(frame);
        // Without a border the frame keeps exactly the size it is given.
        frame->setBorderWidth(0);
        board()->placeLianPreview();
        QCOMPARE(frame->size(), QSize(300, 225));
        QCOMPARE(frame->pos(), board()->sliderFrame()->mapToGlobal(QPoint(0, 0)));
        // The co-host is told where its frame is on the slide, as it changes.
        QTRY_VERIFY_WITH_TIMEOUT(!m_scene.received(s1, QStringLiteral("floatPreviewGeometryChanged")).isEmpty() &&
                                     m_scene.received(s1, QStringLiteral("floatPreviewGeometryChanged"))
                                             .constLast()
                                             .value(QStringLiteral("w"))
                                             .toInt() == 300,
                                 waitMs);
        const QJsonObject told = m_scene.received(s1, QStringLiteral("floatPreviewGeometryChanged")).constLast();
        QCOMPARE(told.value(QStringLiteral("actor")).toString(), s1);
        QCOMPARE(told.value(QStringLiteral("x")).toInt(), 0);
        QCOMPARE(told.value(QStringLiteral("y")).toInt(), 0);
        QCOMPARE(told.value(QStringLiteral("h")).toInt(), 225);
        QCOMPARE(told.value(QStringLiteral("cw")).toInt(), 1200);
        QCOMPARE(told.value(QStringLiteral("ch")).toInt(), 900);

        frame->move(board()->sliderFrame()->mapToGlobal(QPoint(600, 300)));
        QTRY_COMPARE_WITH_TIMEOUT(frame->pos(), board()->sliderFrame()->mapToGlobal(QPoint(600, 300)), waitMs);
        takeRequests(0, 300);
        board()->mixStreams(stream("_4"), QString(), {QStringLiteral("co")}, 0.75f);
        const Requests requests = takeRequests(1);
        QCOMPARE(idsOf(requests.front()), (QStringList{stream("_4"), QStringLiteral("co")}));
        QCOMPARE(rectOf(requests.front().inputs.back()), QRect(QPoint(480, 240), QPoint(719, 419)));
    }

    // A drag of the co-host's frame, 2 s at 60 Hz, is one request 100 ms
    // after the last move.
    void aDragIsOneRequest()
    {
        enter();
        FloatPreviewFrame *frame = showCoHost();
        QVERIFY(frame);
        takeRequests(1);
        QElapsedTimer clock;
        clock.start();
        qint64 lastMove = 0;
        qint64 longestGap = 0;
        int moves = 0;
        Requests during;
        QTimer drag;
        connect(&drag, &QTimer::timeout, this, [&] {
            const qint64 now = clock.elapsed();
            longestGap = qMax(longestGap, now - lastMove);
            lastMove = now;
            frame->move(frame->pos() + QPoint(1, 0));
            board()->onLianPreviewGeometryChanged(frame, frame->geometry());
            for (auto &request : ZegoStandIn::takeMixRequests()) {
                during.push_back(std::move(request));
            }
            if (++moves == 120) {
                drag.stop();
            }
        });
        lastMove = clock.elapsed();
        drag.start(16);
        while (drag.isActive() && clock.elapsed() < waitMs) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
        }
        // Nothing until close to 100 ms after the last move, then one request.
        Requests early;
        while (clock.elapsed() < lastMove + 80) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
            for (auto &request : ZegoStandIn::takeMixRequests()) {
                early.push_back(std::move(request));
            }
        }
        const qint64 checkedAt = clock.elapsed();
        // A stall of the event loop as long as the coalescing wait lets a
        // request out during the drag, or the last position's one before
        // the check; that one is still a single request. The board's timer is
        // a coarse one, which may fire 5 % early.
        const qint64 earliest = 95;
        const bool stalled = longestGap >= earliest || checkedAt - lastMove >= earliest;
        const Requests after = takeRequests(stalled && !early.empty() ? 0 : 1);
        QCOMPARE(early.size() + after.size(), size_t(1));
        QVERIFY(takeRequests(1, 300).empty());
        if (!stalled) {
            QCOMPARE(during.size(), size_t(0));
            QCOMPARE(early.size(), size_t(0));
        }
    }

    // The service's answers: failed inputs restart the teacher's publishing
    // capture and the layout goes again (a few times at most); other codes
    // show "mixStreamError"; answers outside an ongoing class change nothing.
    void theServicesAnswers()
    {
        enter();
        const QString text = UiResourceManager::instance()->getString(QStringLiteral("mixStreamError"));
        LogCapture log;
        ZegoStandIn::setMixResult(150, {stream("_1").toStdString()});
        board()->mixStreams(stream("_1"), QString(), {}, 0.75f);
        QVERIFY(takeRequests(4).size() >= 4);
        QVERIFY(takeRequests(1, 500).empty());
        CaptureAdapter *camera = board()->cameraCapture();
        if (camera && camera->isPublishStream(stream("_1"))) {
            QVERIFY(log.contains(QStringLiteral("-- republish camera stream:") + stream("_1")));
        }
        QVERIFY(!ToastTipManager::instance()->isTipShowing(text));

        ZegoStandIn::setMixResult(151, {});
        board()->mixStreams(stream("_1"), QString(), {}, 0.75f);
        QCOMPARE(takeRequests(1).size(), size_t(1));
        QTRY_VERIFY_WITH_TIMEOUT(ToastTipManager::instance()->isTipShowing(text), waitMs);
        QVERIFY(takeRequests(1, 300).empty());
        ToastTipManager::instance()->reset();

        const_cast<ClassEntry *>(board()->currentClass())->setStatus(ClassEntry::StatusFinished);
        ZegoStandIn::setMixResult(150, {stream("_1").toStdString()});
        board()->mixStreams(stream("_1"), QString(), {}, 0.75f);
        QCOMPARE(takeRequests(1).size(), size_t(1));
        QVERIFY(takeRequests(1, 500).empty());
        QVERIFY(!ToastTipManager::instance()->isTipShowing(text));
    }

    // A kick-off of the teacher's own account re-pushes the main mix to the
    // class and sends the layout again.
    void aKickOffRepushes()
    {
        enter();
        emit NotificationCenter::instance()->signal_kickOtherOff(TeacherBoardFixture::teacherId());
        QVERIFY(m_scene.student(s1).waitForSignal(QStringLiteral("signal_streamRepushed")));
        QCOMPARE(m_scene.student(s1).signalArgs(QStringLiteral("signal_streamRepushed")).constFirst().at(0).toString(),
                 stream("_7"));
        QCOMPARE(takeRequests(1).size(), size_t(1));
        // Another member's kick-off is not the teacher's.
        emit NotificationCenter::instance()->signal_kickOtherOff(s1);
        QVERIFY(!board()->isMixUpdatePending());
    }
};

QTEST_MAIN(TestTeacherMix)
#include "tst_teachermix.moc"
