#include "widgets/pictures/program/svgpreprocess.h"

#include "widgets/pictures/picturebudget.h"

#include "widgets/pictures/program/svgcascade.h"
#include "widgets/pictures/program/svgcss.h"
#include "widgets/pictures/program/svgfragment.h"

#include <QHash>
#include <QPair>
#include <QRegularExpression>
#include <QSet>
#include <QTextCodec>
#include <QVarLengthArray>
#include <QVector>
#include <QXmlStreamReader>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <utility>

namespace {

const QLatin1String SvgNamespace("http://www.w3.org/2000/svg");

// Whether a page's engine (QtWebKit) takes every feature of a
// requiredFeatures list as supported: the SVG 1.1 features it grants.
bool engineGrants(const QString &features)
{
    static const QLatin1String prefix("http://www.w3.org/TR/SVG11/feature#");
    static const QSet<QString> granted = {
        QStringLiteral("SVG"),
        QStringLiteral("SVGDOM"),
        QStringLiteral("SVG-static"),
        QStringLiteral("SVGDOM-static"),
        QStringLiteral("SVG-animation"),
        QStringLiteral("SVGDOM-animation"),
        QStringLiteral("CoreAttribute"),
        QStringLiteral("Structure"),
        QStringLiteral("BasicStructure"),
        QStringLiteral("ContainerAttribute"),
        QStringLiteral("ConditionalProcessing"),
        QStringLiteral("Image"),
        QStringLiteral("Style"),
        QStringLiteral("ViewportAttribute"),
        QStringLiteral("Shape"),
        QStringLiteral("Text"),
        QStringLiteral("BasicText"),
        QStringLiteral("PaintAttribute"),
        QStringLiteral("BasicPaintAttribute"),
        QStringLiteral("OpacityAttribute"),
        QStringLiteral("GraphicsAttribute"),
        QStringLiteral("Marker"),
        QStringLiteral("Gradient"),
        QStringLiteral("Pattern"),
        QStringLiteral("Clip"),
        QStringLiteral("BasicClip"),
        QStringLiteral("Mask"),
        QStringLiteral("Filter"),
        QStringLiteral("BasicFilter"),
        QStringLiteral("DocumentEventsAttribute"),
        QStringLiteral("GraphicalEventsAttribute"),
        QStringLiteral("Cursor"),
        QStringLiteral("Hyperlinking"),
        QStringLiteral("XlinkAttribute"),
        QStringLiteral("ExternalResourcesRequired"),
        QStringLiteral("View"),
        QStringLiteral("Script"),
        QStringLiteral("Animation"),
        QStringLiteral("Font"),
        QStringLiteral("BasicFont"),
        QStringLiteral("Extensibility"),
    };
    static const QRegularExpression spaces(QStringLiteral("\\s+"));
    const QStringList list = features.split(spaces, Qt::SkipEmptyParts);
    return !list.isEmpty() && std::all_of(list.cbegin(), list.cend(), [](const QString &feature) {
        return feature.startsWith(prefix) && granted.contains(feature.mid(prefix.size()));
    });
}

// Whether an attribute may be a presentation attribute, whose value a page
// reads as CSS: not one that names or addresses.
bool presentation(const QStringRef &name)
{
    return name != QLatin1String("id") && name != QLatin1String("class") && name != QLatin1String("href") &&
           name != QLatin1String("style");
}

bool hasVar(const QString &value)
{
    return value.contains(QLatin1String("var("), Qt::CaseInsensitive);
}

QString escaped(const QString &value)
{
    QString out;
    out.reserve(value.size() + 16);
    for (const QChar c : value) {
        switch (c.unicode()) {
        case '&':
            out += QLatin1String("&amp;");
            break;
        case '<':
            out += QLatin1String("&lt;");
            break;
        case '"':
            out += QLatin1String("&quot;");
            break;
        case '\t':
            out += QLatin1String("&#9;");
            break;
        case '\n':
            out += QLatin1String("&#10;");
            break;
        case '\r':
            out += QLatin1String("&#13;");
            break;
        default:
            out += c;
        }
    }
    return out;
}

QString attribute(const QString &name, const QString &value)
{
    return QLatin1Char(' ') + name + QLatin1String("=\"") + escaped(value) + QLatin1Char('"');
}

// Where a bound stops the work; a reader's error stops it without a word.
struct Stop
{
    const char *bound = nullptr;
};

const char *const TookLonger = "its markup took longer than the bound";
const char *const ManyProperties = "its sheets or styles declare more custom properties than the bound";

// Bounds the elements and the time of one pass over the markup.
class Pass
{
public:
    Pass(svgcss::TimeBound *time, const QXmlStreamReader *reader)
        : m_time(time)
        , m_reader(reader)
    {}

    // Charges the token just read by the characters the reader went over
    // for it; false once the time is over.
    bool charged()
    {
        const qint64 offset = m_reader->characterOffset();
        const qint64 read = offset - m_offset;
        m_offset = offset;
        return m_time->charge(svgcss::TimeBound::EntryUnits + read);
    }

    // false where a bound is reached at an element that opens at depth.
    // Within an element and a sheet, the work that may grow with the
    // markup is charged where it is done.
    bool withinBounds(int depth, Stop *stop)
    {
        if (depth >= SvgPreprocess::MaximumDepth) {
            stop->bound = "elements nested deeper than the bound";
            return false;
        }
        if (m_time->over()) {
            stop->bound = TookLonger;
            return false;
        }
        return true;
    }

private:
    svgcss::TimeBound *m_time;
    const QXmlStreamReader *m_reader;
    qint64 m_offset = 0;
};

// Hands Qt's reader the markup a block at a time, each block charged to the
// time, so that no call of the reader goes over more than a block of it
// (and what the references in it expand to) between two readings of the
// clock: a reader given the whole reads a token of megabytes in one call.
class Feeder
{
public:
    Feeder(const QString &source, QXmlStreamReader *reader, svgcss::TimeBound *time)
        : m_source(source)
        , m_reader(reader)
        , m_time(time)
    {}

