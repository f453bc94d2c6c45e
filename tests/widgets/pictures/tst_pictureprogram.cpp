// The picture program (LumoraPictures) as the client drives it: requests
// over its standard input, answers on its standard output. Every picture it
// answers is one our code encoded, of at most the pixels asked for; a
// hostile picture is refused or ends the program at a bound the operating
// system holds, never hangs it; one warm program serves picture after
// picture.
#include "animations.h"
#include "hostilepictures.h"
#include "sanitizerslowdown.h"
#include "widgets/pictures/pictureprotocol.h"
#include "widgets/pictures/picturesizing.h"
#include "widgets/pictures/program/processlimits.h"

#include <QBuffer>
#include <QDebug>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <csignal>
#include <cstring>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#ifndef __has_feature
#define __has_feature(feature) 0
#endif

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || __has_feature(address_sanitizer) ||               \
    __has_feature(thread_sanitizer)
#define PICTURE_PROGRAM_SANITIZED 1
#endif

using pictureprotocol::AnswerKind;

namespace {

constexpr qint64 PagePixels = 1920 * 1080;

// What became of one request.
struct Outcome
{
    bool answered = false;
    AnswerKind kind = AnswerKind::Refused;
    quint32 id = 0;
    QSize sourceSize;
    QSize size;
    // The encoded picture (an SvgDrawing's PNG), or a refusal's reason.
    QByteArray bytes;
    // An SvgDrawing's sizing.
    QByteArray sizing;
    // Where the program ended instead: its exit status, or the signal that
    // ended it (the shell's 128 + signal).
    bool ended = false;
    int status = -1;
    qint64 waitedMs = 0;
    // The program's processor time at its answer or its end, start
    // included; -1 where not known.
    qint64 processorMs = -1;

    QImage image() const
    {
        return QImage::fromData(bytes, kind == AnswerKind::Jpeg ? "JPEG" : kind == AnswerKind::Gif ? "GIF" : "PNG");
    }
    bool endedBySignal(int signal) const { return ended && status == 128 + signal; }
};

QByteArray word(quint32 value)
{
    QByteArray bytes(4, '\0');
    qToLittleEndian<quint32>(value, bytes.data());
    return bytes;
}

// pixelRatio: in hundredths, as the client writes it.
QByteArray request(quint32 id, quint32 maximumPixels, const QByteArray &picture, quint32 pixelRatio = 100)
{
    return QByteArray(pictureprotocol::RequestMagic, 4) + word(id) + word(maximumPixels) +
           word(quint32(picture.size())) + word(pixelRatio) + picture;
}

// A process's processor time so far, user and system, in ms; -1 where
// the system does not tell.
qint64 processorMsOf(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (pid <= 0 || !stat.open(QIODevice::ReadOnly)) {
        return -1;
    }
    const QByteArray text = stat.readAll();
    // The fields after the command's name, which ends at the last ')':
    // state is the first, utime the 12th and stime the 13th.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13) {
        return -1;
    }
    const long ticks = sysconf(_SC_CLK_TCK);
    return (fields.at(11).toLongLong() + fields.at(12).toLongLong()) * 1000 / qMax(1L, ticks);
}

// What the shell's "times" wrote of its children ("0m3.120000s
// 0m0.040000s", user and system), in ms; -1 where it is not there.
qint64 childrenProcessorMs(const QByteArray &line)
{
    qint64 total = 0;
    const QList<QByteArray> times = line.trimmed().split(' ');
    if (times.size() != 2) {
        return -1;
    }
    for (const QByteArray &time : times) {
        const int minutes = time.indexOf('m');
        if (minutes < 0 || !time.endsWith('s')) {
            return -1;
        }
        total += time.left(minutes).toLongLong() * 60000 +
                 qint64(time.mid(minutes + 1, time.size() - minutes - 2).toDouble() * 1000);
    }
    return total;
}

// The most processor time a program at one picture may have used, its
// start included, at the bound this run holds it to.
qint64 processorBoundMs()
{
    // The soft limit is set at the second after the time used so far, plus
    // the picture's own; its start takes a fraction of a second, several in
    // a sanitizer build.
    return (processlimits::processorSecondsPerPicture() + 2 + sanitizerSlowdown) * 1000;
}

// The real program, started through a shell that writes its processor time
// and its exit status (128 + signal for a signal) to standard error as it
// ends, since QProcess tells only that a signal ended it.
class PictureProgram
{
public:
    PictureProgram()
    {
        m_process.setProgram(QStringLiteral("/bin/sh"));
        m_process.setArguments(
            {QStringLiteral("-c"),
             QStringLiteral("\"$0\"; status=$?; times >&2; echo \"exit status $status\" >&2; exit $status"),
             QStringLiteral(LUMORA_PICTURES_PROGRAM)});
        m_process.start();
    }
    ~PictureProgram()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(10000);
        }
    }

    bool started() { return m_process.waitForStarted(10000); }
    // The program's own process id (the shell's child); 0 where not found.
    qint64 programId()
    {
        const qint64 shell = m_process.processId();
        QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(shell));
        if (!children.open(QIODevice::ReadOnly)) {
            return 0;
        }
        return children.readAll().trimmed().split(' ').value(0).toLongLong();
    }
    QProcess &process() { return m_process; }

    // Sends one request and waits for its answer or the program's end. The
    // wide safety net (on the clock) kills a program that does neither:
    // the test then fails on a hang.
    Outcome ask(const QByteArray &picture, qint64 maximumPixels = PagePixels, quint32 id = 7,
                quint32 pixelRatio = 100)
    {
        m_process.write(request(id, quint32(maximumPixels), picture, pixelRatio));
        return awaitAnswer();
    }

    Outcome awaitAnswer()
    {
        Outcome outcome;
        QElapsedTimer clock;
        clock.start();
        const qint64 safetyNetMs = 120000 * sanitizerSlowdown;
        while (clock.elapsed() < safetyNetMs) {
            if (m_buffer.size() >= pictureprotocol::AnswerHeaderBytes) {
                const char *header = m_buffer.constData();
                const quint32 length = qFromLittleEndian<quint32>(header + 28);
                if (m_buffer.size() >= pictureprotocol::AnswerHeaderBytes + qint64(length)) {
                    if (std::memcmp(header, pictureprotocol::AnswerMagic, 4) != 0) {
                        qWarning() << "an answer without its magic";
                        return outcome;
                    }
                    const auto at = [&](int index) { return qFromLittleEndian<quint32>(header + 4 * index); };
                    outcome.answered = true;
                    outcome.id = at(1);
                    outcome.kind = AnswerKind(at(2));
                    outcome.sourceSize = QSize(int(at(3)), int(at(4)));
                    outcome.size = QSize(int(at(5)), int(at(6)));
                    outcome.bytes = m_buffer.mid(pictureprotocol::AnswerHeaderBytes, int(length));
                    if (outcome.kind == AnswerKind::SvgDrawing && outcome.bytes.size() >= 4) {
                        const int sizingBytes = int(qFromLittleEndian<quint32>(outcome.bytes.constData()));
                        outcome.sizing = outcome.bytes.mid(4, sizingBytes);
                        outcome.bytes = outcome.bytes.mid(4 + sizingBytes);
                    }
                    m_buffer.remove(0, pictureprotocol::AnswerHeaderBytes + int(length));
                    outcome.waitedMs = clock.elapsed();
                    outcome.processorMs = processorMsOf(programId());
                    return outcome;
                }
            }
            if (m_process.state() == QProcess::NotRunning) {
                m_buffer += m_process.readAllStandardOutput();
                if (m_buffer.size() < pictureprotocol::AnswerHeaderBytes) {
                    outcome.ended = true;
                    outcome.status = exitStatus();
                    outcome.waitedMs = clock.elapsed();
                    outcome.processorMs = processorMsAtEnd();
                    return outcome;
                }
                continue;
            }
            m_process.waitForReadyRead(200);
            m_buffer += m_process.readAllStandardOutput();
        }
        qWarning() << "the program neither answered nor ended within" << safetyNetMs << "ms";
        m_process.kill();
        m_process.waitForFinished(10000);
        return outcome;
    }

    // The status the shell wrote as the program ended.
    int exitStatus()
    {
        m_process.waitForFinished(30000 * sanitizerSlowdown);
        m_errors += m_process.readAllStandardError();
        const int at = m_errors.lastIndexOf("exit status ");
        return at < 0 ? -1 : m_errors.mid(at + 12).trimmed().toInt();
    }
    // The program's processor time as the shell wrote it at its end.
    qint64 processorMsAtEnd()
    {
        const QByteArray written = errors();
        const int status = written.lastIndexOf("exit status ");
        const int children = status < 1 ? -1 : written.lastIndexOf('\n', status - 2);
        return children < 0 ? -1 : childrenProcessorMs(written.mid(children + 1, status - children - 2));
    }
    QByteArray errors()
    {
        m_errors += m_process.readAllStandardError();
        return m_errors;
    }

private:
    QProcess m_process;
    QByteArray m_buffer;
    QByteArray m_errors;
};

QByteArray encoded(const QImage &image, const char *format, int quality = -1)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    return writer.write(image) ? bytes : QByteArray();
}

QImage filled(int width, int height, QColor colour, QImage::Format format = QImage::Format_ARGB32)
{
    QImage image(width, height, format);
    image.fill(colour);
    return image;
}

// A picture of colour bands, which compresses well however large.
QImage bands(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        QRgb *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            line[x] = qRgb((x / 500) * 40 % 256, (y / 500) * 90 % 256, 200);
        }
    }
    return image;
}

// A GIF of two frames of 2 x 2, the first red and the second blue: codes of
// three bits, a clear code before each pixel so that their width stays.
QByteArray twoFrameGif()
{
    const auto le16 = [](int value) -> QByteArray { return QByteArray(1, char(value & 0xff)) + char(value >> 8); };
    const auto frame = [&](int colour) -> QByteArray {
        // Clear (4) and the pixel, four times, then the end (5).
        quint32 bits = 0;
        int held = 0;
        QByteArray data;
        const auto put = [&](int code) {
            bits |= quint32(code) << held;
            held += 3;
            while (held >= 8) {
                data += char(bits & 0xff);
                bits >>= 8;
                held -= 8;
            }
        };
        for (int i = 0; i < 4; ++i) {
            put(4);
            put(colour);
        }
        put(5);
        if (held > 0) {
            data += char(bits & 0xff);
        }
        return QByteArray("\x21\xf9\x04\x00\x0a\x00\x00\x00", 8) + ',' + le16(0) + le16(0) + le16(2) + le16(2) +
               QByteArray(1, '\0') + QByteArray(1, '\2') + QByteArray(1, char(data.size())) + data +
               QByteArray(1, '\0');
    };
    // A global palette of four colours: red, blue, green, white.
    return QByteArray("GIF89a", 6) + le16(2) + le16(2) + QByteArray("\x81\x00\x00", 3) +
           QByteArray("\xff\x00\x00\x00\x00\xff\x00\xff\x00\xff\xff\xff", 12) +
           QByteArray("\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00", 19) + frame(0) + frame(1) + ";";
}

QByteArray svg(const QByteArray &attributes, const QByteArray &content)
{
    return "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' " + attributes + ">" +
           content + "</svg>";
}

bool sameColour(QRgb pixel, QColor expected)
{
    const QColor colour = QColor::fromRgba(pixel);
    return qAbs(colour.red() - expected.red()) < 24 && qAbs(colour.green() - expected.green()) < 24 &&
           qAbs(colour.blue() - expected.blue()) < 24 && qAbs(colour.alpha() - expected.alpha()) < 24;
}

