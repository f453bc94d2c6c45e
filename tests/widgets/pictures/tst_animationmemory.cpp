// What a page of members' animations costs a web view's process, guarded
// as the chat's is, beside plain: the chat's view, handed the picture
// program's GIFs, grows at most a quarter more than a plain view of the
// same ordinary animations (reaction GIFs, loops, emoji), and within 300 MB
// for a mix at the edge of an animation's budget (1,000 frames, frames of a
// 4K screen, 28 MB APNGs). A plain view of that mix grows by more than a GB
// and takes minutes: it is measured beside the chat's only where
// LUMORA_ANIMATION_MEMORY_PLAIN is set (a measurement by hand). Each view
// runs in a process of its own (animation_page_view), whose resident memory
// the test reads from outside while it loads the page and scrolls through
// it.
#include "animations.h"
#include "httpfake.h"
#include "residentmemory.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

namespace {

// A square moving over stripes of a few colours: what a loop, a reaction or
// an emoji mostly is.
QList<QImage> movingSquare(const QSize &size, int frames)
{
    QList<QImage> images;
    for (int index = 0; index < frames; ++index) {
        QImage image(size, QImage::Format_ARGB32);
        QPainter painter(&image);
        for (int stripe = 0; stripe * 8 < size.height(); ++stripe) {
            painter.fillRect(QRect(0, stripe * 8, size.width(), 8), QColor::fromHsv((stripe * 23) % 360, 90, 230));
        }
        const int side = qMax(4, size.height() / 4);
        painter.fillRect(QRect(index * (size.width() - side) / qMax(1, frames - 1), size.height() / 3, side, side),
                         QColor::fromHsv((index * 7) % 360, 255, 200));
        painter.end();
        images.append(image);
    }
    return images;
}

// Grain of colours from a few: the bytes of a large GIF that compresses
// little.
QList<QImage> grain(const QSize &size, int frames, int colours)
{
    QList<QImage> images;
    QRandomGenerator random(7);
    QVector<QRgb> palette;
    for (int c = 0; c < colours; ++c) {
        palette.append(QColor::fromHsv(c * 360 / colours, 200, 220).rgb());
    }
    for (int index = 0; index < frames; ++index) {
        QImage image(size, QImage::Format_ARGB32);
        for (int y = 0; y < size.height(); ++y) {
            QRgb *line = reinterpret_cast<QRgb *>(image.scanLine(y));
            for (int x = 0; x < size.width(); ++x) {
                line[x] = palette.at(int(random.bounded(colours)));
            }
        }
        images.append(image);
    }
    return images;
}

QList<int> every(int frames, int delayMs)
{
    return QVector<int>(frames, delayMs).toList();
}

QByteArray apng(const QList<QImage> &images, int delayMs)
{
    QList<animations::ApngFrame> frames;
    for (const QImage &image : images) {
        frames.append({image, {}, delayMs, 0, 0});
    }
    return animations::apng(images.first().size(), frames);
}

// An APNG of frames of which a band of rows is noise: some 140 KB a frame
// of 500 x 500.
QByteArray noisyApng(const QSize &size, int frames, int noiseRows, int delayMs)
{
    QList<QImage> images = movingSquare(size, frames);
    QRandomGenerator random(11);
    for (QImage &image : images) {
        for (int y = 0; y < noiseRows; ++y) {
            QRgb *line = reinterpret_cast<QRgb *>(image.scanLine(y));
            for (int x = 0; x < size.width(); ++x) {
                line[x] = random.generate() | 0xff000000u;
            }
        }
    }
    return apng(images, delayMs);
}

// How long a view's process may take to show its page or all of it.
constexpr qint64 ViewBoundMs = 240000;

struct Growth
{
    qint64 peakKb = -1;
    qint64 keptKb = -1;
    // What of that the heap holds in blocks handed out and not freed.
    qint64 heapKb = 0;
    int loaded = 0;
    int failed = 0;
};

// Runs the view's process on the page and reads its resident memory every
// few ms, from its blank page to the end of its scrolling.
Growth grow(const QString &blank, const QString &page, bool guarded, int pictures)
{
    Growth growth;
    QProcess view;
    view.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    view.start(QStringLiteral(ANIMATION_PAGE_VIEW),
               {blank, page, guarded ? QStringLiteral("guarded") : QStringLiteral("plain"), QString::number(pictures)});
    if (!view.waitForStarted()) {
        return growth;
    }
    const auto line = [&view]() -> QByteArray {
        QElapsedTimer waited;
        waited.start();
        while (!view.canReadLine() && view.state() == QProcess::Running && waited.elapsed() < ViewBoundMs) {
            view.waitForReadyRead(100);
        }
        return view.readLine().trimmed();
    };
    const QList<QByteArray> ready = line().split(' ');
    if (ready.size() != 2 || ready.at(0) != "ready") {
        return growth;
    }
    const qint64 before = residentMemoryKb(view.processId());
    qint64 peak = before;
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, [&] { peak = qMax(peak, residentMemoryKb(view.processId())); });
    sampler.start(5);
    view.write("go\n");
    QByteArray shown;
    QElapsedTimer waited;
    waited.start();
    while (!view.canReadLine() && view.state() == QProcess::Running && waited.elapsed() < ViewBoundMs) {
        QSignalSpy(&view, &QProcess::readyReadStandardOutput).wait(100);
    }
    shown = view.readLine().trimmed();
    sampler.stop();
    const QList<QByteArray> words = shown.split(' ');
    if (words.size() == 4 && words.at(0) == "shown") {
        growth.loaded = words.at(1).toInt();
        growth.failed = words.at(2).toInt();
        growth.heapKb = words.at(3).toLongLong() - ready.at(1).toLongLong();
        const qint64 kept = residentMemoryKb(view.processId());
        growth.peakKb = qMax(peak, kept) - before;
        growth.keptKb = kept - before;
    }
    view.write("end\n");
    view.closeWriteChannel();
    if (!view.waitForFinished(30000)) {
        view.kill();
        view.waitForFinished();
    }
    return growth;
}

} // namespace

