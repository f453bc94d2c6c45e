#include "widgets/inlinepicturerewriter.h"

namespace {

const QByteArray dataImage("data:image/");
// A document's start is held at most this long for its doctype.
const int policyLookahead = 4096;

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

InlinePictureRewriter::InlinePictureRewriter(const QByteArray &policyMeta)
    : m_policyMeta(policyMeta)
    , m_policyPlaced(policyMeta.isEmpty())
{}

const QByteArray &InlinePictureRewriter::inlineScheme()
{
    static const QByteArray scheme("picture-data");
    return scheme;
}

QByteArray InlinePictureRewriter::feed(const QByteArray &text)
{
    m_pending += text;
    QByteArray out;
    if (!m_policyPlaced) {
        const int place = policyPlace(false);
        if (place < 0) {
            return out;
        }
        out = release(place);
        out += m_policyMeta;
        m_policyPlaced = true;
    }
    // What may be the start of an address waits for the bytes that tell; so
    // does a whole address that reaches into them.
    int boundary = qMax(0, m_pending.size() - (dataImage.size() - 1));
    for (int at = qMax(0, boundary - (dataImage.size() - 1)); at < boundary; ++at) {
        if (startsWithAt(m_pending, at, "data:image/")) {
            boundary = at;
            break;
        }
    }
    out += release(boundary);
    return out;
}

QByteArray InlinePictureRewriter::finish()
{
    QByteArray out;
    if (!m_policyPlaced) {
        out = release(policyPlace(true));
        out += m_policyMeta;
        m_policyPlaced = true;
    }
    out += release(m_pending.size());
    return out;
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

int InlinePictureRewriter::policyPlace(bool whole) const
{
    const QByteArray &text = m_pending;
    static const QByteArray mark("\xEF\xBB\xBF");
    if (!whole && text.size() < mark.size() && mark.startsWith(text)) {
        return -1;
    }
    int at = text.startsWith(mark) ? mark.size() : 0;
    for (;;) {
        while (at < text.size() && (text.at(at) == ' ' || text.at(at) == '\t' || text.at(at) == '\n' ||
                                    text.at(at) == '\r' || text.at(at) == '\f')) {
            ++at;
        }
        if (startsWithAt(text, at, "<!--")) {
            const int end = int(text.indexOf("-->", at + 4));
            if (end < 0) {
                break;
            }
            at = end + 3;
            continue;
        }
        if (startsWithAt(text, at, "<!doctype")) {
            const int end = int(text.indexOf('>', at));
            if (end < 0) {
                break;
            }
            return end + 1;
        }
        // No doctype (or not yet enough bytes to tell): the policy goes
        // first, before anything the page says.
        if (at + 9 <= text.size() || (whole && at >= text.size()) || (at < text.size() && text.at(at) != '<')) {
            return at;
        }
        break;
    }
    if (whole || text.size() >= policyLookahead) {
        return qMin(at, text.size());
    }
    return -1;
}
