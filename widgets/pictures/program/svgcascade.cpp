/*
 * Reads the selectors of style sheets and works out, element by element, which custom properties
 * and which var() declarations win. The constructor reads the sheets twice and keeps only the
 * declarations that can bear on that answer. computed() then matches the kept rules against an
 * element's path from right to left, ranks what they declare together with the style attribute,
 * and copies the winners out. Parsing, matching and ranking share one time bound and one
 * beyond-bounds mark, and once either is spent computed() gives nothing rather than a partial
 * result.
 */
#include "widgets/pictures/program/svgcascade.h"

#include <QSet>

#include <algorithm>
#include <tuple>
#include <vector>

namespace {

// One condition on one element. Which fields count depends on kind: Present reads only name, Equal
// and Word read name and value, Not reads only negated, Root and Never read none.
struct Simple
{
    enum class Kind { Type, Id, Class, Present, Equal, Word, Root, Never, Not };
    Kind kind = Kind::Type;
    QString name;
    QString value;
    // For Not: the compound it negates.
    std::vector<Simple> negated;
};

// Conditions that must all hold at the same element. An empty list holds for every element, which
// is how "*" is kept.
struct Compound
{
    std::vector<Simple> simples;
};

// Compounds in the order written, the subject last. "g > .a b" gives the compounds g, .a and b
// with child false, true, false; the first flag is a filler that keeps both vectors the same
// length and is never read.
struct Selector
{
    std::vector<Compound> compounds;
    // Whether compounds[i] is a child of compounds[i - 1]; else a
    // descendant.
    std::vector<bool> child;
    int specificity = 0;
};

// Beyond it a selector is not matched here: matching one of many
// descendant combinators backtracks over the ancestors.
constexpr int MaximumCompounds = 16;

// Packs the three counts into one int that compares as they would in turn. "g#a.b:not(.c)" has one
// id, two classes and one type, so 1002001. The cap at 999 keeps a count from spilling into the
// next one up, and the largest result, 999999999, fits an int.
int specificityOf(int ids, int classes, int types)
{
    return qMin(ids, 999) * 1000000 + qMin(classes, 999) * 1000 + qMin(types, 999);
}

// Reads a selector list as far as it is matched here; nothing where any of
// it is not.
class SelectorReader
{
public:
    // Keeps references only, so both strings must outlive the reader.
    SelectorReader(const QString &text, const QString &targetId)
        : m_text(text)
        , m_targetId(targetId)
    {}

    // One selector that can't be read refuses the whole list, since the rule would otherwise match
    // fewer elements than it says. An empty entry, as in "a," or "a,,b", is refused too, because
    // complex() finds no compound there.
    std::optional<std::vector<Selector>> list()
    {
        std::vector<Selector> selectors;
        for (;;) {
            std::optional<Selector> selector = complex();
            if (!selector) {
                return std::nullopt;
            }
            selectors.push_back(std::move(*selector));
            skipSpace();
            if (atEnd()) {
                return selectors;
            }
            if (peek() != QLatin1Char(',')) {
                return std::nullopt;
            }
            ++m_at;
        }
    }

private:
    bool atEnd() const { return m_at >= m_text.size(); }
    // Gives a null character at the end, which equals none of the characters compared with it, so
    // callers may test peek() without asking atEnd() first.
    QChar peek() const { return atEnd() ? QChar() : m_text.at(m_at); }

    // Tells whether there was any space: between two compounds that space is itself the descendant
    // combinator.
    bool skipSpace()
    {
        const int from = m_at;
        while (!atEnd() && peek().isSpace()) {
            ++m_at;
        }
        return m_at > from;
    }

    // Everything from 0x80 up counts, so the two halves of a surrogate pair pass as well. A
    // backslash does not, so a name written with an escape is refused further on instead of being
    // misread.
    static bool isNameChar(QChar c)
    {
        return c.isLetterOrNumber() || c == QLatin1Char('-') || c == QLatin1Char('_') || c.unicode() >= 0x80;
    }

