// The screen-share frame as a teacher uses it: a real window under a window
// manager (openbox) and a compositor (xcompmgr) on Xvfb, driven by the real
// pointer (xdotool). What the frame sends while it is dragged, switched to
// full screen and back, how its bar shrinks in full screen, what the sound
// button and the end send, and what the screen shows of it.
#include "reportserverfixture.h"
#include "xwindows.h"

#include "tools/screenshare/sharescreenbutton.h"
#include "tools/screenshare/sharescreenwidget.h"
#include "widgets/uiresourcemanager.h"

#include <QPainter>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QtTest>

#include <memory>

namespace {

constexpr int WaitMs = 20000;
const QRect Screen(0, 0, 1920, 1080);
const QPoint Placed(300, 200);
// A point of the bar between its first two buttons.
const QPoint BarGrip(134, 20);

bool xdo(const QStringList &arguments)
{
    return QProcess::execute(QStringLiteral("xdotool"), arguments) == 0;
}

bool pointerTo(const QPoint &global)
{
    return xdo({QStringLiteral("mousemove"), QString::number(global.x()), QString::number(global.y())});
}

bool button(bool down)
{
    return xdo({down ? QStringLiteral("mousedown") : QStringLiteral("mouseup"), QStringLiteral("1")});
}

QPoint centreOf(const QWidget *widget)
{
    return widget->mapToGlobal(widget->rect().center());
}

QRect windowedArea(const QRect &frame)
{
    return QRect(frame.x() + 2, frame.y() + 40, frame.width() - 4, frame.height() - 42);
}

QRect fullScreenArea(const QRect &frame)
{
    return frame.adjusted(2, 2, -2, -2);
}

QRect areaOf(const QList<QVariant> &arguments)
{
    return QRect(arguments.at(0).toInt(), arguments.at(1).toInt(), arguments.at(2).toInt(), arguments.at(3).toInt());
}

// A full-screen window of one colour behind the frame, so that what the
// frame lets through can be seen.
class Backdrop : public QWidget
{
public:
    Backdrop() { setWindowFlags(Qt::Window | Qt::FramelessWindowHint); }

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), QColor(200, 40, 160)); }
};

// Counts the left-button releases a widget receives: each one has been
// handled when the count grows.
class Releases : public QObject
{
public:
    explicit Releases(QWidget *widget) { widget->installEventFilter(this); }

    int count = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        count += event->type() == QEvent::MouseButtonRelease;
        return false;
    }
};

} // namespace

class TestShareScreenWidget : public QObject
{
    Q_OBJECT

    std::unique_ptr<ReportServerFixture> m_fixture;
    QProcess m_windowManager;
    QProcess m_compositor;
    std::unique_ptr<Backdrop> m_backdrop;
    std::unique_ptr<ShareScreenWidget> m_frame;
    std::unique_ptr<QSignalSpy> m_areas;

    QRect lastArea() const { return areaOf(m_areas->constLast()); }

    // The window where the window manager shows it.
    QRect onScreen() const { return xwindows::frameGeometry(m_frame->winId()); }

    // Clicks with the real pointer; the press and the release land on the
    // widget's centre.
    void click(QWidget *widget)
    {
        QVERIFY(pointerTo(centreOf(widget)));
        QTRY_VERIFY_WITH_TIMEOUT(widget->underMouse(), WaitMs);
        QVERIFY(xdo({QStringLiteral("click"), QStringLiteral("1")}));
    }