// A colour by name as the animation rows give it: "transparent" is any pixel
// of alpha 0.
bool shows(QRgb pixel, const QString &name)
{
    if (name == QLatin1String("transparent")) {
        return qAlpha(pixel) == 0;
    }
    return sameColour(pixel, QColor(name));
}

// An APNG of 16 x 16 whose second frame's place is given as its fcTL
// says it, whatever the canvas: its data is that of a 2 x 2 picture.
QByteArray apngWithSecondFrameAt(quint32 x, quint32 y, quint32 width, quint32 height)
{
    using hostilepictures::bigEndian;
    using hostilepictures::pngChunk;
    const auto control = [&](quint32 sequence, quint32 x, quint32 y, quint32 width, quint32 height) {
        return pngChunk("fcTL", bigEndian(sequence) + bigEndian(width) + bigEndian(height) + bigEndian(x) +
                                    bigEndian(y) + QByteArray("\x00\x01\x00\x0a\x00\x00", 6));
    };
    return hostilepictures::pngSignature() + hostilepictures::pngHeader(16, 16, 6) +
           pngChunk("acTL", bigEndian(2) + bigEndian(0)) + control(0, 0, 0, 16, 16) +
           pngChunk("IDAT", animations::pngImageData(animations::filled(QSize(16, 16), Qt::red))) +
           control(1, x, y, width, height) +
           pngChunk("fdAT", bigEndian(2) + animations::pngImageData(animations::filled(QSize(2, 2), Qt::blue))) +
           pngChunk("IEND", {});
}

// An APNG whose default image (white) is none of its frames: each frame's
// data in fdAT chunks after it.
QByteArray apngBesideItsDefaultImage(const QSize &size, const QList<QImage> &frames, int delayMs)
{
    using hostilepictures::bigEndian;
    using hostilepictures::pngChunk;
    QByteArray png = hostilepictures::pngSignature() +
                     hostilepictures::pngHeader(quint32(size.width()), quint32(size.height()), 6) +
                     pngChunk("acTL", bigEndian(quint32(frames.size())) + bigEndian(0)) +
                     pngChunk("IDAT", animations::pngImageData(animations::filled(size, Qt::white)));
    quint32 sequence = 0;
    for (const QImage &frame : frames) {
        png += pngChunk("fcTL", bigEndian(sequence++) + bigEndian(quint32(size.width())) +
                                    bigEndian(quint32(size.height())) + bigEndian(0) + bigEndian(0) +
                                    QByteArray(1, char(delayMs >> 8)) + QByteArray(1, char(delayMs & 0xff)) +
                                    QByteArray("\x03\xe8\x00\x00", 4));
        png += pngChunk("fdAT", bigEndian(sequence++) + animations::pngImageData(frame));
    }
    return png + pngChunk("IEND", {});
}

// An animated WebP of frames of noise, as lossy as libwebp writes: few
// bytes a pixel that take the most time a pixel to decode and to encode
// again.
QByteArray noiseWebp(int frames, const QSize &size)
{
    QRandomGenerator random(5);
    WebPAnimEncoderOptions options;
    WebPAnimEncoderOptionsInit(&options);
    WebPAnimEncoder *encoder = WebPAnimEncoderNew(size.width(), size.height(), &options);
    WebPConfig config;
    WebPConfigInit(&config);
    config.quality = 5;
    config.method = 0;
    QImage image(size, QImage::Format_RGBA8888);
    for (int i = 0; i < frames; ++i) {
        for (int y = 0; y < size.height(); ++y) {
            quint32 *line = reinterpret_cast<quint32 *>(image.scanLine(y));
            for (int x = 0; x < size.width(); ++x) {
                line[x] = random.generate() | 0xff000000u;
            }
        }
        WebPPicture picture;
        WebPPictureInit(&picture);
        picture.width = size.width();
        picture.height = size.height();
        picture.use_argb = 1;
        WebPPictureImportRGBA(&picture, image.constBits(), image.bytesPerLine());
        WebPAnimEncoderAdd(encoder, &picture, i * 50, &config);
        WebPPictureFree(&picture);
    }
    WebPAnimEncoderAdd(encoder, nullptr, frames * 50, nullptr);
    WebPData data;
    WebPDataInit(&data);
    WebPAnimEncoderAssemble(encoder, &data);
    const QByteArray bytes(reinterpret_cast<const char *>(data.bytes), int(data.size));
    WebPDataClear(&data);
    WebPAnimEncoderDelete(encoder);
    return bytes;
}

// An animated WebP whose canvas is canvas and whose two frames are 2 x 2
// pixels (about 140 bytes): what a reader composes a frame on is the
// canvas's size.
QByteArray webpOfTinyFramesOnCanvas(const QSize &canvas)
{
    const QByteArray frame = encoded(filled(2, 2, Qt::red), "webp", 100);
    WebPMux *mux = WebPMuxNew();
    for (int i = 0; i < 2; ++i) {
        WebPMuxFrameInfo info{};
        info.bitstream.bytes = reinterpret_cast<const uint8_t *>(frame.constData());
        info.bitstream.size = size_t(frame.size());
        info.x_offset = 2 * i;
        info.duration = 100;
        info.id = WEBP_CHUNK_ANMF;
        info.dispose_method = WEBP_MUX_DISPOSE_NONE;
        info.blend_method = WEBP_MUX_NO_BLEND;
        WebPMuxPushFrame(mux, &info, 1);
    }
    const WebPMuxAnimParams loop{0, 0};
    WebPMuxSetAnimationParams(mux, &loop);
    WebPMuxSetCanvasSize(mux, canvas.width(), canvas.height());
    WebPData data;
    WebPDataInit(&data);
    QByteArray bytes;
    if (WebPMuxAssemble(mux, &data) == WEBP_MUX_OK) {
        bytes = QByteArray(reinterpret_cast<const char *>(data.bytes), int(data.size));
    }
    WebPDataClear(&data);
    WebPMuxDelete(mux);
    return bytes;
}