    // The next token; Invalid where the reader stops at an error, or where
    // the time ran out before the markup it needs.
    QXmlStreamReader::TokenType next()
    {
        for (;;) {
            const QXmlStreamReader::TokenType token = m_reader->readNext();
            if (token != QXmlStreamReader::Invalid ||
                m_reader->error() != QXmlStreamReader::PrematureEndOfDocumentError || m_fed >= m_source.size() ||
                !feed()) {
                return token;
            }
        }
    }

private:
    static constexpr int Block = 16 * 1024;

    bool feed()
    {
        int size = qMin(Block, m_source.size() - m_fed);
        // A surrogate pair stays whole: each block is written in UTF-8 alone.
        if (m_fed + size < m_source.size() && m_source.at(m_fed + size - 1).isHighSurrogate()) {
            ++size;
        }
        if (!m_time->charge(size)) {
            return false;
        }
        m_reader->addData(m_source.mid(m_fed, size));
        m_fed += size;
        return true;
    }

    const QString &m_source;
    QXmlStreamReader *m_reader;
    svgcss::TimeBound *m_time;
    int m_fed = 0;
};

// How many bytes text takes in UTF-8.
qint64 utf8Bytes(const QStringRef &text)
{
    qint64 bytes = 0;
    for (const QChar c : text) {
        const ushort unit = c.unicode();
        // A surrogate pair's four bytes, two for each of its halves.
        bytes += unit < 0x80 ? 1 : unit < 0x800 ? 2 : c.isSurrogate() ? 2 : 3;
    }
    return bytes;
}

// What the first pass learns of the whole document.
struct Survey
{
    // The custom properties of the style sheets, then of the root's style
    // attribute (which a page ranks above a sheet's rule for the root): for
    // a rule whose selectors the cascade does not match.
    svgcss::Properties properties;
    // The style sheets, in document order.
    QStringList sheets;
    // The elements (counted in document order from 0) that hold a
    // foreignObject.
    QSet<int> holdingForeignObject;
};

bool survey(const QString &source, svgcss::TimeBound *time, svgfragment::Wanted *wanted,
            std::optional<svgfragment::View> *fittedView, Survey *into, Stop *stop)
{
    QXmlStreamReader reader;
    Feeder feeder(source, &reader, time);
    Pass pass(time, &reader);
    QVector<int> open;
    int index = 0;
    int styleLevel = -1;
    QString sheet;
    QString rootStyle;
    QString rootWidth;
    QString rootHeight;
    QString rootViewBox;
    bool targetSeen = false;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = feeder.next();
        if (!pass.charged()) {
            stop->bound = TookLonger;
            return false;
        }
        switch (token) {
        case QXmlStreamReader::StartElement: {
            if (!pass.withinBounds(open.size(), stop)) {
                return false;
            }
            const bool svg = reader.namespaceUri() == SvgNamespace;
            const QXmlStreamAttributes attributes = reader.attributes();
            if (index == 0) {
                rootStyle = attributes.value(QLatin1String("style")).toString();
                rootWidth = attributes.value(QLatin1String("width")).toString();
                rootHeight = attributes.value(QLatin1String("height")).toString();
                rootViewBox = attributes.value(QLatin1String("viewBox")).toString();
            }
            if (!targetSeen && !wanted->targetId.isEmpty() &&
                attributes.value(QLatin1String("id")) == wanted->targetId) {
                targetSeen = true;
                if (svg && reader.name() == QLatin1String("view") &&
                    attributes.hasAttribute(QLatin1String("viewBox"))) {
                    wanted->viewBox = attributes.value(QLatin1String("viewBox")).toString();
                    wanted->aspect = attributes.value(QLatin1String("preserveAspectRatio")).toString();
                }
            }
            if (svg && reader.name() == QLatin1String("foreignObject")) {
                // Innermost first: where one holds another already, so do
                // all that hold it.
                for (int i = open.size() - 1; i >= 0 && !into->holdingForeignObject.contains(open.at(i)); --i) {
                    into->holdingForeignObject.insert(open.at(i));
                }
            }
            if (svg && reader.name() == QLatin1String("style") && styleLevel < 0) {
                styleLevel = open.size();
                sheet.clear();
            }
            open.push_back(index++);
            break;
        }
        case QXmlStreamReader::EndElement:
            open.pop_back();
            if (open.size() == styleLevel) {
                svgcss::collectCustomProperties(sheet, true, time, SvgCascade::MaximumDeclarations, &into->properties);
                into->sheets.push_back(sheet);
                styleLevel = -1;
            }
            break;
        case QXmlStreamReader::Characters:
            if (styleLevel >= 0 && open.size() == styleLevel + 1) {
                sheet += reader.text();
            }
            break;
        default:
            break;
        }
    }
    if (reader.hasError()) {
        return false;
    }
    svgcss::collectCustomProperties(rootStyle, false, time, SvgCascade::MaximumDeclarations, &into->properties);
    if (into->properties.size() > SvgCascade::MaximumDeclarations) {
        stop->bound = ManyProperties;
        return false;
    }
    if (!wanted->viewBox.isEmpty() && (!svgfragment::sizes(rootWidth) || !svgfragment::sizes(rootHeight))) {
        const svgfragment::View view{wanted->targetId, wanted->viewBox, wanted->aspect};
        if (svgfragment::fitToRoot(rootViewBox, wanted) && !view.id.isEmpty()) {
            *fittedView = view;
        }
    }
    if (time->over()) {
        stop->bound = TookLonger;
        return false;
    }
    return true;
}

