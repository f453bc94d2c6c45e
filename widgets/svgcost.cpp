#include "widgets/svgcost.h"

#include "widgets/picturebounds.h"
#include "widgets/picturemeasure.h"

#include <QHash>
#include <QSet>
#include <QStringList>
#include <QXmlStreamReader>

#include <algorithm>
#include <vector>

// The weights below are in elements, measured in a QWebView of 800 x 600 px
// (an <img> of the SVG at that size, load and one draw, on a machine of 8
// cores busy with builds). One element is about 35 us: 10000 flat <rect>
// take 0.25-0.4 s and 43 MB; the same count through <use> costs no more.
// What one element more of each kind costs there:
// - <text>: 10000 short texts take 1.3 s, four elements each;
// - characters drawn: 240000 in one <text> take 0.47 s, 16 to the element;
// - path vertices: a path of 200000 short segments takes 0.9 s; 50000 of
//   them take 0.14 s to parse and 65 ms more for every <use> that draws
//   them: 16 vertices to the element to parse and 16 for every drawing;
// - an animation element: 100 animated rectangles keep 11% of a core busy
//   for as long as they are shown, 1000 keep 57%: 16 elements each, and
//   the animated picture's budget is a quarter (10000 static rectangles
//   redrawn for one animated one keep 24% busy);
// - an opacity group: 0.5-1 ms each side by side, 7-14 ms each once more
//   than a few nest (50 nested: 0.72 s): 32 elements each, nested at most
//   MaximumOpacityDepth deep;
// - an element clipped by a path: 0.65 ms (1000 clipped rectangles take
//   0.67 s): 32 elements and the clip path's own;
// - a marker: its elements again at every vertex it is drawn at (10000
//   markers of one circle take 0.63 s, of ten circles 1.4 s).
// The off-screen buffers refused whatever their size, measured on one
// rectangle larger than the picture: a pattern tile 0.58 s and 68 MB (ten
// such fills 4.3 s, 645 MB), a mask 1.3 s (100 of them 193 s and 6.4 GB), a
// clip path of two shapes 0.72 s, a filter of one flood 0.66 s, of one blur
// 2.5 s and 450 MB, of 50 blurs 60 s and 3.5 GB, a turbulence of 100
// octaves 56 s. The same on a rectangle the size of the picture: 14 ms a
// mask, 60 ms a blur; but the engine sizes the buffer by the element's
// extent, which no count of the SVG's elements bounds.
// Just within the bounds (tst_svgcost draws them): 9990 squares 0.30 s and
// 42 MB, as large as the picture 0.35 s; 2400 texts 0.12 s; 40 stacks of 6
// opacity groups 0.11 s; a 4-megapixel PNG and 9000 squares 0.23 s; one
// animation among 2400 squares keeps 10% of a core busy, 135 animations 19%.

namespace {

constexpr qint64 TextWeight = 4;
constexpr qint64 CharactersPerElement = 16;
constexpr qint64 VerticesPerElement = 16;
constexpr qint64 AnimationWeight = 16;
constexpr qint64 OpacityWeight = 32;
constexpr qint64 ClipWeight = 32;
// A selector list longer than this in a style sheet is taken to match
// every element, which keeps matching linear.
constexpr int MaximumSelectors = 64;

// Counts saturate here, far beyond any bound and far from overflow.
constexpr qint64 Saturated = qint64(1) << 52;

qint64 added(qint64 a, qint64 b)
{
    return std::min(Saturated, a + b);
}

qint64 multiplied(qint64 a, qint64 b)
{
    if (a == 0 || b == 0) {
        return 0;
    }
    return a > Saturated / b ? Saturated : std::min(Saturated, a * b);
}

enum class Kind : quint8 {
    Other,
    Use,
    // Shapes that markers are drawn on.
    Markable,
    // The other plain shapes.
    Shape,
    Text,
    Animation,
    Marker,
    ClipPath,
    Mask,
    Pattern,
    Filter,
    Style,
    // Elements whose character data is not drawn.
    Undrawn,
    // Elements a clip path skips (not graphics).
    Descriptive,
};

Kind kindOf(const QStringRef &name)
{
    static const struct
    {
        QLatin1String name;
        Kind kind;
    } kinds[] = {
        {QLatin1String("rect"), Kind::Shape},
        {QLatin1String("path"), Kind::Markable},
        {QLatin1String("g"), Kind::Other},
        {QLatin1String("use"), Kind::Use},
        {QLatin1String("circle"), Kind::Shape},
        {QLatin1String("polygon"), Kind::Markable},
        {QLatin1String("polyline"), Kind::Markable},
        {QLatin1String("line"), Kind::Markable},
        {QLatin1String("ellipse"), Kind::Shape},
        {QLatin1String("text"), Kind::Text},
        {QLatin1String("tspan"), Kind::Text},
        {QLatin1String("textPath"), Kind::Text},
        {QLatin1String("tref"), Kind::Text},
        {QLatin1String("animate"), Kind::Animation},
        {QLatin1String("animateTransform"), Kind::Animation},
        {QLatin1String("animateMotion"), Kind::Animation},
        {QLatin1String("animateColor"), Kind::Animation},
        {QLatin1String("set"), Kind::Animation},
        {QLatin1String("marker"), Kind::Marker},
        {QLatin1String("clipPath"), Kind::ClipPath},
        {QLatin1String("mask"), Kind::Mask},
        {QLatin1String("pattern"), Kind::Pattern},
        {QLatin1String("filter"), Kind::Filter},
        {QLatin1String("style"), Kind::Style},
        {QLatin1String("script"), Kind::Undrawn},
        {QLatin1String("title"), Kind::Descriptive},
        {QLatin1String("desc"), Kind::Descriptive},
        {QLatin1String("metadata"), Kind::Descriptive},
    };
    for (const auto &kind : kinds) {
        if (name.size() == kind.name.size() && name.at(0) == QLatin1Char(kind.name.at(0)) && name == kind.name) {
            return kind.kind;
        }
    }
    return Kind::Other;
}

bool isNameCharacter(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('-') || c == QLatin1Char('_') || c.unicode() >= 0x80;
}

bool isSpace(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r') ||
           c == QLatin1Char('\f');
}

// Reads one CSS escape after the backslash at `at`; moves `at` past it.
QString cssEscape(const QStringRef &text, int &at)
{
    ++at;
    if (at >= text.size()) {
        return QStringLiteral("\uFFFD");
    }
    int digits = 0;
    uint code = 0;
    while (digits < 6 && at < text.size() && isxdigit(text.at(at).toLatin1()) && text.at(at).unicode() < 0x80) {
        code = code * 16 + uint(QString(text.at(at)).toUInt(nullptr, 16));
        ++at;
        ++digits;
    }
    if (digits == 0) {
        return QString(text.at(at++));
    }
    if (at < text.size() && isSpace(text.at(at))) {
        ++at;
    }
    if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
        return QStringLiteral("\uFFFD");
    }
    const char32_t point = code;
    return QString::fromUcs4(&point, 1);
}

