// The client passes a page only a picture laid out as our own encoder (the
// picture program's Qt writers) writes it: our layouts of every kind of
// pixels pass; an animation, a chunk or marker of another kind, a picture
// of another size or with bytes after its end are refused, each with what
// is wrong. And in a guarded view whose picture program answers with the
// member's own bytes: a hostile animation is refused with one line and the
// view lives; one of our layouts shows.
#include "hostilepictures.h"
#include "httpfake.h"
#include "logcapture.h"

#include "widgets/pictures/guardedwebpage.h"
#include "widgets/pictures/pictureanswercheck.h"

#include <QBuffer>
#include <QColorSpace>
#include <QElapsedTimer>
#include <QImage>
#include <QImageWriter>
#include <QRandomGenerator>
#include <QTest>
#include <QWebFrame>
#include <QWebView>

using hostilepictures::bigEndian;
using hostilepictures::pngChunk;

namespace {

// Compared as a whole QRgb, alpha included, so only an opaque pixel of exactly (200, 0, 200)
// counts as shown.
const QRgb magenta = qRgb(200, 0, 200);

// As the picture program writes a picture: pixels without text, offset or
// colour profile, a JPEG at quality 90.
QByteArray written(const QImage &image, const char *format, bool progressive = false)
{
    // Nothing is stripped here: text, an offset or a colour space set on the image goes into the
    // bytes. The plain pictures of filled() and noise() carry none, while
    // aMembersMetadataStaysOut_data() sets them on purpose.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    // The name must be exactly "jpeg": with "jpg" both the quality and the progressive setting
    // would be passed over without a word.
    if (qstrcmp(format, "jpeg") == 0) {
        writer.setQuality(90);
        writer.setProgressiveScanWrite(progressive);
    }
    writer.write(image);
    return bytes;
}

QImage filled(int width, int height, QImage::Format format)
{
    QImage image(width, height, format);
    // For the two indexed formats the fill below writes the index 0, so the table's first entry is
    // the colour of the whole picture: half-transparent for Indexed8, which makes the PNG carry
    // transparency beside its palette, and opaque magenta for Mono, which the view tests count.
    // For the other formats the fill writes a pixel value of zero.
    if (format == QImage::Format_Indexed8) {
        image.setColorTable({qRgba(200, 0, 200, 128), qRgb(0, 0, 0), qRgb(255, 255, 255)});
    } else if (format == QImage::Format_Mono) {
        image.setColorTable({magenta, qRgb(0, 0, 0)});
    }
    image.fill(0);
    return image;
}

// A picture of noise: its compressed data is as long as it can be, and
// holds every byte value.
QImage noise(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    // The fixed seed gives the same pixels on every run, so a failing row can be repeated.
    QRandomGenerator random(7);
    for (int y = 0; y < height; ++y) {
        auto *line = reinterpret_cast<quint32 *>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            // RGB32 wants its unused top byte at 0xff; the random bits stay in the lower three.
            line[x] = random.generate() | 0xff000000u;
        }
    }
    return image;
}

// The PNG's chunks: each whole, signature apart.
QList<QByteArray> chunksOf(const QByteArray &png)
{
    QList<QByteArray> chunks;
    // The signature takes 8 bytes. Each chunk is then 4 bytes of length, 4 of type, the data and 4
    // of CRC, and the length counts the data alone: IHDR with its 13 bytes spans 25, so the next
    // chunk starts at 33. The length is taken as it stands, so the input must be a well-formed
    // PNG, as our writer's are.
    int at = 8;
    while (at + 12 <= png.size()) {
        const int length = int(qFromBigEndian<quint32>(png.constData() + at));
        chunks.append(png.mid(at, 12 + length));
        at += 12 + length;
    }
    return chunks;
}

QByteArray typeOf(const QByteArray &chunk)
{
    // The type follows the four bytes of length.
    return chunk.mid(4, 4);
}