// The second pass: writes the markup again, each change in place of what it
// changes, and the rest copied as it came.
class Rewrite
{
public:
    Rewrite(const QString &source, const svgfragment::Wanted &wanted, const Survey &survey, svgcss::TimeBound *time)
        : m_source(source)
        , m_wanted(wanted)
        , m_survey(survey)
        , m_time(time)
        , m_cascade(survey.sheets, wanted.targetId, time)
        , m_expansions(SvgPreprocess::MaximumExpansions, time)
        , m_feeder(source, &m_reader, time)
    {}

    // The markup rewritten, or nothing where it would be the same, or where
    // stop tells a bound or the reader stopped it.
    std::optional<QString> run(Stop *stop)
    {
        Pass pass(m_time, &m_reader);
        while (!m_reader.atEnd()) {
            const QXmlStreamReader::TokenType token = m_feeder.next();
            if (!pass.charged()) {
                stop->bound = TookLonger;
                return std::nullopt;
            }
            switch (token) {
            case QXmlStreamReader::StartElement:
                if (!pass.withinBounds(m_open.size(), stop) || !onStart()) {
                    stop->bound = stop->bound ? stop->bound : m_time->over() ? TookLonger : m_bound;
                    return std::nullopt;
                }
                break;
            case QXmlStreamReader::EndElement:
                if (!onEnd()) {
                    stop->bound = m_time->over() ? TookLonger : m_bound;
                    return std::nullopt;
                }
                break;
            case QXmlStreamReader::Characters:
                if (m_skipping == 0 && m_styleLevel >= 0 && m_open.size() == m_styleLevel + 1) {
                    m_sheet += m_reader.text();
                }
                break;
            default:
                break;
            }
            if (m_time->over()) {
                stop->bound = TookLonger;
                return std::nullopt;
            }
            if (room() < 0 || m_expansions.exhausted()) {
                stop->bound = GrewBeyond;
                return std::nullopt;
            }
        }
        if (m_reader.hasError() || m_copied == 0) {
            return std::nullopt;
        }
        const QStringRef rest = m_source.midRef(m_copied);
        if (utf8Bytes(rest) > room()) {
            stop->bound = GrewBeyond;
            return std::nullopt;
        }
        m_out += rest;
        return m_out;
    }

private:
    struct Open
    {
        bool svgSwitch = false;
    };

    // Where the token just read ends in the source, past its ">"; -1 where
    // the reader's offset is not there.
    int tokenEnd() const
    {
        const qint64 end = m_reader.characterOffset();
        if (end <= 0 || end > m_source.size() || m_source.at(int(end) - 1) != QLatin1Char('>')) {
            return -1;
        }
        return int(end);
    }

    // Puts text in place of [start, end) of the source.
    bool replace(int start, int end, const QString &text)
    {
        if (start < m_copied || end < start) {
            return false;
        }
        const QStringRef kept = m_source.midRef(m_copied, start - m_copied);
        m_outBytes += utf8Bytes(kept) + utf8Bytes(QStringRef(&text));
        m_out += kept;
        m_out += text;
        m_copied = end;
        return true;
    }

    // The element just read as selectors see it; nothing of it where the
    // sheets have no rule to match.
    SvgCascade::Element element(int index) const
    {
        SvgCascade::Element element;
        if (m_cascade.isEmpty()) {
            return element;
        }
        element.name = m_reader.name().toString();
        element.root = index == 0;
        for (const QXmlStreamAttribute &attribute : m_reader.attributes()) {
            if (attribute.namespaceUri().isEmpty() &&
                m_time->charge(svgcss::TimeBound::EntryUnits + attribute.value().size())) {
                element.attributes.insert(attribute.name().toString(), attribute.value().toString());
            }
        }
        element.id = element.attributes.value(QStringLiteral("id"));
        const QString classes = element.attributes.value(QStringLiteral("class"));
        for (int at = 0; at < classes.size() && !m_time->over();) {
            if (classes.at(at).isSpace()) {
                ++at;
                continue;
            }
            int end = at;
            while (end < classes.size() && !classes.at(end).isSpace()) {
                ++end;
            }
            m_time->charge(svgcss::TimeBound::EntryUnits + end - at);
            element.classes.push_back(classes.mid(at, end - at));
            at = end;
        }
        return element;
    }

    bool onStart()
    {
        const int index = m_index++;
        const int end = tokenEnd();
        if (end < 0) {
            return false;
        }
        if (m_skipping > 0) {
            ++m_skipping;
            return true;
        }
        const int start = m_source.lastIndexOf(QLatin1Char('<'), end - 1);
        const bool svg = m_reader.namespaceUri() == SvgNamespace;
        if (svg && m_reader.name() == QLatin1String("feDropShadow")) {
            m_skipping = 1;
            m_skippedStart = start;
            m_skippedText = dropShadow();
            return true;
        }
        if (svg && m_reader.name() == QLatin1String("style") && m_styleLevel < 0) {
            m_styleLevel = m_open.size();
            m_styleStart = end;
            m_sheet.clear();
        }
        Open open;
        open.svgSwitch = svg && m_reader.name() == QLatin1String("switch");
        m_path.push_back(element(index));
        if (m_time->over()) {
            return false;
        }
        std::optional<SvgCascade::Computed> computed =
            m_cascade.computed(m_path, m_properties.isEmpty() ? svgcss::Properties() : m_properties.last(),
                               m_reader.attributes().value(QLatin1String("style")).toString());
        if (!computed) {
            m_bound = m_cascade.beyondBounds() ? ManyProperties : nullptr;
            return false;
        }
        m_properties.push_back(computed->properties);
        m_generations.push_back(computed->declaresProperties || m_generations.isEmpty() ? ++m_lastGeneration
                                                                                        : m_generations.last());
        const std::optional<QString> tag = startTag(index, end, *computed);
        m_open.push_back(std::move(open));
        if (!tag) {
            m_bound = GrewBeyond;
            return false;
        }
        return tag->isEmpty() || replace(start, end, *tag);
    }