// What the CSS of an attribute value or a style sheet names: url() tokens
// (with escapes as the engine reads them) and strings that are data:
// addresses (an @import or an image-set may take a plain string).
struct CssScan
{
    QStringList urls;
    bool keyframes = false;
};

// Text with its CSS escapes read.
QString unescaped(const QStringRef &text)
{
    if (!text.contains(QLatin1Char('\\'))) {
        return text.toString();
    }
    QString result;
    for (int at = 0; at < text.size();) {
        if (text.at(at) == QLatin1Char('\\')) {
            result += cssEscape(text, at);
        } else {
            result += text.at(at++);
        }
    }
    return result;
}

// Where the string or name starting at `at` ends.
int stringEnd(const QStringRef &text, int at)
{
    const QChar quote = text.at(at++);
    while (at < text.size() && text.at(at) != quote) {
        at += text.at(at) == QLatin1Char('\\') ? 2 : 1;
    }
    return std::min(at, text.size());
}

int nameEnd(const QStringRef &text, int at)
{
    while (at < text.size() && (isNameCharacter(text.at(at)) || text.at(at) == QLatin1Char('\\'))) {
        at += text.at(at) == QLatin1Char('\\') ? 2 : 1;
    }
    return std::min(at, text.size());
}

void scanCss(const QStringRef &text, CssScan &scan)
{
    int at = 0;
    const int size = text.size();
    while (at < size) {
        const QChar c = text.at(at);
        if (c == QLatin1Char('/') && at + 1 < size && text.at(at + 1) == QLatin1Char('*')) {
            const int end = text.indexOf(QLatin1String("*/"), at + 2);
            at = end < 0 ? size : end + 2;
        } else if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            const int end = stringEnd(text, at);
            const QString content = unescaped(text.mid(at + 1, end - at - 1)).trimmed();
            if (content.startsWith(QLatin1String("data:"), Qt::CaseInsensitive)) {
                scan.urls.append(content);
            }
            at = end + 1;
        } else if (c == QLatin1Char('@')) {
            const int end = nameEnd(text, at + 1);
            if (unescaped(text.mid(at + 1, end - at - 1)).endsWith(QLatin1String("keyframes"), Qt::CaseInsensitive)) {
                scan.keyframes = true;
            }
            at = std::max(end, at + 1);
        } else if (isNameCharacter(c) || c == QLatin1Char('\\')) {
            const int end = nameEnd(text, at);
            const QStringRef name = text.mid(at, end - at);
            at = end;
            if (at >= size || text.at(at) != QLatin1Char('(') ||
                (name.size() != 3 && !name.contains(QLatin1Char('\\'))) ||
                unescaped(name).compare(QLatin1String("url"), Qt::CaseInsensitive) != 0) {
                continue;
            }
            ++at;
            while (at < size && isSpace(text.at(at))) {
                ++at;
            }
            if (at < size && (text.at(at) == QLatin1Char('"') || text.at(at) == QLatin1Char('\''))) {
                const int close = stringEnd(text, at);
                scan.urls.append(unescaped(text.mid(at + 1, close - at - 1)).trimmed());
                at = close + 1;
            } else {
                const int start = at;
                while (at < size && text.at(at) != QLatin1Char(')') && !isSpace(text.at(at))) {
                    at += text.at(at) == QLatin1Char('\\') ? 2 : 1;
                }
                at = std::min(at, size);
                scan.urls.append(unescaped(text.mid(start, at - start)).trimmed());
            }
            while (at < size && text.at(at) != QLatin1Char(')')) {
                ++at;
            }
        } else {
            ++at;
        }
    }
}

// A style sheet without its comments, for reading its rules: strings and
// url() tokens, where "/*" is no comment, are kept as they are.
QString withoutComments(const QString &text)
{
    QString plain;
    plain.reserve(text.size());
    const QStringRef all(&text);
    int copied = 0;
    int at = 0;
    while (at < text.size()) {
        const QChar c = text.at(at);
        if (c == QLatin1Char('\\')) {
            at += 2;
        } else if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            at = stringEnd(all, at) + 1;
        } else if ((c == QLatin1Char('(') && at >= 3 &&
                    all.mid(at - 3, 3).compare(QLatin1String("url"), Qt::CaseInsensitive) == 0)) {
            while (at < text.size() && text.at(at) != QLatin1Char(')')) {
                at += text.at(at) == QLatin1Char('\\') ? 2 : 1;
            }
        } else if (c == QLatin1Char('/') && at + 1 < text.size() && text.at(at + 1) == QLatin1Char('*')) {
            plain += all.mid(copied, at - copied);
            plain += QLatin1Char(' ');
            const int end = text.indexOf(QLatin1String("*/"), at + 2);
            at = end < 0 ? text.size() : end + 2;
            copied = at;
        } else {
            ++at;
        }
    }
    plain += all.mid(copied);
    return plain;
}

// The numbers each vertex takes after a path command; -1: not a command.
int arityOf(ushort command)
{
    switch (command | 0x20) {
    case 'm':
    case 'l':
    case 't':
        return 2;
    case 'h':
    case 'v':
        return 1;
    case 'c':
        return 6;
    case 's':
    case 'q':
        return 4;
    case 'a':
        return 7;
    case 'z':
        return 0;
    default:
        return -1;
    }
}

