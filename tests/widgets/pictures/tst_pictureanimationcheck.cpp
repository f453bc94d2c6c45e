// The client's check of the picture program's GIF answers: every GIF the
// program's writer makes passes, whatever its frames hold, and a frame of
// few opaque colours keeps them exactly; a GIF of any
// other layout (another encoder's, one with a table, an extension, a frame
// or codes of its own, bytes after it, beyond the budget) never reaches a
// page.
#include "animations.h"

#include "widgets/pictures/pictureanimationcheck.h"
#include "widgets/pictures/pictureprotocol.h"
#include "widgets/pictures/program/gifwriter.h"

#include <QBuffer>
#include <QImageReader>
#include <QRandomGenerator>
#include <QTest>

namespace {

QByteArray le16(int value)
{
    return hostilepictures::littleEndian16(quint16(value));
}

// LZW codes of 9 bits (so few that the width never grows), packed as a
// GIF packs them, in one sub-block.
QByteArray codes(const QList<int> &values)
{
    QByteArray data;
    quint32 bits = 0;
    int held = 0;
    for (const int code : values) {
        bits |= quint32(code) << held;
        held += 9;
        while (held >= 8) {
            data += char(bits & 0xff);
            bits >>= 8;
            held -= 8;
        }
    }
    if (held > 0) {
        data += char(bits & 0xff);
    }
    return QByteArray(1, char(data.size())) + data + QByteArray(1, '\0');
}

// A frame of our layout: our control extension, a descriptor with its
// table, the code size and its data (sub-blocks and their end).
QByteArray frame(const QRect &area, const QByteArray &data)
{
    return QByteArray("\x21\xf9\x04", 3) + char(0x09) + le16(10) + char(255) + '\0' + ',' + le16(area.x()) +
           le16(area.y()) + le16(area.width()) + le16(area.height()) + char(0x87) + QByteArray(768, '\x10') + char(8) +
           data;
}

QByteArray screen(const QSize &size)
{
    return QByteArray("GIF89a", 6) + le16(size.width()) + le16(size.height()) + QByteArray("\x77\x00\x00", 3);
}

// Clear, then one literal a pixel, then the end: a whole frame of pixels.
QList<int> literals(int pixels)
{
    QList<int> values = {256};
    for (int i = 0; i < pixels; ++i) {
        values.append(i % 7);
    }
    values.append(257);
    return values;
}

QByteArray written(const QList<QImage> &frames, int plays)
{
    GifWriter writer(frames.first().size(), plays, pictureprotocol::MaximumAnswerBytes);
    for (const QImage &image : frames) {
        if (!writer.addFrame(image.convertToFormat(QImage::Format_ARGB32_Premultiplied), 4)) {
            return QByteArray();
        }
    }
    return writer.finish();
}

QImage noise(const QSize &size, quint32 seed)
{
    QRandomGenerator random(seed);
    QImage image(size, QImage::Format_ARGB32);
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            image.setPixel(x, y, random.generate() | 0xff000000u);
        }
    }
    return image;
}

} // namespace

class tst_PictureAnimationCheck : public QObject
{
    Q_OBJECT

private slots:
    void ourWritersGifsPass_data();
    void ourWritersGifsPass();
    void fewColoursAreKeptExactly();
    void otherLayoutsRefused_data();
    void otherLayoutsRefused();
};

// 255 greys, each its own, which cells of the colour cube would merge,
// around a clear corner; the next frame of some of them keeps the table.
// Every pixel reads back as it was written.
void tst_PictureAnimationCheck::fewColoursAreKeptExactly()
{
    QImage greys(255, 4, QImage::Format_ARGB32);
    for (int x = 0; x < greys.width(); ++x) {
        for (int y = 0; y < greys.height(); ++y) {
            greys.setPixel(x, y, x < 3 && y == 0 ? 0u : qRgb(x, x, x));
        }
    }
    QImage some = greys.copy();
    some.fill(qRgb(7, 7, 7));
    const QList<QImage> frames = {greys, some, greys};
    const QByteArray gif = written(frames, 0);
    QVERIFY(!gif.isEmpty());
    QString why;
    QVERIFY2(pictureanimationcheck::isOurGif(gif, greys.size(), &why), qPrintable(why));
    QBuffer buffer;
    buffer.setData(gif);
    QImageReader reader(&buffer, "gif");
    for (const QImage &frame : frames) {
        const QImage read = reader.read().convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(read.size(), frame.size());
        for (int y = 0; y < frame.height(); ++y) {
            for (int x = 0; x < frame.width(); ++x) {
                const QRgb wanted = frame.pixel(x, y);
                const bool same = qAlpha(wanted) == 0 ? qAlpha(read.pixel(x, y)) == 0 : read.pixel(x, y) == wanted;
                QVERIFY2(same,
                         qPrintable(QStringLiteral("%1, %2: %3 for %4")
                                        .arg(x)
                                        .arg(y)
                                        .arg(read.pixel(x, y), 8, 16)
                                        .arg(wanted, 8, 16)));
            }
        }
    }
}

