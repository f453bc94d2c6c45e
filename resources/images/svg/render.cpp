// Renders the pictures drawn as SVG to the PNG and GIF files the client loads.
// Not part of the build: make_svg_images.sh compiles and runs it, and its
// output is committed, so building the client needs no SVG tool.
//
// Each line of the list names a source, a target (relative to the images
// folder), the target's size and options:
//   tiles/star.svg  tiles/icon/preview/icon_reward.png  26x26  #f0be3c=#ffd25a  label=Board
// "#rrggbb=#rrggbb" swaps colours (all at once, so two colours may trade
// places), "name=value" fills "{name}" in the source, "backdrop=#rrggbb@alpha"
// lays a disc of that colour under the picture, and a ".gif" target takes
// "frames=N", "turn=degrees" (the turn between frames, about the centre) and
// "delay=ms" and "once" (played once, for a player that restarts it itself;
// otherwise it loops for ever); its frames are laid over white, the pages
// that show them.
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QSvgRenderer>
#include <QTextStream>

#include <cstdio>

namespace {

// One parsed line of the list. The defaults apply to options not given: a single unturned frame,
// 100 ms per frame, looping.
struct Job
{
    QString source;
    QString target;
    QSize size;
    QHash<QString, QString> colours; // "#rrggbb" (lower case) -> "#rrggbb"
    QHash<QString, QString> fields;  // "{name}" -> value
    // Kept as written, "#rrggbb@alpha", and taken apart in renderFrame(); empty means no disc.
    QString backdrop;
    int frames = 1;
    qreal turn = 0;
    int delayMs = 100;
    bool once = false;
};

// Edits the SVG as plain text before it is parsed. On failure it sets the error and returns an
// empty array, which run() takes as the sign to stop.
QByteArray preparedSource(const Job &job, QString *error)
{
    QFile file(job.source);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read ") + job.source;
        return {};
    }
    QString text = QString::fromUtf8(file.readAll());
    // The word boundary limits matches to exactly six digits: "#f0be3c" matches, but "#f0be3cff"
    // and "#fff" are left alone.
    static const QRegularExpression colour(QStringLiteral("#[0-9a-fA-F]{6}\\b"));
    QString swapped;
    int from = 0;
    auto it = colour.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        // The result is built in one pass over the original text, so a colour just written is not
        // looked at again. That is what lets two colours trade places.
        swapped += text.midRef(from, match.capturedStart() - from);
        // The lookup ignores case, so "#F0BE3C" finds the key "#f0be3c"; a colour without an entry
        // keeps its own spelling.
        swapped += job.colours.value(match.captured().toLower(), match.captured());
        from = match.capturedEnd();
    }
    swapped += text.midRef(from);
    for (auto field = job.fields.cbegin(); field != job.fields.cend(); ++field) {
        // Values go in after the colour pass and exactly as given: colours inside them are not
        // swapped, and characters special to XML must come already escaped.
        swapped.replace(field.key(), field.value());
    }
    // Catches names of lower-case letters only. A style block such as "{fill:red}" does not match
    // because of its colon.
    if (swapped.contains(QRegularExpression(QStringLiteral("\\{[a-z]+\\}")))) {
        *error = job.source + QStringLiteral(": a field is left unfilled");
        return {};
    }
    return swapped.toUtf8();
}