// The vertices of path data (path: true) or of a list of points, where
// markers are drawn: every command's end point, repeated commands
// included.
qint64 verticesOf(const QStringRef &data, bool path)
{
    qint64 vertices = 0;
    qint64 numbers = 0;
    int arity = 2;
    const auto flush = [&]() {
        if (arity > 0) {
            vertices += (numbers + arity - 1) / arity;
        }
        numbers = 0;
    };
    int at = 0;
    const int size = data.size();
    while (at < size) {
        const ushort c = data.at(at).unicode();
        if ((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+') {
            ++numbers;
            ++at;
            bool dot = c == '.';
            while (at < size) {
                const ushort d = data.at(at).unicode();
                if (d >= '0' && d <= '9') {
                    ++at;
                } else if (d == '.' && !dot) {
                    dot = true;
                    ++at;
                } else if ((d == 'e' || d == 'E') && at + 1 < size) {
                    ++at;
                    if (data.at(at) == QLatin1Char('-') || data.at(at) == QLatin1Char('+')) {
                        ++at;
                    }
                    dot = true;
                } else {
                    break;
                }
            }
            continue;
        }
        const int command = path && c < 0x80 ? arityOf(c) : -1;
        if (command >= 0) {
            flush();
            arity = command;
            vertices += command == 0 ? 1 : 0;
        }
        ++at;
    }
    flush();
    return vertices;
}

// A simple selector of a style sheet: a tag, classes and an id, all of
// which an element must have. Anything else (combinators, attributes,
// pseudo-classes, "*") is taken to match every element.
struct Selector
{
    QString tag;
    QStringList classes;
    QString id;
};

struct SheetRules
{
    bool everyElement = false;
    std::vector<Selector> selectors;

    bool any() const { return everyElement || !selectors.empty(); }
};

bool parseSelector(QString text, Selector &selector)
{
    text = text.trimmed();
    if (text.isEmpty()) {
        return false;
    }
    int at = 0;
    auto name = [&]() {
        QString result;
        while (at < text.size() && isNameCharacter(text.at(at))) {
            result += text.at(at++);
        }
        return result;
    };
    selector.tag = name();
    while (at < text.size()) {
        const QChar c = text.at(at++);
        const QString part = name();
        if (part.isEmpty()) {
            return false;
        }
        if (c == QLatin1Char('.')) {
            selector.classes.append(part);
        } else if (c == QLatin1Char('#') && selector.id.isEmpty()) {
            selector.id = part;
        } else {
            return false;
        }
    }
    return true;
}

void addSelectors(const QString &selectorList, SheetRules &rules)
{
    if (rules.everyElement) {
        return;
    }
    if (selectorList.contains(QLatin1Char('\\'))) {
        rules.everyElement = true;
        return;
    }
    for (const QString &text : selectorList.split(QLatin1Char(','))) {
        Selector selector;
        if (!parseSelector(text, selector) || int(rules.selectors.size()) >= MaximumSelectors) {
            rules.everyElement = true;
            rules.selectors.clear();
            return;
        }
        rules.selectors.push_back(selector);
    }
}

// An opacity below one, or one that is not a plain number.
bool isPartialOpacity(const QStringRef &value)
{
    bool ok = false;
    const double opacity = value.trimmed().toDouble(&ok);
    return !ok || opacity < 1;
}

bool isAnimationProperty(const QString &name)
{
    return name == QLatin1String("animation") || name == QLatin1String("animation-name") ||
           name == QLatin1String("-webkit-animation") || name == QLatin1String("-webkit-animation-name");
}

bool isNone(const QStringRef &value)
{
    return value.trimmed().compare(QLatin1String("none"), Qt::CaseInsensitive) == 0;
}

// The declarations of a style attribute or a rule's block, split where
// the engine splits them (not inside strings or parentheses): the name in
// lower case (a backslash alone for a name written with escapes, which may
// be any property) and the value.
template<typename Declaration> void forEachDeclaration(const QStringRef &block, Declaration &&declaration)
{
    int start = 0;
    int depth = 0;
    QChar quote;
    for (int at = 0; at <= block.size(); ++at) {
        const QChar c = at < block.size() ? block.at(at) : QLatin1Char(';');
        if (!quote.isNull()) {
            if (c == QLatin1Char('\\')) {
                ++at;
            } else if (c == quote) {
                quote = QChar();
            }
            continue;
        }
        if (c == QLatin1Char('\\')) {
            ++at;
        } else if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            quote = c;
        } else if (c == QLatin1Char('(')) {
            ++depth;
        } else if (c == QLatin1Char(')')) {
            depth = std::max(0, depth - 1);
        } else if (c == QLatin1Char(';') && depth == 0) {
            const QStringRef text = block.mid(start, std::min(at, block.size()) - start);
            const int colon = text.indexOf(QLatin1Char(':'));
            if (colon > 0) {
                const QStringRef name = text.left(colon).trimmed();
                declaration(name.contains(QLatin1Char('\\')) ? QStringLiteral("\\") : name.toString().toLower(),
                            text.mid(colon + 1));
            }
            start = at + 1;
        }
    }
}

struct Element
{
    int parent = -1;
    int firstChild = -1;
    int lastChild = -1;
    int nextSibling = -1;
    // The first of the elements this one draws by reference (a <use>'s
    // element), in Judge::references.
    int firstReference = -1;
    int name = -1;
    Kind kind = Kind::Other;
    bool opacity = false;
    bool animated = false;
    bool classAnimated = false;
    bool refersToMarker = false;
    bool refersToClip = false;
    qint64 vertices = 0;
    qint64 characters = 0;
    // Drawn again with every instance: clip paths, embedded SVGs.
    qint64 extra = 0;
    QString id;
    QString classes;
    // What an animation sets.
    QString animatedAttribute;
};

struct Reference
{
    int target;
    int next;
};

struct Pending
{
    int element;
    QString id;
};

struct Verdict
{
    QString excess;
    qint64 elements = 0;
    qint64 pixels = 0;
    bool animated = false;
};