void tst_PictureAnimationCheck::ourWritersGifsPass_data()
{
    QTest::addColumn<QByteArray>("gif");
    QTest::addColumn<QSize>("size");

    using animations::filled;
    QTest::newRow("two frames, for ever")
        << written({filled(QSize(3, 3), Qt::red), filled(QSize(3, 3), Qt::blue)}, 0) << QSize(3, 3);
    QTest::newRow("two frames, once") << written({filled(QSize(5, 2), Qt::red), filled(QSize(5, 2), Qt::blue)}, 1)
                                      << QSize(5, 2);
    QTest::newRow("one pixel") << written({filled(QSize(1, 1), Qt::transparent)}, 3) << QSize(1, 1);
    // Noise: codes of every width, and the table cleared when full.
    QTest::newRow("noise of 300 x 200") << written({noise(QSize(300, 200), 1), noise(QSize(300, 200), 2)}, 0)
                                        << QSize(300, 200);
    QTest::newRow("half transparent noise")
        << written({noise(QSize(64, 64), 3).convertToFormat(QImage::Format_ARGB32_Premultiplied),
                    filled(QSize(64, 64), QColor(0, 0, 0, 100))},
                   0)
        << QSize(64, 64);
    QTest::newRow("hand-made frame of literals")
        << screen(QSize(4, 4)) + frame(QRect(0, 0, 4, 4), codes(literals(16))) + ";" << QSize(4, 4);
    QByteArray thousand = screen(QSize(1, 1));
    for (int i = 0; i < pictureprotocol::MaximumAnimationFrames; ++i) {
        thousand += frame(QRect(0, 0, 1, 1), codes(literals(1)));
    }
    QTest::newRow("1,000 frames") << thousand + ";" << QSize(1, 1);
    // As many frames as the budget's pixels of frames together take: 8 Mi.
    QList<QImage> largest;
    for (int i = 0; i < 128; ++i) {
        largest.append(filled(QSize(256, 256), i % 2 ? Qt::red : Qt::blue));
    }
    QTest::newRow("128 frames of 256 x 256") << written(largest, 0) << QSize(256, 256);
    QList<QImage> widest;
    for (int i = 0; i < 27; ++i) {
        widest.append(filled(QSize(640, 480), i % 2 ? Qt::red : Qt::blue));
    }
    QTest::newRow("27 frames of 640 x 480") << written(widest, 0) << QSize(640, 480);
}

void tst_PictureAnimationCheck::ourWritersGifsPass()
{
    QFETCH(QByteArray, gif);
    QFETCH(QSize, size);

    QVERIFY(!gif.isEmpty());
    QString why;
    QVERIFY2(pictureanimationcheck::isOurGif(gif, size, &why), qPrintable(why));
    // A browser's decoder reads it too.
    QCOMPARE(QImage::fromData(gif, "GIF").size(), size);
}

