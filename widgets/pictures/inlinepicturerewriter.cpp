#include "widgets/pictures/inlinepicturerewriter.h"

#include <array>
#include <utility>
#include <vector>

namespace {

// How one encoding writes text: its code unit's size and byte order.
struct Form
{
    int width;
    bool bigEndian;
};

enum : unsigned { EightBit = 1u << 0, Utf16Le = 1u << 1, Utf16Be = 1u << 2, Utf32Le = 1u << 3, Utf32Be = 1u << 4 };
const unsigned allForms = EightBit | Utf16Le | Utf16Be | Utf32Le | Utf32Be;
const Form forms[] = {{1, false}, {2, false}, {2, true}, {4, false}, {4, true}};
const int formCount = int(sizeof(forms) / sizeof(forms[0]));

const char address[] = "data:image/";
const int addressUnits = int(sizeof(address)) - 1;
// "data", which the inline scheme replaces.
const int schemeUnits = 4;
// The longest byte-order mark, and what is kept of the text before a part.
const int markBytes = 4;

bool isSchemeCharacter(uint c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
           c == '.';
}

uint unitAt(const QByteArray &text, int at, const Form &form)
{
    const auto *bytes = reinterpret_cast<const uchar *>(text.constData()) + at;
    uint unit = 0;
    for (int k = 0; k < form.width; ++k) {
        unit = unit << 8 | bytes[form.bigEndian ? k : form.width - 1 - k];
    }
    return unit;
}

// Where the colon's byte stands in an address of the form.
int colonByte(const Form &form)
{
    return schemeUnits * form.width + (form.bigEndian ? form.width - 1 : 0);
}

// Whether an address of the form, in any case, starts at at and ends by end;
// aligned: only on a code unit, offset being where text starts in the whole.
bool isAddress(const QByteArray &text, int at, int end, const Form &form, bool aligned, qint64 offset)
{
    if (at < 0 || at + addressUnits * form.width > end || (aligned && (offset + at) % form.width != 0)) {
        return false;
    }
    for (int k = 0; k < addressUnits; ++k) {
        const uint unit = unitAt(text, at + k * form.width, form);
        const uint expected = uchar(address[k]);
        const bool letter = expected >= 'a' && expected <= 'z';
        if (unit != expected && !(letter && unit == expected - ('a' - 'A'))) {
            return false;
        }
    }
    return true;
}

// The inline scheme as the form writes it.
const QByteArray &inlineSchemeIn(int form)
{
    static const std::array<QByteArray, formCount> written = [] {
        std::array<QByteArray, formCount> each;
        for (int f = 0; f < formCount; ++f) {
            for (const char c : InlinePictureRewriter::inlineScheme()) {
                for (int k = 0; k < forms[f].width; ++k) {
                    const bool low = forms[f].bigEndian ? k == forms[f].width - 1 : k == 0;
                    each[size_t(f)] += low ? c : '\0';
                }
            }
        }
        return each;
    }();
    return written[size_t(form)];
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
    if (m_forms == 0) {
        if (m_pending.size() < markBytes) {
            return QByteArray();
        }
        chooseForms();
    }
    // What may be the start of an address waits for the bytes that tell; so
    // does a whole address that reaches into them.
    int longest = 0;
    for (int f = 0; f < formCount; ++f) {
        if (m_forms & (1u << f)) {
            longest = qMax(longest, addressUnits * forms[f].width);
        }
    }
    const qint64 offset = m_released - m_kept;
    int boundary = qMax(m_kept, m_pending.size() - (longest - 1));
    for (int at = qMax(m_kept, boundary - (longest - 1)); at < boundary; ++at) {
        for (int f = 0; f < formCount; ++f) {
            if ((m_forms & (1u << f)) && isAddress(m_pending, at, m_pending.size(), forms[f], m_aligned, offset)) {
                boundary = at;
                break;
            }
        }
    }
    return release(boundary - m_kept);
}

QByteArray InlinePictureRewriter::finish()
{
    if (m_forms == 0) {
        chooseForms();
    }
    return release(m_pending.size() - m_kept);
}

void InlinePictureRewriter::chooseForms()
{
    // As the engine reads the mark: the longer first, since UTF-32's
    // little-endian one starts with UTF-16's.
    const auto starts = [this](const char *mark, int length) {
        return m_pending.size() >= length && memcmp(m_pending.constData(), mark, size_t(length)) == 0;
    };
    m_aligned = true;
    if (starts("\xFF\xFE\0\0", 4)) {
        m_forms = Utf32Le;
    } else if (starts("\0\0\xFE\xFF", 4)) {
        m_forms = Utf32Be;
    } else if (starts("\xFF\xFE", 2)) {
        m_forms = Utf16Le;
    } else if (starts("\xFE\xFF", 2)) {
        m_forms = Utf16Be;
    } else if (starts("\xEF\xBB\xBF", 3)) {
        m_forms = EightBit;
    } else {
        m_forms = allForms;
        m_aligned = false;
    }
}

QByteArray InlinePictureRewriter::release(int count)
{
    // Every address that starts in the released part ends in it; the bytes
    // kept before it tell what precedes an address at its start.
    const QByteArray &text = m_pending;
    const int end = m_kept + count;
    const qint64 offset = m_released - m_kept;
    // The addresses found (where each starts, in which form), then the text
    // written once with them.
    std::vector<std::pair<int, int>> found;
    int grown = 0;
    // Where the next address may start: past the last one.
    int next = m_kept;
    for (int colon = m_kept; (colon = int(text.indexOf(':', colon))) >= 0 && colon < end; ++colon) {
        for (int f = 0; f < formCount; ++f) {
            const Form &form = forms[f];
            const int start = colon - colonByte(form);
            if (!(m_forms & (1u << f)) || start < next || !isAddress(text, start, end, form, m_aligned, offset)) {
                continue;
            }
            // A longer scheme that ends in "data" (ours among them) is not one.
            if (start >= form.width && isSchemeCharacter(unitAt(text, start - form.width, form))) {
                continue;
            }
            found.emplace_back(start, f);
            grown += inlineSchemeIn(f).size() - schemeUnits * form.width;
            next = start + addressUnits * form.width;
            break;
        }
    }
    QByteArray out;
    out.reserve(count + grown);
    int from = m_kept;
    for (const auto &[start, f] : found) {
        out.append(text.constData() + from, start - from);
        out += inlineSchemeIn(f);
        from = start + schemeUnits * forms[f].width;
    }
    out.append(text.constData() + from, end - from);
    m_released += count;
    const int kept = qMin(end, markBytes);
    m_pending.remove(0, end - kept);
    m_kept = kept;
    return out;
}