    int stopReports()
    {
        int found = 0;
        for (const HttpFakeRequest &request : m_fixture->takeRequests()) {
            found += queryValue(request, QStringLiteral("btn_name")) == QLatin1String("stopshare") &&
                     queryValue(request, QStringLiteral("code")) == QLatin1String("52") &&
                     queryValue(request, QStringLiteral("subopt")) == QLatin1String("screen_share");
        }
        return found;
    }

private slots:
    void initTestCase()
    {
        for (const char *program : {"xdotool", "openbox", "xcompmgr"}) {
            QVERIFY2(!QStandardPaths::findExecutable(QLatin1String(program)).isEmpty(),
                     qPrintable(QStringLiteral("%1 is missing: scripts/ensure-deps installs it").arg(program)));
        }
        m_fixture = std::make_unique<ReportServerFixture>();
        QVERIFY(m_fixture->isReady());
        UiResourceManager::instance()->loadUiTables(QStringLiteral("en"));
        m_windowManager.setStandardOutputFile(QProcess::nullDevice());
        m_windowManager.setStandardErrorFile(QProcess::nullDevice());
        m_windowManager.start(QStringLiteral("openbox"), QStringList());
        QVERIFY(m_windowManager.waitForStarted(WaitMs));
        QTRY_VERIFY_WITH_TIMEOUT(xwindows::windowManagerRunning(), WaitMs);
        m_compositor.start(QStringLiteral("xcompmgr"), QStringList());
        QVERIFY(m_compositor.waitForStarted(WaitMs));
        m_backdrop = std::make_unique<Backdrop>();
        m_backdrop->setGeometry(Screen);
        m_backdrop->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_backdrop.get()));
    }

    void cleanupTestCase()
    {
        m_backdrop.reset();
        m_compositor.terminate();
        m_compositor.waitForFinished(WaitMs);
        m_windowManager.terminate();
        m_windowManager.waitForFinished(WaitMs);
        m_fixture.reset();
    }

    // Made (and shown), then placed once the window manager has taken the
    // window: the first area sent is that of the placed frame, without its
    // outline and its bar. (Placed before that, the window manager's own
    // placement may reach the client after the move.)
    void init()
    {
        m_frame = std::make_unique<ShareScreenWidget>();
        QVERIFY(m_frame->isVisible());
        QVERIFY(m_frame->windowFlags() & Qt::WindowStaysOnTopHint);
        QVERIFY(m_frame->rectButton()->isChecked());
        QVERIFY(QTest::qWaitForWindowExposed(m_frame.get()));
        QTRY_COMPARE_WITH_TIMEOUT(onScreen(), m_frame->geometry(), WaitMs);
        m_areas = std::make_unique<QSignalSpy>(m_frame.get(), &ShareScreenWidget::signal_ShareAreaChanged);
        m_frame->onMoveFinished();
        m_areas->clear();
        m_frame->move(Placed);
        QCOMPARE(m_areas->count(), 1);
        QCOMPARE(lastArea(), windowedArea(QRect(Placed, QSize(520, 390))));
        QTRY_COMPARE_WITH_TIMEOUT(onScreen(), QRect(Placed, QSize(520, 390)), WaitMs);
        QCOMPARE(m_frame->geometry(), QRect(Placed, QSize(520, 390)));
        m_fixture->takeRequests();
    }

    void cleanup()
    {
        button(false);
        m_areas.reset();
        m_frame.reset();
    }

    // The inside shows what lies behind the frame, the outline is blue.
    void theScreenShowsTheOutlineOnly()
    {
        const QColor behind(200, 40, 160);
        const auto pixel = [](const QPoint &p) { return xwindows::grabScreen().pixelColor(p); };
        QTRY_COMPARE_WITH_TIMEOUT(pixel(Placed + QPoint(1, 200)), QColor(0x5F, 0xA2, 0xEE), WaitMs);
        QCOMPARE(pixel(Placed + QPoint(518, 200)), QColor(0x5F, 0xA2, 0xEE));
        QCOMPARE(pixel(Placed + QPoint(260, 200)), behind);
        QCOMPARE(pixel(Placed + QPoint(260, 388)), QColor(0x5F, 0xA2, 0xEE));
    }

    void aDragOfTheBarSendsOnceAtItsEnd()
    {
        QSignalSpy finished(m_frame->dragBar(), &DragBaseLabel::signal_move_finished);
        const QPoint grip = Placed + BarGrip;
        QVERIFY(pointerTo(grip));
        QTRY_VERIFY_WITH_TIMEOUT(m_frame->dragBar()->underMouse(), WaitMs);
        QVERIFY(button(true));
        QVERIFY(pointerTo(grip + QPoint(50, 40)));
        QTRY_COMPARE_WITH_TIMEOUT(m_frame->pos(), Placed + QPoint(50, 40), WaitMs);
        QVERIFY(pointerTo(grip + QPoint(80, 100)));
        QTRY_COMPARE_WITH_TIMEOUT(m_frame->pos(), Placed + QPoint(80, 100), WaitMs);
        QCOMPARE(m_areas->count(), 1);
        QVERIFY(button(false));
        QTRY_COMPARE_WITH_TIMEOUT(m_areas->count(), 2, WaitMs);
        QCOMPARE(lastArea(), windowedArea(QRect(Placed + QPoint(80, 100), QSize(520, 390))));

        // Away and back: the release finds the area it sent last.
        const QPoint moved = Placed + QPoint(80, 100);
        const QPoint again = grip + QPoint(80, 100);
        QVERIFY(button(true));
        QVERIFY(pointerTo(again + QPoint(30, 30)));
        QTRY_COMPARE_WITH_TIMEOUT(m_frame->pos(), moved + QPoint(30, 30), WaitMs);
        QVERIFY(pointerTo(again));
        QTRY_COMPARE_WITH_TIMEOUT(m_frame->pos(), moved, WaitMs);
        finished.clear();
        QVERIFY(button(false));
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, WaitMs);
        QCOMPARE(m_areas->count(), 2);
        // The release armed the follow-up: the next change of the window is
        // sent by itself, once.
        m_frame->move(moved + QPoint(1, 1));
        m_frame->move(moved + QPoint(2, 2));
        QCOMPARE(m_areas->count(), 3);
        QCOMPARE(lastArea(), windowedArea(QRect(moved + QPoint(1, 1), QSize(520, 390))));
    }

    // A frame that the screens cannot hold stays where it is.
    void aMoveOffTheScreensStays()
    {
        const QPoint outside(1600, 300);
        m_frame->move(outside);
        QTRY_COMPARE_WITH_TIMEOUT(onScreen().topLeft(), outside, WaitMs);
        QSignalSpy moves(m_frame->dragBar(), &DragBaseLabel::signal_move);
        QSignalSpy finished(m_frame->dragBar(), &DragBaseLabel::signal_move_finished);
        const QPoint grip = outside + BarGrip;
        QVERIFY(pointerTo(grip));
        QTRY_VERIFY_WITH_TIMEOUT(m_frame->dragBar()->underMouse(), WaitMs);
        QVERIFY(button(true));
        QVERIFY(pointerTo(grip + QPoint(-50, 30)));
        QTRY_VERIFY_WITH_TIMEOUT(moves.count() >= 1, WaitMs);
        QVERIFY(button(false));
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, WaitMs);
        // The queued moves have run.
        QCoreApplication::processEvents();
        QCOMPARE(m_frame->pos(), outside);
    }

    // Full screen sends at once and once more when the window manager has
    // changed the window; back to a rectangle the same.
    void fullScreenAndBack()
    {
        const QRect windowed = m_frame->geometry();
        click(m_frame->fullScreenButton());
        QTRY_COMPARE_WITH_TIMEOUT(m_areas->count(), 2, WaitMs);
        QCOMPARE(lastArea(), fullScreenArea(windowed));
        QVERIFY(m_frame->isFullScreen());
        QVERIFY(m_frame->fullScreenButton()->isChecked());
        QVERIFY(!m_frame->rectButton()->isChecked());
        QTRY_COMPARE_WITH_TIMEOUT(m_areas->count(), 3, WaitMs);
        QCOMPARE(lastArea(), fullScreenArea(Screen));
        QCOMPARE(m_frame->geometry(), Screen);
        QTRY_COMPARE_WITH_TIMEOUT(onScreen(), Screen, WaitMs);
        QCOMPARE(m_frame->dragBar()->pos(), QPoint((1920 - 2 - 520) / 2, 0));

        // Off the bar it shrinks to a strip without buttons; on it, back.
        QVERIFY(pointerTo(QPoint(960, 700)));
        QTRY_COMPARE_WITH_TIMEOUT(m_frame->dragBar()->height(), 5, WaitMs);
        QVERIFY(m_frame->rectButton()->isHidden());
        QVERIFY(m_frame->endButton()->isHidden());
        QVERIFY(pointerTo(QPoint(960, 2)));
        QTRY_COMPARE_WITH_TIMEOUT(m_frame->dragBar()->height(), 40, WaitMs);
        QVERIFY(m_frame->rectButton()->isVisible());
        QVERIFY(m_frame->endButton()->isVisible());
        QCOMPARE(m_areas->count(), 3);

        click(m_frame->rectButton());
        QTRY_COMPARE_WITH_TIMEOUT(m_areas->count(), 4, WaitMs);
        QCOMPARE(lastArea(), windowedArea(Screen));
        QVERIFY(!m_frame->isFullScreen());
        QTRY_COMPARE_WITH_TIMEOUT(m_areas->count(), 5, WaitMs);
        QCOMPARE(m_frame->geometry(), windowed);
        QCOMPARE(lastArea(), windowedArea(windowed));
        // Outside full screen the bar never shrinks.
        QVERIFY(pointerTo(windowed.center() + QPoint(0, 100)));
        QTRY_VERIFY_WITH_TIMEOUT(!m_frame->dragBar()->underMouse(), WaitMs);
        QCoreApplication::processEvents();
        QCOMPARE(m_frame->dragBar()->height(), 40);
        QVERIFY(m_frame->rectButton()->isVisible());
        QCOMPARE(m_areas->count(), 5);
    }

    // The sound button flips the choice each click; a press, a move and a
    // release is no click.
    void theSoundButton()
    {
        QSignalSpy sound(m_frame.get(), &ShareScreenWidget::signal_SetAudioSpeakerCapture);
        ShareScreenButton *soundButton = m_frame->soundButton();
        QVERIFY(m_frame->isSpeakerCaptureChecked());
        const QString on = soundButton->shownImage();
        click(soundButton);
        QTRY_COMPARE_WITH_TIMEOUT(sound.count(), 1, WaitMs);
        QCOMPARE(sound.constLast().at(0).toBool(), false);
        QVERIFY(!m_frame->isSpeakerCaptureChecked());
        QVERIFY(soundButton->shownImage().contains(QLatin1String("computer_no_sound")));
        QVERIFY(soundButton->shownImage() != on);

        Releases releases(soundButton);
        QVERIFY(button(true));
        QVERIFY(pointerTo(centreOf(soundButton) + QPoint(3, 2)));
        QVERIFY(button(false));
        QTRY_COMPARE_WITH_TIMEOUT(releases.count, 1, WaitMs);
        QCOMPARE(sound.count(), 1);
        click(soundButton);
        QTRY_COMPARE_WITH_TIMEOUT(sound.count(), 2, WaitMs);
        QCOMPARE(sound.constLast().at(0).toBool(), true);
        QVERIFY(m_frame->isSpeakerCaptureChecked());
        QCOMPARE(m_areas->count(), 1);
    }

    void theEndIsSentOnce_data()
    {
        QTest::addColumn<bool>("closeAfter");
        QTest::newRow("end twice") << false;
        QTest::newRow("close after end") << true;
    }

    void theEndIsSentOnce()
    {
        QFETCH(bool, closeAfter);
        QSignalSpy cancelled(m_frame.get(), &ShareScreenWidget::signal_ShareAreaCancelled);
        QSignalSpy clicks(m_frame->endButton(), &ShareScreenButton::signal_Clicked);
        click(m_frame->endButton());
        QTRY_COMPARE_WITH_TIMEOUT(cancelled.count(), 1, WaitMs);
        if (closeAfter) {
            m_frame->close();
            QVERIFY(!m_frame->isVisible());
        } else {
            click(m_frame->endButton());
            QTRY_COMPARE_WITH_TIMEOUT(clicks.count(), 2, WaitMs);
        }
        QCOMPARE(cancelled.count(), 1);
        QCOMPARE(stopReports(), 1);
    }
};

QTEST_MAIN(TestShareScreenWidget)
#include "tst_sharescreenwidget.moc"
