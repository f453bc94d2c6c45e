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
        out = rewrite(m_pending.left(place));
        out += m_policyMeta;
        m_pending.remove(0, place);
        m_policyPlaced = true;
    }
    // What may be the start of an address waits for the bytes that tell.
    const int keep = qMin(m_pending.size(), dataImage.size() - 1);
    out += rewrite(m_pending.left(m_pending.size() - keep));
    m_pending.remove(0, m_pending.size() - keep);
    return out;
}

QByteArray InlinePictureRewriter::finish()
{
    QByteArray out;
    if (!m_policyPlaced) {
        const int place = policyPlace(true);
        out = rewrite(m_pending.left(place));
        out += m_policyMeta;
        m_pending.remove(0, place);
        m_policyPlaced = true;
    }
    out += rewrite(m_pending);
    m_pending.clear();
    return out;
}

QByteArray InlinePictureRewriter::rewrite(const QByteArray &text)
{
    // Only whole addresses are in the text given: feed() holds back a tail
    // shorter than the word looked for.
    QByteArray out;
    out.reserve(text.size());
    int from = 0;
    for (int at = 0; (at = int(text.indexOf(':', at))) >= 0; ++at) {
        const int start = at - 4;
        if (start < from || !startsWithAt(text, start, "data:image/")) {
            continue;
        }
        // A longer scheme that ends in "data" (ours among them) is not one.
        if (start > 0 && isSchemeCharacter(text.at(start - 1))) {
            continue;
        }
        out += text.mid(from, start - from);
        out += inlineScheme();
        from = start + 4;
    }
    out += text.mid(from);
    return out;
}

int InlinePictureRewriter::policyPlace(bool whole) const
{
    const QByteArray &text = m_pending;
    int at = 0;
    if (text.startsWith("\xEF\xBB\xBF")) {
        at = 3;
    }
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
        if (at + 9 <= text.size() || (whole && at >= text.size()) ||
            (at < text.size() && text.at(at) != '<')) {
            return at;
        }
        break;
    }
    if (whole || text.size() >= policyLookahead) {
        return qMin(at, text.size());
    }
    return -1;
}