Verdict judged(const QByteArray &svg, int nesting);

class Judge
{
public:
    explicit Judge(int nesting)
        : m_nesting(nesting)
    {}

    Verdict run(const QByteArray &svg);

private:
    bool refuse(const QString &excess)
    {
        if (m_verdict.excess.isEmpty()) {
            m_verdict.excess = excess;
        }
        return false;
    }
    bool parse(const QByteArray &svg);
    bool startElement(QXmlStreamReader &reader);
    bool attribute(int index, const QXmlStreamAttribute &attribute);
    bool style(int index, const QStringRef &text);
    bool sheet(const QString &text);
    void rules(const QString &text, int depth);
    bool css(int index, const QStringRef &text);
    bool dataAddress(int index, const QString &address);
    int internedName(const QStringRef &name);
    int subtreeEnd(int index) const;
    bool resolve();
    bool pathOnly(int clipPath) const;
    bool matches(const Element &element, const SheetRules &rules) const;
    qint64 own(int index, bool markers) const;
    bool total();

    const int m_nesting;
    Verdict m_verdict;
    std::vector<Element> m_elements;
    std::vector<Reference> m_references;
    std::vector<Pending> m_hrefs;
    std::vector<Pending> m_urls;
    std::vector<Pending> m_animationTargets;
    // The first element of each id, as a <use> finds it.
    QHash<QString, int> m_ids;
    // The first resource (clip path, marker, mask, pattern, filter) of each
    // id: the engine finds a resource by its id even behind another element
    // of the same id.
    QHash<QString, int> m_resourceIds;
    QHash<QString, int> m_names;
    QString m_lastName;
    int m_lastNameIndex = -1;
    QSet<QString> m_pictures;
    QHash<QString, Verdict> m_embeddedSvgs;
    SheetRules m_opacityRules;
    SheetRules m_animationRules;
    bool m_sheetMarkers = false;
    bool m_sheetClips = false;
    qint64 m_sheetExtra = 0;
    // Elements inside a <foreignObject>: HTML, which style sheets may give
    // a background picture each.
    qint64 m_foreignElements = 0;
    // Elements that markers draw, at every vertex, once markers are named.
    qint64 m_markerCost = 0;
    bool m_markers = false;
    // The document's own elements, drawn once, while it is read.
    qint64 m_documentWeight = 0;
};

int Judge::internedName(const QStringRef &name)
{
    if (m_lastNameIndex >= 0 && name == m_lastName) {
        return m_lastNameIndex;
    }
    m_lastName = name.toString();
    auto found = m_names.find(m_lastName);
    if (found == m_names.end()) {
        found = m_names.insert(m_lastName, m_names.size());
    }
    m_lastNameIndex = found.value();
    return m_lastNameIndex;
}

bool Judge::dataAddress(int index, const QString &address)
{
    const int comma = address.indexOf(QLatin1Char(','));
    if (comma < 0) {
        return refuse(QStringLiteral("an embedded data: address without data"));
    }
    const QString header = address.mid(5, comma - 5).trimmed();
    const bool base64 = header.endsWith(QLatin1String(";base64"), Qt::CaseInsensitive);
    const QString type = header.section(QLatin1Char(';'), 0, 0).trimmed().toLower();
    QByteArray bytes = QByteArray::fromPercentEncoding(address.midRef(comma + 1).toUtf8());
    if (base64) {
        bytes = bytes.simplified().replace(' ', QByteArray());
        const auto decoded = QByteArray::fromBase64Encoding(bytes, QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded) {
            return refuse(QStringLiteral("an embedded data: address that is not base64"));
        }
        bytes = *decoded;
    }
    const PictureMeasure measure = PictureMeasure::of(bytes, true);
    if (measure.isSvg() || (!measure.isPicture() && type == QLatin1String("image/svg+xml"))) {
        auto known = m_embeddedSvgs.find(address);
        if (known == m_embeddedSvgs.end()) {
            known = m_embeddedSvgs.insert(address, judged(bytes, m_nesting + 1));
            if (!known->excess.isEmpty()) {
                const QString prefix = QStringLiteral("an embedded SVG: ");
                return refuse(known->excess.startsWith(prefix) ? known->excess : prefix + known->excess);
            }
            m_verdict.pixels = added(m_verdict.pixels, known->pixels);
        }
        m_verdict.animated = m_verdict.animated || known->animated;
        if (index >= 0) {
            m_elements[size_t(index)].extra = added(m_elements[size_t(index)].extra, known->elements);
        } else {
            m_sheetExtra = added(m_sheetExtra, known->elements);
        }
        return true;
    }
    if (!measure.isPicture() || !measure.size.isValid()) {
        return refuse(
            QStringLiteral("an embedded data: address that is not a picture of a readable size (%1, %2 bytes)")
                .arg(type.isEmpty() ? QStringLiteral("untyped") : type)
                .arg(bytes.size()));
    }
    const QString beyond = picturebounds::excess(bytes.size(), measure.size);
    if (!beyond.isEmpty()) {
        return refuse(QStringLiteral("an embedded picture of %1").arg(beyond));
    }
    if (!m_pictures.contains(address)) {
        m_pictures.insert(address);
        m_verdict.pixels = added(m_verdict.pixels, qint64(measure.size.width()) * measure.size.height());
    }
    m_verdict.animated = m_verdict.animated || measure.animated;
    return true;
}

bool Judge::css(int index, const QStringRef &text)
{
    if (!text.contains(QLatin1String("url"), Qt::CaseInsensitive) && !text.contains(QLatin1Char('\\')) &&
        !text.contains(QLatin1Char('"')) && !text.contains(QLatin1Char('\'')) && !text.contains(QLatin1Char('@'))) {
        return true;
    }
    CssScan scan;
    scanCss(text, scan);
    if (scan.keyframes) {
        m_verdict.animated = true;
    }
    for (const QString &url : qAsConst(scan.urls)) {
        if (url.startsWith(QLatin1Char('#'))) {
            m_urls.push_back({index, url.mid(1)});
        } else if (url.startsWith(QLatin1String("data:"), Qt::CaseInsensitive)) {
            if (!dataAddress(index, url)) {
                return false;
            }
        }
    }
    return true;
}