// An interlaced (Adam7) RGBA PNG of size, every pixel transparent: a decoder
// holds all of it at once (196 MB for 7000 x 7000) before it scales.
QByteArray interlacedPng(const QSize &size)
{
    const int passes[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                              {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
    qint64 bytes = 0;
    for (const auto &pass : passes) {
        const qint64 columns = (size.width() - pass[0] + pass[2] - 1) / pass[2];
        const qint64 rows = (size.height() - pass[1] + pass[3] - 1) / pass[3];
        if (columns > 0 && rows > 0) {
            bytes += rows * (1 + columns * 4);
        }
    }
    using hostilepictures::bigEndian;
    const QByteArray header =
        bigEndian(quint32(size.width())) + bigEndian(quint32(size.height())) + QByteArray("\x08\x06\x00\x00\x01", 5);
    return hostilepictures::pngSignature() + hostilepictures::pngChunk("IHDR", header) +
           hostilepictures::pngChunk("IDAT", hostilepictures::zlibOfZeros(bytes)) +
           hostilepictures::pngChunk("IEND", {});
}

// An SVG of count empty groups (4 bytes each): librsvg holds a few hundred
// bytes for each element it reads, and aborts where one is refused.
QByteArray svgOfEmptyGroups(int count)
{
    QByteArray groups;
    groups.reserve(count * 4);
    for (int i = 0; i < count; ++i) {
        groups += "<g/>";
    }
    return svg("width='400' height='200'", groups);
}

// A listening socket on 127.0.0.1 that nothing is meant to reach: whether a
// connection came tells whether the program asked for an address.
class Listener
{
public:
    Listener()
    {
        m_socket = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_socket < 0 || ::bind(m_socket, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
            ::listen(m_socket, 4) != 0 ||
            ::getsockname(m_socket, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
            return;
        }
        m_port = ntohs(address.sin_port);
    }
    ~Listener()
    {
        if (m_socket >= 0) {
            ::close(m_socket);
        }
    }
    Listener(const Listener &) = delete;
    Listener &operator=(const Listener &) = delete;

    int port() const { return m_port; }
    bool reached() const
    {
        const int connection = ::accept4(m_socket, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection >= 0) {
            ::close(connection);
            return true;
        }
        return false;
    }

private:
    int m_socket = -1;
    int m_port = 0;
};

} // namespace

Q_DECLARE_METATYPE(QList<QPoint>)

class tst_PictureProgram : public QObject
{
    Q_OBJECT

private slots:
    void normalPictures_data();
    void normalPictures();
    void svgSizing_data();
    void svgSizing();
    void svgSizingTheClientReads_data();
    void svgSizingTheClientReads();
    void svgTextIsDrawn();
    void svgTextAlongAPathAlone_data();
    void svgTextAlongAPathAlone();
    void animationsMove_data();
    void animationsMove();
    void animationBudget_data();
    void animationBudget();
    void svgNamingFiles_data();
    void svgNamingFiles();
    void largePicturesScaled_data();
    void largePicturesScaled();
    void hostilePictures_data();
    void hostilePictures();
    void processorBoundEndsSlowPicture();
    void memoryBound_data();
    void memoryBound();
    void boundsAndSandboxHoldWhileItServes();
    void oneWarmProgramServesManyPictures();
    void requestsItCannotRead_data();
    void requestsItCannotRead();
    void svgDrawnAsAPageDrawsIt_data();
    void svgDrawnAsAPageDrawsIt();
};

void tst_PictureProgram::normalPictures_data()
{
    QTest::addColumn<QByteArray>("picture");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QSize>("size");
    // The colour at the picture's centre, as a user sees it.
    QTest::addColumn<QColor>("centre");

    const QColor red(255, 0, 0);
    const QColor halfGreen(0, 200, 0, 128);
    QTest::newRow("PNG with alpha") << encoded(filled(40, 30, halfGreen), "png") << int(AnswerKind::Png)
                                    << QSize(40, 30) << halfGreen;
    QTest::newRow("JPEG stays JPEG") << encoded(filled(64, 48, red, QImage::Format_RGB32), "jpeg", 95)
                                     << int(AnswerKind::Jpeg) << QSize(64, 48) << red;
    QTest::newRow("GIF of two frames moves") << twoFrameGif() << int(AnswerKind::Gif) << QSize(2, 2) << red;
    QTest::newRow("WebP") << encoded(filled(50, 40, red, QImage::Format_RGB32), "webp", 100) << int(AnswerKind::Png)
                          << QSize(50, 40) << red;
    QTest::newRow("ICO") << encoded(filled(32, 32, halfGreen), "ico") << int(AnswerKind::Png) << QSize(32, 32)
                         << halfGreen;
    QTest::newRow("BMP") << encoded(filled(20, 10, red, QImage::Format_RGB32), "bmp") << int(AnswerKind::Png)
                         << QSize(20, 10) << red;
    QTest::newRow("APNG announcing one frame gives its image")
        << hostilepictures::apngAnnouncingFrames(1) << int(AnswerKind::Png) << QSize(16, 16) << QColor(64, 64, 64, 64);
}

void tst_PictureProgram::normalPictures()
{
    QFETCH(QByteArray, picture);
    QFETCH(int, kind);
    QFETCH(QSize, size);
    QFETCH(QColor, centre);

    PictureProgram program;
    QVERIFY(program.started());
    const Outcome outcome = program.ask(picture, PagePixels, 41);
    QVERIFY2(outcome.answered, program.errors().constData());
    QCOMPARE(outcome.id, 41u);
    QVERIFY2(int(outcome.kind) == kind, outcome.bytes.left(200).constData());
    QCOMPARE(outcome.size, size);
    const QImage image = outcome.image();
    QCOMPARE(image.size(), size);
    const QRgb pixel = image.pixel(size.width() / 2, size.height() / 2);
    QVERIFY2(sameColour(pixel, centre), qPrintable(QColor::fromRgba(pixel).name(QColor::HexArgb)));
}

void tst_PictureProgram::svgSizing_data()
{
    QTest::addColumn<QByteArray>("picture");
    // How a page places it: the root's width, height, viewBox and
    // preserveAspectRatio as a page reads them, and the user space drawn.
    QTest::addColumn<QByteArray>("sizing");
    // Its own size in device pixels, at most the pixels asked for: a page
    // shows it there as sharp as the engine's own drawing.
    QTest::addColumn<QSize>("size");
    // Device pixels to a CSS pixel, in hundredths.
    QTest::addColumn<int>("pixelRatio");

    // Red wherever a drawing covers.
    const QByteArray red = "<rect x='-100000' y='-100000' width='200000' height='200000' fill='red'/>";
    QTest::newRow("own size in pixels") << svg("width='100' height='50'", red)
                                        << QByteArray("100px;50px;none;xMidYMid meet;0,0,100,50") << QSize(100, 50) << 100;
    QTest::newRow("a viewBox alone: its container's width")
        << svg("viewBox='0 0 60 30'", red) << QByteArray("100%;100%;0,0,60,30;xMidYMid meet;0,0,60,30")
        << QSize(60, 30) << 100;
    QTest::newRow("no size at all: 300 x 150")
        << svg("", red) << QByteArray("100%;100%;none;xMidYMid meet;0,0,300,150") << QSize(300, 150) << 100;
    QTest::newRow("behind a byte-order mark and white space")
        << "\xef\xbb\xbf\n  " + svg("width='10' height='10'", red)
        << QByteArray("10px;10px;none;xMidYMid meet;0,0,10,10") << QSize(10, 10) << 100;
    QTest::newRow("SVGZ") << hostilepictures::gzipped(svg("width='30' height='20'", red))
                          << QByteArray("30px;20px;none;xMidYMid meet;0,0,30,20") << QSize(30, 20) << 100;
    QTest::newRow("holding a PNG as data:")
        << svg("width='40' height='30'", "<image width='40' height='30' xlink:href='data:image/png;base64," +
                                             encoded(filled(40, 30, Qt::red), "png").toBase64() + "'/>")
        << QByteArray("40px;30px;none;xMidYMid meet;0,0,40,30") << QSize(40, 30) << 100;
    QTest::newRow("inches and centimetres")
        << svg("width='2in' height='3cm' viewBox='0 0 10 10' preserveAspectRatio='none'", red)
        << QByteArray("2in;3cm;0,0,10,10;none meet;0,0,10,10") << QSize(192, 113) << 100;
    QTest::newRow("a percentage and inches")
        << svg("width='50%' height='2in' viewBox='0 0 10 10'", red)
        << QByteArray("50%;2in;0,0,10,10;xMidYMid meet;0,0,10,10") << QSize(192, 192) << 100;
    QTest::newRow("em and ex, no viewBox") << svg("width='10em' height='4ex'", red)
                                           << QByteArray("10em;4ex;none;xMidYMid meet;0,0,160,32") << QSize(160, 32) << 100;
    QTest::newRow("one side and a viewBox of commas")
        << svg("width='100' viewBox='0,0,20,10'", red) << QByteArray("100px;100%;0,0,20,10;xMidYMid meet;0,0,20,10")
        << QSize(100, 50) << 100;
    QTest::newRow("a viewBox of a negative origin")
        << svg("width='20' height='20' viewBox='-5 -5 10 10'", red)
        << QByteArray("20px;20px;-5,-5,10,10;xMidYMid meet;-5,-5,10,10") << QSize(20, 20) << 100;
    // What the root's own size shows of the viewBox: beside it where it
    // meets, a part where it slices.
    QTest::newRow("preserveAspectRatio meet, shown beside")
        << svg("width='100' height='50' viewBox='0 0 10 10'", red)
        << QByteArray("100px;50px;0,0,10,10;xMidYMid meet;-5,0,20,10") << QSize(100, 50) << 100;
    QTest::newRow("preserveAspectRatio slice, a part")
        << svg("width='100' height='50' viewBox='0 0 10 10' preserveAspectRatio=' xMinYMax  slice'", red)
        << QByteArray("100px;50px;0,0,10,10;xMinYMax slice;0,5,10,5") << QSize(100, 50) << 100;
    QTest::newRow("preserveAspectRatio none: the viewBox stretched")
        << svg("width='100' height='50' viewBox='0 0 10 10' preserveAspectRatio='none'", red)
        << QByteArray("100px;50px;0,0,10,10;none meet;0,0,10,10") << QSize(100, 50) << 100;
    QTest::newRow("preserveAspectRatio with defer")
        << svg("width='10' height='10' viewBox='0 0 10 10' preserveAspectRatio='defer xMaxYMin'", red)
        << QByteArray("10px;10px;0,0,10,10;xMaxYMin meet;0,0,10,10") << QSize(10, 10) << 100;
    QTest::newRow("preserveAspectRatio broken: its default")
        << svg("width='10' height='10' viewBox='0 0 10 10' preserveAspectRatio='xMidYMid meet now'", red)
        << QByteArray("10px;10px;0,0,10,10;xMidYMid meet;0,0,10,10") << QSize(10, 10) << 100;
    QTest::newRow("large: at most the pixels asked for")
        << svg("width='8000' height='6000'", red) << QByteArray("8000px;6000px;none;xMidYMid meet;0,0,8000,6000")
        << QSize(1662, 1247) << 100;
    // A screen of two device pixels to a CSS pixel, and one beyond the
    // ratios a drawing takes.
    QTest::newRow("a pixel ratio of 2") << svg("width='24' height='16' viewBox='0 0 12 8'", red)
                                        << QByteArray("24px;16px;0,0,12,8;xMidYMid meet;0,0,12,8") << QSize(48, 32)
                                        << 200;
    QTest::newRow("a pixel ratio of 1.5") << svg("width='24' height='16'", red)
                                          << QByteArray("24px;16px;none;xMidYMid meet;0,0,24,16") << QSize(36, 24)
                                          << 150;
    QTest::newRow("a pixel ratio beyond the bound: 4") << svg("width='10' height='10'", red)
                                                       << QByteArray("10px;10px;none;xMidYMid meet;0,0,10,10")
                                                       << QSize(40, 40) << 10000;
}

void tst_PictureProgram::svgSizing()
{
    QFETCH(QByteArray, picture);
    QFETCH(QByteArray, sizing);
    QFETCH(QSize, size);
    QFETCH(int, pixelRatio);

    PictureProgram program;
    QVERIFY(program.started());
    const Outcome outcome = program.ask(picture, PagePixels, 7, quint32(pixelRatio));
    QVERIFY2(outcome.answered, program.errors().constData());
    QVERIFY2(outcome.kind == AnswerKind::SvgDrawing, outcome.bytes.left(200).constData());
    QCOMPARE(outcome.sizing, sizing);
    QCOMPARE(outcome.size, size);
    const QImage image = outcome.image();
    QCOMPARE(image.size(), size);
    for (const QPoint &at :
         {QPoint(size.width() / 2, size.height() / 2), QPoint(1, 1), QPoint(size.width() - 2, size.height() - 2)}) {
        const QRgb pixel = image.pixel(at);
        QVERIFY2(sameColour(pixel, Qt::red), qPrintable(QColor::fromRgba(pixel).name(QColor::HexArgb)));
    }
}

void tst_PictureProgram::svgSizingTheClientReads_data()
{
    QTest::addColumn<QByteArray>("attributes");

    // Sides below the sizing's four decimals, which it would write "0".
    QTest::newRow("a viewBox of 0.00004 alone") << QByteArray("viewBox='0 0 0.00004 0.00004'");
    QTest::newRow("a viewBox of 0.00004, sized")
        << QByteArray("width='100' height='100' viewBox='0 0 0.00004 0.00004'");
    QTest::newRow("a viewBox of 1e-10") << QByteArray("width='100' height='100' viewBox='0 0 1e-10 1e-10'");
    QTest::newRow("a size of 1e-10") << QByteArray("width='1e-10' height='1e-10'");
    QTest::newRow("a viewBox of 1:1e9 sliced into 1e9:1")
        << QByteArray("width='1000000000' height='1' viewBox='0 0 1 1000000000' preserveAspectRatio='xMidYMid slice'");
    // Within them.
    QTest::newRow("a viewBox of 1e9:1 sliced into a square")
        << QByteArray("width='100' height='100' viewBox='0 0 1000000000 1' preserveAspectRatio='xMidYMid slice'");
    QTest::newRow("a viewBox of 0.0001") << QByteArray("width='100' height='100' viewBox='0 0 0.0001 0.0001'");
}

// Whatever its numbers, an SVG is answered with a sizing the client's own
// grammar reads, or refused: never a sizing that ends the program as one
// that garbled its answer.
void tst_PictureProgram::svgSizingTheClientReads()
{
    QFETCH(QByteArray, attributes);

    PictureProgram program;
    QVERIFY(program.started());
    const Outcome outcome = program.ask(svg(attributes, "<rect width='10' height='10' fill='red'/>"));
    QVERIFY2(outcome.answered, program.errors().constData());
    if (outcome.kind == AnswerKind::Refused) {
        qInfo() << "refused:" << outcome.bytes;
        return;
    }
    QCOMPARE(outcome.kind, AnswerKind::SvgDrawing);
    QVERIFY2(pictureprotocol::readSizing(outcome.sizing), outcome.sizing.constData());
    QVERIFY(!outcome.image().isNull());
}

void tst_PictureProgram::svgNamingFiles_data()
{
    QTest::addColumn<QByteArray>("picture");
    // Whether it is refused whole rather than drawn without what it names.
    QTest::addColumn<bool>("refused");

    // Each names a green picture, a green SVG or a style sheet that turns
    // the blue square green; the file is written by the test (photo.png,
    // green.svg, green.css in FOLDER, replaced at run time).
    const QByteArray blue = "<rect class='b' width='10' height='10' fill='blue'/>";
    const auto named = [&](const QByteArray &content, const QByteArray &namespaces = QByteArray()) -> QByteArray {
        return "<svg xmlns='http://www.w3.org/2000/svg' " + namespaces + "width='20' height='10'>" + blue + content +
               "</svg>";
    };
    const QByteArray xlink = "xmlns:xlink='http://www.w3.org/1999/xlink' ";
    const QByteArray image = "<image x='10' width='10' height='10' ";
    QTest::newRow("a path") << named(image + "xlink:href='FOLDER/photo.png'/>", xlink) << false;
    QTest::newRow("a file: address") << named(image + "xlink:href='file://FOLDER/photo.png'/>", xlink) << false;
    QTest::newRow("SVG 2's href") << named(image + "href='FOLDER/photo.png'/>") << false;
    QTest::newRow("the xlink prefix undeclared") << named(image + "xlink:href='FOLDER/photo.png'/>") << true;
    QTest::newRow("after an undeclared prefixed element")
        << named("<q:x/>" + image + "xlink:href='FOLDER/photo.png'/>", xlink) << true;
    QTest::newRow("standard input") << named(image + "xlink:href='/dev/stdin'/>", xlink) << false;
    QTest::newRow("the process's descriptor 0") << named(image + "xlink:href='/proc/self/fd/0'/>", xlink) << false;
    QTest::newRow("an http address") << named(image + "xlink:href='http://127.0.0.1:PORT/photo.png'/>", xlink) << false;
    QTest::newRow("an SVG's element by <use>") << named("<use xlink:href='FOLDER/green.svg#g'/>", xlink) << false;
    QTest::newRow("an XInclude") << named("<xi:include href='FOLDER/green.svg'/>",
                                          "xmlns:xi='http://www.w3.org/2001/XInclude' ")
                                 << false;
    QTest::newRow("a style sheet's @import") << named("<style>@import url(FOLDER/green.css);</style>") << false;
    QTest::newRow("a filter's feImage") << named("<filter id='f'><feImage xlink:href='FOLDER/photo.png'/></filter>"
                                                 "<rect x='10' width='10' height='10' filter='url(#f)'/>",
                                                 xlink)
                                        << false;
    QTest::newRow("an SVG inside a data: address")
        << named(image + "xlink:href='data:image/svg+xml;base64,FILE_NAMING_SVG'/>", xlink) << false;
    QTest::newRow("an SVGZ compressed twice")
        << QByteArray("GZIP_TWICE") + named(image + "xlink:href='FOLDER/photo.png'/>", xlink) << true;
}

void tst_PictureProgram::svgNamingFiles()
{
    QFETCH(QByteArray, picture);
    QFETCH(bool, refused);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QByteArray path = QFile::encodeName(folder.path());
    const auto write = [&](const QString &name, const QByteArray &bytes) {
        QFile file(folder.filePath(name));
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    };
    QVERIFY(write(QStringLiteral("photo.png"), encoded(filled(10, 10, Qt::green), "png")));
    QVERIFY(write(QStringLiteral("green.svg"), "<svg xmlns='http://www.w3.org/2000/svg' width='20' height='10'>"
                                               "<rect id='g' width='20' height='10' fill='#0f0'/></svg>"));
    QVERIFY(write(QStringLiteral("green.css"), "rect.b { fill: #0f0 }"));
    Listener listener;
    QVERIFY(listener.port() > 0);
    picture.replace("FOLDER", path).replace("PORT", QByteArray::number(listener.port()));
    picture.replace("FILE_NAMING_SVG", svg("width='10' height='10'", "<image width='10' height='10' "
                                                                     "xlink:href='file://" +
                                                                         path + "/photo.png'/>")
                                           .toBase64());
    if (picture.startsWith("GZIP_TWICE")) {
        picture = hostilepictures::gzipped(hostilepictures::gzipped(picture.mid(10)));
    }

    PictureProgram program;
    QVERIFY(program.started());
    const Outcome outcome = program.ask(picture);
    QVERIFY2(outcome.answered, program.errors().constData());
    QVERIFY(!listener.reached());
    if (refused) {
        QCOMPARE(outcome.kind, AnswerKind::Refused);
        return;
    }
    QVERIFY2(outcome.kind == AnswerKind::SvgDrawing, outcome.bytes.left(200).constData());
    const QImage image = outcome.image();
    QVERIFY(!image.isNull());
    // The rest drawn: the blue square.
    const QRgb left = image.pixel(image.width() / 4, image.height() / 2);
    QVERIFY2(sameColour(left, Qt::blue), qPrintable(QColor::fromRgba(left).name(QColor::HexArgb)));
    // No pixel of the file.
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor colour = QColor::fromRgba(image.pixel(x, y));
            QVERIFY2(colour.green() < 128 || colour.alpha() < 128,
                     qPrintable(QStringLiteral("%1 at %2, %3").arg(colour.name(QColor::HexArgb)).arg(x).arg(y)));
        }
    }
}

