// An animation a server or a member names moves in a guarded view as in a
// plain one: the page is handed the picture program's own GIF of it, whose
// frames change the pixels a user sees over time, in colours close to the
// engine's drawing of the original: a photo-like one as close as a GIF with
// a palette of each frame's own, a sticker's soft shadow and glow still
// there over any background.
#include "animations.h"
#include "httpfake.h"
#include "logcapture.h"

#include "widgets/pictures/guardedwebpage.h"

#include <QElapsedTimer>
#include <QPainter>
#include <QRandomGenerator>
#include <QSet>
#include <QTest>
#include <QWebFrame>
#include <QWebView>
#include <QTimer>
#include <QtMath>

#include <cmath>
#include <memory>
#include <vector>

namespace {

const QSize pictureSize(80, 60);

QByteArray page(const QByteArray &background = "white")
{
    return "<!DOCTYPE html><html><head><title>loading</title></head>"
           "<body style='margin:0;background:" +
           background +
           "'><img id='moving' src='animation' "
           "onload='document.title=\"done\"'></body></html>";
}

// A photo's kind of pixels: soft gradients of every hue, edges and grain.
QImage photoLike(const QSize &size, int frame)
{
    QImage image(size, QImage::Format_ARGB32);
    QRandomGenerator grain(quint32(frame + 1));
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            const double u = x + 3.0 * frame;
            const double v = y;
            const int noise = int(grain.bounded(17)) - 8;
            const int red = int(128 + 100 * qSin(u / 19.0) * qCos(v / 31.0)) + noise;
            const int green = int(120 + 90 * qSin((u + v) / 27.0) + 30 * qCos(u / 7.0)) + noise;
            const int blue = int(110 + 110 * qCos(v / 15.0 - u / 41.0)) + noise;
            image.setPixel(x, y, qRgb(qBound(0, red, 255), qBound(0, green, 255), qBound(0, blue, 255)));
        }
    }
    return image;
}

// A sticker: a soft black shadow (up to 45 % opaque) down and to the right
// of an opaque disc ringed by a blue glow (35 %), on clear space.
QImage sticker(const QSize &size, int frame)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // The shadow: rings of growing alpha towards 45 % in its middle.
    for (int ring = 0; ring < 10; ++ring) {
        painter.setBrush(QColor(0, 0, 0, 115 * (ring + 1) / 10 - 115 * ring / 10));
        painter.drawEllipse(QRectF(70 + ring * 2 + frame, 60 + ring * 2, 80 - ring * 4, 50 - ring * 4));
    }
    painter.setBrush(QColor(0, 120, 255, 89));
    painter.drawEllipse(QRectF(4, 4, 72, 72));
    painter.setBrush(QColor(230, 60, 20));
    painter.drawEllipse(QRectF(16, 16, 48, 48));
    return image;
}

double psnr(const QImage &a, const QImage &b, const QRect &area)
{
    double squares = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            for (const int d : {qRed(p) - qRed(q), qGreen(p) - qGreen(q), qBlue(p) - qBlue(q)}) {
                squares += double(d) * d;
            }
        }
    }
    const double mean = squares / (3.0 * area.width() * area.height());
    return mean == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mean);
}

QColor meanColour(const QImage &image, const QRect &area)
{
    qint64 sums[3] = {0, 0, 0};
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            sums[0] += qRed(pixel);
            sums[1] += qGreen(pixel);
            sums[2] += qBlue(pixel);
        }
    }
    const qint64 count = qint64(area.width()) * area.height();
    return QColor(int(sums[0] / count), int(sums[1] / count), int(sums[2] / count));
}

int channelDistance(const QColor &a, const QColor &b)
{
    return qMax(qAbs(a.red() - b.red()), qMax(qAbs(a.green() - b.green()), qAbs(a.blue() - b.blue())));
}