// The PNG with chunk inserted before the first chunk of type before.
QByteArray inserted(const QByteArray &png, const QByteArray &chunk, const QByteArray &before)
{
    QByteArray out = png.left(8);
    // Only the first match gets the chunk before it, however many IDAT chunks follow. If no chunk
    // has the type before, the PNG comes back without the insertion, so a caller must name a type
    // that its picture holds.
    bool done = false;
    for (const QByteArray &existing : chunksOf(png)) {
        if (!done && typeOf(existing) == before) {
            out += chunk;
            done = true;
        }
        out += existing;
    }
    return out;
}

// The PNG with its header's byte at offset (in IHDR's data) changed, its
// CRC made whole again.
QByteArray withHeaderByte(const QByteArray &png, int offset, char value)
{
    // IHDR's data starts at 16, after the signature (8), the length (4) and the type (4), and the
    // chunk ends at 33. Within the data, the width is at 0, the height at 4 and the interlace
    // method at 12. The chunk is built anew because a stale CRC would have the picture refused for
    // that instead of for the changed byte.
    QByteArray data = png.mid(16, 13);
    data[offset] = value;
    return png.left(8) + pngChunk("IHDR", data) + png.mid(33);
}

// The JPEG with a segment inserted after its first count bytes.
QByteArray withSegment(const QByteArray &jpeg, int after, quint8 marker, const QByteArray &data)
{
    // A segment is 0xff, the marker, then a big-endian length that counts its own two bytes but
    // not the marker: "hello" gives 00 07. The data may therefore be at most 65,533 bytes long.
    QByteArray segment(2, '\xff');
    segment[1] = char(marker);
    segment += char((data.size() + 2) >> 8);
    segment += char((data.size() + 2) & 0xff);
    return jpeg.left(after) + segment + data + jpeg.mid(after);
}

int markerAt(const QByteArray &jpeg, quint8 marker)
{
    // Starts after SOI and steps from segment to segment: 2 bytes of marker plus the length, which
    // counts itself. An APP0 of length 16 at offset 2 thus leads to 20. The result is the offset
    // of the marker's 0xff, of the first such segment if there are several. The walk holds only up
    // to the start of the scan (0xda), as the compressed data after it is not made of segments.
    int at = 2;
    while (at + 4 <= jpeg.size()) {
        if (quint8(jpeg.at(at + 1)) == marker) {
            return at;
        }
        at += 2 + int(qFromBigEndian<quint16>(jpeg.constData() + at + 2));
    }
    return -1;
}

// The 296-byte APNG announcing 805,306,371 frames, as a picture of width x
// height: its header's size, every chunk of its animation kept.
QByteArray apngOfSize(quint32 width, quint32 height)
{
    const QByteArray apng = hostilepictures::apngAnnouncingFrames();
    // Only the width and height in IHDR change, and the chunk is built anew with them. With the
    // size matching what the test asks for, the animation chunk is left as the reason to refuse.
    QByteArray data = apng.mid(16, 13);
    qToBigEndian<quint32>(width, data.data());
    qToBigEndian<quint32>(height, data.data() + 4);
    return apng.left(8) + pngChunk("IHDR", data) + apng.mid(33);
}

int magentaPixels(const QImage &image)
{
    // pixel() gives a QRgb whatever the image's format, so the grabbed view needs no conversion
    // first.
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            count += image.pixel(x, y) == magenta ? 1 : 0;
        }
    }
    return count;
}

} // namespace

// Tests the check at two levels: first by calling its png() and jpeg() functions directly on
// bytes, then through a whole guarded view that loads a page from a local server, with the picture
// program named by an environment variable.
class TestPictureAnswerCheck : public QObject
{
    Q_OBJECT

private slots:
    void ourLayoutsPass_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("png");

