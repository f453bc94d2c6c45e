#include "clientcontextscope.h"
#include "flatcolour.h"
#include "model/clientcontext.h"
#include "platform/vedramedia/vedramediasdk.h"
#include "platform/vedramedia/vedramediatest.h"
#include "recording/docrecord/vedradocrecorder.h"
#include "recording/docrecord/vmwindowcapture.h"
#include "widgets/uiresourcemanager.h"

#include <QPainter>
#include <QtTest>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using namespace VedraMediaSdk;

namespace {

constexpr int WaitMs = 20000;

// Paints two flat bands split at the column a quarter of the way across
// (a multiple of 4 and even, so that chroma samples lie in one band).
class BandWidget : public QWidget
{
public:
    using QWidget::QWidget;

    QRgb left = qRgb(32, 96, 192);
    QRgb right = qRgb(224, 160, 64);

    static int split(int width) { return width / 16 * 4; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(0, 0, split(width()), height(), QColor(left));
        painter.fillRect(split(width()), 0, width() - split(width()), height(), QColor(right));
    }
};

// The window the document area lives in: a 1000 x 700 target whose child
// is the recorded area, both painting flat bands.
struct Board
{
    explicit Board(bool shown)
    {
        window.resize(1000, 700);
        target = new BandWidget(&window);
        target->setGeometry(0, 0, 1000, 700);
        target->left = target->right = qRgb(0, 0, 0);
        area = new BandWidget(target);
        area->setGeometry(40, 30, 803, 451);
        if (shown) {
            window.show();
            exposed = QTest::qWaitForWindowExposed(&window);
        }
    }

    // Repaints the target (and so the area) with the area in colour.
    void paint(QRgb colour)
    {
        area->left = colour;
        // Moves and resizes of the area are laid out first.
        QCoreApplication::sendPostedEvents();
        target->repaint();
    }

    QWidget window;
    bool exposed = false;
    BandWidget *target;
    BandWidget *area;
};

// A frame as the publisher asks for it; the pixels' colours in xRGB.
struct Asked
{
    bool given = false;
    int width = 0;
    int height = 0;
    std::vector<quint32> pixels;

    QRgb at(int x, int y) const { return pixels[size_t(y) * width + x] | 0xff000000u; }
};

Asked ask(VedraDocRecorder &recorder, int width, int height)
{
    Asked asked;
    asked.pixels.assign(size_t(width) * height, 0);
    void *data = asked.pixels.data();
    asked.width = width;
    asked.height = height;
    asked.given = recorder.image(&data, &asked.width, &asked.height);
    return asked;
}

using flatcolour::near;
using flatcolour::yuvOf;

int countOf(const std::vector<std::string> &calls, const std::string &call)
{
    return int(std::count(calls.begin(), calls.end(), call));
}

} // namespace

class TestVedraDocRecorder : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<Board> m_board;
    std::unique_ptr<VedraDocRecorder> m_recorder;
    std::vector<std::string> m_calls;

    // The recorder over the board's area, its publisher with the library
    // (publishing) or without (so that nothing takes the waiting frames).
    // A board never shown has no picture to grab.
    VedraDocRecorder &recorder(bool library, bool shown = true)
    {
        Test::setInitialiseFails(!library);
        m_board = std::make_unique<Board>(shown);
        if (shown && !m_board->exposed) {
            qWarning("the board's window was not exposed");
        }
        m_recorder = std::make_unique<VedraDocRecorder>();
        m_recorder->setOnlineCheck([] { return true; });
        m_recorder->setRecordServers(QStringLiteral("vm://record"), QString());
        m_recorder->setCaptureWidget(m_board->target, m_board->area);
        return *m_recorder;
    }

    // The library's capture calls since the test began.
    const std::vector<std::string> &calls()
    {
        const std::vector<std::string> fresh = Test::takeCaptureCalls();
        m_calls.insert(m_calls.end(), fresh.begin(), fresh.end());
        return m_calls;
    }

    void grab(QRgb colour)
    {
        m_board->paint(colour);
        m_recorder->grabFrame();
    }