bool Judge::style(int index, const QStringRef &text)
{
    Element &element = m_elements[size_t(index)];
    forEachDeclaration(text, [&](const QString &name, const QStringRef &value) {
        if ((name == QLatin1String("opacity") || name == QLatin1String("\\")) && isPartialOpacity(value)) {
            element.opacity = true;
        }
        if ((isAnimationProperty(name) || name == QLatin1String("\\")) && !isNone(value)) {
            element.animated = true;
        }
    });
    return css(index, text);
}

void Judge::rules(const QString &text, int depth)
{
    // Rules nested deeper than any style sheet needs may apply anywhere.
    if (depth > 8) {
        m_opacityRules.everyElement = true;
        m_animationRules.everyElement = true;
        return;
    }
    // Blocks at the top level: a rule's declarations, an at-rule's rules
    // (@media, @supports: read as rules again), or keyframes (skipped: their
    // selectors are percentages).
    int at = 0;
    int start = 0;
    while (at < text.size()) {
        const QChar c = text.at(at);
        if (c == QLatin1Char('\\')) {
            at += 2;
            continue;
        }
        if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            ++at;
            while (at < text.size() && text.at(at) != c) {
                at += text.at(at) == QLatin1Char('\\') ? 2 : 1;
            }
            ++at;
            continue;
        }
        if (c == QLatin1Char(';') || c == QLatin1Char('}')) {
            start = at + 1;
            ++at;
            continue;
        }
        if (c != QLatin1Char('{')) {
            ++at;
            continue;
        }
        // The matching brace, or the end.
        int depth = 1;
        int end = at + 1;
        while (end < text.size() && depth > 0) {
            const QChar d = text.at(end);
            if (d == QLatin1Char('\\')) {
                end += 2;
                continue;
            }
            if (d == QLatin1Char('"') || d == QLatin1Char('\'')) {
                ++end;
                while (end < text.size() && text.at(end) != d) {
                    end += text.at(end) == QLatin1Char('\\') ? 2 : 1;
                }
            } else if (d == QLatin1Char('{')) {
                ++depth;
            } else if (d == QLatin1Char('}')) {
                --depth;
            }
            ++end;
        }
        const QString prelude = text.mid(start, at - start).trimmed();
        const QString block = text.mid(at + 1, std::max(0, end - at - 2));
        if (prelude.startsWith(QLatin1Char('@'))) {
            if (!prelude.contains(QLatin1String("keyframes"), Qt::CaseInsensitive)) {
                rules(block, depth + 1);
            }
        } else {
            forEachDeclaration(QStringRef(&block), [&](const QString &name, const QStringRef &value) {
                if ((name == QLatin1String("opacity") || name == QLatin1String("\\")) && isPartialOpacity(value)) {
                    addSelectors(prelude, m_opacityRules);
                }
                if ((isAnimationProperty(name) || name == QLatin1String("\\")) && !isNone(value)) {
                    addSelectors(prelude, m_animationRules);
                }
            });
        }
        at = end;
        start = end;
    }
}

bool Judge::sheet(const QString &text)
{
    rules(withoutComments(text), 0);
    return css(-1, QStringRef(&text));
}

bool Judge::attribute(int index, const QXmlStreamAttribute &attribute)
{
    Element &element = m_elements[size_t(index)];
    const QStringRef name = attribute.name();
    const QStringRef value = attribute.value();
    const bool plain = attribute.namespaceUri().isEmpty();
    if (name == QLatin1String("id") && (plain || attribute.prefix() == QLatin1String("xml"))) {
        element.id = value.toString();
        const bool resource = element.kind == Kind::ClipPath || element.kind == Kind::Marker ||
                              element.kind == Kind::Mask || element.kind == Kind::Pattern ||
                              element.kind == Kind::Filter;
        if (resource && !m_resourceIds.contains(element.id)) {
            m_resourceIds.insert(element.id, index);
        }
        if (!m_ids.contains(element.id)) {
            m_ids.insert(element.id, index);
        }
        return true;
    }
    if (name == QLatin1String("class") && plain) {
        element.classes = value.toString();
        return true;
    }
    if (name == QLatin1String("attributeName") && element.kind == Kind::Animation) {
        element.animatedAttribute = value.trimmed().toString();
        const int colon = element.animatedAttribute.indexOf(QLatin1Char(':'));
        element.animatedAttribute = element.animatedAttribute.mid(colon + 1);
        return true;
    }
    if (name == QLatin1String("srcdoc")) {
        return refuse(QStringLiteral("a document in a srcdoc attribute"));
    }
    const QStringRef trimmed = value.trimmed();
    if (trimmed.startsWith(QLatin1String("data:"), Qt::CaseInsensitive)) {
        return dataAddress(index, trimmed.toString());
    }
    if (name == QLatin1String("href")) {
        if (trimmed.startsWith(QLatin1Char('#'))) {
            if (element.kind == Kind::Use) {
                m_hrefs.push_back({index, trimmed.mid(1).toString()});
            } else if (element.kind == Kind::Animation) {
                m_animationTargets.push_back({index, trimmed.mid(1).toString()});
            }
        }
        return true;
    }
    if ((name == QLatin1String("d") || name == QLatin1String("points")) && plain) {
        element.vertices = added(element.vertices, verticesOf(value, name == QLatin1String("d")));
        return true;
    }
    if (name == QLatin1String("opacity") && plain && isPartialOpacity(value)) {
        element.opacity = true;
    }
    if (name == QLatin1String("style") && plain) {
        return style(index, value);
    }
    if (element.kind == Kind::Animation && (name == QLatin1String("values") || name == QLatin1String("from") ||
                                            name == QLatin1String("to") || name == QLatin1String("by"))) {
        // What an animation may set: path data, an element to draw.
        element.vertices = added(element.vertices, verticesOf(value, true));
        for (const QStringRef &part : value.split(QLatin1Char(';'))) {
            const QStringRef id = part.trimmed();
            if (id.startsWith(QLatin1Char('#'))) {
                m_hrefs.push_back({index, id.mid(1).toString()});
            }
        }
    }
    if (value.contains(QLatin1Char('(')) || value.contains(QLatin1Char('"')) || value.contains(QLatin1Char('\''))) {
        return css(index, value);
    }
    return true;
}