        // Each format leads the writer to another combination of colour type, bit depth, palette
        // and transparency, and the check has to know the chunks of each.
        const QList<QPair<const char *, QImage::Format>> formats = {
            {"one bit", QImage::Format_Mono},
            {"a palette with transparency", QImage::Format_Indexed8},
            {"grey", QImage::Format_Grayscale8},
            {"16-bit grey", QImage::Format_Grayscale16},
            {"RGB", QImage::Format_RGB32},
            {"RGBA", QImage::Format_ARGB32},
            {"premultiplied RGBA", QImage::Format_ARGB32_Premultiplied},
            {"16-bit RGBA", QImage::Format_RGBA64},
        };
        for (const auto &format : formats) {
            QTest::addRow("PNG, %s", format.first)
                << written(filled(20, 10, format.second), "png") << QSize(20, 10) << true;
        }
        // 300 x 200 pixels of 3 bytes are about 180,000 bytes of noise that deflate cannot shrink,
        // far more than libpng puts into one IDAT chunk by default (8192 bytes), so the check has
        // to accept a run of them.
        QTest::newRow("PNG of many IDAT chunks") << written(noise(300, 200), "png") << QSize(300, 200) << true;
        QTest::newRow("PNG of one pixel") << written(filled(1, 1, QImage::Format_RGB32), "png") << QSize(1, 1) << true;
        QTest::newRow("JPEG, RGB") << written(filled(20, 10, QImage::Format_RGB32), "jpeg") << QSize(20, 10) << false;
        // A grey JPEG has one component instead of three, so its frame and scan headers are
        // shorter and it needs fewer tables.
        QTest::newRow("JPEG, grey") << written(filled(20, 10, QImage::Format_Grayscale8), "jpeg") << QSize(20, 10)
                                    << false;
        // Long noisy scan data comes to hold 0xff bytes, which JPEG writes as 0xff 0x00; the check
        // has to read these as data and not as markers.
        QTest::newRow("JPEG of noise") << written(noise(300, 200), "jpeg") << QSize(300, 200) << false;
    }

    void ourLayoutsPass()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QSize, size);
        QFETCH(bool, png);
        // An empty string means that the picture passed; otherwise the string is the reason, which
        // the failure message then shows.
        const QString wrong = png ? pictureanswercheck::png(bytes, size) : pictureanswercheck::jpeg(bytes, size);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    }

    void othersAreRefused_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("png");
        QTest::addColumn<QString>("why");

        // The PNG rows below mostly start from these bytes, which pass as they are, so that the
        // reason given comes from the one thing a row alters. Their layout is the signature, IHDR,
        // pHYs, IDAT and IEND.
        const QByteArray ours = written(filled(20, 10, QImage::Format_RGB32), "png");
        const QSize size(20, 10);
        QTest::newRow("the APNG announcing 805,306,371 frames, as a 20 x 10 PNG")
            << apngOfSize(20, 10) << size << true << QStringLiteral("an acTL chunk");
        QTest::newRow("the APNG announcing 805,306,371 frames, as it is")
            << hostilepictures::apngAnnouncingFrames() << QSize(16, 16) << true << QStringLiteral("an acTL chunk");
        // The data of acTL is the number of frames and then the number of plays, where 0 means
        // without end.
        QTest::newRow("ours with an acTL chunk")
            << inserted(ours, pngChunk("acTL", bigEndian(805306371u) + bigEndian(0)), "IDAT") << size << true
            << QStringLiteral("an acTL chunk");
        QTest::newRow("ours with a text chunk") << inserted(ours, pngChunk("tEXt", "Title\0hello"), "IDAT") << size
                                                << true << QStringLiteral("a tEXt chunk");
        // The profile's data is a name ended by a zero, a compression method and a zlib stream.
        // The explicit length 3 keeps the zeros, and mid(4) drops the length that qCompress() puts
        // before the stream.
        QTest::newRow("ours with a colour profile")
            << inserted(ours, pngChunk("iCCP", QByteArray("p\0\0", 3) + qCompress("x").mid(4)), "pHYs") << size << true
            << QStringLiteral("an iCCP chunk");
        QTest::newRow("ours with an offset") << inserted(ours, pngChunk("oFFs", QByteArray(9, '\0')), "IDAT") << size
                                             << true << QStringLiteral("an oFFs chunk");
        QTest::newRow("ours with a gamma") << inserted(ours, pngChunk("gAMA", bigEndian(45455)), "pHYs") << size << true
                                           << QStringLiteral("a gAMA chunk");
        // Offset 12 is the last byte of IHDR's data, the interlace method.
        QTest::newRow("interlaced") << withHeaderByte(ours, 12, 1) << size << true << QStringLiteral("interlacing");
        // The bytes are good; only the size asked for is one pixel wider. The reason names the
        // size that the picture has.
        QTest::newRow("another size") << ours << QSize(21, 10) << true << QStringLiteral("a size of 20 x 10 px");
        // A palette is fine in an indexed picture, as the passing rows show, so the refusal has to
        // depend on the colour type in the header.
        QTest::newRow("a palette in an RGB picture")
            << inserted(ours, pngChunk("PLTE", QByteArray(6, '\0')), "pHYs") << size << true
            << QStringLiteral("a PLTE chunk our writer does not write");
        // The picture already has a pHYs chunk, so this one is the second.
        QTest::newRow("two resolutions") << inserted(ours, pngChunk("pHYs", QByteArray(9, '\0')), "IDAT") << size
                                         << true << QStringLiteral("a pHYs chunk out of its place");
        const QByteArray many = written(noise(300, 200), "png");
        // A pHYs after the first of its IDAT chunks.
        QByteArray split = many.left(8);
        // inserted() can only put a chunk before the first of a type, so the chunks are copied by
        // hand here. The counter goes up only at IDAT chunks, and the extra chunk follows the
        // first of them.
        int idats = 0;
        for (const QByteArray &chunk : chunksOf(many)) {
            split += chunk;
            if (typeOf(chunk) == "IDAT" && ++idats == 1) {
                split += pngChunk("pHYs", QByteArray(9, '\0'));
            }
        }
        QTest::newRow("a chunk between two IDAT")
            << split << QSize(300, 200) << true << QStringLiteral("a pHYs chunk out of its place");
        // The 25 bytes after the signature are the whole IHDR chunk, so the copy's CRC holds and
        // only its place is wrong.
        QTest::newRow("two headers") << inserted(ours, ours.mid(8, 25), "IDAT") << size << true
                                     << QStringLiteral("an IHDR chunk out of its place");
        QByteArray badCrc = ours;
        // IEND has no data and takes the last 12 bytes, so the byte at size - 13 is the last one
        // of the chunk before it.
        badCrc[badCrc.size() - 13] = char(badCrc.at(badCrc.size() - 13) ^ 1); // IDAT's CRC
        QTest::newRow("a CRC that does not hold")
            << badCrc << size << true << QStringLiteral("an IDAT chunk whose CRC does not hold");
        QTest::newRow("bytes after IEND") << ours + "x" << size << true << QStringLiteral("bytes after IEND");
        QTest::newRow("a second picture after IEND")
            << ours + ours.mid(8) << size << true << QStringLiteral("bytes after IEND");
        QTest::newRow("no IEND") << ours.left(ours.size() - 12) << size << true << QStringLiteral("no IEND");
        // Takes away IEND's 12 bytes and 8 more: IDAT's CRC and 4 bytes of its data. The length it
        // announces now runs past the end.
        QTest::newRow("cut inside a chunk")
            << ours.left(ours.size() - 20) << size << true << QStringLiteral("a chunk longer than the picture");
        // Keeps the signature and IHDR (33 bytes) and pHYs (12 + 9 = 21), then goes straight to
        // the 12 bytes of IEND.
        QTest::newRow("no IDAT") << ours.left(33 + 21) + ours.right(12) << size << true << QStringLiteral("no IDAT");
        QTest::newRow("nothing") << QByteArray() << size << true << QStringLiteral("no PNG signature");
        const QByteArray jpeg = written(filled(20, 10, QImage::Format_RGB32), "jpeg");
        QTest::newRow("a JPEG as a PNG") << jpeg << size << true << QStringLiteral("no PNG signature");

        // Offsets of the baseline frame header (0xc0) and of the scan header (0xda); the rows
        // below cut, change or insert at them.
        const int frame = markerAt(jpeg, 0xc0);
        const int scan = markerAt(jpeg, 0xda);
        QTest::newRow("JPEG, another size") << jpeg << QSize(20, 11) << false << QStringLiteral("a size of 20 x 10 px");
        // SOI (2 bytes) and the JFIF APP0 (2 + 16) end at 20, so the segment goes in right after
        // APP0, where an application or comment segment usually stands.
        QTest::newRow("JPEG with a comment")
            << withSegment(jpeg, 20, 0xfe, "hello") << size << false << QStringLiteral("a marker 0xfe");
        QTest::newRow("JPEG with Exif") << withSegment(jpeg, 20, 0xe1, QByteArray("Exif\0\0", 6) + "MM") << size
                                        << false << QStringLiteral("a marker 0xe1");
        QTest::newRow("JPEG with a colour profile") << withSegment(jpeg, 20, 0xe2, QByteArray("ICC_PROFILE\0\1\1", 14))
                                                    << size << false << QStringLiteral("a marker 0xe2");
        QTest::newRow("JPEG with a restart interval")
            << withSegment(jpeg, scan, 0xdd, QByteArray(2, '\1')) << size << false << QStringLiteral("a marker 0xdd");
        // The same pixels written progressively start their frame with 0xc2 in place of 0xc0.
        QTest::newRow("JPEG, progressive") << written(filled(20, 10, QImage::Format_RGB32), "jpeg", true) << size
                                           << false << QStringLiteral("a marker 0xc2");
        QByteArray extended = jpeg;
        // Only the marker's second byte changes; the frame's contents stay as they were, so the
        // marker alone is what gets refused.
        extended[frame + 1] = char(0xc1);
        QTest::newRow("JPEG, an extended frame") << extended << size << false << QStringLiteral("a marker 0xc1");
        // The 14 bytes at 6, after SOI, the marker and the length, are APP0's data, so the second
        // APP0 equals the first and only its place is wrong.
        QTest::newRow("JPEG, two APP0") << withSegment(jpeg, 20, 0xe0, jpeg.mid(6, 14)) << size << false
                                        << QStringLiteral("a marker 0xe0 out of its place");
        // A quantization table's segment holds 65 bytes of data: one for precision and number,
        // then 64 values. This copies the first table, past its 4 bytes of marker and length, to
        // just before the scan, which is after the frame.
        QTest::newRow("JPEG, a table after its frame")
            << withSegment(jpeg, scan, 0xdb, jpeg.mid(markerAt(jpeg, 0xdb) + 4, 65)) << size << false
            << QStringLiteral("a marker 0xdb out of its place");
        QByteArray marked = jpeg;
        // The last two bytes are EOI, so four bytes from the end is still inside the scan's data.
        // The explicit length makes the array exactly the marker's two bytes.
        marked.insert(marked.size() - 4, QByteArray("\xff\xd0", 2));
        QTest::newRow("JPEG, a restart marker in its scan")
            << marked << size << false << QStringLiteral("a marker 0xd0 in the scan");
        QTest::newRow("JPEG, bytes after EOI") << jpeg + "x" << size << false << QStringLiteral("bytes after EOI");
        QTest::newRow("JPEG, a second picture after EOI")
            << jpeg + jpeg << size << false << QStringLiteral("bytes after EOI");
        QTest::newRow("JPEG, no EOI") << jpeg.left(jpeg.size() - 2) << size << false
                                      << QStringLiteral("no JPEG end (EOI)");
        // Leaves the frame's marker, its length and two bytes of data: 6 bytes where the segment
        // for three components announces 2 + 17.
        QTest::newRow("JPEG, cut in its tables")
            << jpeg.left(frame + 6) << size << false << QStringLiteral("a segment longer than the picture");
        QTest::newRow("a PNG as a JPEG") << ours << size << false << QStringLiteral("no JPEG start (SOI)");
    }

    void othersAreRefused()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QSize, size);
        QFETCH(bool, png);
        QFETCH(QString, why);
        const QString wrong = png ? pictureanswercheck::png(bytes, size) : pictureanswercheck::jpeg(bytes, size);
        // The whole text is compared, so a picture refused for another reason than the expected
        // one fails too.
        QCOMPARE(wrong, why);
    }

    // What the check costs the client's GUI thread on large answers (a
    // figure for the log, bounded generously).
    void itsCost_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("png");

        // 1600 x 1250 pixels of 3 bytes make about 6 MB that do not compress, so the check has
        // that much to run its CRC over. The pictures are made here, outside the measured time.
        QTest::newRow("a PNG of noise") << written(noise(1600, 1250), "png") << QSize(1600, 1250) << true;
        QTest::newRow("a JPEG of noise") << written(noise(1920, 1080), "jpeg") << QSize(1920, 1080) << false;
    }

    void itsCost()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QSize, size);
        QFETCH(bool, png);
        const int rounds = 20;
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < rounds; ++i) {
            const QString wrong = png ? pictureanswercheck::png(bytes, size) : pictureanswercheck::jpeg(bytes, size);
            QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
        }
        // The mean of one check in ms: 40,000,000 ns for the 20 rounds would be 40 ms, so 2 ms
        // each.
        const double ms = double(timer.nsecsElapsed()) / 1e6 / rounds;
        qInfo("%.1f MB checked in %.2f ms", double(bytes.size()) / 1e6, ms);
        QVERIFY2(ms < 200, qPrintable(QString::number(ms)));
    }

    void aGuardedViewOfAProgramNotOurs_data()
    {
        QTest::addColumn<QByteArray>("picture");
        QTest::addColumn<bool>("shown");

        QTest::newRow("our own layout") << written(filled(64, 64, QImage::Format_Mono), "png") << true;
        QTest::newRow("the APNG announcing 805,306,371 frames, as a 20 x 10 PNG") << apngOfSize(20, 10) << false;
        QTest::newRow("the APNG announcing 805,306,371 frames, as it is")
            << hostilepictures::apngAnnouncingFrames() << false;
        // The same pixels as the first row, so the added chunk alone decides whether the view
        // shows them.
        QTest::newRow("a PNG with a text chunk")
            << inserted(written(filled(64, 64, QImage::Format_Mono), "png"), pngChunk("tEXt", "a\0b"), "IDAT") << false;
    }

    // The picture program is a stand-in that answers with the member's own
    // bytes, every field as asked: what is not our layout never reaches the
    // engine (one line refuses it, the view lives); ours shows.
    void aGuardedViewOfAProgramNotOurs()
    {
        QFETCH(QByteArray, picture);
        QFETCH(bool, shown);
        // The environment belongs to the whole process and outlasts this function, so each view
        // test sets its own program before it guards a view.
        qputenv("LUMORA_PICTURE_PROGRAM", PICTURE_ECHO_PROGRAM);
        HttpFake server;
        QVERIFY(server.start());
        HttpFakeReply pageReply;
        pageReply.contentType = "text/html";
        // The title becomes "done" on an error as on a load, so the wait below ends either way and
        // the picture's width then tells which it was.
        pageReply.body = "<!DOCTYPE html><html><body style=\"margin:0\"><img src=\"/picture.png\" "
                         "onload=\"document.title='done'\" onerror=\"document.title='done'\"></body></html>";
        server.setReply(QStringLiteral("GET"), QStringLiteral("/page"), pageReply);
        HttpFakeReply pictureReply;
        pictureReply.contentType = "image/png";
        pictureReply.body = picture;
        server.setReply(QStringLiteral("GET"), QStringLiteral("/picture.png"), pictureReply);

        QWebView view;
        GuardedWebPage::guard(&view);
        view.resize(400, 300);
        view.show();
        // Made before the load, so that no line logged on the way is missed.
        LogCapture log;
        view.load(QUrl(server.baseUrl() + QStringLiteral("/page")));
        QTRY_COMPARE_WITH_TIMEOUT(view.title(), QStringLiteral("done"), 60000);
        const int width =
            view.page()->mainFrame()->evaluateJavaScript(QStringLiteral("document.images[0].naturalWidth")).toInt();
        if (shown) {
            QCOMPARE(width, 64);
            // The drawing may come after the page's load event, so the view is grabbed again until
            // all 4096 pixels are there. A screen of higher pixel density gives more of them,
            // hence "at least".
            QTRY_VERIFY_WITH_TIMEOUT(magentaPixels(view.grab().toImage()) >= 64 * 64, 30000);
            QCOMPARE(log.countContaining(QStringLiteral("refuse")), 0);
            return;
        }
        // An image that the engine could not load has a natural width of 0.
        QCOMPARE(width, 0);
        // The line may be logged after the title changes, so it is waited for. The count must be
        // exactly 1: one refused picture, one line.
        QTRY_COMPARE_WITH_TIMEOUT(log.countContaining(QStringLiteral("BoundedPictureReply::refuse: a picture of")), 1,
                                  30000);
        QCOMPARE(log.countContaining(QStringLiteral("our encoder does not write")), 1);
        // The row with a text chunk holds magenta pixels, so this would catch a picture that was
        // drawn although it was refused.
        QCOMPARE(magentaPixels(view.grab().toImage()), 0);
    }

    void aMembersMetadataStaysOut_data()
    {
        QTest::addColumn<QByteArray>("picture");

        // Pictures as cameras and screen tools write them: text, an offset,
        // a colour profile. The program answers the pixels alone.
        QImage decorated = filled(64, 64, QImage::Format_RGB32);
        decorated.fill(magenta);
        decorated.setText(QStringLiteral("Software"), QStringLiteral("a screen tool"));
        decorated.setOffset(QPoint(5, 7));
        decorated.setColorSpace(QColorSpace::SRgb);
        QTest::newRow("a PNG with text, an offset and a colour profile") << written(decorated, "png");
        QTest::newRow("a JPEG with a comment and a colour profile") << written(decorated, "jpeg");
        // setColorSpace() changes only the profile attached to the image and leaves the pixel
        // values as they are.
        decorated.setColorSpace(QColorSpace::AdobeRgb);
        QTest::newRow("a PNG in Adobe RGB") << written(decorated, "png");
    }

    // The picture program writes a member's picture without its metadata:
    // the answer passes the check and the picture shows.
    void aMembersMetadataStaysOut()
    {
        QFETCH(QByteArray, picture);
        // Here the real picture program runs, so the whole path is tested: its decoding, its
        // writing and the check of its answer.
        qputenv("LUMORA_PICTURE_PROGRAM", LUMORA_PICTURES_PROGRAM);
        HttpFake server;
        QVERIFY(server.start());
        HttpFakeReply pageReply;
        pageReply.contentType = "text/html";
        pageReply.body = "<!DOCTYPE html><html><body style=\"margin:0\"><img src=\"/picture\" "
                         "onload=\"document.title='done'\" onerror=\"document.title='done'\"></body></html>";
        server.setReply(QStringLiteral("GET"), QStringLiteral("/page"), pageReply);
        HttpFakeReply pictureReply;
        // The JPEG row is sent under this type as well, so it also covers a member's picture whose
        // announced type is not its own.
        pictureReply.contentType = "image/png";
        pictureReply.body = picture;
        server.setReply(QStringLiteral("GET"), QStringLiteral("/picture"), pictureReply);

        QWebView view;
        GuardedWebPage::guard(&view);
        view.resize(400, 300);
        view.show();
        LogCapture log;
        view.load(QUrl(server.baseUrl() + QStringLiteral("/page")));
        QTRY_COMPARE_WITH_TIMEOUT(view.title(), QStringLiteral("done"), 60000);
        QCOMPARE(
            view.page()->mainFrame()->evaluateJavaScript(QStringLiteral("document.images[0].naturalWidth")).toInt(),
            64);
        // The width alone would not show a refusal that was logged along the way, so the log must
        // hold none.
        QCOMPARE(log.countContaining(QStringLiteral("refuse")), 0);
    }
};

// QTEST_MAIN also creates the application object that the widgets need. The moc output is included
// after it because the Q_OBJECT class is defined in a source file, not in a header.
QTEST_MAIN(TestPictureAnswerCheck)
#include "tst_pictureanswercheck.moc"