void tst_PictureProgram::svgTextIsDrawn()
{
    // The fonts, loaded before the sandbox closed, still draw.
    const QByteArray text = svg("width='240' height='60'", "<rect width='240' height='60' fill='white'/>"
                                                           "<text x='10' y='50' font-size='48' font-weight='bold' "
                                                           "fill='red'>MMMM</text>");
    PictureProgram program;
    QVERIFY(program.started());
    const Outcome outcome = program.ask(text);
    QVERIFY2(outcome.answered, program.errors().constData());
    QCOMPARE(outcome.kind, AnswerKind::SvgDrawing);
    const QImage image = outcome.image();
    QCOMPARE(image.size(), QSize(240, 60));
    int red = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            red += sameColour(image.pixel(x, y), Qt::red) ? 1 : 0;
        }
    }
    QVERIFY2(red > 250, qPrintable(QString::number(red)));
}

void tst_PictureProgram::svgTextAlongAPathAlone_data()
{
    QTest::addColumn<QByteArray>("picture");
    QTest::addColumn<bool>("answered");
    const QByteArray path = "<defs><path id='p' d='M10 50 C60 0 120 0 180 50'/></defs>";
    const QByteArray along = "<text font-size='24' fill='red'><textPath href='#p'>Along a curve</textPath></text>";
    // librsvg draws none of it: the reader is told, not shown an empty box.
    QTest::newRow("text along a path alone") << svg("width='200' height='60'", path + along) << false;
    // What else it draws shows, as the engine shows it beside the text.
    QTest::newRow("beside a shape") << svg("width='200' height='60'", path + "<rect width='20' height='20'/>" + along)
                                    << true;
    // A drawing of nothing at all stays an empty picture (a page's spacer).
    QTest::newRow("an empty drawing") << svg("width='200' height='60'", path) << true;
}

void tst_PictureProgram::svgTextAlongAPathAlone()
{
    QFETCH(QByteArray, picture);
    QFETCH(bool, answered);
    PictureProgram program;
    QVERIFY(program.started());
    const Outcome outcome = program.ask(picture);
    QVERIFY2(!outcome.ended, program.errors().constData());
    QCOMPARE(outcome.kind == AnswerKind::SvgDrawing, answered);
    if (!answered) {
        QCOMPARE(outcome.kind, AnswerKind::Refused);
        QVERIFY2(outcome.bytes.contains("<textPath>"), outcome.bytes.constData());
    }
}

void tst_PictureProgram::animationsMove_data()
{
    QTest::addColumn<QByteArray>("picture");
    QTest::addColumn<qint64>("maximumPixels");
    QTest::addColumn<QSize>("canvas");
    QTest::addColumn<QSize>("size");
    // Where each frame is looked at, and what it shows there: one entry a
    // frame, a colour name a point.
    QTest::addColumn<QList<QPoint>>("points");
    QTest::addColumn<QStringList>("frames");
    QTest::addColumn<QList<int>>("delaysMs");
    // As Qt's reader tells it of the GIF answered: -1 for ever, 0 once.
    QTest::addColumn<int>("loopCount");

    using animations::filled;
    const QSize size(40, 30);
    const QList<QImage> threeColours = {filled(size, Qt::red), filled(size, Qt::blue), filled(size, Qt::green)};
    const QList<int> delays = {100, 200, 300};
    const QList<QPoint> centre = {QPoint(20, 15)};
    const QStringList redBlueGreen = {"red", "blue", "#00ff00"};
    QTest::newRow("GIF of three frames") << animations::gif(threeColours, delays) << PagePixels << size << size
                                         << centre << redBlueGreen << delays << -1;
    QTest::newRow("APNG of three frames")
        << animations::apng(
               size, {{threeColours.at(0), {}, 100}, {threeColours.at(1), {}, 200}, {threeColours.at(2), {}, 300}})
        << PagePixels << size << size << centre << redBlueGreen << delays << -1;
    QTest::newRow("animated WebP of three frames") << animations::webp(threeColours, delays) << PagePixels << size
                                                   << size << centre << redBlueGreen << delays << -1;
    QTest::newRow("GIF that plays once") << animations::gif(threeColours.mid(0, 2), {500, 500}, -1) << PagePixels
                                         << size << size << centre << QStringList({"red", "blue"})
                                         << QList<int>({500, 500}) << 0;
    QTest::newRow("APNG that plays twice")
        << animations::apng(size, {{threeColours.at(0), {}, 100}, {threeColours.at(1), {}, 100}}, 2) << PagePixels
        << size << size << centre << QStringList({"red", "blue"}) << QList<int>({100, 100}) << 1;
    QTest::newRow("GIF scaled to the pixels asked for")
        << animations::gif({filled(QSize(400, 300), Qt::red), filled(QSize(400, 300), Qt::blue)}, {100, 100})
        << qint64(30000) << QSize(400, 300) << QSize(200, 150) << QList<QPoint>({QPoint(100, 75)})
        << QStringList({"red", "blue"}) << QList<int>({100, 100}) << -1;
    // A transparent pixel shows what is behind the picture, never the
    // frame before.
    QImage halfBlue = filled(size, Qt::blue);
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width() / 2; ++x) {
            halfBlue.setPixel(x, y, qRgba(0, 0, 0, 0));
        }
    }
    const QList<QPoint> leftRight = {QPoint(10, 15), QPoint(30, 15)};
    QTest::newRow("GIF with transparency")
        << animations::gif({threeColours.at(0), halfBlue}, {100, 100}) << PagePixels << size << size << leftRight
        << QStringList({"red red", "transparent blue"}) << QList<int>({100, 100}) << -1;
    QTest::newRow("APNG with transparency")
        << animations::apng(size, {{threeColours.at(0), {}, 100}, {halfBlue, {}, 100}}) << PagePixels << size << size
        << leftRight << QStringList({"red red", "transparent blue"}) << QList<int>({100, 100}) << -1;
    // Each of an APNG's dispose and blend operations, looked at top left,
    // top right, bottom left and bottom right of a 20 x 20 canvas.
    const QSize canvas(20, 20);
    const QSize quarter(10, 10);
    const QList<QPoint> quarters = {QPoint(5, 5), QPoint(15, 5), QPoint(5, 15), QPoint(15, 15)};
    animations::ApngFrame first{filled(canvas, Qt::red), {}, 100, 0, 0};
    // Blue bottom right, then cleared.
    animations::ApngFrame second{filled(quarter, Qt::blue), QPoint(10, 10), 100, 1, 0};
    // Green drawn over top left, then what was before it restored.
    animations::ApngFrame third{filled(quarter, Qt::green), QPoint(0, 0), 100, 2, 1};
    // Transparent drawn as its source over bottom left: cleared.
    animations::ApngFrame fourth{filled(quarter, Qt::transparent), QPoint(0, 10), 100, 0, 0};
    QTest::newRow("APNG composed by its dispose and blend operations")
        << animations::apng(canvas, {first, second, third, fourth}) << PagePixels << canvas << canvas << quarters
        << QStringList({"red red red red", "red red red blue", "#00ff00 red red transparent",
                        "red red transparent transparent"})
        << QList<int>({100, 100, 100, 100}) << -1;
    QTest::newRow("APNG whose default image is none of its frames")
        << apngBesideItsDefaultImage(size, threeColours, 100) << PagePixels << size << size << centre << redBlueGreen
        << QList<int>({100, 100, 100}) << -1;
    // Drawn over: what it leaves transparent shows the frame before.
    animations::ApngFrame over{halfBlue, {}, 100, 0, 1};
    QTest::newRow("APNG frame blended over the one before")
        << animations::apng(size, {{threeColours.at(0), {}, 100}, over}) << PagePixels << size << size << leftRight
        << QStringList({"red red", "red blue"}) << QList<int>({100, 100}) << -1;
}

// Each frame of the GIF answered, as a browser's decoder reads it: its
// colours at named points, its delay, and the plays.
void tst_PictureProgram::animationsMove()
{
    QFETCH(QByteArray, picture);
    QFETCH(qint64, maximumPixels);
    QFETCH(QSize, canvas);
    QFETCH(QSize, size);
    QFETCH(QList<QPoint>, points);
    QFETCH(QStringList, frames);
    QFETCH(QList<int>, delaysMs);
    QFETCH(int, loopCount);

    PictureProgram program;
    QVERIFY(program.started());
    const Outcome outcome = program.ask(picture, maximumPixels);
    QVERIFY2(outcome.answered, program.errors().constData());
    QVERIFY2(outcome.kind == AnswerKind::Gif, outcome.bytes.left(200).constData());
    QCOMPARE(outcome.sourceSize, canvas);
    QCOMPARE(outcome.size, size);
    QBuffer buffer;
    buffer.setData(outcome.bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "gif");
    QCOMPARE(reader.imageCount(), frames.size());
    QCOMPARE(reader.loopCount(), loopCount);
    for (int index = 0; index < frames.size(); ++index) {
        QImage frame;
        QVERIFY(reader.read(&frame));
        QCOMPARE(frame.size(), size);
        const QStringList colours = frames.at(index).split(QLatin1Char(' '));
        for (int at = 0; at < points.size(); ++at) {
            const QRgb pixel = frame.pixel(points.at(at));
            QVERIFY2(shows(pixel, colours.at(at)), qPrintable(QStringLiteral("frame %1 at %2: %3, not %4")
                                                                  .arg(index)
                                                                  .arg(at)
                                                                  .arg(QColor::fromRgba(pixel).name(QColor::HexArgb))
                                                                  .arg(colours.at(at))));
        }
        QCOMPARE(reader.nextImageDelay(), delaysMs.at(index));
    }
}