    bool onEnd()
    {
        const int end = tokenEnd();
        if (end < 0) {
            return false;
        }
        if (m_skipping > 0) {
            return --m_skipping > 0 || replace(m_skippedStart, end, m_skippedText);
        }
        if (m_open.isEmpty()) {
            return false;
        }
        m_open.pop_back();
        m_path.pop_back();
        m_properties.pop_back();
        m_generations.pop_back();
        if (m_open.size() == m_styleLevel) {
            m_styleLevel = -1;
            std::optional<QString> sheet = svgcss::withVariablesResolved(
                m_sheet, true, m_survey.properties, &m_expansions, room(),
                [this](const QString &prelude) { return m_cascade.matchesByElement(prelude); });
            if (sheet) {
                sheet = svgcss::withTarget(*sheet, m_wanted.targetId, room(), m_time);
            }
            if (!sheet) {
                m_bound = GrewBeyond;
                return false;
            }
            if (*sheet != m_sheet) {
                QString text = *sheet;
                text.replace(QLatin1String("]]>"), QLatin1String("]]]]><![CDATA[>"));
                return replace(m_styleStart, m_source.lastIndexOf(QLatin1Char('<'), end - 1),
                               QLatin1String("<![CDATA[") + text + QLatin1String("]]>"));
            }
        }
        return true;
    }

    // Stopped: a bound ends the work.
    enum class Fate { Kept, Dropped, Changed, Stopped };

    // What becomes of an attribute of the start tag just read, and its new
    // value where it changes.
    Fate fateOf(const QXmlStreamAttribute &attribute, int index, bool newView, const SvgCascade::Computed &computed,
                QString *value)
    {
        if (!attribute.namespaceUri().isEmpty()) {
            return Fate::Kept;
        }
        const QStringRef name = attribute.name();
        const QStringRef written = attribute.value();
        const bool usesVar = written.contains(QLatin1String("var("), Qt::CaseInsensitive);
        if (name == QLatin1String("style") && (usesVar || !computed.fromSheets.isEmpty())) {
            std::optional<QString> resolved =
                usesVar ? svgcss::withVariablesResolved(written.toString(), false, computed.properties, &m_expansions,
                                                        room())
                        : written.toString();
            if (!resolved || !fromSheets(computed, &*resolved)) {
                return Fate::Stopped;
            }
            *value = *resolved;
            return Fate::Changed;
        }
        if (usesVar && presentation(name)) {
            const std::optional<QString> resolved =
                svgcss::substituted(written.trimmed().toString(), computed.properties, &m_expansions);
            if (!resolved) {
                return Fate::Dropped;
            }
            *value = *resolved;
            return Fate::Changed;
        }
        if (name == QLatin1String("requiredFeatures") && !m_open.isEmpty() && m_open.last().svgSwitch &&
            !(m_reader.namespaceUri() == SvgNamespace && m_reader.name() == QLatin1String("foreignObject")) &&
            !m_survey.holdingForeignObject.contains(index) && engineGrants(written.toString())) {
            return Fate::Dropped;
        }
        if (newView && (name == QLatin1String("viewBox") || name == QLatin1String("preserveAspectRatio"))) {
            return Fate::Dropped;
        }
        return Fate::Kept;
    }

    // Appends to a style attribute's text the declarations of the sheets
    // that use var() and win at the element, resolved by its custom
    // properties (one that resolves nothing left out, as the property is
    // then unset); false where a bound ends the work.
    bool fromSheets(const SvgCascade::Computed &computed, QString *style)
    {
        for (const svgcss::Declaration &declaration : computed.fromSheets) {
            const auto key = qMakePair(m_generations.last(), declaration.value);
            auto cached = m_fromSheets.constFind(key);
            if (cached == m_fromSheets.cend()) {
                cached = m_fromSheets.insert(
                    key, svgcss::substituted(declaration.value, computed.properties, &m_expansions));
            }
            const std::optional<QString> &value = cached.value();
            if (m_expansions.exhausted()) {
                return false;
            }
            if (value) {
                *style += QLatin1Char(';') + declaration.name + QLatin1Char(':') + *value + declaration.priority;
            }
        }
        return style->size() <= room();
    }