    // Moves past the name characters even where it returns false; callers give up on the selector
    // then, so the position no longer matters.
    bool identifier(QString *into)
    {
        const int from = m_at;
        while (!atEnd() && isNameChar(peek())) {
            ++m_at;
        }
        *into = m_text.mid(from, m_at - from);
        return !into->isEmpty() && !into->at(0).isDigit();
    }

    // Reads compounds and the combinators between them up to a comma or the end. child describes
    // the combinator before the compound about to be read. For "a + b" the space is taken as a
    // descendant combinator, then compound() refuses the "+", so sibling combinators end in
    // nothing.
    std::optional<Selector> complex()
    {
        Selector selector;
        int ids = 0, classes = 0, types = 0;
        skipSpace();
        bool child = false;
        for (;;) {
            std::optional<Compound> compound = this->compound(&ids, &classes, &types, false);
            // The size is tested before the push: sixteen compounds are accepted, a seventeenth is
            // refused.
            if (!compound || int(selector.compounds.size()) >= MaximumCompounds) {
                return std::nullopt;
            }
            selector.compounds.push_back(std::move(*compound));
            selector.child.push_back(child);
            const bool spaced = skipSpace();
            if (atEnd() || peek() == QLatin1Char(',')) {
                break;
            }
            if (peek() == QLatin1Char('>')) {
                ++m_at;
                // Space after ">" is optional, but a compound must follow: "a >" fails in the next
                // round.
                skipSpace();
                child = true;
            } else if (spaced) {
                child = false;
            } else {
                // Something touches the compound that can't continue it, such as the "|" of a
                // namespace prefix.
                return std::nullopt;
            }
        }
        selector.specificity = specificityOf(ids, classes, types);
        return selector;
    }

    // Adds to the caller's counts as it reads, so what stands inside :not() weighs in the
    // specificity as if written outside it. negated is set for the compound inside a :not() and
    // bars a second one within it.
    std::optional<Compound> compound(int *ids, int *classes, int *types, bool negated)
    {
        Compound compound;
        if (peek() == QLatin1Char('*')) {
            ++m_at;
        } else if (!atEnd() && isNameChar(peek())) {
            Simple type;
            if (!identifier(&type.name)) {
                return std::nullopt;
            }
            ++*types;
            compound.simples.push_back(std::move(type));
        } else if (atEnd() || QStringLiteral("#.[:").indexOf(peek()) < 0) {
            // Without a type or "*", a compound must begin with one of the four marks; this also
            // refuses an empty compound.
            return std::nullopt;
        }
        while (!atEnd() && QStringLiteral("#.[:").indexOf(peek()) >= 0) {
            const QChar c = m_text.at(m_at++);
            Simple simple;
            if (c == QLatin1Char('#') || c == QLatin1Char('.')) {
                simple.kind = c == QLatin1Char('#') ? Simple::Kind::Id : Simple::Kind::Class;
                if (!identifier(&simple.name)) {
                    return std::nullopt;
                }
                ++*(c == QLatin1Char('#') ? ids : classes);
            } else if (c == QLatin1Char('[')) {
                if (!attribute(&simple)) {
                    return std::nullopt;
                }
                ++*classes;
            } else {
                QString pseudo;
                if (!identifier(&pseudo)) {
                    return std::nullopt;
                }
                // Pseudo-class names compare without regard to case; type, id, class and attribute
                // names are kept as written.
                pseudo = pseudo.toLower();
                if (pseudo == QLatin1String("root")) {
                    simple.kind = Simple::Kind::Root;
                    ++*classes;
                } else if (pseudo == QLatin1String("target")) {
                    // Becomes a plain id test against the target, yet counts as a class below,
                    // since :target is a pseudo-class. With no target it matches nothing, but its
                    // rule is still read and its other selectors can still match.
                    simple.kind = m_targetId.isEmpty() ? Simple::Kind::Never : Simple::Kind::Id;
                    simple.name = m_targetId;
                    ++*classes;
                } else if (pseudo == QLatin1String("not") && !negated && peek() == QLatin1Char('(')) {
                    ++m_at;
                    skipSpace();
                    std::optional<Compound> inside = this->compound(ids, classes, types, true);
                    skipSpace();
                    // Only one compound fits: a comma or a combinator inside the brackets leaves
                    // something other than ")" here and refuses the selector.
                    if (!inside || peek() != QLatin1Char(')')) {
                        return std::nullopt;
                    }
                    ++m_at;
                    simple.kind = Simple::Kind::Not;
                    simple.negated = std::move(inside->simples);
                } else {
                    // Any other pseudo-class, such as :hover, refuses the selector. So does
                    // "::before", earlier on, as its second colon gives an empty name.
                    return std::nullopt;
                }
            }
            compound.simples.push_back(std::move(simple));
        }
        return compound;
    }

