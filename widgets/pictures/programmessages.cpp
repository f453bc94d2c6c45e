/*
 * Turns bytes that arrive in arbitrary pieces into a bounded number of log lines. take gathers a
 * line until its newline, endLine sends its escaped text to the sink or counts it as dropped, and
 * startPicture and finish report that count. The unfinished line is kept between calls of take, so
 * one split over two reads is still logged as one.
 */
#include "widgets/pictures/programmessages.h"

#include <QDebug>

namespace {

const char Said[] = "PictureProcess: the picture program said: ";

void toLog(const QString &line)
{
    qInfo().noquote() << line;
}

} // namespace

ProgramMessages::ProgramMessages(Sink sink)
    : m_sink(sink ? std::move(sink) : Sink(toLog))
{}

void ProgramMessages::take(const QByteArray &bytes)
{
    int at = 0;
    while (at < bytes.size()) {
        const int end = bytes.indexOf('\n', at);
        const int stop = end < 0 ? bytes.size() : end;
        // Only what still fits is kept, while m_lineBytes counts everything: with 390 bytes held
        // and 50 arriving, 10 are appended and the length becomes 440. A line that never ends
        // therefore cannot grow the buffer.
        const int kept = qMin(stop - at, qMax(0, LineBytes - m_line.size()));
        m_line.append(bytes.constData() + at, kept);
        m_lineBytes += stop - at;
        if (end < 0) {
            return;
        }
        endLine();
        at = end + 1;
    }
}

void ProgramMessages::startPicture()
{
    reportDropped();
    m_logged = 0;
}

void ProgramMessages::finish()
{
    if (m_lineBytes > 0) {
        endLine();
    }
    reportDropped();
}

QString ProgramMessages::lineText(const QByteArray &line, qint64 lineBytes)
{
    QString text = QLatin1String(Said);
    text.reserve(text.size() + line.size() * 2 + 32);
    static const char hex[] = "0123456789abcdef";
    for (const char c : line) {
        // Unsigned, because where char is signed a byte from 0x80 up would be negative and index
        // hex out of range.
        const auto byte = static_cast<unsigned char>(c);
        // The backslash is doubled so that an escape stays unambiguous: byte 0x1b becomes \x1b,
        // while those four characters written out become \\x1b.
        if (byte == '\\') {
            text += QLatin1String("\\\\");
        } else if (byte >= 0x20 && byte < 0x7f) {
            text += QLatin1Char(char(byte));
        } else if (byte == '\t') {
            text += QLatin1String("\\t");
        } else if (byte == '\r') {
            text += QLatin1String("\\r");
        } else {
            text += QLatin1String("\\x");
            text += QLatin1Char(hex[byte >> 4]);
            text += QLatin1Char(hex[byte & 0xf]);
        }
    }
    if (lineBytes > line.size()) {
        text += QStringLiteral(" ... (cut, %1 bytes)").arg(lineBytes);
    }
    return text;
}

void ProgramMessages::endLine()
{
    // An empty line uses up a place too.
    if (m_logged < LinesPerPicture) {
        ++m_logged;
        m_sink(lineText(m_line, m_lineBytes));
    } else {
        ++m_dropped;
    }
    m_line.clear();
    m_lineBytes = 0;
}

void ProgramMessages::reportDropped()
{
    if (m_dropped > 0) {
        m_sink(QStringLiteral("PictureProcess: %1 more lines of the picture program's were not logged").arg(m_dropped));
        m_dropped = 0;
    }
}