QImage renderFrame(QSvgRenderer &svg, const Job &job, int frame)
{
    QImage image(job.size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
    if (!job.backdrop.isEmpty()) {
        const QStringList parts = job.backdrop.split(QLatin1Char('@'));
        QColor colour(parts.value(0));
        colour.setAlphaF(parts.value(1, QStringLiteral("1")).toDouble());
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        // Drawn before the painter is turned, so the disc stays still while the picture rotates
        // over it. A target that is not square gets an ellipse.
        painter.drawEllipse(QRectF(QPointF(0, 0), QSizeF(job.size)));
    }
    const QPointF centre(job.size.width() / 2.0, job.size.height() / 2.0);
    // Moving the origin to the centre and back makes the rotation pivot there and not at the
    // corner. With turn=30 and 12 frames, frame 0 is upright, frame 3 stands at 90 degrees and
    // frame 11 at 330, so the loop closes evenly.
    painter.translate(centre);
    painter.rotate(job.turn * frame);
    painter.translate(-centre);
    svg.render(&painter, QRectF(QPointF(0, 0), QSizeF(job.size)));
    painter.end();
    return image.convertToFormat(QImage::Format_ARGB32);
}

// GIF: colour 0 is transparent, the rest the frames' colours laid over white
// (a pixel less than a quarter covered is left transparent).
class GifWriter
{
public:
    // Flattens the frames, finds one palette that serves them all, builds the whole file in memory
    // and writes it in one go. The palette search must come before lzw(), which relies on the
    // m_index and m_shift it leaves behind.
    bool write(const QString &path, const QList<QImage> &frames, int delayMs, bool once, QString *error)
    {
        QList<QImage> flat;
        for (const QImage &frame : frames) {
            flat << overWhite(frame);
        }
        // Fewer bits per channel until the colours fit in a palette of 255.
        for (int shift = 0; shift < 8; ++shift) {
            // Each attempt starts afresh, since a coarser step merges colours that were separate
            // before. The search always succeeds: at shift 7 a channel has only the values 0 and
            // 128, which makes 8 colours at most.
            m_palette.clear();
            m_index.clear();
            bool fits = true;
            for (const QImage &frame : qAsConst(flat)) {
                for (int y = 0; y < frame.height() && fits; ++y) {
                    for (int x = 0; x < frame.width() && fits; ++x) {
                        const QRgb pixel = frame.pixel(x, y);
                        if (qAlpha(pixel) != 0) {
                            // The first colour that no longer fits ends both pixel loops through
                            // their conditions, and the next shift is tried.
                            fits = add(reduced(pixel, shift));
                        }
                    }
                }
            }
            if (fits) {
                m_shift = shift;
                break;
            }
        }
        QByteArray out("GIF89a");
        const QSize size = flat.value(0).size();
        word(out, size.width());
        word(out, size.height());
        out.append(char(0xF7)); // a global table of 256 colours
        out.append(char(0));
        out.append(char(0));
        for (int i = 0; i < 256; ++i) {
            // All 256 entries are written however few colours there are, because the header
            // announces a table of that size. A palette of 3 fills entries 1 to 3, and 4 to 255
            // are black.
            const QRgb colour = i == 0 ? qRgb(255, 255, 255) : m_palette.value(i - 1, qRgb(0, 0, 0));
            out.append(char(qRed(colour))).append(char(qGreen(colour))).append(char(qBlue(colour)));
        }
        if (!once) {
            // The length is given because the block contains zero bytes, at which a plain string
            // append would stop.
            out.append("\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00", 19); // loop for ever
        }
        for (const QImage &frame : qAsConst(flat)) {
            out.append("\x21\xF9\x04", 3);
            // Without the restore, the previous frame would show through the transparent pixels of
            // the next one.
            out.append(char(0x09)); // restore to the background, colour 0 transparent
            // GIF counts delays in hundredths of a second, so milliseconds are rounded: 100
            // becomes 10, 45 becomes 5 and 44 becomes 4.
            word(out, (delayMs + 5) / 10);
            out.append(char(0)).append(char(0));
            out.append(char(0x2C));
            word(out, 0);
            word(out, 0);
            word(out, frame.width());
            word(out, frame.height());
            out.append(char(0));
            // The code size of 8 bits must agree with lzw(): it makes 256 the clear code, 257 the
            // end code and 9 bits the first code width.
            out.append(char(8));
            appendBlocks(out, lzw(frame));
        }
        out.append(char(0x3B));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(out) != out.size()) {
            *error = QStringLiteral("cannot write ") + path;
            return false;
        }
        return true;
    }

private:
    static QImage overWhite(const QImage &frame)
    {
        QImage flat = frame;
        for (int y = 0; y < flat.height(); ++y) {
            for (int x = 0; x < flat.width(); ++x) {
                const QRgb p = flat.pixel(x, y);
                const int a = qAlpha(p);
                if (a < 64) {
                    flat.setPixel(x, y, 0);
                    continue;
                }
                // Blends one channel with white and yields an opaque pixel: a value of 100 at
                // alpha 128 becomes (12800 + 32385) / 255 = 177.
                const auto over = [a](int c) { return (c * a + 255 * (255 - a)) / 255; };
                flat.setPixel(x, y, qRgb(over(qRed(p)), over(qGreen(p)), over(qBlue(p))));
            }
        }
        return flat;
    }

    static QRgb reduced(QRgb pixel, int shift)
    {
        // Clears the lowest bits, rounding down: at shift 3 both 205 and 207 become 200. Palette
        // and pixel lookup must use the same shift, or colours would not be found.
        const auto r = [shift](int c) { return (c >> shift) << shift; };
        return qRgb(r(qRed(pixel)), r(qGreen(pixel)), r(qBlue(pixel)));
    }

    bool add(QRgb colour)
    {
        // Tested before the size, so that a colour already present still fits a full palette.
        if (m_index.contains(colour)) {
            return true;
        }
        if (m_palette.size() == 255) {
            return false;
        }
        // Indexes run from 1 to 255, as 0 is kept for transparent pixels; a colour's place in
        // m_palette is its index minus 1.
        m_index.insert(colour, m_palette.size() + 1);
        m_palette << colour;
        return true;
    }

    // Plain codes of 9 bits, the table cleared before it would grow a tenth:
    // larger than real compression, and read by every decoder.
    QByteArray lzw(const QImage &frame) const
    {
        QByteArray bytes;
        quint32 buffer = 0;
        int bits = 0;
        const auto put = [&](int code) {
            // Codes are packed from the lowest bit up. The clear code 256 gives the byte 0x00 and
            // leaves one set bit; a following code 5 joins it as 1 + (5 << 1) = 11, so the next
            // byte is 0x0B and 2 bits remain.
            buffer |= quint32(code) << bits;
            bits += 9;
            while (bits >= 8) {
                bytes.append(char(buffer & 0xFF));
                buffer >>= 8;
                bits -= 8;
            }
        };
        const int clear = 256;
        put(clear);
        int sinceClear = 0;
        for (int y = 0; y < frame.height(); ++y) {
            for (int x = 0; x < frame.width(); ++x) {
                // A decoder adds an entry for each code after the first, so 250 pixels take its
                // table from 258 to 506. Codes would widen to 10 bits at 512, which the clear code
                // prevents.
                if (sinceClear == 250) {
                    put(clear);
                    sinceClear = 0;
                }
                const QRgb pixel = frame.pixel(x, y);
                put(qAlpha(pixel) == 0 ? 0 : m_index.value(reduced(pixel, m_shift)));
                ++sinceClear;
            }
        }
        put(clear + 1);
        // The last bits are sent as one byte padded with zeros, or the end code would be cut off.
        if (bits > 0) {
            bytes.append(char(buffer & 0xFF));
        }
        return bytes;
    }

    // Low byte first, as GIF wants it: 300 becomes 0x2C 0x01.
    static void word(QByteArray &out, int value) { out.append(char(value & 0xFF)).append(char((value >> 8) & 0xFF)); }

    static void appendBlocks(QByteArray &out, const QByteArray &data)
    {
        // A block's length must fit in one byte, so 600 bytes go out as blocks of 255, 255 and 90,
        // followed by the zero that ends the data.
        for (int i = 0; i < data.size(); i += 255) {
            const QByteArray block = data.mid(i, 255);
            out.append(char(block.size())).append(block);
        }
        out.append(char(0));
    }

    QList<QRgb> m_palette;
    QHash<QRgb, int> m_index;
    int m_shift = 0;
};