    // [name], [name=value] or [name~=value], the value an identifier or
    // quoted; at the "[" read.
    bool attribute(Simple *simple)
    {
        skipSpace();
        if (!identifier(&simple->name)) {
            return false;
        }
        skipSpace();
        simple->kind = Simple::Kind::Present;
        if (peek() == QLatin1Char('~')) {
            ++m_at;
            simple->kind = Simple::Kind::Word;
        }
        if (peek() == QLatin1Char('=')) {
            ++m_at;
            simple->kind = simple->kind == Simple::Kind::Word ? Simple::Kind::Word : Simple::Kind::Equal;
            skipSpace();
            const QChar quote = peek();
            if (quote == QLatin1Char('"') || quote == QLatin1Char('\'')) {
                // For [x="ab"] the opening quote is at 3 and the closing one at 6: the value is
                // the 2 characters from 4, and reading goes on at 7. A "]" or a comma between the
                // quotes is thus part of the value.
                const int end = m_text.indexOf(quote, m_at + 1);
                if (end < 0) {
                    return false;
                }
                simple->value = m_text.mid(m_at + 1, end - m_at - 1);
                // Escapes are not decoded here, so a value holding one is refused rather than
                // compared wrongly.
                if (simple->value.contains(QLatin1Char('\\'))) {
                    return false;
                }
                m_at = end + 1;
            } else if (!identifier(&simple->value)) {
                return false;
            }
            skipSpace();
        } else if (simple->kind == Simple::Kind::Word) {
            // A "~" must be followed by "=".
            return false;
        }
        // Other operators, such as "^=", and a flag after the value stop here, as neither is a
        // "]".
        if (peek() != QLatin1Char(']')) {
            return false;
        }
        ++m_at;
        return true;
    }