    // The start tag just read as it is to be, or empty where it stays;
    // nothing where it would grow the markup beyond the bound.
    std::optional<QString> startTag(int index, int end, const SvgCascade::Computed &computed)
    {
        const QXmlStreamAttributes attributes = m_reader.attributes();
        const bool newView = index == 0 && !m_wanted.viewBox.isEmpty();
        QVarLengthArray<std::pair<Fate, QString>, 16> fates;
        bool changed = newView || (!computed.fromSheets.isEmpty() && !attributes.hasAttribute(QLatin1String("style")));
        qint64 growth = 0;
        for (const QXmlStreamAttribute &attribute : attributes) {
            QString value;
            const Fate fate =
                attribute.isDefault() ? Fate::Dropped : fateOf(attribute, index, newView, computed, &value);
            growth += value.size();
            if (fate == Fate::Stopped || growth > room() || m_expansions.exhausted()) {
                return std::nullopt;
            }
            changed = changed || fate != Fate::Kept;
            fates.append({fate, value});
        }
        if (!changed) {
            return QString();
        }
        QString tag = QLatin1Char('<') + m_reader.qualifiedName().toString();
        for (const QXmlStreamNamespaceDeclaration &declaration : m_reader.namespaceDeclarations()) {
            const QString prefix = declaration.prefix().toString();
            tag += ::attribute(prefix.isEmpty() ? QStringLiteral("xmlns") : QLatin1String("xmlns:") + prefix,
                               declaration.namespaceUri().toString());
        }
        for (int i = 0; i < attributes.size(); ++i) {
            const Fate fate = fates.at(i).first;
            if (fate != Fate::Dropped) {
                tag += ::attribute(attributes.at(i).qualifiedName().toString(),
                                   fate == Fate::Changed ? fates.at(i).second : attributes.at(i).value().toString());
            }
        }
        if (!computed.fromSheets.isEmpty() && !attributes.hasAttribute(QLatin1String("style"))) {
            QString style;
            if (!fromSheets(computed, &style)) {
                return std::nullopt;
            }
            if (!style.isEmpty()) {
                tag += ::attribute(QStringLiteral("style"), style);
            }
        }
        if (newView) {
            tag += ::attribute(QStringLiteral("viewBox"), m_wanted.viewBox);
            if (!m_wanted.aspect.isEmpty()) {
                tag += ::attribute(QStringLiteral("preserveAspectRatio"), m_wanted.aspect);
            }
        }
        tag += end >= 2 && m_source.at(end - 2) == QLatin1Char('/') ? QLatin1String("/>") : QLatin1String(">");
        return tag;
    }

    // The feDropShadow just read as the primitives the standard defines it
    // by: the blurred and offset input's shape filled with the flood colour,
    // under the input. Each primitive names its namespace itself: the
    // feDropShadow's prefix may be declared on it alone.
    QString dropShadow()
    {
        const QXmlStreamAttributes attributes = m_reader.attributes();
        const svgcss::Properties properties = m_properties.isEmpty() ? svgcss::Properties() : m_properties.last();
        const auto given = [&](const char *name) { return attributes.hasAttribute(QLatin1String(name)); };
        const auto value = [&](const char *name, const char *fallback = "") {
            const QString written = attributes.value(QLatin1String(name)).toString();
            if (!given(name)) {
                return QString::fromLatin1(fallback);
            }
            return hasVar(written) ? svgcss::substituted(written.trimmed(), properties, &m_expansions)
                                         .value_or(QString::fromLatin1(fallback))
                                   : written;
        };
        const auto copied = [&](const char *name) {
            return given(name) ? ::attribute(QLatin1String(name), value(name)) : QString();
        };
        const QString common = copied("color-interpolation-filters");
        const QString element = QStringLiteral("<");
        const QString declared = ::attribute(QStringLiteral("xmlns"), SvgNamespace);
        const QString name = QStringLiteral("lumora-drop-shadow-%1").arg(++m_shadows);
        QString text;
        QString input = value("in");
        if (!given("in")) {
            // Names the previous primitive's result, which the merge takes
            // again.
            input = name + QLatin1String("-in");
            text += element + QLatin1String("feOffset") + declared + QLatin1String(" dx=\"0\" dy=\"0\"") +
                    ::attribute(QStringLiteral("result"), input) + common + QLatin1String("/>");
        }
        text += element + QLatin1String("feGaussianBlur") + declared + ::attribute(QStringLiteral("in"), input) +
                ::attribute(QStringLiteral("stdDeviation"), value("stdDeviation", "2")) + common + QLatin1String("/>");
        text += element + QLatin1String("feOffset") + declared + ::attribute(QStringLiteral("dx"), value("dx", "2")) +
                ::attribute(QStringLiteral("dy"), value("dy", "2")) +
                ::attribute(QStringLiteral("result"), name + QLatin1String("-blur")) + common + QLatin1String("/>");
        text += element + QLatin1String("feFlood") + declared + copied("flood-color") + copied("flood-opacity") +
                copied("style") + copied("class") + common + QLatin1String("/>");
        text += element + QLatin1String("feComposite") + declared +
                ::attribute(QStringLiteral("in2"), name + QLatin1String("-blur")) + QLatin1String(" operator=\"in\"") +
                common + QLatin1String("/>");
        text += element + QLatin1String("feMerge") + declared + copied("result") + copied("x") + copied("y") +
                copied("width") + copied("height") + common + QLatin1Char('>') + element +
                QLatin1String("feMergeNode/>") + element + QLatin1String("feMergeNode") +
                ::attribute(QStringLiteral("in"), input) + QLatin1String("/></feMerge>");
        return text;
    }

    // How many more bytes of UTF-8 the rewritten markup may hold.
    int room() const { return int(2 * qint64(SvgPreprocess::MaximumMarkupBytes) - m_outBytes); }

    static constexpr const char *GrewBeyond = "var() or :target grew its markup beyond the bound";

    const QString &m_source;
    const svgfragment::Wanted &m_wanted;
    const Survey &m_survey;
    svgcss::TimeBound *m_time;
    const SvgCascade m_cascade;
    svgcss::Expansions m_expansions;
    // The open elements as selectors see them, and the custom properties
    // in force at each.
    QVector<SvgCascade::Element> m_path;
    QVector<svgcss::Properties> m_properties;
    // For each open element, which custom properties it has: the same
    // number where they are its parent's, so that a sheet's var() at the
    // many children of one parent is expanded once.
    QVector<int> m_generations;
    int m_lastGeneration = 0;
    QHash<QPair<int, QString>, std::optional<QString>> m_fromSheets;
    // The bound that stopped the work, where one did.
    const char *m_bound = nullptr;
    QXmlStreamReader m_reader;
    Feeder m_feeder;
    QVector<Open> m_open;
    int m_index = 0;
    // Elements open inside the feDropShadow being replaced (itself
    // included), where it begins and what replaces it.
    int m_skipping = 0;
    int m_skippedStart = 0;
    QString m_skippedText;
    int m_shadows = 0;
    // The style sheet being read: its depth, where its text begins, and
    // its text.
    int m_styleLevel = -1;
    int m_styleStart = 0;
    QString m_sheet;
    QString m_out;
    qint64 m_outBytes = 0;
    // The source is copied up to here.
    int m_copied = 0;
};