// Views of the same page, each in a folder of its own (the engine keeps the
// pictures it decoded for every view of the process by their address),
// the first ones plain, the last one guarded.
class Views
{
public:
    bool load(const QByteArray &html, const QList<QPair<QByteArray, QByteArray>> &plainPictures,
              const QPair<QByteArray, QByteArray> &guardedPicture, const QSize &viewSize = QSize(300, 200))
    {
        if (!m_server.start()) {
            return false;
        }
        HttpFakeReply page;
        page.body = html;
        page.contentType = "text/html";
        QList<QPair<QByteArray, QByteArray>> pictures = plainPictures;
        pictures.append(guardedPicture);
        for (int i = 0; i < pictures.size(); ++i) {
            const QString folder = QStringLiteral("/view%1").arg(i);
            HttpFakeReply picture;
            picture.body = pictures.at(i).first;
            picture.contentType = pictures.at(i).second;
            m_server.setReply(QStringLiteral("GET"), folder + QStringLiteral("/page"), page);
            m_server.setReply(QStringLiteral("GET"), folder + QStringLiteral("/animation"), picture);
            auto view = std::make_unique<QWebView>();
            if (i == pictures.size() - 1) {
                GuardedWebPage::guard(view.get());
            }
            view->resize(viewSize);
            view->show();
            view->load(QUrl(m_server.baseUrl() + folder + QStringLiteral("/page")));
            m_views.push_back(std::move(view));
        }
        return true;
    }
    bool loaded() const
    {
        for (const auto &view : m_views) {
            if (view->title() != QLatin1String("done")) {
                return false;
            }
        }
        return true;
    }
    QImage grab(int view) const { return m_views.at(size_t(view))->grab().toImage(); }
    QWebView &view(int view) const { return *m_views.at(size_t(view)); }
    int count() const { return int(m_views.size()); }

private:
    HttpFake m_server;
    std::vector<std::unique_ptr<QWebView>> m_views;
};

// The colour of an animation's frame index, each its own.
QColor frameColour(int index)
{
    return QColor::fromHsv((index * 137) % 360, 255 - (index % 3) * 60, 255 - (index % 5) * 30);
}

// An animation's frames as a view plays them: which frame its centre shows,
// looked at as often as the GUI thread lets, for a while.
class FramesSeen
{
public:
    FramesSeen(QWebView &view, const QPoint &centre, int frames)
        : m_view(view)
        , m_centre(centre)
        , m_frames(frames)
    {
    }

    // The frame shown now, by the nearest of the frames' colours; -1: none
    // near (the picture not drawn yet).
    int shown() const
    {
        QImage pixel(1, 1, QImage::Format_ARGB32_Premultiplied);
        pixel.fill(Qt::black);
        QPainter painter(&pixel);
        painter.translate(-m_centre);
        m_view.page()->mainFrame()->render(&painter, QWebFrame::ContentsLayer, QRegion(QRect(m_centre, QSize(1, 1))));
        painter.end();
        const QColor colour = pixel.pixelColor(0, 0);
        int nearest = -1;
        int distance = 24;
        for (int index = 0; index < m_frames; ++index) {
            const QColor frame = frameColour(index);
            const int d = qAbs(frame.red() - colour.red()) + qAbs(frame.green() - colour.green()) +
                          qAbs(frame.blue() - colour.blue());
            if (d < distance) {
                distance = d;
                nearest = index;
            }
        }
        return nearest;
    }

    void look(qint64 atMs)
    {
        const int frame = shown();
        if (frame < 0 || frame == m_last) {
            return;
        }
        if (m_last >= 0) {
            // The frames it moved on by since the first change seen, those
            // between unseen.
            if (m_firstChangeMs < 0) {
                m_firstChangeMs = atMs;
            } else {
                m_advanced += (frame - m_last + m_frames) % m_frames;
            }
            ++m_changes;
            m_lastChangeMs = atMs;
        }
        m_last = frame;
    }

    // The changes a user sees a second.
    double changesPerSecond() const { return spanMs() > 0 ? (m_changes - 1) * 1000.0 / spanMs() : 0; }
    // How long a loop through every frame takes, as far as seen.
    double loopMs() const { return m_advanced > 0 ? spanMs() * m_frames / double(m_advanced) : 0; }
    int changes() const { return m_changes; }
    // The frames it moved on by since the first change seen.
    qint64 advanced() const { return m_advanced; }

private:
    qint64 spanMs() const { return m_lastChangeMs - m_firstChangeMs; }

    QWebView &m_view;
    const QPoint m_centre;
    const int m_frames;
    int m_last = -1;
    int m_changes = 0;
    qint64 m_advanced = 0;
    qint64 m_firstChangeMs = -1;
    qint64 m_lastChangeMs = -1;
};

// Which of red and blue the picture shows at its centre now ('?' neither).
char shown(QWebView &view)
{
    const QColor colour = view.grab().toImage().pixelColor(pictureSize.width() / 2, pictureSize.height() / 2);
    if (colour.red() > 200 && colour.green() < 60 && colour.blue() < 60) {
        return 'r';
    }
    if (colour.blue() > 200 && colour.red() < 60 && colour.green() < 60) {
        return 'b';
    }
    return '?';
}

} // namespace