    const QString &m_text;
    const QString &m_targetId;
    int m_at = 0;
};

// The constructor and matchesByElement() both come through here, so they agree on which preludes
// are read. At-rules and empty preludes give nothing. The trimmed text is a named local because
// the reader refers to it.
std::optional<std::vector<Selector>> selectorsOf(const QString &prelude, const QString &targetId)
{
    const QString text = prelude.trimmed();
    if (text.isEmpty() || text.startsWith(QLatin1Char('@'))) {
        return std::nullopt;
    }
    return SelectorReader(text, targetId).list();
}

// Whether list, words between white space, holds word; each character
// looked at charged to time, a block at a time, so that a list of
// megabytes is read no longer than the time allows (false then).
bool holdsWord(const QString &list, const QString &word, svgcss::TimeBound *time)
{
    constexpr int Block = 4096;
    const int size = list.size();
    int charged = 0;
    int at = 0;
    while (at < size) {
        if (at - charged >= Block) {
            if (!time->charge(at - charged)) {
                return false;
            }
            charged = at;
        }
        if (list.at(at).isSpace()) {
            ++at;
            continue;
        }
        int end = at;
        while (end < size && !list.at(end).isSpace()) {
            ++end;
        }
        if (end - at == word.size() && QStringRef(&list, at, end - at) == word) {
            return time->charge(end - charged);
        }
        at = end;
    }
    time->charge(size - charged);
    return false;
}

// Whether simple matches element, the characters and entries compared
// charged to time; false also where the time ran out.
bool matchesSimple(const Simple &simple, const SvgCascade::Element &element, svgcss::TimeBound *time)
{
    switch (simple.kind) {
    case Simple::Kind::Type:
        return time->charge(simple.name.size()) && element.name == simple.name;
    case Simple::Kind::Id:
        return time->charge(simple.name.size()) && !element.id.isEmpty() && element.id == simple.name;
    case Simple::Kind::Class:
        // The cost grows with the number of classes, as the list is searched from its start.
        return time->charge(qint64(element.classes.size()) + simple.name.size()) &&
               element.classes.contains(simple.name);
    case Simple::Kind::Present:
        return time->charge(svgcss::TimeBound::EntryUnits) && element.attributes.contains(simple.name);
    case Simple::Kind::Equal: {
        const auto found = element.attributes.constFind(simple.name);
        return time->charge(svgcss::TimeBound::EntryUnits + simple.value.size()) &&
               found != element.attributes.constEnd() && found.value() == simple.value;
    }
    case Simple::Kind::Word: {
        const auto found = element.attributes.constFind(simple.name);
        // An empty value, or one with a space in it, can't be one word of a list, so it matches
        // nothing.
        return time->charge(svgcss::TimeBound::EntryUnits) && found != element.attributes.constEnd() &&
               !simple.value.isEmpty() && !simple.value.contains(QLatin1Char(' ')) &&
               holdsWord(found.value(), simple.value, time);
    }
    case Simple::Kind::Root:
        return element.root;
    case Simple::Kind::Never:
        return false;
    case Simple::Kind::Not:
        // The negated compound fails as soon as one of its conditions does: :not(a.b) matches an
        // "a" without class b. A false answer may also mean that time ran out, which must not pass
        // for a match. With nothing inside, as in :not(*), no element matches.
        for (const Simple &inside : simple.negated) {
            if (!matchesSimple(inside, element, time)) {
                return !time->over();
            }
        }
        return false;
    }
    return false;
}

// Whether compounds[0..last] of selector match path[0..at], compounds[last]
// at path[at]; false also where the time ran out.
bool matchesFrom(const Selector &selector, int last, const QVector<SvgCascade::Element> &path, int at,
                 svgcss::TimeBound *time)
{
    if (!time->tick()) {
        return false;
    }
    for (const Simple &simple : selector.compounds[size_t(last)].simples) {
        if (!matchesSimple(simple, path.at(at), time)) {
            return false;
        }
    }
    if (last == 0) {
        return true;
    }
    if (selector.child[size_t(last)]) {
        return at > 0 && matchesFrom(selector, last - 1, path, at - 1, time);
    }
    // Tries every ancestor, nearest first, as the nearest match may not satisfy what stands
    // further left. For "a > b c", a b nearest to c but outside an a must not hide a b higher up
    // that is a child of one.
    for (int up = at - 1; up >= 0; --up) {
        if (matchesFrom(selector, last - 1, path, up, time)) {
            return true;
        }
    }
    return false;
}

struct Rule
{
    std::vector<Selector> selectors;
    // Its custom properties and its declarations of a property some
    // declaration of the sheets gives by var().
    std::vector<svgcss::Declaration> declarations;
};

// Importance, then a style attribute's above a sheet's, then specificity,
// then order.
using Rank = std::tuple<bool, bool, int, int>;

// declaration is not owned: it points into the kept rules or into the style attribute's list in
// computed(), and both must stay unmoved while winners are in use.
struct Winner
{
    Rank rank;
    const svgcss::Declaration *declaration = nullptr;
    bool fromStyle = false;
};

} // namespace

struct SvgCascade::Rules
{
    std::vector<Rule> rules;
};