class tst_AnimationMemory : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Every picture of a guarded view is decoded by the picture program.
        qputenv("LUMORA_PICTURE_PROGRAM", LUMORA_PICTURES_PROGRAM);
    }

    void aPageOfAnimations_data()
    {
        QTest::addColumn<QList<QByteArray>>("kinds");
        QTest::addColumn<QList<QByteArray>>("types");
        QTest::addColumn<int>("count");
        // The guarded view's growth at most: this many times the plain
        // view's, or (where 0) this many MB.
        QTest::addColumn<double>("timesPlain");
        QTest::addColumn<int>("boundMb");
        // How many of the pictures the guarded view shows at least; the
        // others it refuses, each a page's error (a picture at the edge of
        // the budget may go past the program's time bound where the budget
        // is scaled down).
        QTest::addColumn<int>("shownAtLeast");

        const QList<QByteArray> gifs{"image/gif", "image/gif", "image/gif"};
        QTest::newRow("40 ordinary")
            << QList<QByteArray>{animations::gif(movingSquare(QSize(480, 270), 50), every(50, 80)),
                                 animations::gif(movingSquare(QSize(200, 200), 100), every(100, 40)),
                                 animations::gif(movingSquare(QSize(64, 64), 12), every(12, 100))}
            << gifs << 40 << 1.25 << 0 << 40;
        QTest::newRow("40 at the budget's edge")
            << QList<QByteArray>{animations::gif(movingSquare(QSize(200, 200), 1000), every(1000, 40)),
                                 apng(movingSquare(QSize(200, 200), 1000), 40),
                                 animations::gif(grain(QSize(3840, 2160), 6, 8), every(6, 100)),
                                 noisyApng(QSize(500, 500), 200, 70, 40)}
            << QList<QByteArray>{"image/gif", "image/png", "image/gif", "image/png"} << 40 << 0.0 << 300 << 30;
    }

    void aPageOfAnimations()
    {
        QFETCH(QList<QByteArray>, kinds);
        QFETCH(QList<QByteArray>, types);
        QFETCH(int, count);
        QFETCH(double, timesPlain);
        QFETCH(int, boundMb);
        QFETCH(int, shownAtLeast);

        for (const QByteArray &kind : kinds) {
            qInfo("an animation of %lld bytes", qint64(kind.size()));
        }
        HttpFake server;
        QVERIFY(server.start());
        HttpFakeReply blank;
        blank.body = "<!DOCTYPE html><html><body>blank</body></html>";
        blank.contentType = "text/html";
        server.setReply(QStringLiteral("GET"), QStringLiteral("/blank"), blank);
        // A page for each view, its pictures in a folder of its own.
        for (const QString &folder : {QStringLiteral("plain"), QStringLiteral("guarded")}) {
            QByteArray html = "<!DOCTYPE html><html><head><script>var loaded = 0, failed = 0;</script></head>"
                              "<body style='margin:0;width:700px'>";
            for (int index = 0; index < count; ++index) {
                const QString path = QStringLiteral("/%1/%2").arg(folder).arg(index);
                HttpFakeReply picture;
                picture.body = kinds.at(index % kinds.size());
                picture.contentType = types.at(index % types.size());
                server.setReply(QStringLiteral("GET"), path, picture);
                html += "<div><img src='" + path.toLatin1() +
                        "' style='max-width:100%' onload='loaded++' onerror='failed++'></div>";
            }
            HttpFakeReply page;
            page.body = html + "</body></html>";
            page.contentType = "text/html";
            server.setReply(QStringLiteral("GET"), QStringLiteral("/%1/page").arg(folder), page);
        }
        const QString blankAddress = server.baseUrl() + QStringLiteral("/blank");
        const bool plainToo = timesPlain > 0 || qEnvironmentVariableIsSet("LUMORA_ANIMATION_MEMORY_PLAIN");
        const Growth plain = plainToo
                                 ? grow(blankAddress, server.baseUrl() + QStringLiteral("/plain/page"), false, count)
                                 : Growth{0, 0, 0, count, 0};
        const Growth guarded = grow(blankAddress, server.baseUrl() + QStringLiteral("/guarded/page"), true, count);
        if (plainToo) {
            qInfo("%d animations, a plain view: +%lld MB at the peak, +%lld MB kept (heap +%lld MB)", count,
                  plain.peakKb / 1024, plain.keptKb / 1024, plain.heapKb / 1024);
        }
        qInfo("%d animations, the chat's view: +%lld MB at the peak, +%lld MB kept (heap +%lld MB)", count,
              guarded.peakKb / 1024, guarded.keptKb / 1024, guarded.heapKb / 1024);
        QVERIFY2(plain.peakKb >= 0 && guarded.peakKb >= 0, "a view's process did not show its page");
        QCOMPARE(guarded.loaded + guarded.failed, count);
        QVERIFY2(guarded.loaded >= shownAtLeast, qPrintable(QStringLiteral("%1 shown").arg(guarded.loaded)));
        const qint64 boundKb = boundMb > 0 ? qint64(boundMb) * 1024 : qint64(timesPlain * plain.peakKb);
        QVERIFY2(guarded.peakKb <= boundKb,
                 qPrintable(QStringLiteral("+%1 KiB, the plain view +%2 KiB").arg(guarded.peakKb).arg(plain.peakKb)));
    }
};

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    tst_AnimationMemory test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_animationmemory.moc"