void tst_PictureProgram::animationBudget_data()
{
    QTest::addColumn<QByteArray>("picture");
    // Whether it is answered as an animation, or by its first frame with
    // one line that says why.
    QTest::addColumn<bool>("moves");
    QTest::addColumn<int>("frames");
    // What the answer holds of them: its frames and their size. Frames left
    // out are shown by the one before them, for as long as all of them.
    QTest::addColumn<int>("answeredFrames");
    QTest::addColumn<QSize>("answeredSize");

    using animations::filled;
    const auto alternating = [](int count, const QSize &size) {
        QList<QImage> frames;
        const QImage red = filled(size, Qt::red);
        const QImage blue = filled(size, Qt::blue);
        for (int i = 0; i < count; ++i) {
            frames.append(i % 2 == 0 ? red : blue);
        }
        return frames;
    };
    const auto delays = [](int count) { return QVector<int>(count, 50).toList(); };
    QTest::newRow("GIF of 1,000 frames moves")
        << animations::gif(alternating(1000, QSize(4, 4)), delays(1000)) << true << 1000 << 1000 << QSize(4, 4);
    QTest::newRow("GIF of 1,001 frames: its first frame")
        << animations::gif(alternating(1001, QSize(4, 4)), delays(1001)) << false << 1001 << 1 << QSize(4, 4);
    // 200 frames of 500 x 500: 50,000,000 pixels. The answer's frames keep
    // their size, as many as 8 Mi pixels hold.
    QTest::newRow("GIF of 50 M pixels of frames moves")
        << animations::gif(alternating(200, QSize(500, 500)), delays(200)) << true << 200 << 33 << QSize(500, 500);
    QTest::newRow("GIF of one frame more: its first frame")
        << animations::gif(alternating(201, QSize(500, 500)), delays(201)) << false << 201 << 1 << QSize(500, 500);
    // At the chat's edge of the budget: 1,000 frames of 200 x 200 keep their
    // size, 209 of them.
    QTest::newRow("GIF of 1,000 frames of 200 x 200 moves")
        << animations::gif(alternating(1000, QSize(200, 200)), delays(1000)) << true << 1000 << 209 << QSize(200, 200);
    // Every frame of a reaction GIF, at its own size.
    QTest::newRow("GIF of 50 frames of 480 x 270 moves whole")
        << animations::gif(alternating(50, QSize(480, 270)), delays(50)) << true << 50 << 50 << QSize(480, 270);
    // Frames larger than 640 x 480 are scaled down to it, all of them kept.
    QTest::newRow("GIF of 6 frames of 1280 x 720 moves")
        << animations::gif(alternating(6, QSize(1280, 720)), delays(6)) << true << 6 << 6 << QSize(739, 415);
    QList<animations::ApngFrame> apngFrames;
    for (const QImage &frame : alternating(1001, QSize(4, 4))) {
        apngFrames.append({frame, {}, 50, 0, 0});
    }
    QTest::newRow("APNG of 1,000 frames moves")
        << animations::apng(QSize(4, 4), apngFrames.mid(0, 1000)) << true << 1000 << 1000 << QSize(4, 4);
    QTest::newRow("APNG of 1,001 frames: its first frame")
        << animations::apng(QSize(4, 4), apngFrames) << false << 1001 << 1 << QSize(4, 4);
    QTest::newRow("GIF of a canvas beyond 3840 x 2160: its first frame")
        << animations::gif(alternating(2, QSize(3841, 2160)), delays(2)) << false << 2 << 1 << QSize(3841, 2160);
}

void tst_PictureProgram::animationBudget()
{
    QFETCH(QByteArray, picture);
    QFETCH(bool, moves);
    QFETCH(int, frames);
    QFETCH(int, answeredFrames);
    QFETCH(QSize, answeredSize);

    PictureProgram program;
    QVERIFY(program.started());
    const Outcome outcome = program.ask(picture);
    QVERIFY2(outcome.answered, program.errors().constData());
    qInfo() << "answered in" << outcome.waitedMs << "ms," << outcome.bytes.size() << "bytes";
    if (moves && outcome.kind == AnswerKind::Png) {
        // On a slower machine the program answers an animation whose frames
        // take more than its processor allowance as its first frame, and
        // says so.
        QVERIFY(sameColour(outcome.image().pixel(0, 0), Qt::red));
        program.process().closeWriteChannel();
        program.exitStatus();
        QVERIFY2(program.errors().contains("ms of processor time by its frame"), program.errors().constData());
    } else if (moves) {
        QVERIFY2(outcome.kind == AnswerKind::Gif, outcome.bytes.left(200).constData());
        QBuffer buffer;
        buffer.setData(outcome.bytes);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer, "gif");
        QCOMPARE(reader.size(), answeredSize);
        QCOMPARE(reader.imageCount(), answeredFrames);
        QVERIFY(qint64(answeredFrames) * answeredSize.width() * answeredSize.height() <=
                pictureprotocol::MaximumAnimationAnsweredPixels);
        // It takes the time the animation takes, and it moves: from red to
        // blue and back, whichever frames were left out.
        int totalMs = 0;
        QSet<QRgb> colours;
        for (int index = 0; index < answeredFrames; ++index) {
            const QImage frame = reader.read();
            QVERIFY2(!frame.isNull(), qPrintable(reader.errorString()));
            colours.insert(frame.pixel(0, 0));
            totalMs += reader.nextImageDelay();
        }
        QCOMPARE(totalMs, 50 * frames);
        QCOMPARE(colours.size(), 2);
        QVERIFY(!program.errors().contains("beyond the budget"));
    } else {
        QVERIFY2(outcome.kind == AnswerKind::Png, outcome.bytes.left(200).constData());
        QVERIFY(sameColour(outcome.image().pixel(0, 0), Qt::red));
        // The program's input closed, all its lines are in.
        program.process().closeWriteChannel();
        program.exitStatus();
        QCOMPARE(program.errors().count("beyond the budget"), 1);
        QVERIFY(program.errors().contains(" of " + QByteArray::number(frames) + " frames"));
    }
}

void tst_PictureProgram::largePicturesScaled_data()
{
    QTest::addColumn<QByteArray>("picture");
    QTest::addColumn<qint64>("maximumPixels");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QSize>("sourceSize");
    // The colour a quarter of the way across and down, as in the source
    // (invalid: not looked at).
    QTest::addColumn<QColor>("quarter");

    // 49 megapixels in colour: each decodes and scales within the memory
    // and processor bounds, the PNG and JPEG decoders straight to the
    // smaller size. An icon's PNG is decoded whole (a 49-megapixel one takes
    // 1.9 s of processor time, too near the bound for a busy machine: 25).
    const QImage large = bands(7000, 7000);
    QTest::newRow("PNG of 49 Mpx") << encoded(large, "png") << PagePixels << int(AnswerKind::Png) << QSize(7000, 7000)
                                   << QColor(large.pixel(1750, 1750));
    QTest::newRow("JPEG of 49 Mpx") << encoded(large, "jpeg", 80) << PagePixels << int(AnswerKind::Jpeg)
                                    << QSize(7000, 7000) << QColor(large.pixel(1750, 1750));
    const QImage wholeDecoded = bands(5000, 5000);
    QTest::newRow("icon holding a PNG of 25 Mpx")
        << hostilepictures::icon(encoded(wholeDecoded, "png")) << PagePixels << int(AnswerKind::Png)
        << QSize(5000, 5000) << QColor(wholeDecoded.pixel(1250, 1250));
    QTest::newRow("WebP of 12 Mpx") << encoded(bands(4000, 3000), "webp", 50) << PagePixels << int(AnswerKind::Png)
                                    << QSize(4000, 3000) << QColor(bands(4000, 3000).pixel(1000, 750));
    QImage oneBit(10000, 5000, QImage::Format_Mono);
    oneBit.fill(1);
    QTest::newRow("one-bit PNG of 50 Mpx")
        << encoded(oneBit, "png") << PagePixels << int(AnswerKind::Png) << QSize(10000, 5000) << QColor(Qt::white);
    QTest::newRow("PNG to a few pixels") << encoded(bands(640, 480), "png") << qint64(300) << int(AnswerKind::Png)
                                         << QSize(640, 480) << QColor();
    QTest::newRow("SVG of 8000 x 6000") << svg("width='8000' height='6000'", "<circle cx='4000' cy='3000' r='2000'/>")
                                        << PagePixels << int(AnswerKind::SvgDrawing) << QSize(8000, 6000) << QColor();
    // A side held at one pixel: the other still within the pixels asked
    // for.
    QImage tall(2, 20000, QImage::Format_Mono);
    tall.fill(0);
    QTest::newRow("PNG of 2 x 20000 to 31 pixels")
        << encoded(tall, "png") << qint64(31) << int(AnswerKind::Png) << QSize(2, 20000) << QColor();
    QTest::newRow("SVG of 3 x 10000000 to 31 pixels")
        << svg("width='3' height='10000000'", "<rect width='100%' height='100%'/>") << qint64(31)
        << int(AnswerKind::SvgDrawing) << QSize(3, 10000000) << QColor();
    // Too narrow to keep its proportions: a side of one pixel and one of
    // the longest a PNG has.
    QTest::newRow("SVG of 10000000 x 3") << svg("width='10000000' height='3'", "<rect width='100%' height='100%'/>")
                                         << PagePixels << int(AnswerKind::SvgDrawing) << QSize(10000000, 3) << QColor();
}

void tst_PictureProgram::largePicturesScaled()
{
    QFETCH(QByteArray, picture);
    QFETCH(qint64, maximumPixels);
    QFETCH(int, kind);
    QFETCH(QSize, sourceSize);
    QFETCH(QColor, quarter);

    PictureProgram program;
    QVERIFY(program.started());
    const Outcome outcome = program.ask(picture, maximumPixels);
    QVERIFY2(outcome.answered, program.errors().constData());
    QVERIFY2(int(outcome.kind) == kind, outcome.bytes.left(200).constData());
    QCOMPARE(outcome.sourceSize, sourceSize);
    const QImage image = outcome.image();
    QCOMPARE(image.size(), outcome.size);
    QVERIFY2(qint64(image.width()) * image.height() <= maximumPixels, qPrintable(QString::number(image.width())));
    if (quarter.isValid()) {
        const QRgb pixel = image.pixel(image.width() / 4, image.height() / 4);
        QVERIFY2(sameColour(pixel, quarter), qPrintable(QColor::fromRgba(pixel).name(QColor::HexArgb)));
    }
    if (image.height() == 1 || image.width() == 1) {
        return;
    }
    // Proportions kept, within a pixel of rounding on either side.
    const double own = double(sourceSize.width()) / sourceSize.height();
    const double widest = double(image.width() + 1) / qMax(1, image.height() - 1);
    const double narrowest = double(qMax(1, image.width() - 1)) / (image.height() + 1);
    QVERIFY2(own <= widest && own >= narrowest,
             qPrintable(QStringLiteral("%1 x %2").arg(image.width()).arg(image.height())));
    // Nearly all the pixels a proportional picture could have.
    QVERIFY(qint64(image.width() + 2) * (image.height() + 2) > maximumPixels || image.size() == sourceSize);
}