private slots:
    void init()
    {
        Test::reset();
        m_calls.clear();
    }

    void cleanup()
    {
        m_recorder.reset();
        m_board.reset();
        QCOMPARE(Test::liveCaptures(), 0);
    }

    // The area of 803 x 451 is recorded as 800 x 448: a consumer that asks
    // with another size learns it, then gets the pixels.
    void recordsTheAreaCutToMultiplesOfFour()
    {
        VedraDocRecorder &r = recorder(false);
        r.start(QStringLiteral("doc_1"));
        QVERIFY(r.isRecording());
        grab(qRgb(200, 20, 20));

        const Asked wrong = ask(r, 803, 451);
        QVERIFY(!wrong.given);
        QCOMPARE(QSize(wrong.width, wrong.height), QSize(800, 448));
        const Asked right = ask(r, 800, 448);
        QVERIFY(right.given);
        const int split = BandWidget::split(803);
        for (int y = 0; y < 448; y += 149) {
            for (int x = 0; x < 800; ++x) {
                QCOMPARE(right.at(x, y), x < split ? qRgb(200, 20, 20) : m_board->area->right);
            }
        }
    }

    // The one-to-one class records its core video frame, which sits inside
    // a frame of the board rather than directly on it: the grab is taken
    // where the area is on screen.
    void anAreaInsideAnotherFrameIsGrabbedWhereItShows()
    {
        VedraDocRecorder &r = recorder(false);
        auto *holder = new QWidget(m_board->target);
        holder->setGeometry(120, 90, 600, 400);
        holder->show();
        m_board->area->setParent(holder);
        m_board->area->setGeometry(20, 10, 403, 201);
        m_board->area->show();
        r.setCaptureWidget(m_board->target, m_board->area);
        r.start(QStringLiteral("doc_1"));
        grab(qRgb(200, 20, 20));

        const Asked frame = ask(r, 400, 200);
        QVERIFY(frame.given);
        const int split = BandWidget::split(403);
        for (int y = 0; y < 200; y += 33) {
            for (int x = 0; x < 400; ++x) {
                QCOMPARE(frame.at(x, y), x < split ? qRgb(200, 20, 20) : m_board->area->right);
            }
        }
    }

    void anUnpaintedTargetHandsOutItsLastFrameAgain()
    {
        VedraDocRecorder &r = recorder(false);
        r.start(QStringLiteral("doc_1"));
        grab(qRgb(10, 200, 10));
        QCOMPARE(ask(r, 800, 448).at(0, 0), qRgb(10, 200, 10));
        m_board->area->left = qRgb(90, 90, 90); // changed, but not painted
        r.grabFrame();
        r.grabFrame();
        const Asked again = ask(r, 800, 448);
        QVERIFY(again.given);
        QCOMPARE(again.at(0, 0), qRgb(10, 200, 10));
    }

    // Three frames wait at most: of four grabs the oldest went back to the
    // pool, the newest is handed out until a newer one comes.
    void fourGrabsKeepTheNewestThree()
    {
        VedraDocRecorder &r = recorder(false);
        r.start(QStringLiteral("doc_1"));
        const QRgb colours[] = {qRgb(1, 2, 3), qRgb(40, 50, 60), qRgb(70, 80, 90), qRgb(100, 110, 120)};
        for (QRgb colour : colours) {
            grab(colour);
        }
        QCOMPARE(ask(r, 800, 448).at(0, 0), colours[1]);
        QCOMPARE(ask(r, 800, 448).at(0, 0), colours[2]);
        QCOMPARE(ask(r, 800, 448).at(0, 0), colours[3]);
        QCOMPARE(ask(r, 800, 448).at(0, 0), colours[3]);
    }

    void aSizeChangeReleasesTheWaitingFrames()
    {
        VedraDocRecorder &r = recorder(false);
        r.start(QStringLiteral("doc_1"));
        grab(qRgb(1, 2, 3));
        grab(qRgb(4, 5, 6));
        m_board->area->resize(403, 201);
        r.setCaptureWidget(m_board->target, m_board->area);
        grab(qRgb(7, 8, 9));

        const Asked old = ask(r, 800, 448);
        QVERIFY(!old.given);
        QCOMPARE(QSize(old.width, old.height), QSize(400, 200));
        const Asked fresh = ask(r, 400, 200);
        QVERIFY(fresh.given);
        QCOMPARE(fresh.at(0, 0), qRgb(7, 8, 9));
        QVERIFY(!ask(r, 800, 448).given);
    }

    // The part of the area inside the window's picture is grabbed; an area
    // wholly below or right of it skips the tick and keeps the repaint
    // pending, so that the next tick over a good area grabs it.
    void theGrabStaysInsideTheWindow_data()
    {
        QTest::addColumn<QPoint>("position");
        QTest::addColumn<QSize>("grabbed"); // empty: nothing
        QTest::newRow("inside") << QPoint(40, 30) << QSize(800, 448);
        QTest::newRow("over the lower edge") << QPoint(40, 502) << QSize(800, 196);
        QTest::newRow("over the right edge") << QPoint(601, 30) << QSize(396, 448);
        QTest::newRow("at the lower edge") << QPoint(40, 700) << QSize();
        QTest::newRow("three rows above the lower edge") << QPoint(40, 697) << QSize();
        QTest::newRow("far below") << QPoint(40, 2000) << QSize();
        QTest::newRow("right of the window") << QPoint(1003, 30) << QSize();
    }

    void theGrabStaysInsideTheWindow()
    {
        QFETCH(QPoint, position);
        QFETCH(QSize, grabbed);
        VedraDocRecorder &r = recorder(false);
        r.start(QStringLiteral("doc_1"));
        grab(qRgb(50, 60, 70));
        m_board->area->move(position);
        r.setCaptureWidget(m_board->target, m_board->area);
        grab(qRgb(80, 90, 100));

        if (grabbed.isEmpty()) {
            // The frame of before still waits: no size change released it.
            const Asked before = ask(r, 800, 448);
            QVERIFY(before.given);
            QCOMPARE(before.at(0, 0), qRgb(50, 60, 70));
            // No new paint: the pending one is grabbed, with what the
            // target painted where the area was.
            m_board->area->move(40, 30);
            r.setCaptureWidget(m_board->target, m_board->area);
            r.grabFrame();
            QCOMPARE(ask(r, 800, 448).at(0, 0), qRgb(50, 60, 70)); // the last frame, once more
            const Asked pending = ask(r, 800, 448);
            QVERIFY(pending.given);
            QCOMPARE(pending.at(0, 0), m_board->target->left);
            return;
        }
        Asked asked = ask(r, 1, 1);
        QCOMPARE(QSize(asked.width, asked.height), grabbed);
        asked = ask(r, grabbed.width(), grabbed.height());
        QVERIFY(asked.given);
        QCOMPARE(asked.at(0, 0), qRgb(80, 90, 100));
    }

    // One-to-many and small classes may hide the document area: while the
    // target is hidden nothing is grabbed and the repaint stays pending, so
    // the first tick after it shows again grabs. Other classes grab the
    // window's picture regardless.
    void aHiddenTargetIsGrabbedOnlyWhereClassesMayHideIt_data()
    {
        QTest::addColumn<QString>("category");
        QTest::addColumn<bool>("skipped");
        QTest::newRow("one-to-one") << "1vs1" << false;
        QTest::newRow("one-to-many (2)") << "1vsN" << true;
        QTest::newRow("large class (3)") << "largeClass" << false;
        QTest::newRow("small class (4)") << "smallClass" << true;
    }

    void aHiddenTargetIsGrabbedOnlyWhereClassesMayHideIt()
    {
        QFETCH(QString, category);
        QFETCH(bool, skipped);
        ClientContextScope scope;
        QVERIFY(scope.isReady());
        ClientContext::instance()->setClassMode(category);
        VedraDocRecorder &r = recorder(false);
        m_board->paint(qRgb(30, 140, 200));
        r.start(QStringLiteral("doc_1"));
        // Hidden without an event loop turn: the window's picture still
        // holds the area as last painted.
        m_board->target->hide();
        r.grabFrame();
        const Asked hidden = ask(r, 800, 448);
        QCOMPARE(hidden.given, !skipped);
        if (!skipped) {
            QCOMPARE(hidden.at(0, 0), qRgb(30, 140, 200));
            return;
        }
        m_board->target->show();
        r.grabFrame();
        const Asked shown = ask(r, 800, 448);
        QVERIFY(shown.given);
        QCOMPARE(shown.at(0, 0), qRgb(30, 140, 200));
    }

    void startTwicePublishesOnceAndStopWithoutStartOnlyLogs()
    {
        VedraDocRecorder &r = recorder(true);
        QSignalSpy stopped(&r, &DocRecorder::signal_recordStopped);
        QTest::ignoreMessage(QtInfoMsg, "VedraDocRecorder::stop");
        r.stop();
        QCOMPARE(stopped.count(), 0);
        QCOMPARE(calls(), std::vector<std::string>());

        r.start(QStringLiteral("doc_1"));
        r.start(QStringLiteral("doc_2"));
        QCOMPARE(countOf(calls(), "beginPublish"), 1);
        QCOMPARE(countOf(calls(), "setPublishUrl:vm://record/doc_1"), 1);
        QVERIFY(Test::isPublished("vm://record/doc_1"));

        r.stop();
        QCOMPARE(stopped.count(), 1);
        QCOMPARE(stopped.at(0).at(0).toInt(), 2);
        QVERIFY(!r.isRecording());
        QCOMPARE(Test::liveCaptures(), 0);
        QVERIFY(!Test::isPublished("vm://record/doc_1"));
    }

    // What a record server receives is the document area's picture.
    void publishesTheAreaPixels()
    {
        VedraDocRecorder &r = recorder(true);
        QSignalSpy started(&r, &DocRecorder::signal_recordStarted);
        m_board->paint(qRgb(200, 40, 40));
        r.start(QStringLiteral("doc_1"));
        Test::FrameCopy frame;
        QTRY_VERIFY_WITH_TIMEOUT(Test::publishedFrame("vm://record/doc_1", frame) && frame.width == 800, WaitMs);
        QCOMPARE(frame.height, 448);
        QTRY_VERIFY_WITH_TIMEOUT(!started.isEmpty(), WaitMs);
        QCOMPARE(started.at(0).at(0).toInt(), 2);

        const int split = BandWidget::split(803);
        const std::vector<uint8_t> left = yuvOf(qRgb(200, 40, 40));
        const std::vector<uint8_t> right = yuvOf(m_board->area->right);
        for (int y = 0; y < 448; y += 149) {
            for (int x = 0; x < 800; x += 7) {
                QVERIFY(near(frame.y[size_t(y) * 800 + x], (x < split ? left : right)[0]));
            }
        }
        for (int cy = 0; cy < 224; cy += 37) {
            for (int cx = 0; cx < 400; cx += 5) {
                const std::vector<uint8_t> &expected = 2 * cx < split ? left : right;
                QVERIFY(near(frame.u[size_t(cy) * 400 + cx], expected[1]));
                QVERIFY(near(frame.v[size_t(cy) * 400 + cx], expected[2]));
            }
        }
    }

    // After each network failure while online the capture is published
    // again, on the next server of the list; the last server's failure is
    // reported as error 1. Offline, the recorder only announces the stop.
    void aNetworkErrorMovesToTheNextServer_data()
    {
        QTest::addColumn<QString>("servers");
        QTest::addColumn<QString>("preferred");
        QTest::addColumn<bool>("online");
        QTest::addColumn<int>("failures");
        QTest::addColumn<QStringList>("changes");
        QTest::addColumn<int>("errors");
        QTest::addColumn<QString>("publishedAt");

        const QString three = QStringLiteral("vm://a;vm://b;;vm://c");
        QTest::newRow("three, the second preferred")
            << three << "vm://b" << true << 1 << QStringList{"vm://c"} << 0 << "vm://c/doc_1";
        QTest::newRow("three, past the last")
            << three << "vm://b" << true << 2 << QStringList{"vm://c", "vm://a"} << 1 << "vm://a/doc_1";
        QTest::newRow("one server") << "vm://a"
                                    << "vm://a" << true << 1 << QStringList() << 1 << "vm://a/doc_1";
        QTest::newRow("preferred not listed: the first")
            << "vm://a; vm://b"
            << "vm://x" << true << 1 << QStringList{" vm://b"} << 0 << "vm://b/doc_1";
        QTest::newRow("offline") << three << "vm://b" << false << 1 << QStringList() << 0 << QString();
    }

    void aNetworkErrorMovesToTheNextServer()
    {
        QFETCH(QString, servers);
        QFETCH(QString, preferred);
        QFETCH(bool, online);
        QFETCH(int, failures);
        QFETCH(QStringList, changes);
        QFETCH(int, errors);
        QFETCH(QString, publishedAt);
        VedraDocRecorder &r = recorder(true);
        r.setOnlineCheck([online] { return online; });
        r.setRecordServers(servers, preferred);
        QSignalSpy changed(&r, &DocRecorder::signal_recordSeverChanged);
        QSignalSpy failed(&r, &DocRecorder::signal_recordError);
        QSignalSpy stopped(&r, &DocRecorder::signal_recordStopped);
        r.start(QStringLiteral("doc_1"));
        const auto publishes = [this] {
            const std::vector<std::string> all = calls();
            return int(std::count_if(all.begin(), all.end(),
                                     [](const std::string &call) { return call.rfind("setPublishUrl:", 0) == 0; }));
        };
        QCOMPARE(publishes(), 1);

        for (int failure = 1; failure <= failures; ++failure) {
            Test::raiseCaptureEvent(CaptureNetworkFailed);
            if (online) {
                QTRY_COMPARE_WITH_TIMEOUT(publishes(), 1 + failure, WaitMs);
            } else {
                QTRY_VERIFY_WITH_TIMEOUT(!stopped.isEmpty(), WaitMs);
            }
        }
        QVERIFY(stopped.count() >= failures);
        QCOMPARE(stopped.at(0).at(0).toInt(), 2);
        QStringList changedTo;
        for (const QList<QVariant> &change : changed) {
            changedTo << change.at(0).toString();
        }
        QCOMPARE(changedTo, changes);
        QCOMPARE(failed.count(), errors);
        for (const QList<QVariant> &error : failed) {
            QCOMPARE(error.at(0).toInt(), 1);
            QCOMPARE(error.at(1).toString(),
                     UiResourceManager::instance()->getString(QStringLiteral("obs_failedToConnectRTMPServer")));
        }
        if (online) {
            QVERIFY(Test::isPublished(publishedAt.toStdString()));
        } else {
            QCOMPARE(publishes(), 1);
        }
        QVERIFY(r.isRecording());
    }

    // The publisher's events while recording; after stop none is announced.
    void publisherEventsAreAnnounced_data()
    {
        QTest::addColumn<int>("event");
        QTest::addColumn<int>("starts");
        QTest::addColumn<int>("stops");
        QTest::addColumn<int>("error");
        QTest::newRow("1004 publish stopped") << int(CapturePublishStopped) << 0 << 1 << 0;
        QTest::newRow("2008 codec failed") << int(CaptureCodecInitFailed) << 0 << 1 << 0;
        QTest::newRow("2013 microphone failed") << int(CaptureMicrophoneOpenFailed) << 0 << 1 << 2;
        QTest::newRow("2002 network resumed") << int(CaptureNetworkResumed) << 1 << 0 << 0;
    }

    void publisherEventsAreAnnounced()
    {
        QFETCH(int, event);
        QFETCH(int, starts);
        QFETCH(int, stops);
        QFETCH(int, error);
        // Without a picture nothing is published, so the stand-in raises only the event given.
        VedraDocRecorder &r = recorder(true, false);
        QSignalSpy started(&r, &DocRecorder::signal_recordStarted);
        QSignalSpy stopped(&r, &DocRecorder::signal_recordStopped);
        QSignalSpy failed(&r, &DocRecorder::signal_recordError);
        r.start(QStringLiteral("doc_1"));

        Test::raiseCaptureEvent(event);
        QTRY_COMPARE_WITH_TIMEOUT(started.count() + stopped.count(), starts + stops, WaitMs);
        QCOMPARE(started.count(), starts);
        QCOMPARE(stopped.count(), stops);
        QCOMPARE(failed.count(), error ? 1 : 0);
        if (error) {
            QCOMPARE(failed.at(0).at(0).toInt(), error);
            QCOMPARE(failed.at(0).at(1).toString(),
                     UiResourceManager::instance()->getString(QStringLiteral("vm_failedToOpenMicrophoneOrSpeaker")));
        }
        for (const QList<QVariant> &signal : started + stopped) {
            QCOMPARE(signal.at(0).toInt(), 2);
        }
        QVERIFY(r.isRecording());

        // An event that comes late, after stop, changes nothing.
        r.stop();
        started.clear();
        stopped.clear();
        auto *publisher = r.findChild<VmWindowCapture *>();
        QVERIFY(publisher);
        emit publisher->signal_recordStarted();
        emit publisher->signal_recordStopped();
        emit publisher->signal_networkResumed();
        emit publisher->signal_networkError();
        emit publisher->signal_microphoneFailed();
        QCOMPARE(started.count() + stopped.count() + failed.count(), error ? 1 : 0);
    }
};

QTEST_MAIN(TestVedraDocRecorder)
#include "tst_vedradocrecorder.moc"