bool Judge::startElement(QXmlStreamReader &reader)
{
    const int index = int(m_elements.size());
    m_elements.emplace_back();
    Element &element = m_elements.back();
    element.kind = kindOf(reader.name());
    element.name = internedName(reader.name());
    const QXmlStreamAttributes attributes = reader.attributes();
    for (const QXmlStreamAttribute &one : attributes) {
        if (!attribute(index, one)) {
            return false;
        }
    }
    return true;
}

bool Judge::parse(const QByteArray &svg)
{
    QXmlStreamReader reader(svg);
    m_elements.reserve(size_t(svg.size() / 64));
    std::vector<int> open;
    int undrawn = 0;
    int foreign = 0;
    QString sheetText;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement: {
            if (m_elements.empty() && reader.name() != QLatin1String("svg")) {
                return refuse(QStringLiteral("the root element is <%1>, not <svg>").arg(reader.name()));
            }
            if (int(open.size()) >= SvgCost::MaximumDepth) {
                return refuse(QStringLiteral("elements nested more than %1 deep").arg(SvgCost::MaximumDepth));
            }
            const int index = int(m_elements.size());
            if (!startElement(reader)) {
                return false;
            }
            Element &element = m_elements[size_t(index)];
            if (!open.empty()) {
                element.parent = open.back();
                Element &parent = m_elements[size_t(element.parent)];
                if (parent.lastChild >= 0) {
                    m_elements[size_t(parent.lastChild)].nextSibling = index;
                } else {
                    parent.firstChild = index;
                }
                parent.lastChild = index;
            }
            if (element.kind == Kind::Style || element.kind == Kind::Undrawn || element.kind == Kind::Descriptive ||
                undrawn > 0) {
                ++undrawn;
            }
            if (foreign > 0) {
                ++m_foreignElements;
            }
            if (foreign > 0 || reader.name() == QLatin1String("foreignObject")) {
                ++foreign;
            }
            open.push_back(index);
            break;
        }
        case QXmlStreamReader::EndElement: {
            const int index = open.back();
            open.pop_back();
            const Element &element = m_elements[size_t(index)];
            if (element.kind == Kind::Style || element.kind == Kind::Undrawn || element.kind == Kind::Descriptive ||
                undrawn > 0) {
                --undrawn;
            }
            if (foreign > 0) {
                --foreign;
            }
            if (element.kind == Kind::Style) {
                if (!sheet(sheetText)) {
                    return false;
                }
                sheetText.clear();
            }
            // Counting a large document to its end proves nothing more.
            m_documentWeight = added(m_documentWeight, own(index, false) + element.vertices / VerticesPerElement);
            if (m_documentWeight > SvgCost::MaximumElements) {
                return refuse(
                    QStringLiteral("more than %1 elements before <use> expansion").arg(SvgCost::MaximumElements));
            }
            break;
        }
        case QXmlStreamReader::Characters:
            if (open.empty()) {
                break;
            }
            if (m_elements[size_t(open.back())].kind == Kind::Style) {
                sheetText += reader.text();
            } else if (undrawn == 0 && !reader.isWhitespace()) {
                Element &element = m_elements[size_t(open.back())];
                element.characters = added(element.characters, reader.text().size());
            }
            break;
        case QXmlStreamReader::EntityReference:
            return refuse(QStringLiteral("an entity it cannot expand (&%1;)").arg(reader.name()));
        case QXmlStreamReader::ProcessingInstruction:
            if (reader.processingInstructionData().contains(QLatin1String("data:"), Qt::CaseInsensitive)) {
                return refuse(QStringLiteral("a processing instruction naming a data: address"));
            }
            break;
        default:
            break;
        }
    }
    if (reader.hasError()) {
        return refuse(
            QStringLiteral("not well-formed XML (%1, line %2)").arg(reader.errorString()).arg(reader.lineNumber()));
    }
    if (m_elements.empty()) {
        return refuse(QStringLiteral("no root element"));
    }
    return true;
}

bool Judge::matches(const Element &element, const SheetRules &rules) const
{
    if (rules.everyElement || element.classAnimated) {
        return rules.any();
    }
    if (rules.selectors.empty()) {
        return false;
    }
    QStringList classes;
    bool split = false;
    for (const Selector &selector : rules.selectors) {
        if (!selector.tag.isEmpty() && m_names.value(selector.tag, -1) != element.name) {
            continue;
        }
        if (!selector.id.isEmpty() && selector.id != element.id) {
            continue;
        }
        if (!selector.classes.isEmpty() && !split) {
            classes = element.classes.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
            split = true;
        }
        bool all = true;
        for (const QString &one : selector.classes) {
            all = all && classes.contains(one);
        }
        if (all) {
            return true;
        }
    }
    return false;
}

// Whether the engine clips by a path alone: one graphics element inside, a
// plain shape (or a <use> of one), itself unclipped. Anything else it draws
// into a mask the size of the clipped element.
bool Judge::pathOnly(int clipPath) const
{
    const Element &clip = m_elements[size_t(clipPath)];
    if (clip.refersToClip || m_sheetClips) {
        return false;
    }
    int shapes = 0;
    for (int child = clip.firstChild; child >= 0; child = m_elements[size_t(child)].nextSibling) {
        const Element &element = m_elements[size_t(child)];
        if (element.kind == Kind::Descriptive || element.kind == Kind::Animation || element.kind == Kind::Style ||
            element.kind == Kind::Undrawn) {
            continue;
        }
        if (++shapes > 1 || element.refersToClip) {
            return false;
        }
        if (element.kind == Kind::Use) {
            const int target = element.firstReference >= 0 ? m_references[size_t(element.firstReference)].target : -1;
            if (target < 0 || m_references[size_t(element.firstReference)].next >= 0) {
                return false;
            }
            const Kind kind = m_elements[size_t(target)].kind;
            if (kind != Kind::Shape && kind != Kind::Markable) {
                return false;
            }
        } else if (element.kind != Kind::Shape && element.kind != Kind::Markable) {
            return false;
        }
    }
    return true;
}