void tst_PictureProgram::hostilePictures_data()
{
    QTest::addColumn<QByteArray>("picture");
    // What becomes of it: "refused", "picture" (answered within the
    // pixels, a still one), "animation or picture", "picture or refused",
    // "picture or processor bound", or "a bound" (the processor's or the
    // memory's). Whatever it is, within the processor time of a picture: a
    // picture whose cost is near the bound on one machine is answered on a
    // faster one and ends at the bound on a slower one, so that a row
    // expects the bound alone only of a picture that costs ten times its
    // time (processorBoundEndsSlowPicture).
    QTest::addColumn<QString>("expected");

    QTest::newRow("30-byte icon holding a cut PNG") << hostilepictures::iconWithCutPng() << "refused";
    QTest::newRow("55-byte icon holding only a PNG header") << hostilepictures::iconWithWholeHeader() << "refused";
    QTest::newRow("APNG announcing 805,306,371 frames") << hostilepictures::apngAnnouncingFrames() << "picture";
    QTest::newRow("GIF frame beyond its screen") << hostilepictures::gifFrameBeyondScreen() << "picture";
    // An APNG whose frames do not hold up gives its first frame.
    QTest::newRow("APNG frame beyond its canvas") << apngWithSecondFrameAt(10, 10, 10, 10) << "picture";
    QTest::newRow("APNG frame whose place wraps past 2^32")
        << apngWithSecondFrameAt(0xfffffff8u, 0, 16, 2) << "picture";
    QTest::newRow("APNG frame larger than its canvas") << apngWithSecondFrameAt(0, 0, 30000, 30000) << "picture";
    {
        const QSize size(16, 16);
        const QByteArray whole = animations::apng(size, {{animations::filled(size, Qt::red), {}, 100},
                                                         {animations::filled(size, Qt::blue), {}, 100},
                                                         {animations::filled(size, Qt::green), {}, 100}});
        QTest::newRow("APNG cut inside its last frame") << whole.left(whole.size() - 20) << "picture or refused";
        const QByteArray gif = animations::gif({animations::filled(size, Qt::red), animations::filled(size, Qt::blue),
                                                animations::filled(size, Qt::green)},
                                               {100, 100, 100});
        // Qt's reader makes what it can of a frame cut short, as a browser's
        // does.
        QTest::newRow("GIF cut inside its last frame") << gif.left(gif.size() - 8) << "animation or picture";
        QTest::newRow("APNG announcing 4 frames, holding 3")
            << animations::apng(size,
                                {{animations::filled(size, Qt::red), {}, 100},
                                 {animations::filled(size, Qt::blue), {}, 100},
                                 {animations::filled(size, Qt::green), {}, 100}},
                                0, 4)
            << "picture";
    }
    QTest::newRow("PNG of 30000 x 30000 cut short")
        << (hostilepictures::pngSignature() + hostilepictures::pngHeader(30000, 30000, 6) +
            hostilepictures::pngChunk("IDAT", hostilepictures::zlibOfZeros(100000)) +
            hostilepictures::pngChunk("IEND", {}))
        << "refused";
    // 12 MB of lossy WebP that takes its animation's processor share or
    // close to it: answered either way, within the bound.
    QTest::newRow("animated WebP of 50 M pixels of noise") << noiseWebp(200, QSize(500, 500)) << "animation or picture";
    QTest::newRow("31 MB no decoder takes") << QByteArray(31 * 1024 * 1024, 'x') << "refused";
    // 300 KB that inflate to 300 MB: refused past 64 MiB of markup.
    QTest::newRow("SVGZ inflating to 300 MB") << hostilepictures::svgzInflatingTo() << "refused";
    QTest::newRow("markup that is not an SVG") << QByteArray("<html><body>hello</body></html>") << "refused";
    // QtSvg's reading of one element's attributes was quadratic; librsvg
    // reads them in 3 to 4 s on a fast machine.
    QTest::newRow("SVG element of 100,000 attributes")
        << hostilepictures::svgWithAttributes() << "picture or processor bound";
    // librsvg makes each rect's gradient anew, for seconds.
    QTest::newRow("SVG gradient of 5,000 stops over 4,900 rects")
        << hostilepictures::svgGradientOverRects() << "picture or processor bound";
    QTest::newRow("SVG text of 64,000 letters along a path") << hostilepictures::svgTextAlongPath() << "refused";
    // Pango lays the spaces out in more memory than the bound, or more
    // processor time.
    QTest::newRow("SVG text of 8 MB preserved white space") << hostilepictures::svgPreservedWhiteSpace() << "a bound";
    // librsvg's allocation fails (its Rust code then aborts the program),
    // or the processor bound comes first: never a crash.
    QTest::newRow("SVG of 6,000,000 empty groups") << svgOfEmptyGroups(6000000) << "a bound";
    // Decoded near the address-space bound, where no thread's stack can be
    // mapped any more: Qt's scaling waits for no thread that cannot start.
    // Answered, or at a bound, on any machine; never held until the
    // client's clock.
    QTest::newRow("animated WebP of a 7000 x 7000 canvas, two 2 x 2 frames")
        << webpOfTinyFramesOnCanvas(QSize(7000, 7000)) << "answered or a bound";
    QTest::newRow("interlaced RGBA PNG of 7000 x 7000") << interlacedPng(QSize(7000, 7000)) << "answered or a bound";
}

void tst_PictureProgram::hostilePictures()
{
    QFETCH(QByteArray, picture);
    QFETCH(QString, expected);

    PictureProgram program;
    QVERIFY(program.started());
    const Outcome outcome = program.ask(picture);
    qInfo() << "answered" << outcome.answered << "kind" << int(outcome.kind) << outcome.size << "ended" << outcome.ended
            << outcome.status << "after" << outcome.waitedMs << "ms," << outcome.processorMs << "ms of processor time"
            << (outcome.kind == AnswerKind::Refused ? outcome.bytes.left(120) : QByteArray())
            << (outcome.ended ? program.errors().right(300) : QByteArray());
    QVERIFY2(outcome.answered || outcome.ended, "neither answered nor ended");
    if (expected == QLatin1String("refused")) {
        QVERIFY2(outcome.answered, program.errors().constData());
        QCOMPARE(outcome.kind, AnswerKind::Refused);
        QVERIFY(!outcome.bytes.isEmpty());
    } else if (expected == QLatin1String("picture")) {
        QVERIFY2(outcome.answered, program.errors().constData());
        QVERIFY2(outcome.kind == AnswerKind::Png || outcome.kind == AnswerKind::SvgDrawing,
                 outcome.bytes.left(200).constData());
        const QImage image = outcome.image();
        QVERIFY(!image.isNull());
        QVERIFY(qint64(image.width()) * image.height() <= PagePixels);
    } else if (expected == QLatin1String("animation or picture")) {
        QVERIFY2(outcome.answered, program.errors().constData());
        QVERIFY(outcome.kind == AnswerKind::Gif || outcome.kind == AnswerKind::Png);
    } else if (expected == QLatin1String("picture or refused")) {
        QVERIFY2(outcome.answered, program.errors().constData());
        QVERIFY(outcome.kind == AnswerKind::Png || outcome.kind == AnswerKind::Refused);
    } else if (expected == QLatin1String("a bound")) {
        QVERIFY2(outcome.endedBySignal(SIGXCPU) ||
                     (outcome.ended && outcome.status == pictureprotocol::ExitOutOfMemory),
                 program.errors().constData());
    } else if (expected == QLatin1String("answered or a bound")) {
        QVERIFY2(outcome.answered || outcome.endedBySignal(SIGXCPU) ||
                     (outcome.ended && outcome.status == pictureprotocol::ExitOutOfMemory),
                 program.errors().constData());
    } else {
        QVERIFY2((outcome.answered && (outcome.kind == AnswerKind::Png || outcome.kind == AnswerKind::SvgDrawing)) ||
                     outcome.endedBySignal(SIGXCPU),
                 program.errors().constData());
    }
    QVERIFY(outcome.processorMs >= 0);
    QVERIFY2(outcome.processorMs <= processorBoundMs(), qPrintable(QString::number(outcome.processorMs)));
    if (outcome.answered) {
        // The program is whole: it serves the next picture.
        const Outcome next = program.ask(encoded(filled(3, 3, Qt::blue), "png"));
        QVERIFY(next.answered);
        QCOMPARE(next.kind, AnswerKind::Png);
        QCOMPARE(next.size, QSize(3, 3));
    }
}

void tst_PictureProgram::processorBoundEndsSlowPicture()
{
    // A few KB that keep librsvg drawing for more than ten times a
    // picture's processor time on any machine.
    const QByteArray slow = hostilepictures::svgDenseDashes();
    QVERIFY(slow.size() < 8192);
    PictureProgram program;
    QVERIFY(program.started());
    // A picture before it, so that the bound is the picture's own and not
    // the start's.
    QVERIFY(program.ask(encoded(filled(3, 3, Qt::blue), "png")).answered);
    const Outcome outcome = program.ask(slow);
    QVERIFY2(outcome.endedBySignal(SIGXCPU), program.errors().constData());
    // A picture's processor time; the clock may take longer on a busy
    // machine, but not without bound.
    qInfo() << "ended by SIGXCPU after" << outcome.waitedMs << "ms on the clock and" << outcome.processorMs
            << "ms of processor time";
    QVERIFY2(outcome.processorMs >= processlimits::processorSecondsPerPicture() * 1000 - 500 &&
                 outcome.processorMs <= processorBoundMs(),
             qPrintable(QString::number(outcome.processorMs)));
}

void tst_PictureProgram::memoryBound_data()
{
    QTest::addColumn<QByteArray>("picture");
    // Whether the program refuses it (a decoder's allocation failed and it
    // said so) or ends with ExitOutOfMemory (Qt's or our own failed).
    QTest::addColumn<bool>("refused");
    // The size it decodes to without a bound (this test's process has
    // none); invalid: not checked.
    QTest::addColumn<QSize>("decodedSize");

    // An icon whose directory says 16 x 16, holding a valid PNG of 12000 x
    // 12000 that decodes to 576 MB: 2 MB of bytes.
    QTest::newRow("icon holding a PNG of 576 MB")
        << hostilepictures::iconHoldingLargePng(12000) << true << QSize(12000, 12000);
    // 55 bytes whose entry says 2 GB: Qt's icon reader asks for them at once
    // and its container throws.
    QTest::newRow("icon claiming 2 GB") << hostilepictures::iconClaimingBytes() << false << QSize();
}

void tst_PictureProgram::memoryBound()
{
#ifdef PICTURE_PROGRAM_SANITIZED
    QSKIP("A sanitizer's shadow memory takes terabytes of address space: the program has no memory bound in this "
          "build (its processor bound and the client's clock still hold)");
#endif
    QFETCH(QByteArray, picture);
    QFETCH(bool, refused);
    QFETCH(QSize, decodedSize);

    PictureProgram program;
    QVERIFY(program.started());
    const Outcome outcome = program.ask(picture);
    if (refused) {
        QVERIFY2(outcome.answered, program.errors().constData());
        QCOMPARE(outcome.kind, AnswerKind::Refused);
        // It stays whole.
        const Outcome next = program.ask(encoded(filled(3, 3, Qt::blue), "png"));
        QVERIFY(next.answered);
        QCOMPARE(next.kind, AnswerKind::Png);
    } else {
        QVERIFY2(outcome.ended, outcome.bytes.left(200).constData());
        QCOMPARE(outcome.status, int(pictureprotocol::ExitOutOfMemory));
        QVERIFY(program.errors().contains("LumoraPictures::outOfMemory"));
    }
    if (decodedSize.isValid()) {
        QCOMPARE(QImage::fromData(picture).size(), decodedSize);
    }
}