// The attribute definitions of the ATTLIST declarations of markup, counted
// from above: each ends in #REQUIRED, #IMPLIED or a quoted default. Qt's reader compares each default with every
// attribute of each element it names.
int attributeDefinitions(const QStringRef &dtd, svgcss::TimeBound *time)
{
    static const QLatin1String attlist("<!ATTLIST");
    int count = 0;
    for (int at = dtd.indexOf(attlist); at >= 0 && time->charge(svgcss::TimeBound::EntryUnits);
         at = dtd.indexOf(attlist, at)) {
        at += attlist.size();
        const int from = at;
        while (at < dtd.size() && dtd.at(at) != QLatin1Char('>')) {
            const QChar c = dtd.at(at);
            if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
                const int close = dtd.indexOf(c, at + 1);
                at = close < 0 ? dtd.size() : close + 1;
                ++count;
            } else if (c == QLatin1Char('#') &&
                       (dtd.mid(at, 9) == QLatin1String("#REQUIRED") || dtd.mid(at, 8) == QLatin1String("#IMPLIED"))) {
                ++count;
                ++at;
            } else {
                ++at;
            }
        }
        if (!time->charge(at - from)) {
            break;
        }
    }
    return count;
}

// The name of the reference "&name;" at at of text, or empty where none is
// there; past: where it ends.
QStringRef referenceAt(const QStringRef &text, int at, int *past)
{
    int end = at + 1;
    while (end < text.size() && end - at <= 256 && text.at(end) != QLatin1Char(';') &&
           text.at(end) != QLatin1Char('&') && text.at(end) != QLatin1Char('<') && !text.at(end).isSpace()) {
        ++end;
    }
    if (end >= text.size() || text.at(end) != QLatin1Char(';')) {
        return QStringRef();
    }
    *past = end + 1;
    return text.mid(at + 1, end - at - 1);
}

// What the entities of a DTD expand to, nested ones counted, each within
// MaximumEntityChars.
class EntityLengths
{
public:
    EntityLengths(const QXmlStreamEntityDeclarations &declarations, svgcss::TimeBound *time)
        : m_time(time)
    {
        for (const QXmlStreamEntityDeclaration &declaration : declarations) {
            // A later declaration of a name does not replace the first.
            if (!m_values.contains(declaration.name().toString())) {
                m_values.insert(declaration.name().toString(), declaration.value().toString());
            }
        }
    }

    // The characters a reference to name expands to; -1 where it is
    // beyond MaximumEntityChars, in a cycle, nested more than
    // MaximumNesting deep (each level is a call here), or the time ran out;
    // 0 for a name the DTD does not give (the reader expands nothing of it).
    qint64 lengthOf(const QString &name, int depth = 0)
    {
        static const QSet<QString> predefined = {QStringLiteral("amp"), QStringLiteral("lt"), QStringLiteral("gt"),
                                                 QStringLiteral("quot"), QStringLiteral("apos")};
        if (predefined.contains(name) || name.startsWith(QLatin1Char('#'))) {
            return 1;
        }
        const auto known = m_lengths.constFind(name);
        if (known != m_lengths.cend()) {
            return known.value();
        }
        const auto value = m_values.constFind(name);
        if (value == m_values.cend()) {
            return 0;
        }
        if (depth > MaximumNesting) {
            return -1;
        }
        // In a cycle until it is measured.
        m_lengths.insert(name, -1);
        const QStringRef text(&value.value());
        qint64 length = 0;
        for (int at = 0; at < text.size() && length <= SvgPreprocess::MaximumEntityChars;) {
            int past = at + 1;
            const QStringRef reference = text.at(at) == QLatin1Char('&') ? referenceAt(text, at, &past) : QStringRef();
            if (reference.isEmpty()) {
                ++length;
                ++at;
                continue;
            }
            const qint64 inner = lengthOf(reference.toString(), depth + 1);
            if (inner < 0) {
                return -1;
            }
            length += inner;
            at = past;
        }
        if (!m_time->charge(svgcss::TimeBound::EntryUnits + text.size())) {
            return -1;
        }
        const qint64 measured = length <= SvgPreprocess::MaximumEntityChars ? length : -1;
        m_lengths.insert(name, measured);
        return measured;
    }

private:
    static constexpr int MaximumNesting = 64;

    svgcss::TimeBound *m_time;
    QHash<QString, QString> m_values;
    QHash<QString, qint64> m_lengths;
};