// One past the last element of index's subtree (elements are in document
// order).
int Judge::subtreeEnd(int index) const
{
    int last = index;
    while (m_elements[size_t(last)].lastChild >= 0) {
        last = m_elements[size_t(last)].lastChild;
    }
    return last + 1;
}

qint64 Judge::own(int index, bool markers) const
{
    const Element &element = m_elements[size_t(index)];
    qint64 weight = element.kind == Kind::Text ? TextWeight : 1;
    if (element.kind == Kind::Animation || element.animated) {
        weight += AnimationWeight;
    }
    if (element.opacity) {
        weight += OpacityWeight;
    }
    weight = added(weight, element.vertices / VerticesPerElement);
    weight = added(weight, element.characters / CharactersPerElement);
    weight = added(weight, element.extra);
    if (markers && element.kind == Kind::Markable) {
        weight = added(weight, multiplied(added(element.vertices, 2), m_markerCost));
    }
    return weight;
}

bool Judge::resolve()
{
    // What each animation animates: the element it names, or its parent.
    std::vector<int> animated(m_elements.size(), -1);
    for (size_t index = 0; index < m_elements.size(); ++index) {
        if (m_elements[index].kind == Kind::Animation) {
            animated[index] = m_elements[index].parent;
        }
    }
    for (const Pending &target : m_animationTargets) {
        animated[size_t(target.element)] = m_ids.value(target.id, -1);
    }
    for (size_t index = 0; index < m_elements.size(); ++index) {
        const Element &animation = m_elements[index];
        if (animation.kind != Kind::Animation) {
            continue;
        }
        m_verdict.animated = true;
        if (animated[index] < 0) {
            continue;
        }
        Element &element = m_elements[size_t(animated[index])];
        const QString &name = animation.animatedAttribute;
        if (name == QLatin1String("opacity")) {
            element.opacity = true;
        } else if (name == QLatin1String("class")) {
            element.classAnimated = true;
        } else if (name == QLatin1String("d") || name == QLatin1String("points")) {
            element.vertices = added(element.vertices, animation.vertices);
        }
    }
    for (const Pending &href : m_hrefs) {
        const int target = m_ids.value(href.id, -1);
        // An animation of what a <use> draws: the <use> may draw each.
        const int from =
            m_elements[size_t(href.element)].kind == Kind::Animation ? animated[size_t(href.element)] : href.element;
        if (target < 0 || from < 0) {
            continue;
        }
        Element &element = m_elements[size_t(from)];
        // A <use> naming its element twice (href and xlink:href) draws it once.
        if (element.firstReference >= 0 && m_references[size_t(element.firstReference)].target == target) {
            continue;
        }
        m_references.push_back({target, element.firstReference});
        element.firstReference = int(m_references.size()) - 1;
    }

    // Style sheets: which elements they make opacity groups or animate.
    for (Element &element : m_elements) {
        if (m_opacityRules.any() && matches(element, m_opacityRules)) {
            element.opacity = true;
        }
        if (m_animationRules.any() && matches(element, m_animationRules)) {
            element.animated = true;
        }
        m_verdict.animated = m_verdict.animated || element.animated;
    }

    // What refers to a clip path or a marker, before judging either.
    std::vector<std::pair<int, int>> resolved;
    resolved.reserve(m_urls.size());
    for (const Pending &url : m_urls) {
        const int target = m_resourceIds.value(url.id, m_ids.value(url.id, -1));
        if (target < 0) {
            continue;
        }
        resolved.emplace_back(url.element, target);
        const Kind kind = m_elements[size_t(target)].kind;
        if (kind == Kind::ClipPath) {
            if (url.element >= 0) {
                m_elements[size_t(url.element)].refersToClip = true;
            } else {
                m_sheetClips = true;
            }
        } else if (kind == Kind::Marker) {
            m_markers = true;
            if (url.element >= 0) {
                m_elements[size_t(url.element)].refersToMarker = true;
            } else {
                m_sheetMarkers = true;
            }
        }
    }
    QSet<int> markers;
    QHash<int, qint64> clipCosts;
    for (const auto &reference : resolved) {
        const int target = reference.second;
        const Element &resource = m_elements[size_t(target)];
        switch (resource.kind) {
        case Kind::Filter:
        case Kind::Mask:
        case Kind::Pattern:
            return refuse(QStringLiteral("a <%1> (#%2): an off-screen buffer as large as the element it applies to, "
                                         "up to 4096 x 4096 px")
                              .arg(resource.kind == Kind::Filter ? QStringLiteral("filter")
                                   : resource.kind == Kind::Mask ? QStringLiteral("mask")
                                                                 : QStringLiteral("pattern"),
                                   resource.id));
        case Kind::ClipPath: {
            // Judged and weighed once for each clip path, however often named.
            auto cost = clipCosts.find(target);
            if (cost == clipCosts.end()) {
                if (!pathOnly(target)) {
                    return refuse(QStringLiteral("a <clipPath> drawn through a mask (#%1): an off-screen buffer as "
                                                 "large as the element it applies to, up to 4096 x 4096 px")
                                      .arg(resource.id));
                }
                qint64 weight = ClipWeight;
                const int end = subtreeEnd(target);
                for (int index = target; index < end; ++index) {
                    weight = added(weight, own(index, false));
                    const Element &element = m_elements[size_t(index)];
                    if (element.kind == Kind::Use && element.firstReference >= 0) {
                        weight = added(weight, own(m_references[size_t(element.firstReference)].target, false));
                    }
                }
                cost = clipCosts.insert(target, weight);
            }
            if (reference.first >= 0) {
                Element &element = m_elements[size_t(reference.first)];
                element.extra = added(element.extra, cost.value());
            }
            break;
        }
        case Kind::Marker:
            markers.insert(target);
            break;
        default:
            break;
        }
    }
    if (!m_markers) {
        return true;
    }

    // Markers: drawn at every vertex of every shape that they may apply to
    // (the marker properties are inherited, and a style sheet may set them
    // anywhere), each costing the dearest marker. A marker whose shapes may
    // have markers of their own would multiply them: refused.
    std::vector<bool> inherited(m_elements.size(), false);
    for (size_t index = 0; index < m_elements.size(); ++index) {
        const Element &element = m_elements[index];
        inherited[index] =
            m_sheetMarkers || element.refersToMarker || (element.parent >= 0 && inherited[size_t(element.parent)]);
    }
    for (const int marker : qAsConst(markers)) {
        qint64 cost = 0;
        const int end = subtreeEnd(marker);
        for (int index = marker; index < end; ++index) {
            const Element &element = m_elements[size_t(index)];
            if (index != marker &&
                (element.kind == Kind::Use || (element.kind == Kind::Markable && inherited[size_t(index)]))) {
                return refuse(QStringLiteral("a marker that may draw markers of its own (#%1)")
                                  .arg(m_elements[size_t(marker)].id));
            }
            cost = added(cost, own(index, false));
        }
        m_markerCost = std::max(m_markerCost, cost);
    }
    return true;
}