void tst_PictureProgram::boundsAndSandboxHoldWhileItServes()
{
    PictureProgram program;
    QVERIFY(program.started());
    QVERIFY(program.ask(encoded(filled(3, 3, Qt::blue), "png")).answered);
    const qint64 id = program.programId();
    QVERIFY(id > 0);
    QFile status(QStringLiteral("/proc/%1/status").arg(id));
    QVERIFY(status.open(QIODevice::ReadOnly));
    const QByteArray statusText = status.readAll();
    // A seccomp filter (mode 2), and no way to gain privileges.
    QVERIFY2(statusText.contains("\nSeccomp:\t2\n"), statusText.constData());
    QVERIFY(statusText.contains("\nNoNewPrivs:\t1\n"));
    QFile limits(QStringLiteral("/proc/%1/limits").arg(id));
    QVERIFY(limits.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = limits.readAll().split('\n');
    const auto limit = [&](const char *name) {
        for (const QByteArray &line : lines) {
            if (line.startsWith(name)) {
                return line.mid(26).simplified().split(' ').mid(0, 2);
            }
        }
        return QList<QByteArray>();
    };
    QCOMPARE(limit("Max core file size"), QList<QByteArray>({"0", "0"}));
#ifndef PICTURE_PROGRAM_SANITIZED
    QCOMPARE(limit("Max address space"), QList<QByteArray>({"536870912", "536870912"}));
#endif
    // The processor time: a picture's past what it used so far.
    const QList<QByteArray> cpu = limit("Max cpu time");
    QCOMPARE(cpu.size(), 2);
    QVERIFY2(cpu.at(0).toInt() >= processlimits::processorSecondsPerPicture() &&
                 cpu.at(0).toLongLong() * 1000 <= processorBoundMs(),
             cpu.at(0).constData());
}

void tst_PictureProgram::oneWarmProgramServesManyPictures()
{
    // Icons of about 2 KB, a courseware page's.
    QList<QByteArray> icons;
    QRandomGenerator random(100);
    for (int i = 0; i < 20; ++i) {
        QImage icon(32, 32, QImage::Format_ARGB32);
        for (int y = 0; y < 32; ++y) {
            for (int x = 0; x < 32; ++x) {
                const quint32 noise = random.generate();
                icon.setPixel(x, y, qRgba(x * 8, y * 8, int(noise & 0x7f), 255));
            }
        }
        icons += encoded(icon, "png");
    }
    PictureProgram program;
    QVERIFY(program.started());
    QVERIFY(program.ask(icons.first()).answered); // warm and running
    const int rounds = 500;
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < rounds; ++i) {
        const Outcome outcome = program.ask(icons.at(i % icons.size()), PagePixels, quint32(i));
        QVERIFY2(outcome.answered, program.errors().constData());
        QCOMPARE(outcome.id, quint32(i));
        QCOMPARE(outcome.kind, AnswerKind::Png);
        QCOMPARE(outcome.size, QSize(32, 32));
    }
    qInfo() << "icons of about" << icons.first().size() << "bytes: a round trip over the pipe takes"
            << double(clock.nsecsElapsed()) / rounds / 1000.0 << "us";
    // It ends cleanly at the end of its input.
    program.process().closeWriteChannel();
    QCOMPARE(program.exitStatus(), int(pictureprotocol::ExitEndOfInput));
}

void tst_PictureProgram::requestsItCannotRead_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("status");

    const QByteArray good = request(1, PagePixels, encoded(filled(3, 3, Qt::blue), "png"));
    QTest::newRow("no request at all") << QByteArray() << int(pictureprotocol::ExitEndOfInput);
    QTest::newRow("a wrong magic") << "LPR2" + good.mid(4) << int(pictureprotocol::ExitRequestUnreadable);
    QTest::newRow("a length beyond the maximum") << QByteArray(pictureprotocol::RequestMagic, 4) + word(1) + word(100) +
                                                        word(pictureprotocol::MaximumRequestBytes + 1) + word(100)
                                                 << int(pictureprotocol::ExitRequestUnreadable);
    QTest::newRow("cut inside a header") << good.left(9) << int(pictureprotocol::ExitRequestUnreadable);
    QTest::newRow("cut inside a picture") << good.left(good.size() - 3) << int(pictureprotocol::ExitRequestUnreadable);
}

void tst_PictureProgram::requestsItCannotRead()
{
    QFETCH(QByteArray, input);
    QFETCH(int, status);

    PictureProgram program;
    QVERIFY(program.started());
    program.process().write(input);
    program.process().closeWriteChannel();
    QCOMPARE(program.exitStatus(), status);
    QVERIFY(program.process().readAllStandardOutput().isEmpty());
}

// A request whose picture's address named a fragment.
static QByteArray requestWithFragment(quint32 id, quint32 maximumPixels, const QByteArray &fragment,
                                      const QByteArray &picture)
{
    return QByteArray(pictureprotocol::FragmentRequestMagic, 4) + word(id) + word(maximumPixels) +
           word(quint32(picture.size())) + word(100) + word(quint32(fragment.size())) + fragment + picture;
}