// time is kept as a pointer and used by computed() as well, so it must outlive the cascade.
SvgCascade::SvgCascade(const QStringList &sheets, const QString &targetId, svgcss::TimeBound *time)
    : m_rules(std::make_unique<Rules>())
    , m_targetId(targetId)
    , m_time(time)
{
    // Read twice: first for the properties some declaration gives by var(),
    // then for the rules, each with only the declarations the cascade
    // tells (a sheet of many others holds none of them).
    QSet<QString> byVar;
    int declarations = 0;
    // With ".a{fill:red} g{fill:var(--c);stroke:blue}" the first reading names fill; the second
    // keeps both fill declarations and drops stroke. The plain red is kept because it can beat the
    // var() one, and then no var() is to be told there.
    for (const bool naming : {true, false}) {
        for (const QString &sheet : sheets) {
            // Where the rule being read is matched here, its index in the
            // rules; 0 on the first reading.
            int current = -1;
            svgcss::scan(
                sheet, true, m_time,
                [&](svgcss::Span span, int depth) {
                    // Cleared for each prelude, so that declarations of a rule not read here
                    // aren't added to the rule before it. Rules nested in another block are left
                    // out as well.
                    current = -1;
                    if (depth != 0 || m_time->over()) {
                        return;
                    }
                    std::optional<std::vector<Selector>> selectors =
                        selectorsOf(sheet.mid(span.start, span.end - span.start), m_targetId);
                    if (selectors && naming) {
                        current = 0;
                    } else if (selectors) {
                        m_rules->rules.push_back(Rule{std::move(*selectors), {}});
                        current = int(m_rules->rules.size()) - 1;
                    }
                },
                [&](svgcss::Span span) {
                    if (current < 0 || m_beyond) {
                        return;
                    }
                    std::optional<svgcss::Declaration> declaration = svgcss::declarationAt(sheet, span);
                    if (!declaration) {
                        return;
                    }
                    const bool custom = svgcss::isCustom(declaration->name);
                    if (naming) {
                        if (!custom && svgcss::usesVar(declaration->value)) {
                            byVar.insert(declaration->name);
                        }
                    } else if (custom || byVar.contains(declaration->name)) {
                        m_rules->rules[size_t(current)].declarations.push_back(std::move(*declaration));
                        // Set by the first declaration past the bound, after which the callback
                        // takes no more.
                        m_beyond = ++declarations > MaximumDeclarations;
                    }
                });
        }
    }
    std::vector<Rule> told;
    for (Rule &rule : m_rules->rules) {
        // Rules left without declarations would only cost matching time at each element.
        if (!rule.declarations.empty() && m_time->tick()) {
            told.push_back(std::move(rule));
        }
    }
    m_rules->rules = std::move(told);
    if (m_beyond) {
        // isEmpty() is then true as well, so only beyondBounds() tells this case from sheets with
        // nothing to match.
        m_rules->rules.clear();
    }
}

// Defined here, where Rules is complete, as the unique_ptr needs that to delete it.
SvgCascade::~SvgCascade() = default;

bool SvgCascade::isEmpty() const
{
    return m_rules->rules.empty();
}

// Judges the prelude alone; whether its rule is nested in another block is not known here.
bool SvgCascade::matchesByElement(const QString &prelude) const
{
    return bool(selectorsOf(prelude, m_targetId));
}