bool parseLine(const QString &line, const QString &sourceRoot, const QString &targetRoot, Job *job, QString *error)
{
    // Words are split at white space, so a field's value cannot contain a space.
    const QStringList words = line.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    if (words.size() < 3) {
        *error = QStringLiteral("needs a source, a target and a size: ") + line;
        return false;
    }
    job->source = sourceRoot + QLatin1Char('/') + words.at(0);
    job->target = targetRoot + QLatin1Char('/') + words.at(1);
    const QStringList size = words.at(2).split(QLatin1Char('x'));
    // A missing or unreadable number becomes 0, which the check below rejects: "26" alone gives a
    // height of 0.
    job->size = QSize(size.value(0).toInt(), size.value(1).toInt());
    if (job->size.isEmpty()) {
        *error = QStringLiteral("bad size: ") + line;
        return false;
    }
    for (int i = 3; i < words.size(); ++i) {
        if (words.at(i) == QLatin1String("once")) {
            job->once = true;
            continue;
        }
        const int equals = words.at(i).indexOf(QLatin1Char('='));
        const QString key = words.at(i).left(equals);
        const QString value = words.at(i).mid(equals + 1);
        // Covers both a word without "=" (-1) and one that starts with it (0), which would have an
        // empty name.
        if (equals <= 0) {
            *error = QStringLiteral("bad option ") + words.at(i);
            return false;
        } else if (key.startsWith(QLatin1Char('#'))) {
            job->colours.insert(key.toLower(), value);
        } else if (key == QLatin1String("backdrop")) {
            job->backdrop = value;
        } else if (key == QLatin1String("frames")) {
            // At least one frame, because run() takes the first one for a PNG.
            job->frames = qMax(1, value.toInt());
        } else if (key == QLatin1String("turn")) {
            job->turn = value.toDouble();
        } else if (key == QLatin1String("delay")) {
            job->delayMs = value.toInt();
        } else {
            // Any other name becomes a field, stored with its braces: "label=Board" replaces
            // "{label}" in the source.
            job->fields.insert(QLatin1Char('{') + key + QLatin1Char('}'), value);
        }
    }
    return true;
}

