#include "widgets/inlinepicturerewriter.h"

namespace {

const QByteArray dataImage("data:image/");

bool isSchemeCharacter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
           c == '.';
}

bool startsWithAt(const QByteArray &text, int at, const char *word)
{
    const int length = int(qstrlen(word));
    return at + length <= text.size() && qstrnicmp(text.constData() + at, word, uint(length)) == 0;
}

} // namespace

const QByteArray &InlinePictureRewriter::inlineScheme()
{
    static const QByteArray scheme("picture-data");
    return scheme;
}

QByteArray InlinePictureRewriter::feed(const QByteArray &text)
{
    m_pending += text;
    // What may be the start of an address waits for the bytes that tell; so
    // does a whole address that reaches into them.
    int boundary = qMax(0, m_pending.size() - (dataImage.size() - 1));
    for (int at = qMax(0, boundary - (dataImage.size() - 1)); at < boundary; ++at) {
        if (startsWithAt(m_pending, at, "data:image/")) {
            boundary = at;
            break;
        }
    }
    return release(boundary);
}

QByteArray InlinePictureRewriter::finish()
{
    return release(m_pending.size());
}

QByteArray InlinePictureRewriter::release(int count)
{
    // Every address that starts in the released part ends in it.
    const QByteArray text = m_pending.left(count);
    m_pending.remove(0, count);
    QByteArray out;
    out.reserve(text.size());
    int from = 0;
    for (int at = 0; (at = int(text.indexOf(':', at))) >= 0; ++at) {
        const int start = at - 4;
        if (start < from || !startsWithAt(text, start, "data:image/")) {
            continue;
        }
        // A longer scheme that ends in "data" (ours among them) is not one.
        const char before = start > 0 ? text.at(start - 1) : m_previous;
        if (isSchemeCharacter(before)) {
            continue;
        }
        out += text.mid(from, start - from);
        out += inlineScheme();
        from = start + 4;
    }
    out += text.mid(from);
    if (!text.isEmpty()) {
        m_previous = text.at(text.size() - 1);
    }
    return out;
}
