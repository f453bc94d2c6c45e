// The start-up's loading window on a real screen: the animation's first
// frame is on the screen as soon as the window is, even where the start-up
// goes on with work of its own right after the window showed (a loaded
// machine, the stored login's next step) and no event is handled for a
// while.
#include "app/startupsplash.h"

#include <QGuiApplication>
#include <QLabel>
#include <QMovie>
#include <QScreen>
#include <QThread>
#include <QWindow>
#include <QtTest>

namespace {

// What the screen shows of the widget.
QImage grabOnScreen(const QWidget *widget)
{
    const QPoint topLeft = widget->mapToGlobal(QPoint(0, 0));
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, topLeft.x(), topLeft.y(), widget->width(), widget->height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

// The share of the frame's own (not near-white) pixels that the picture
// shows in their place, each channel within a little.
double frameShown(const QImage &frame, const QImage &shown)
{
    int own = 0;
    int matching = 0;
    for (int y = 0; y < frame.height() && y < shown.height(); ++y) {
        for (int x = 0; x < frame.width() && x < shown.width(); ++x) {
            const QRgb pixel = frame.pixel(x, y);
            if (qAlpha(pixel) < 250 || qGray(pixel) > 240) {
                continue;
            }
            ++own;
            const QRgb seen = shown.pixel(x, y);
            matching += qAbs(qRed(pixel) - qRed(seen)) < 12 && qAbs(qGreen(pixel) - qGreen(seen)) < 12 &&
                        qAbs(qBlue(pixel) - qBlue(seen)) < 12;
        }
    }
    return own == 0 ? 0 : double(matching) / own;
}

} // namespace

class TestStartupSplash : public QObject
{
    Q_OBJECT

private slots:
    // The window shows from a nested event loop (the start-up's wait); the
    // start-up then works on without handling events. What the screen shows
    // meanwhile is the animation in the middle of the window.
    void theFirstFrameShowsWithTheWindow()
    {
        QMovie movie(QStringLiteral(":/gif/images/loading.gif"));
        QList<QImage> frames;
        for (int i = 0; i < movie.frameCount() && movie.jumpToFrame(i); ++i) {
            frames << movie.currentImage().convertToFormat(QImage::Format_ARGB32);
        }
        QVERIFY(frames.size() > 1);

        StartupSplash splash;
        splash.showAfter(0);
        QVERIFY(QTest::qWaitFor([&] { return splash.isVisible(); }, 30000));
        // Busy elsewhere: no event is handled while the screen is looked at.
        QThread::msleep(300);
        auto *label = splash.findChild<QLabel *>();
        QVERIFY(label);
        QCOMPARE(label->size(), frames.constFirst().size());
        const QImage shown = grabOnScreen(label);
        // One of its frames, whichever the animation has come to.
        double share = 0;
        for (const QImage &frame : qAsConst(frames)) {
            share = qMax(share, frameShown(frame, shown));
        }
        if (share < 0.9) {
            shown.save(QDir::temp().filePath(QStringLiteral("startupsplash-shown.png")));
        }
        QVERIFY2(share >= 0.9, qPrintable(QString::number(share)));
        splash.dismiss();
        QVERIFY(!splash.isVisible());
    }
};

QTEST_MAIN(TestStartupSplash)
#include "tst_startupsplash.moc"