// Whether the references of the markup after its DTD expand within the
// bounds: each entity to at most MaximumEntityChars, and the references of
// one run of text or one tag (what Qt's reader expands at once, before it
// returns) together to at most MaximumEntityChars too.
bool referencesWithinBounds(const QStringRef &body, EntityLengths *lengths, svgcss::TimeBound *time)
{
    constexpr int Block = 4096;
    const auto startsAt = [&](int at, const char *text) {
        return body.mid(at, int(qstrlen(text))) == QLatin1String(text);
    };
    const auto skipTo = [&](int at, const char *end) {
        const int found = body.indexOf(QLatin1String(end), at);
        return found < 0 ? body.size() : found + int(qstrlen(end));
    };
    qint64 run = 0;
    bool inTag = false;
    QChar quote;
    int charged = 0;
    for (int at = 0; at < body.size();) {
        if (at - charged >= Block) {
            if (!time->charge(at - charged)) {
                return false;
            }
            charged = at;
        }
        const QChar c = body.at(at);
        if (!inTag && c == QLatin1Char('<')) {
            run = 0;
            if (startsAt(at, "<!--")) {
                at = skipTo(at + 4, "-->");
            } else if (startsAt(at, "<![CDATA[")) {
                at = skipTo(at + 9, "]]>");
            } else if (startsAt(at, "<?")) {
                at = skipTo(at + 2, "?>");
            } else {
                inTag = true;
                ++at;
            }
            continue;
        }
        if (inTag && quote.isNull() && c == QLatin1Char('>')) {
            inTag = false;
            run = 0;
        } else if (inTag && (c == QLatin1Char('"') || c == QLatin1Char('\''))) {
            quote = quote.isNull() ? c : quote == c ? QChar() : quote;
        } else if (c == QLatin1Char('&') && (!inTag || !quote.isNull())) {
            int past = at + 1;
            const QStringRef reference = referenceAt(body, at, &past);
            if (!reference.isEmpty()) {
                const qint64 length = lengths->lengthOf(reference.toString());
                run += length;
                if (length < 0 || run > SvgPreprocess::MaximumEntityChars) {
                    return false;
                }
                at = past;
                continue;
            }
        }
        ++at;
    }
    return time->charge(body.size() - charged);
}

// The markup with the entities its DTD declares expanded where they are
// named, the defaults of its ATTLIST declarations given to the elements
// they name, and the DTD left out, so that what an entity holds (a
// feDropShadow, a var()) is rewritten as if written in place, as a page's
// parser and librsvg expand it. Before Qt's reader goes past the DTD, each
// entity is measured (MaximumEntityChars at most, 65,536 characters taken
// and 65,537 not, nested ones counted), and so is what one run of text or
// one tag expands to, so that a few bytes of references never become
// gigabytes and no token of the reader expands more at once; the ATTLIST
// defaults are at most MaximumAttributes. The whole is bounded by the
// markup's own bound and the rewrite's time, charged by the characters read
// and written. Nothing where a bound or the reader stops it.
std::optional<QString> withEntitiesExpanded(const QString &source, svgcss::TimeBound *time, Stop *stop)
{
    static const char *const EntitiesBeyond = "its DTD's entities are not read within the bound";
    // Counted before Qt's reader reads the DTD, which takes time of their
    // square (a comment or a section that names ATTLIST counted too).
    if (attributeDefinitions(QStringRef(&source), time) > SvgPreprocess::MaximumAttributes) {
        stop->bound = time->over() ? TookLonger : "its DTD's attribute defaults are more than the bound";
        return std::nullopt;
    }
    QXmlStreamReader reader;
    Feeder feeder(source, &reader, time);
    // A backstop only: its count is not ours (it takes an entity of
    // 65,537 characters at a limit of 65,536).
    reader.setEntityExpansionLimit(2 * SvgPreprocess::MaximumEntityChars);
    Pass pass(time, &reader);
    QString out;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = feeder.next();
        const int written = out.size();
        switch (token) {
        case QXmlStreamReader::DTD: {
            EntityLengths lengths(reader.entityDeclarations(), time);
            if (!referencesWithinBounds(source.midRef(int(reader.characterOffset())), &lengths, time)) {
                stop->bound = time->over() ? TookLonger : EntitiesBeyond;
                return std::nullopt;
            }
            break;
        }
        case QXmlStreamReader::StartElement:
            out += QLatin1Char('<') + reader.qualifiedName();
            for (const QXmlStreamNamespaceDeclaration &declaration : reader.namespaceDeclarations()) {
                out += attribute(declaration.prefix().isEmpty() ? QStringLiteral("xmlns")
                                                                : QLatin1String("xmlns:") + declaration.prefix(),
                                 declaration.namespaceUri().toString());
            }
            // An ATTLIST's defaults too: the DTD that gives them is left out.
            for (const QXmlStreamAttribute &each : reader.attributes()) {
                out += attribute(each.qualifiedName().toString(), each.value().toString());
            }
            out += QLatin1Char('>');
            break;
        case QXmlStreamReader::EndElement:
            out += QLatin1String("</") + reader.qualifiedName() + QLatin1Char('>');
            break;
        case QXmlStreamReader::Characters:
            if (reader.isCDATA()) {
                out += QLatin1String("<![CDATA[") +
                       reader.text().toString().replace(QLatin1String("]]>"), QLatin1String("]]]]><![CDATA[>")) +
                       QLatin1String("]]>");
            } else {
                out += escaped(reader.text().toString()).replace(QLatin1Char('>'), QLatin1String("&gt;"));
            }
            break;
        case QXmlStreamReader::Comment:
            out += QLatin1String("<!--") + reader.text() + QLatin1String("-->");
            break;
        case QXmlStreamReader::ProcessingInstruction:
            out += QLatin1String("<?") + reader.processingInstructionTarget() + QLatin1Char(' ') +
                   reader.processingInstructionData() + QLatin1String("?>");
            break;
        default:
            break;
        }
        if (out.size() > 2 * SvgPreprocess::MaximumMarkupBytes) {
            stop->bound = "its entities grew its markup beyond the bound";
            return std::nullopt;
        }
        if (!pass.charged() || !time->charge(out.size() - written)) {
            stop->bound = TookLonger;
            return std::nullopt;
        }
    }
    if (reader.hasError()) {
        // Qt's reader tells its entity bound by this text alone.
        if (reader.errorString().contains(QLatin1String("expansion limit"))) {
            stop->bound = EntitiesBeyond;
        }
        return std::nullopt;
    }
    return out;
}