bool run(const Job &job, QString *error)
{
    const QByteArray source = preparedSource(job, error);
    if (source.isEmpty()) {
        return false;
    }
    QSvgRenderer svg(source);
    if (!svg.isValid()) {
        *error = job.source + QStringLiteral(": not a picture Qt can draw");
        return false;
    }
    QList<QImage> frames;
    for (int i = 0; i < job.frames; ++i) {
        frames << renderFrame(svg, job, i);
    }
    if (job.target.endsWith(QLatin1String(".gif"))) {
        return GifWriter().write(job.target, frames, job.delayMs, job.once, error);
    }
    // A PNG takes the unturned first frame only and keeps its transparency, while the GIF frames
    // are laid over white.
    if (!frames.first().save(job.target, "PNG")) {
        *error = QStringLiteral("cannot write ") + job.target;
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    // Drawing SVG text needs Qt's fonts, which are available only once a GUI application object
    // exists.
    QGuiApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: render LIST IMAGES-FOLDER\n");
        return 2;
    }
    const QString list = QString::fromLocal8Bit(argv[1]);
    const QString targetRoot = QString::fromLocal8Bit(argv[2]);
    QFile file(list);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    const QString sourceRoot = QFileInfo(list).absolutePath();
    QTextStream in(&file);
    in.setCodec("UTF-8");
    int written = 0;
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        // A leading "#" marks a comment line. Colour swaps cannot be mistaken for one, as they
        // come after the source, target and size.
        if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) {
            continue;
        }
        Job job;
        QString error;
        // The first bad line ends the program with code 1, and pictures written before it stay on
        // disk. run() is not reached when parsing fails, so the printed error belongs to the step
        // that failed.
        if (!parseLine(line, sourceRoot, targetRoot, &job, &error) || !run(job, &error)) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return 1;
        }
        ++written;
    }
    std::printf("%d pictures written\n", written);
    return 0;
}