void tst_PictureAnimationCheck::otherLayoutsRefused_data()
{
    QTest::addColumn<QByteArray>("gif");
    QTest::addColumn<QSize>("size");

    const QSize size(4, 4);
    const QRect whole(0, 0, 4, 4);
    const QByteArray good = screen(size) + frame(whole, codes(literals(16))) + ";";
    QVERIFY(pictureanimationcheck::isOurGif(good, size));
    const auto replaced = [&](int at, const QByteArray &bytes) {
        return QByteArray(good).replace(at, bytes.size(), bytes);
    };
    const int frameAt = 13;
    const int descriptorAt = frameAt + 8;
    QTest::newRow("GIF87a") << replaced(0, "GIF87a") << size;
    QTest::newRow("a screen of another size than asked") << good << QSize(4, 5);
    QTest::newRow("a global table") << screen(size).replace(10, 1, "\xf7") + QByteArray(768, '\0') +
                                           frame(whole, codes(literals(16))) + ";"
                                    << size;
    QTest::newRow("an aspect ratio") << replaced(12, "\x31") << size;
    QTest::newRow("a background of another index") << replaced(11, "\x05") << size;
    QTest::newRow("disposal left as it is") << replaced(frameAt + 3, "\x05") << size;
    QTest::newRow("another transparent index") << replaced(frameAt + 6, QByteArray(1, char(251))) << size;
    QTest::newRow("a table of 128 colours") << replaced(descriptorAt + 9, "\x86") << size;
    QTest::newRow("interlaced") << replaced(descriptorAt + 9, "\xc7") << size;
    QTest::newRow("a frame beyond the screen")
        << screen(size) + frame(QRect(1, 0, 4, 4), codes(literals(16))) + ";" << size;
    // What the writer never writes: a frame over part of the screen, which
    // the engine composes at the whole screen all the same.
    QTest::newRow("a frame of part of the screen")
        << screen(size) + frame(QRect(1, 1, 2, 2), codes(literals(4))) + ";" << size;
    QTest::newRow("a frame of no pixels") << screen(size) + frame(QRect(0, 0, 0, 4), codes({256, 257})) + ";" << size;
    QTest::newRow("codes of 7 bits") << replaced(descriptorAt + 10 + 768, "\x07") << size;
    QTest::newRow("codes for fewer pixels") << screen(size) + frame(whole, codes(literals(15))) + ";" << size;
    QTest::newRow("codes for more pixels") << screen(size) + frame(whole, codes(literals(17))) + ";" << size;
    QTest::newRow("a code beyond the table") << screen(size) + frame(whole, codes({256, 1, 300, 257})) + ";" << size;
    QTest::newRow("a first code that is no pixel") << screen(size) + frame(whole, codes({256, 258, 257})) + ";" << size;
    QList<int> noEnd = literals(16);
    noEnd.removeLast();
    QTest::newRow("no end code") << screen(size) + frame(whole, codes(noEnd)) + ";" << size;
    QTest::newRow("a byte after the end code")
        << screen(size) + frame(whole, codes(literals(16) + QList<int>({0, 0}))) + ";" << size;
    QTest::newRow("a comment") << screen(size) + QByteArray("\x21\xfe\x02hi\x00", 6) +
                                      frame(whole, codes(literals(16))) + ";"
                               << size;
    QTest::newRow("another application's extension")
        << screen(size) + QByteArray("\x21\xff\x0bXMP DataXMP\x01x\x00", 17) + frame(whole, codes(literals(16))) + ";"
        << size;
    QTest::newRow("a frame without its control")
        << screen(size) + frame(whole, codes(literals(16))).mid(8) + ";" << size;
    QTest::newRow("no frame") << screen(size) + ";" << size;
    QTest::newRow("no trailer") << good.left(good.size() - 1) << size;
    QTest::newRow("bytes after the trailer") << good + "GIF89a" << size;
    QByteArray tooMany = screen(QSize(1, 1));
    for (int i = 0; i <= pictureprotocol::MaximumAnimationFrames; ++i) {
        tooMany += frame(QRect(0, 0, 1, 1), codes(literals(1)));
    }
    QTest::newRow("1,001 frames") << tooMany + ";" << QSize(1, 1);
    // One pixel each, whose own pixels are few; the engine composes each at
    // the screen: 2 G pixels on a 1920 x 1080 screen (larger than the
    // writer's frames too), 307 M on a 640 x 480 one.
    for (const QSize &screenSize : {QSize(1920, 1080), QSize(640, 480)}) {
        QByteArray pixelFrames = screen(screenSize);
        for (int i = 0; i < pictureprotocol::MaximumAnimationFrames; ++i) {
            pixelFrames += frame(QRect(i % screenSize.width(), i % screenSize.height(), 1, 1), codes(literals(1)));
        }
        QTest::addRow("1,000 one-pixel frames on a %d x %d screen", screenSize.width(), screenSize.height())
            << pixelFrames + ";" << screenSize;
    }
    QList<QImage> beyond;
    for (int i = 0; i < 129; ++i) {
        beyond.append(animations::filled(QSize(256, 256), i % 2 ? Qt::red : Qt::blue));
    }
    QTest::newRow("129 frames of 256 x 256") << written(beyond, 0) << QSize(256, 256);
    QList<QImage> wider;
    for (int i = 0; i < 28; ++i) {
        wider.append(animations::filled(QSize(640, 480), i % 2 ? Qt::red : Qt::blue));
    }
    QTest::newRow("28 frames of 640 x 480") << written(wider, 0) << QSize(640, 480);
    // Frames larger than the writer's: the engine would hold one decoded.
    QTest::newRow("a screen of 1000 x 1000")
        << written({animations::filled(QSize(1000, 1000), Qt::red), animations::filled(QSize(1000, 1000), Qt::blue)}, 0)
        << QSize(1000, 1000);
    QList<QImage> noisy;
    for (quint32 i = 0; i < 60; ++i) {
        noisy.append(noise(QSize(640, 480), i));
    }
    const QByteArray large = written(noisy, 0);
    QVERIFY(large.size() > pictureprotocol::MaximumAnimationBytes);
    QTest::newRow("more than 16 MiB") << large << QSize(640, 480);
    QTest::newRow("another encoder's GIF")
        << animations::gif({animations::filled(size, Qt::red), animations::filled(size, Qt::blue)}, {100, 100}) << size;
    QTest::newRow("a PNG") << hostilepictures::apngAnnouncingFrames(3) << QSize(16, 16);
}

void tst_PictureAnimationCheck::otherLayoutsRefused()
{
    QFETCH(QByteArray, gif);
    QFETCH(QSize, size);

    QString why;
    QVERIFY(!pictureanimationcheck::isOurGif(gif, size, &why));
    QVERIFY(!why.isEmpty());
    qInfo() << why;
}

QTEST_GUILESS_MAIN(tst_PictureAnimationCheck)
#include "tst_pictureanimationcheck.moc"