bool containsIgnoringCase(const QByteArray &bytes, const char *needle)
{
    const int length = int(qstrlen(needle));
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    return std::search(bytes.cbegin(), bytes.cend(), needle, needle + length,
                       [&](char a, char b) { return lower(a) == lower(b); }) != bytes.cend();
}

// Whether there is anything to do: an address's fragment, or markup that
// names what is changed.
bool wantsWork(const QByteArray &markup, const QByteArray &fragment)
{
    return !fragment.isEmpty() || markup.contains("feDropShadow") || markup.contains("requiredFeatures") ||
           containsIgnoringCase(markup, "var(") || containsIgnoringCase(markup, ":target");
}

// The most attributes a start tag of the markup has (its "=" outside the
// quotes of its values; a comment, CDATA or processing instruction is
// passed over), or MaximumAttributes + 1 where one has more: Qt's reader
// compares each attribute of an element with every other.
int mostAttributes(const QByteArray &markup)
{
    const auto skipTo = [&](int at, const char *end) {
        const int found = markup.indexOf(end, at);
        return found < 0 ? markup.size() : found + int(qstrlen(end));
    };
    const auto startsAt = [&](int at, const char *text) {
        const int length = int(qstrlen(text));
        return at + length <= markup.size() && std::memcmp(markup.constData() + at, text, size_t(length)) == 0;
    };
    int most = 0;
    int at = markup.indexOf('<');
    while (at >= 0 && at < markup.size()) {
        if (startsAt(at, "<!--")) {
            at = skipTo(at + 4, "-->");
        } else if (startsAt(at, "<![CDATA[")) {
            at = skipTo(at + 9, "]]>");
        } else if (startsAt(at, "<?")) {
            at = skipTo(at + 2, "?>");
        } else {
            int count = 0;
            char quote = 0;
            for (++at; at < markup.size(); ++at) {
                const char c = markup.at(at);
                if (quote) {
                    quote = c == quote ? 0 : quote;
                } else if (c == '"' || c == '\'') {
                    quote = c;
                } else if (c == '=') {
                    if (++count > SvgPreprocess::MaximumAttributes) {
                        return count;
                    }
                } else if (c == '>') {
                    break;
                }
            }
            most = qMax(most, count);
        }
        at = markup.indexOf('<', at);
    }
    return most;
}

// The markup as text, where it is UTF-8 (or ASCII) and says nothing else.
std::optional<QString> utf8Text(const QByteArray &markup)
{
    if (markup.startsWith("\xfe\xff") || markup.startsWith("\xff\xfe") || markup.startsWith(QByteArray("\0<", 2)) ||
        markup.startsWith(QByteArray("<\0", 2))) {
        return std::nullopt;
    }
    const int from = markup.startsWith("\xef\xbb\xbf") ? 3 : 0;
    if (markup.mid(from, 5) == "<?xml") {
        const QByteArray declaration = markup.mid(from, qMax(0, markup.indexOf("?>", from) - from));
        static const QRegularExpression encoding(QStringLiteral("encoding\\s*=\\s*[\"']([^\"']*)[\"']"));
        const QRegularExpressionMatch match = encoding.match(QString::fromLatin1(declaration));
        if (match.hasMatch()) {
            const QString name = match.captured(1).toLower();
            if (name != QLatin1String("utf-8") && name != QLatin1String("utf8") && name != QLatin1String("us-ascii") &&
                name != QLatin1String("ascii")) {
                return std::nullopt;
            }
        }
    }
    // Without its byte-order mark, which the rewritten markup needs no more.
    QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
    const QString text =
        QTextCodec::codecForMib(106)->toUnicode(markup.constData() + from, markup.size() - from, &state);
    if (state.invalidChars != 0 || state.remainingChars != 0) {
        return std::nullopt;
    }
    return text;
}

void tell(const Stop &stop)
{
    if (stop.bound) {
        std::fprintf(stderr, "LumoraPictures::SvgPreprocess::prepared: %s: drawn as written\n", stop.bound);
    }
}

} // namespace

QByteArray SvgPreprocess::prepared(const QByteArray &markup, const QByteArray &fragment,
                                   std::optional<svgfragment::View> *fittedView, QByteArray *boundReached)
{
    Stop stop;
    const auto tell = [&] {
        ::tell(stop);
        if (boundReached) {
            *boundReached = stop.bound ? QByteArray(stop.bound) : QByteArray();
        }
    };
    if (boundReached) {
        boundReached->clear();
    }
    if (!wantsWork(markup, fragment)) {
        return markup;
    }
    if (markup.size() > MaximumMarkupBytes) {
        stop.bound = "markup beyond the bound";
        tell();
        return markup;
    }
    if (mostAttributes(markup) > MaximumAttributes) {
        stop.bound = "an element of more attributes than the bound";
        tell();
        return markup;
    }
    const std::optional<QString> source = utf8Text(markup);
    if (!source) {
        return markup;
    }
    svgcss::TimeBound time(svgcss::processorMs(), picturebudget::scaledMs(TimeBoundMs));
    std::optional<QString> expanded;
    if (source->contains(QLatin1String("<!ENTITY")) || source->contains(QLatin1String("<!ATTLIST"))) {
        expanded = withEntitiesExpanded(*source, &time, &stop);
        if (!expanded) {
            tell();
            return markup;
        }
    }
    const QString &text = expanded ? *expanded : *source;
    svgfragment::Wanted wanted = svgfragment::wantedOf(fragment);
    Survey found;
    std::optional<svgfragment::View> view;
    if (!survey(text, &time, &wanted, &view, &found, &stop)) {
        tell();
        return markup;
    }
    const std::optional<QString> rewritten = Rewrite(text, wanted, found, &time).run(&stop);
    if (!rewritten) {
        tell();
        return markup;
    }
    if (fittedView) {
        *fittedView = view;
    }
    return rewritten->toUtf8();
}