bool Judge::total()
{
    // The elements drawn from the root, every <use> expanded: each element
    // counts once where it stands and once in every instance a <use> draws
    // of it. Computed once for each element (and each marker context),
    // without recursion; a <use> of an element it is drawn inside counts
    // as itself alone, as the engine draws nothing for it.
    const int contexts = m_markers ? 2 : 1;
    struct State
    {
        qint64 total = 0;
        int depth = 0;
        int opacityDepth = 0;
        quint8 status = 0;
    };
    enum : quint8 { Unseen, Open, Done };
    std::vector<State> states(m_elements.size() * size_t(contexts));
    struct Frame
    {
        int element;
        int context;
        bool markers;
        int child;
        int reference;
        qint64 total;
        int depth;
        int opacityDepth;
    };
    std::vector<Frame> stack;
    const auto enter = [&](int element, int context) {
        const Element &one = m_elements[size_t(element)];
        const bool markers = contexts > 1 && (context > 0 || one.refersToMarker);
        states[size_t(element * contexts + context)].status = Open;
        stack.push_back({element, context, markers, one.firstChild, one.firstReference, own(element, markers), 0, 0});
    };
    enter(0, m_sheetMarkers ? 1 : 0);
    while (!stack.empty()) {
        Frame &frame = stack.back();
        int next = -1;
        if (frame.child >= 0) {
            next = frame.child;
            frame.child = m_elements[size_t(next)].nextSibling;
        } else if (frame.reference >= 0) {
            next = m_references[size_t(frame.reference)].target;
            frame.reference = m_references[size_t(frame.reference)].next;
        } else {
            State &state = states[size_t(frame.element * contexts + frame.context)];
            state.total = frame.total;
            state.depth = frame.depth + 1;
            state.opacityDepth = frame.opacityDepth + (m_elements[size_t(frame.element)].opacity ? 1 : 0);
            state.status = Done;
            stack.pop_back();
            if (!stack.empty()) {
                Frame &outer = stack.back();
                outer.total = added(outer.total, state.total);
                outer.depth = std::max(outer.depth, state.depth);
                outer.opacityDepth = std::max(outer.opacityDepth, state.opacityDepth);
            }
            continue;
        }
        const int context = frame.markers && contexts > 1 ? 1 : 0;
        const State &state = states[size_t(next * contexts + context)];
        if (state.status == Done) {
            frame.total = added(frame.total, state.total);
            frame.depth = std::max(frame.depth, state.depth);
            frame.opacityDepth = std::max(frame.opacityDepth, state.opacityDepth);
        } else if (state.status == Unseen) {
            enter(next, context);
        }
    }
    const State &root = states[size_t(m_sheetMarkers ? 1 : 0)];
    qint64 elements = root.total;
    // Parsing path data costs once more, where it stands.
    for (const Element &element : m_elements) {
        elements = added(elements, element.vertices / VerticesPerElement);
    }
    // An SVG in a style sheet may be drawn for every HTML element, and once.
    elements = added(elements, multiplied(m_sheetExtra, m_foreignElements + 1));
    m_verdict.elements = elements;
    const qint64 maximum = m_verdict.animated ? SvgCost::MaximumAnimatedElements : SvgCost::MaximumElements;
    if (elements > maximum) {
        return refuse(
            m_verdict.animated
                ? QStringLiteral("%1 elements after <use> expansion, more than %2 for an animated SVG")
                      .arg(elements)
                      .arg(maximum)
                : QStringLiteral("%1 elements after <use> expansion, more than %2").arg(elements).arg(maximum));
    }
    if (root.depth > SvgCost::MaximumDepth) {
        return refuse(QStringLiteral("elements nested %1 deep through <use>, more than %2")
                          .arg(root.depth)
                          .arg(SvgCost::MaximumDepth));
    }
    if (root.opacityDepth > SvgCost::MaximumOpacityDepth) {
        return refuse(QStringLiteral("opacity groups nested %1 deep, more than %2")
                          .arg(root.opacityDepth)
                          .arg(SvgCost::MaximumOpacityDepth));
    }
    if (m_verdict.pixels > SvgCost::MaximumEmbeddedPixels) {
        return refuse(QStringLiteral("%1 pixels of embedded pictures, more than %2")
                          .arg(m_verdict.pixels)
                          .arg(SvgCost::MaximumEmbeddedPixels));
    }
    return true;
}

Verdict Judge::run(const QByteArray &svg)
{
    if (m_nesting > SvgCost::MaximumNesting) {
        refuse(QStringLiteral("SVG pictures nested more than %1 deep").arg(SvgCost::MaximumNesting));
        return m_verdict;
    }
    if (parse(svg) && resolve()) {
        total();
    }
    return m_verdict;
}

Verdict judged(const QByteArray &svg, int nesting)
{
    return Judge(nesting).run(svg);
}

} // namespace

QString SvgCost::excess(const QByteArray &svg, int nesting)
{
    return judged(svg, nesting).excess;
}