class tst_AnimatedPictures : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Every picture of a guarded view is decoded by the picture program.
        qputenv("LUMORA_PICTURE_PROGRAM", LUMORA_PICTURES_PROGRAM);
    }

    void movesAsInAPlainView_data()
    {
        QTest::addColumn<QByteArray>("picture");
        QTest::addColumn<QByteArray>("type");
        // Whether the engine plays it in a plain view.
        QTest::addColumn<bool>("plainMoves");

        using animations::filled;
        const QList<QImage> redBlue = {filled(pictureSize, Qt::red), filled(pictureSize, Qt::blue)};
        QTest::newRow("GIF") << animations::gif(redBlue, {300, 300}) << QByteArray("image/gif") << true;
        QTest::newRow("APNG") << animations::apng(pictureSize, {{redBlue.at(0), {}, 300}, {redBlue.at(1), {}, 300}})
                              << QByteArray("image/png") << true;
        // The engine draws an animated WebP as a black box; the guarded view
        // is handed a GIF of it.
        QTest::newRow("animated WebP") << animations::webp(redBlue, {300, 300}) << QByteArray("image/webp") << false;
    }

    void movesAsInAPlainView()
    {
        QFETCH(QByteArray, picture);
        QFETCH(QByteArray, type);
        QFETCH(bool, plainMoves);

        HttpFake server;
        QVERIFY(server.start());
        HttpFakeReply html;
        html.body = page();
        html.contentType = "text/html";
        HttpFakeReply animation;
        animation.body = picture;
        animation.contentType = type;
        // A folder each: the engine keeps the pictures it decoded for every
        // view of the process by their address.
        for (const QString &folder : {QStringLiteral("/plain"), QStringLiteral("/guarded")}) {
            server.setReply(QStringLiteral("GET"), folder + QStringLiteral("/page"), html);
            server.setReply(QStringLiteral("GET"), folder + QStringLiteral("/animation"), animation);
        }

        LogCapture log;
        QWebView plain;
        QWebView guarded;
        GuardedWebPage::guard(&guarded);
        for (QWebView *view : {&plain, &guarded}) {
            view->resize(300, 200);
            view->show();
            view->load(QUrl(server.baseUrl() +
                            (view == &plain ? QStringLiteral("/plain/page") : QStringLiteral("/guarded/page"))));
        }
        QTRY_COMPARE_WITH_TIMEOUT(plain.title(), QStringLiteral("done"), 60000);
        QTRY_COMPARE_WITH_TIMEOUT(guarded.title(), QStringLiteral("done"), 60000);
        QCOMPARE(guarded.page()->mainFrame()->evaluateJavaScript(QStringLiteral("moving.naturalWidth")).toInt(),
                 pictureSize.width());

        // Each view's colours over time, looked at until both have shown
        // red and blue (or the net runs out).
        QSet<char> plainSeen;
        QSet<char> guardedSeen;
        const auto bothMoved = [&] {
            plainSeen.insert(shown(plain));
            guardedSeen.insert(shown(guarded));
            return guardedSeen.contains('r') && guardedSeen.contains('b') &&
                   (!plainMoves || (plainSeen.contains('r') && plainSeen.contains('b')));
        };
        QTRY_VERIFY_WITH_TIMEOUT(bothMoved(), 20000);
        QCOMPARE(log.countContaining(QStringLiteral("refuse")), 0);
    }

    // Animations as members post them, played in a guarded view beside a
    // plain one: the same size, every frame a plain view changes to (as
    // often a second), a loop in the same time.
    void playsAsAPlainViewPlaysIt_data()
    {
        QTest::addColumn<QByteArray>("picture");
        QTest::addColumn<QByteArray>("type");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("frames");
        QTest::addColumn<int>("delayMs");
        // What part of the plain view's changes a second the guarded one
        // shows at least: all of them but those a busy machine drops, or,
        // for frames shorter than a GIF's shortest delay the engine honours
        // (20 ms), every other one.
        QTest::addColumn<double>("changesShare");

        const auto frames = [](const QSize &size, int count) {
            QList<QImage> images;
            for (int index = 0; index < count; ++index) {
                images.append(animations::filled(size, frameColour(index)));
            }
            return images;
        };
        const auto apng = [&](const QSize &size, int count, int delayMs) {
            QList<animations::ApngFrame> apngFrames;
            for (const QImage &image : frames(size, count)) {
                apngFrames.append({image, {}, delayMs, 0, 0});
            }
            return animations::apng(size, apngFrames);
        };
        const auto gif = [&](const QSize &size, int count, int delayMs) {
            return animations::gif(frames(size, count), QVector<int>(count, delayMs).toList());
        };
        QTest::newRow("a reaction GIF: 480 x 270, 50 frames of 80 ms")
            << gif(QSize(480, 270), 50, 80) << QByteArray("image/gif") << QSize(480, 270) << 50 << 80 << 0.8;
        QTest::newRow("a loop: 200 x 200, 100 frames of 40 ms")
            << gif(QSize(200, 200), 100, 40) << QByteArray("image/gif") << QSize(200, 200) << 100 << 40 << 0.8;
        QTest::newRow("an emoji: 64 x 64, 12 frames of 100 ms")
            << gif(QSize(64, 64), 12, 100) << QByteArray("image/gif") << QSize(64, 64) << 12 << 100 << 0.8;
        QTest::newRow("an APNG of 500 x 500, 20 frames of 100 ms")
            << apng(QSize(500, 500), 20, 100) << QByteArray("image/png") << QSize(500, 500) << 20 << 100 << 0.8;
        QTest::newRow("an APNG of 20 frames of 13 ms")
            << apng(QSize(100, 100), 20, 13) << QByteArray("image/png") << QSize(100, 100) << 20 << 13 << 0.4;
    }

    void playsAsAPlainViewPlaysIt()
    {
        QFETCH(QByteArray, picture);
        QFETCH(QByteArray, type);
        QFETCH(QSize, size);
        QFETCH(int, frames);
        QFETCH(int, delayMs);
        QFETCH(double, changesShare);

        LogCapture log;
        Views views;
        QVERIFY(views.load(page(), {{picture, type}}, {picture, type}, size + QSize(20, 20)));
        QTRY_VERIFY_WITH_TIMEOUT(views.loaded(), 60000);
        for (int view = 0; view < views.count(); ++view) {
            QWebFrame *frame = views.view(view).page()->mainFrame();
            QCOMPARE(QSize(frame->evaluateJavaScript(QStringLiteral("moving.width")).toInt(),
                           frame->evaluateJavaScript(QStringLiteral("moving.height")).toInt()),
                     size);
        }
        const QPoint centre(size.width() / 2, size.height() / 2);
        // Both drawn before they are timed.
        QTRY_VERIFY_WITH_TIMEOUT(FramesSeen(views.view(0), centre, frames).shown() >= 0 &&
                                     FramesSeen(views.view(1), centre, frames).shown() >= 0,
                                 20000);
        const double loopMs = double(frames) * delayMs;
        // Looked at for at least two seconds, and until each has played two
        // loops; again where the plain view itself did not play in its own
        // time (a busy machine held the GUI thread), a few times at most.
        std::unique_ptr<FramesSeen> plainSeen;
        std::unique_ptr<FramesSeen> guardedSeen;
        for (int attempt = 0; attempt < 5; ++attempt) {
            plainSeen = std::make_unique<FramesSeen>(views.view(0), centre, frames);
            guardedSeen = std::make_unique<FramesSeen>(views.view(1), centre, frames);
            QElapsedTimer clock;
            clock.start();
            QTimer looking;
            looking.setTimerType(Qt::PreciseTimer);
            connect(&looking, &QTimer::timeout, this, [&] {
                plainSeen->look(clock.elapsed());
                guardedSeen->look(clock.elapsed());
            });
            looking.start(2);
            QTRY_VERIFY_WITH_TIMEOUT(clock.elapsed() >= 2000 && plainSeen->advanced() >= 2 * frames &&
                                         guardedSeen->advanced() >= 2 * frames,
                                     120000);
            looking.stop();
            if (qAbs(plainSeen->loopMs() - loopMs) <= 0.1 * loopMs) {
                break;
            }
            qInfo("the plain view played a loop in %.0f ms: looked at again", plainSeen->loopMs());
        }
        const FramesSeen &plain = *plainSeen;
        const FramesSeen &guarded = *guardedSeen;

        qInfo("%d ms a loop: plain %.1f changes a second, a loop in %.0f ms; guarded %.1f, %.0f ms", int(loopMs),
              plain.changesPerSecond(), plain.loopMs(), guarded.changesPerSecond(), guarded.loopMs());
        QVERIFY2(plain.changes() > 3, "the plain view moves");
        QVERIFY2(guarded.changesPerSecond() >= changesShare * plain.changesPerSecond(),
                 qPrintable(QStringLiteral("%1 changes a second, the plain view %2")
                                .arg(guarded.changesPerSecond())
                                .arg(plain.changesPerSecond())));
        QVERIFY2(qAbs(guarded.loopMs() - plain.loopMs()) <= qMax(0.25 * plain.loopMs(), 40.0),
                 qPrintable(QStringLiteral("a loop in %1 ms, the plain view's in %2 ms")
                                .arg(guarded.loopMs())
                                .arg(plain.loopMs())));
        QCOMPARE(log.countContaining(QStringLiteral("refuse")), 0);
    }

    // A photo-like animation, drawn by the engine from the original APNG,
    // from a GIF with a palette of each frame's own, and in a guarded view:
    // the guarded one loses at most 3 dB more than that GIF.
    void aPhotoLikeAnimationKeepsItsColours()
    {
        const QSize size(200, 150);
        const QList<QImage> frames = {photoLike(size, 0), photoLike(size, 1)};
        // The first frame stays a minute: every view shows it when looked at.
        const QList<int> delays = {60000, 100};
        const QByteArray original =
            animations::apng(size, {{frames.at(0), {}, delays.at(0)}, {frames.at(1), {}, delays.at(1)}});
        Views views;
        QVERIFY(views.load(page(), {{original, "image/png"}, {animations::gifOwnPalettes(frames, delays), "image/gif"}},
                           {original, "image/png"}));
        QTRY_VERIFY_WITH_TIMEOUT(views.loaded(), 60000);
        const QRect area(QPoint(0, 0), size);
        // Measured once every view shows the picture: one that does not yet
        // is far below 15 dB from the engine's drawing.
        double ownPalettes = 0;
        double guarded = 0;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                const QImage engine = views.grab(0);
                ownPalettes = psnr(engine, views.grab(1), area);
                guarded = psnr(engine, views.grab(2), area);
                return ownPalettes > 15 && guarded > 15;
            }(),
            20000);
        qInfo("PSNR against the engine's drawing of the APNG: own palettes %.1f dB, guarded %.1f dB", ownPalettes,
              guarded);
        QVERIFY2(guarded >= ownPalettes - 3, qPrintable(QStringLiteral("%1 dB").arg(guarded)));
    }

    // A sticker's soft shadow and glow over a page's background: the mean
    // colour of a patch of each, in the guarded view, is near the engine's
    // drawing of the original APNG, never the bare background.
    void aSoftShadowStaysVisible_data()
    {
        QTest::addColumn<QByteArray>("background");
        QTest::addColumn<QRect>("patch");

        // Inside the shadow's middle, clear of the disc and its glow.
        const QRect shadow(110, 80, 16, 14);
        // The glow's ring to the upper left of the disc.
        const QRect glow(14, 14, 6, 6);
        QTest::newRow("shadow over white") << QByteArray("white") << shadow;
        QTest::newRow("shadow over grey") << QByteArray("#808080") << shadow;
        QTest::newRow("glow over white") << QByteArray("white") << glow;
        QTest::newRow("glow over grey") << QByteArray("#808080") << glow;
    }

    void aSoftShadowStaysVisible()
    {
        QFETCH(QByteArray, background);
        QFETCH(QRect, patch);

        const QSize size(160, 120);
        const QByteArray original =
            animations::apng(size, {{sticker(size, 0), {}, 60000}, {sticker(size, 1), {}, 100}});
        Views views;
        QVERIFY(views.load(page(background), {{original, "image/png"}}, {original, "image/png"}));
        QTRY_VERIFY_WITH_TIMEOUT(views.loaded(), 60000);
        const QColor bare(QString::fromLatin1(background));
        // The disc's middle shows in both once the picture is drawn.
        const QPoint disc(40, 40);
        QTRY_VERIFY_WITH_TIMEOUT(
            views.grab(0).pixelColor(disc).red() > 200 && views.grab(1).pixelColor(disc).red() > 200, 20000);
        const QColor engine = meanColour(views.grab(0), patch);
        const QColor guarded = meanColour(views.grab(1), patch);
        qInfo() << "background" << bare.name() << "engine" << engine.name() << "guarded" << guarded.name();
        const int shown = channelDistance(engine, bare);
        QVERIFY2(shown > 25, "the engine shows it");
        QVERIFY2(channelDistance(guarded, engine) <= qMax(10, shown / 5),
                 qPrintable(QStringLiteral("%1 where the engine draws %2").arg(guarded.name(), engine.name())));
    }
};

QTEST_MAIN(tst_AnimatedPictures)
#include "tst_animatedpictures.moc"