void tst_PictureProgram::svgDrawnAsAPageDrawsIt_data()
{
    // An SVG of 100 x 100 units (or another picture of 100 x 100 pixels),
    // or of 100 units across.
    QTest::addColumn<QByteArray>("picture");
    QTest::addColumn<QByteArray>("fragment");
    // Where the drawing shows what, in the 100 units across it is shown at.
    QTest::addColumn<QList<QPoint>>("points");
    QTest::addColumn<QStringList>("colours");
    // A line the program says; the exit status where it is to end instead
    // of answering (-1: it answers).
    QTest::addColumn<QByteArray>("said");
    QTest::addColumn<int>("status");

    const QByteArray square = "width='100' height='100'";
    const QByteArray wide = "x='-100%' y='-100%' width='400%' height='400%'";
    QTest::newRow("feDropShadow: its shadow under its shape")
        << svg(square, "<filter id='s' " + wide +
                           "><feDropShadow dx='20' dy='20' stdDeviation='1' "
                           "flood-color='#0000ff'/></filter><rect x='10' y='10' width='40' height='40' fill='#00ff00' "
                           "filter='url(#s)'/>")
        << QByteArray() << QList<QPoint>{{30, 30}, {45, 15}, {60, 60}, {80, 20}}
        << QStringList{"#00ff00", "#00ff00", "#0000ff", "transparent"} << QByteArray() << -1;
    QTest::newRow("feDropShadow: its defaults, an input and a result")
        << svg(square, "<filter id='s' " + wide +
                           "><feFlood flood-color='#ff0000' result='red'/><feDropShadow "
                           "in='SourceGraphic' dx='10' dy='10' result='d'/><feMerge><feMergeNode in='d'/></feMerge>"
                           "</filter><rect x='10' y='10' width='40' height='40' fill='#00ff00' filter='url(#s)'/>")
        << QByteArray() << QList<QPoint>{{30, 30}, {55, 30}, {80, 80}}
        << QStringList{"#00ff00", "#000000", "transparent"} << QByteArray() << -1;
    QTest::newRow("feDropShadow: the previous primitive's result as its input")
        << svg(square, "<filter id='s' " + wide +
                           "><feOffset dx='30' dy='0'/><feDropShadow dx='0' dy='30' "
                           "stdDeviation='0.5' flood-color='#0000ff' style='flood-opacity:1'/></filter><rect x='10' "
                           "y='10' width='30' height='30' fill='#00ff00' filter='url(#s)'/>")
        << QByteArray() << QList<QPoint>{{55, 25}, {55, 55}, {25, 25}}
        << QStringList{"#00ff00", "#0000ff", "transparent"} << QByteArray() << -1;

    QTest::newRow("var(): a sheet's, a fallback, the root's style, an element's own")
        << svg(square + " style='--edge:#0000ff'",
               "<style>:root{--main:#00ff00}.b{fill:var(--other, #0000ff)}</style><rect width='25' height='100' "
               "style='fill:var(--main)'/><rect class='b' x='25' width='25' height='100'/><rect x='50' width='25' "
               "height='100' fill='var(--edge)'/><g style='--edge:#ff0000'><rect x='75' width='25' height='100' "
               "fill=' var(--edge) '/></g>")
        << QByteArray() << QList<QPoint>{{12, 50}, {37, 50}, {62, 50}, {87, 50}}
        << QStringList{"#00ff00", "#0000ff", "#0000ff", "#ff0000"} << QByteArray() << -1;
    QTest::newRow("var() of nothing declared: the property unset, inherited")
        << svg(square, "<g fill='#0000ff'><rect width='50' height='100' style='fill:var(--none)'/><rect x='50' "
                       "width='50' height='100' fill='var(--none)'/></g>")
        << QByteArray() << QList<QPoint>{{25, 50}, {75, 50}} << QStringList{"#0000ff", "#0000ff"} << QByteArray() << -1;
    QTest::newRow("var() in a cycle: its fallback")
        << svg(square, "<style>:root{--a:var(--b);--b:var(--a)}</style><rect width='100' height='100' "
                       "style='fill:var(--a, #00ff00)'/>")
        << QByteArray() << QList<QPoint>{{50, 50}} << QStringList{"#00ff00"} << QByteArray() << -1;
    QByteArray doubling = "--l0:#00ff00;";
    for (int level = 1; level <= 40; ++level) {
        doubling += QByteArray("--l") + QByteArray::number(level) + ':' +
                    QByteArray("var(--l" + QByteArray::number(level - 1) + ") ").repeated(10) + ';';
    }
    QTest::newRow("var() that grows tenfold at each of 40 levels: its fallback")
        << svg(square, "<style>:root{" + doubling +
                           "}</style><rect width='100' height='100' "
                           "style='fill:var(--l40, #0000ff)'/>")
        << QByteArray() << QList<QPoint>{{50, 50}} << QStringList{"#0000ff"} << QByteArray() << -1;

    // Refused where it is declared: no var() copies a value beyond the
    // bound, however often it is named, and its fallback is drawn, here
    // the colour a page draws of its value.
    QTest::newRow("var() naming a custom property of 1 MiB 16,384 times")
        << svg(square,
               "<style>:root{--big:#00ff00/*" + QByteArray(1024 * 1024, 'x') + "*/}</style>" +
                   QByteArray("<rect width='100' height='100' style='fill:var(--big, #00ff00)'/>").repeated(16384))
        << QByteArray() << QList<QPoint>{{50, 50}} << QStringList{"#00ff00"} << QByteArray() << -1;
    QTest::newRow("var() of a custom property by the rules that match each element")
        << svg(square, "<style>.a{--c:#00ff00} .b{--c:#0000ff} rect{fill:var(--c)}</style><g class='a'><rect "
                       "width='50' height='100'/></g><g class='b'><rect x='50' width='50' height='100'/></g>")
        << QByteArray() << QList<QPoint>{{25, 50}, {75, 50}} << QStringList{"#00ff00", "#0000ff"} << QByteArray() << -1;
    const QByteArray sides = "<rect width='50' height='100' fill='#00ff00'/><rect x='50' width='150' height='100' "
                             "fill='#0000ff'/>";
    QTest::newRow("#a view: its viewBox")
        << svg(square + " viewBox='0 0 100 100'", "<view id='v' viewBox='50 0 50 50'/>" + sides) << QByteArray("v")
        << QList<QPoint>{{10, 50}, {90, 50}} << QStringList{"#0000ff", "#0000ff"} << QByteArray() << -1;
    // Laid out by its own proportions, the view fitted in their middle.
    QTest::newRow("#a view of a root of no size: its own proportions")
        << svg("viewBox='0 0 100 50'", "<view id='v' viewBox='50 0 50 50'/>" + sides) << QByteArray("v")
        << QList<QPoint>{{10, 25}, {40, 25}, {90, 25}} << QStringList{"#00ff00", "#0000ff", "#0000ff"} << QByteArray()
        << -1;
    QTest::newRow("#svgView(): its viewBox and alignment")
        << svg(square + " viewBox='0 0 100 100'", sides)
        << QByteArray("svgView(viewBox(0, 0, 200, 100);preserveAspectRatio(xMinYMin meet))")
        << QList<QPoint>{{10, 25}, {60, 25}, {50, 75}} << QStringList{"#00ff00", "#0000ff", "transparent"}
        << QByteArray() << -1;
    const QByteArray stack = "<g id='a'><rect width='100' height='100' fill='#00ff00'/></g><g id='b'><rect "
                             "width='50' height='100' fill='#0000ff'/></g>";
    QTest::newRow("#an id: the :target of an SVG stack")
        << svg(square, "<style>g{display:none}\ng:TARGET{display:inline}</style>" + stack) << QByteArray("b")
        << QList<QPoint>{{25, 50}, {75, 50}} << QStringList{"#0000ff", "transparent"} << QByteArray() << -1;
    QTest::newRow("no fragment: no :target")
        << svg(square, "<style><![CDATA[g:not(:target){display:none}]]></style>" + stack) << QByteArray()
        << QList<QPoint>{{25, 50}, {75, 50}} << QStringList{"transparent", "transparent"} << QByteArray() << -1;
    QTest::newRow("#an id of no element: no :target")
        << svg(square, "<style>g:not(:target){display:none}</style>" + stack) << QByteArray("nothing")
        << QList<QPoint>{{25, 50}, {75, 50}} << QStringList{"transparent", "transparent"} << QByteArray() << -1;
    QTest::newRow("a PNG with a fragment: the PNG")
        << encoded(filled(100, 100, Qt::blue), "png") << QByteArray("v") << QList<QPoint>{{50, 50}}
        << QStringList{"#0000ff"} << QByteArray() << -1;

    const QByteArray extensible = "requiredFeatures='http://www.w3.org/TR/SVG11/feature#Extensibility'";
    const QByteArray blue = "<rect width='100' height='100' fill='#0000ff'/>";
    QTest::newRow("a draw.io export's last switch: its warning line hidden")
        << svg(square, "<rect width='100' height='100' fill='#00ff00'/><switch><g " + extensible +
                           "/><a transform='translate(0,-5)' xlink:href='https://www.drawio.com/doc/faq/"
                           "svg-export-text-problems' target='_blank'><text text-anchor='middle' font-size='30' "
                           "x='50%' y='100%' stroke='#0000ff' stroke-width='20'>Text is not SVG - cannot display"
                           "</text></a></switch>")
        << QByteArray() << QList<QPoint>{{50, 85}} << QStringList{"#00ff00"} << QByteArray() << -1;
    QTest::newRow("a foreignObject in a switch: its fallback")
        << svg(square, "<switch><foreignObject width='100' height='100' " + extensible +
                           "><div xmlns='http://www.w3.org/1999/xhtml'>label</div></foreignObject>" + blue +
                           "</switch>")
        << QByteArray() << QList<QPoint>{{50, 50}} << QStringList{"#0000ff"} << QByteArray() << -1;
    QTest::newRow("a group holding a foreignObject in a switch: its fallback")
        << svg(square, "<switch><g " + extensible +
                           "><foreignObject width='100' height='100'><div "
                           "xmlns='http://www.w3.org/1999/xhtml'>label</div></foreignObject></g>" +
                           blue + "</switch>")
        << QByteArray() << QList<QPoint>{{50, 50}} << QStringList{"#0000ff"} << QByteArray() << -1;
    QTest::newRow("a feature the engine grants")
        << svg(square, "<switch><rect width='100' height='100' fill='#00ff00' requiredFeatures=' "
                       "http://www.w3.org/TR/SVG11/feature#Font http://www.w3.org/TR/SVG11/feature#Shape'/>" +
                           blue + "</switch>")
        << QByteArray() << QList<QPoint>{{50, 50}} << QStringList{"#00ff00"} << QByteArray() << -1;
    QTest::newRow("a feature the engine refuses")
        << svg(square, "<switch><rect width='100' height='100' fill='#00ff00' "
                       "requiredFeatures='http://www.w3.org/TR/SVG11/feature#SVG-dynamic'/>" +
                           blue + "</switch>")
        << QByteArray() << QList<QPoint>{{50, 50}} << QStringList{"#0000ff"} << QByteArray() << -1;

    // Beyond a bound the markup is drawn as written: the shape under the
    // feDropShadow is missing, and the program says why.
    // The program's bound of var() a document expands.
    const int SvgExpansions = 16384;
    const QByteArray shadowed = "<filter id='s'><feDropShadow/></filter><rect width='100' height='100' "
                                "fill='#00ff00' filter='url(#s)'/>";
    QTest::newRow("elements nested far deeper than the bound")
        << svg(square, QByteArray("<g>").repeated(4 * 512) + shadowed + QByteArray("</g>").repeated(4 * 512))
        << QByteArray() << QList<QPoint>() << QStringList() << QByteArray("elements nested deeper than the bound")
        << -1;
    QByteArray many;
    for (int i = 0; i < 4000; ++i) {
        many += " data-a" + QByteArray::number(i) + "='1'";
    }
    QTest::newRow("an element of far more attributes than the bound")
        << svg(square, "<rect width='1' height='1'" + many + "/>" + shadowed) << QByteArray() << QList<QPoint>()
        << QStringList() << QByteArray("an element of more attributes than the bound") << -1;
    // A rule of a selector not matched at each element is resolved in
    // the sheet itself.
    QTest::newRow("a sheet of far more var() than the bound")
        << svg(square, "<style>:root{--x:" + QByteArray("#00ff00 ").repeated(100) + "}" +
                           QByteArray("a:hover{fill:var(--x)}").repeated(4 * SvgExpansions) + "</style>" + shadowed)
        << QByteArray() << QList<QPoint>() << QStringList()
        << QByteArray("var() or :target grew its markup beyond the bound") << -1;
    QTest::newRow("a sheet's var() at far more elements of their own custom properties than the bound")
        << svg(square, "<style>rect{font-family:" + QByteArray("var(--x),").repeated(7) + "var(--x)}</style>" +
                           QByteArray("<g style='--x:a'><rect width='1' height='1'/></g>").repeated(SvgExpansions / 2) +
                           shadowed)
        << QByteArray() << QList<QPoint>() << QStringList()
        << QByteArray("var() or :target grew its markup beyond the bound") << -1;
    // Three bytes of UTF-8 to each character: within the bound counted
    // in characters, three times beyond it in bytes.
    const QByteArray wideCharacters = QString(1000, QChar(0x4e2d)).toUtf8();
    QTest::newRow("var() that grows its markup beyond the bound in bytes")
        << svg(square, "<style>:root{--w:" + wideCharacters + "}</style>" +
                           QByteArray("<rect width='1' height='1' style='font-family:var(--w)'/>").repeated(3000) +
                           shadowed)
        << QByteArray() << QList<QPoint>() << QStringList()
        << QByteArray("var() or :target grew its markup beyond the bound") << -1;
    QTest::newRow("entities of the DTD that expand a billionfold")
        << QByteArray("<!DOCTYPE svg [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
                      "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">"
                      "<!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\"><!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\">"
                      "<!ENTITY g \"&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;\"><!ENTITY h \"&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;\">"
                      "<!ENTITY i \"&h;&h;&h;&h;&h;&h;&h;&h;&h;&h;\">]>") +
               svg(square, "<text>&i;</text>" + shadowed)
        << QByteArray() << QList<QPoint>() << QStringList()
        << QByteArray("its DTD's entities are not read within the bound") << -1;
    QTest::newRow("markup beyond the bound")
        << svg(square, "<!--" + QByteArray(8 * 1024 * 1024, 'x') + "-->" + shadowed) << QByteArray() << QList<QPoint>()
        << QStringList() << QByteArray("markup beyond the bound") << -1;
    // The DTD is left out of the markup its entities are expanded in: its
    // defaults go to the elements they name first.
    QTest::newRow("an ATTLIST's default fill, the DTD left out")
        << QByteArray("<!DOCTYPE svg [<!ENTITY stroke \"none\"><!ATTLIST rect fill CDATA \"#00ff00\">]>") +
               svg(square, "<rect width='50' height='100'/><rect x='50' width='50' height='100' "
                           "style='stroke:var(--none, &stroke;)'/>")
        << QByteArray() << QList<QPoint>{{25, 50}, {75, 50}} << QStringList{"#00ff00", "#00ff00"} << QByteArray() << -1;

    const int unreadable = pictureprotocol::ExitRequestUnreadable;
    const QByteArray picture = svg(square, blue);
    QTest::newRow("a fragment with a space")
        << picture << QByteArray("a b") << QList<QPoint>() << QStringList() << QByteArray() << unreadable;
    QTest::newRow("a fragment of markup")
        << picture << QByteArray("'/><script>") << QList<QPoint>() << QStringList() << QByteArray() << unreadable;
    QTest::newRow("a fragment of a colon")
        << picture << QByteArray("svg:a") << QList<QPoint>() << QStringList() << QByteArray() << unreadable;
    QTest::newRow("a fragment beyond its bound")
        << picture << QByteArray(pictureprotocol::MaximumFragmentBytes + 1, 'a') << QList<QPoint>() << QStringList()
        << QByteArray() << unreadable;
}

void tst_PictureProgram::svgDrawnAsAPageDrawsIt()
{
    QFETCH(QByteArray, picture);
    QFETCH(QByteArray, fragment);
    QFETCH(QList<QPoint>, points);
    QFETCH(QStringList, colours);
    QFETCH(QByteArray, said);
    QFETCH(int, status);

    PictureProgram program;
    QVERIFY(program.started());
    program.process().write(fragment.isEmpty() ? request(7, PagePixels, picture)
                                               : requestWithFragment(7, PagePixels, fragment, picture));
    if (status >= 0) {
        program.process().closeWriteChannel();
        QCOMPARE(program.exitStatus(), status);
        QVERIFY(program.process().readAllStandardOutput().isEmpty());
        return;
    }
    const Outcome outcome = program.awaitAnswer();
    QVERIFY2(outcome.answered, program.errors().constData());
    if (!said.isEmpty()) {
        // On a slower machine the rewrite's time may run out before the
        // markup grows to the bound a row names: its time bound then holds
        // the same work (and the markup is drawn as written, within the
        // program's own bounds).
        const auto boundReached = [&] {
            const QByteArray errors = program.errors();
            return errors.contains(said) ||
                   (said.contains("beyond the bound") && errors.contains("its markup took longer than the bound"));
        };
        QTRY_VERIFY2_WITH_TIMEOUT(boundReached(), program.errors().constData(), 30000);
    }
    const QImage image = outcome.image();
    for (int i = 0; i < points.size(); ++i) {
        const QPoint at = points.at(i) * (image.width() / 100.0);
        const QRgb pixel = image.pixel(at);
        QVERIFY2(shows(pixel, colours.at(i)),
                 qPrintable(QStringLiteral("at %1, %2: %3 where %4 was expected")
                                .arg(points.at(i).x())
                                .arg(points.at(i).y())
                                .arg(QColor::fromRgba(pixel).name(QColor::HexArgb), colours.at(i))));
    }
}

QTEST_GUILESS_MAIN(tst_PictureProgram)
#include "tst_pictureprogram.moc"