// Offers the matching rules' declarations, then the style attribute's, keeps the highest rank for
// each name, and sorts the winners into custom properties and var() declarations.
std::optional<SvgCascade::Computed>
SvgCascade::computed(const QVector<Element> &path, const svgcss::Properties &inherited, const QString &style) const
{
    if (m_beyond) {
        return std::nullopt;
    }
    QHash<QString, Winner> winners;
    const auto offer = [&winners](const svgcss::Declaration &declaration, Rank rank, bool fromStyle) {
        const auto found = winners.find(declaration.name);
        if (found == winners.end() || found->rank < rank) {
            winners.insert(declaration.name, Winner{rank, &declaration, fromStyle});
        }
    };
    int order = 0;
    for (const Rule &rule : m_rules->rules) {
        // A rule counts with the most specific of its selectors that match, so those no higher
        // than one already matched are skipped. It starts at -1 because "*" has specificity 0 and
        // must still count as a match.
        int specificity = -1;
        for (const Selector &selector : rule.selectors) {
            if (selector.specificity > specificity &&
                matchesFrom(selector, int(selector.compounds.size()) - 1, path, path.size() - 1, m_time)) {
                specificity = selector.specificity;
            }
        }
        // Asked before the result is used, since a selector cut short by the time looks like one
        // that doesn't match.
        if (m_time->over()) {
            return std::nullopt;
        }
        if (specificity < 0) {
            // Skipped declarations still use up their numbers, so order is a declaration's place
            // among all those kept: after an unmatched rule of 3, the next rule's first is 4.
            order += int(rule.declarations.size());
            continue;
        }
        // Each declaration offered is an entry of the winners taken.
        for (const svgcss::Declaration &declaration : rule.declarations) {
            if (!m_time->tick()) {
                return std::nullopt;
            }
            offer(declaration, Rank{!declaration.priority.isEmpty(), false, specificity, ++order}, false);
        }
    }
    // The style attribute's declarations, kept while winners points at them.
    std::vector<svgcss::Declaration> own;
    // Without "--" the attribute declares no custom property, and its other declarations matter
    // only where they can beat a sheet's; with no winners there is nothing to beat.
    if (style.contains(QLatin1String("--")) || !winners.isEmpty()) {
        svgcss::scan(
            style, false, m_time, [](svgcss::Span, int) {},
            [&](svgcss::Span span) {
                if (own.size() >= size_t(MaximumDeclarations)) {
                    m_beyond = true;
                } else if (std::optional<svgcss::Declaration> declaration = svgcss::declarationAt(style, span)) {
                    own.push_back(std::move(*declaration));
                }
            });
        if (m_beyond) {
            return std::nullopt;
        }
        // Offered only once own is complete: growing the vector moves its declarations and would
        // leave the winners pointing at freed memory.
        for (const svgcss::Declaration &declaration : own) {
            if (!m_time->tick()) {
                return std::nullopt;
            }
            offer(declaration, Rank{!declaration.priority.isEmpty(), true, 0, ++order}, true);
        }
    }
    if (m_time->over()) {
        return std::nullopt;
    }
    Computed computed;
    computed.properties = inherited;
    std::vector<const Winner *> fromSheets;
    for (auto winner = winners.cbegin(); winner != winners.cend(); ++winner) {
        const svgcss::Declaration &declaration = *winner->declaration;
        // The first custom property declared here copies the inherited ones.
        const qint64 copied =
            svgcss::isCustom(declaration.name) && !computed.declaresProperties ? qint64(inherited.size()) : 0;
        // Added up over all calls, not just this element, so many elements that each declare one
        // property are bounded together.
        m_copied += copied;
        m_beyond = m_copied > MaximumCopiedProperties || computed.properties.size() >= MaximumDeclarations;
        if (m_beyond || !m_time->charge(svgcss::TimeBound::EntryUnits * (1 + copied))) {
            return std::nullopt;
        }
        if (svgcss::isCustom(declaration.name)) {
            computed.properties.insert(declaration.name, declaration.value);
            // A winner from the style attribute has done its work by displacing the sheets'
            // declaration and is not told; a sheet's winner without var() is dropped likewise.
            computed.declaresProperties = true;
        } else if (!winner->fromStyle && svgcss::usesVar(declaration.value)) {
            fromSheets.push_back(&winner.value());
        }
    }
    if (!m_time->charge(qint64(fromSheets.size()) * svgcss::TimeBound::EntryUnits * 8)) {
        return std::nullopt;
    }
    // The hash gives its entries in no useful order. Sorting by the order field alone, not the
    // whole rank, restores the order written, whatever the importance or specificity.
    std::sort(fromSheets.begin(), fromSheets.end(),
              [](const Winner *a, const Winner *b) { return std::get<3>(a->rank) < std::get<3>(b->rank); });
    for (const Winner *winner : fromSheets) {
        computed.fromSheets.push_back(*winner->declaration);
    }
    return computed;
}
