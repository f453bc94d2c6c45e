/*
 * Cuts CSS text into spans and writes it again with var() and :target worked out. scan() walks the
 * text once and hands spans to callbacks, which collect pairs of span and new text; replaced()
 * then splices them in. Custom properties must be gathered by collectCustomProperties() before
 * substituted() or withVariablesResolved() looks them up. One TimeBound, also reached through
 * Expansions, is shared by these steps and stays over once it is over, so an early end of scan()
 * shows there and not in a return value.
 */
#include "widgets/pictures/program/svgcss.h"

#include <algorithm>
#include <functional>
#include <vector>

#include <time.h>

namespace svgcss {

namespace {

bool isNameChar(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('-') || c == QLatin1Char('_') || c.unicode() >= 0x80;
}

// The index past a comment or string that starts at at, else at itself.
int pastCommentOrString(const QString &text, int at)
{
    const QChar c = text.at(at);
    if (c == QLatin1Char('/') && at + 1 < text.size() && text.at(at + 1) == QLatin1Char('*')) {
        const int end = text.indexOf(QLatin1String("*/"), at + 2);
        return end < 0 ? text.size() : end + 2;
    }
    if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
        int i = at + 1;
        while (i < text.size() && text.at(i) != c && text.at(i) != QLatin1Char('\n')) {
            i += text.at(i) == QLatin1Char('\\') ? 2 : 1;
        }
        return qMin(i + 1, int(text.size()));
    }
    if (c == QLatin1Char('\\')) {
        return qMin(at + 2, int(text.size()));
    }
    return at;
}

// Where the next var( begins at or after from, as a function of its own
// (not the tail of a longer name); -1 where none.
int nextVar(const QString &value, int from)
{
    for (int at = value.indexOf(QLatin1String("var("), from, Qt::CaseInsensitive); at >= 0;
         at = value.indexOf(QLatin1String("var("), at + 1, Qt::CaseInsensitive)) {
        if (at == 0 || !isNameChar(value.at(at - 1))) {
            return at;
        }
    }
    return -1;
}

// The index of the parenthesis that closes the one at open; -1 where none.
int closing(const QString &value, int open)
{
    int depth = 0;
    int i = open;
    while (i < value.size()) {
        const int past = pastCommentOrString(value, i);
        if (past != i) {
            i = past;
            continue;
        }
        if (value.at(i) == QLatin1Char('(')) {
            ++depth;
        } else if (value.at(i) == QLatin1Char(')') && --depth == 0) {
            return i;
        }
        ++i;
    }
    return -1;
}

// The first comma outside parentheses and strings; -1 where none.
int topLevelComma(const QString &text)
{
    int depth = 0;
    int i = 0;
    while (i < text.size()) {
        const int past = pastCommentOrString(text, i);
        if (past != i) {
            i = past;
            continue;
        }
        const QChar c = text.at(i);
        if (c == QLatin1Char('(')) {
            ++depth;
        } else if (c == QLatin1Char(')')) {
            --depth;
        } else if (c == QLatin1Char(',') && depth == 0) {
            return i;
        }
        ++i;
    }
    return -1;
}

// Resolves depth first: each var() is replaced by its property's value, itself resolved by this
// same function, and one var() without a result makes the whole value nothing. With --a: var(--b)
// and --b: 2px, "1px var(--a)" becomes "1px 2px" and takes two expansions. All levels of one value
// share budget, which is what ends a cycle.
std::optional<QString> substituted(const QString &value, const Properties &properties, Expansions *expansions,
                                   int *budget)
{
    QString out;
    int from = 0;
    for (int at = nextVar(value, 0); at >= 0; at = nextVar(value, from)) {
        out += value.midRef(from, at - from);
        const int open = at + 3;
        const int close = closing(value, open);
        if (close < 0 || --*budget < 0 || !expansions->take()) {
            return std::nullopt;
        }
        const QString inside = value.mid(open + 1, close - open - 1);
        const int comma = topLevelComma(inside);
        const QString name = (comma < 0 ? inside : inside.left(comma)).trimmed();
        if (!isCustom(name)) {
            return std::nullopt;
        }
        std::optional<QString> resolved;
        const auto declared = properties.constFind(name);
        if (declared != properties.constEnd()) {
            resolved = substituted(declared.value(), properties, expansions, budget);
        }
        if (!resolved && comma >= 0) {
            // The fallback is all that follows the first top-level comma, later commas included:
            // for var(--f, Arial, serif) it is "Arial, serif". It is tried too where the property
            // exists but did not resolve.
            resolved = substituted(inside.mid(comma + 1).trimmed(), properties, expansions, budget);
        }
        if (!resolved) {
            return std::nullopt;
        }
        out += *resolved;
        // Tested after each piece and at each level, so that values which name others twice over
        // cannot double many times before the bound is seen.
        if (out.size() > MaximumValueChars) {
            return std::nullopt;
        }
        from = close + 1;
    }
    out += value.midRef(from);
    if (out.size() > MaximumValueChars) {
        return std::nullopt;
    }
    return out;
}

// text with each span replaced; nothing where it would pass maximumChars.
std::optional<QString> replaced(const QString &text, const std::vector<std::pair<Span, QString>> &replacements,
                                int maximumChars)
{
    // The spans must be in order and must not overlap, as scan() hands them on. The length is
    // worked out in 64 bits before anything is copied: 10 characters with [2, 5) replaced by 5
    // others give 10 + 5 - 3 = 12.
    qint64 length = text.size();
    for (const auto &replacement : replacements) {
        length += replacement.second.size() - (replacement.first.end - replacement.first.start);
    }
    if (length > maximumChars) {
        return std::nullopt;
    }
    if (replacements.empty()) {
        return text;
    }
    QString out;
    out.reserve(int(length));
    int from = 0;
    for (const auto &replacement : replacements) {
        out += text.midRef(from, replacement.first.start - from);
        out += replacement.second;
        from = replacement.first.end;
    }
    out += text.midRef(from);
    return out;
}

} // namespace

qint64 processorMs()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

bool TimeBound::within()
{
    // Once over it stays over, and the clock is not read again; the millisecond m_endMs itself is
    // still within.
    m_over = m_over || processorMs() > m_endMs;
    return !m_over;
}

// Keeps segment at the start of the piece being read and ends it at {, ; or } outside parentheses,
// strings and comments. For a{x:1} the prelude is [0, 1) and the declaration [2, 5). Spans keep
// their white space and may be empty, as after a block's last semicolon, so takers must trim and
// check them.
void scan(const QString &css, bool isSheet, TimeBound *time, const std::function<void(Span, int depth)> &prelude,
          const std::function<void(Span)> &declaration)
{
    // Characters are charged a block at a time; a declaration or a prelude
    // as it is handed on, with the work of the one who takes it.
    constexpr int Block = 1024;
    int charged = 0;
    // A style attribute is read as if already inside a block, so its declarations are reported
    // from the first character.
    int depth = isSheet ? 0 : 1;
    int parens = 0;
    int segment = 0;
    int i = 0;
    while (i < css.size()) {
        if (i - charged >= Block) {
            if (!time->charge(i - charged)) {
                return;
            }
            charged = i;
        }
        const int past = pastCommentOrString(css, i);
        if (past != i) {
            i = past;
            continue;
        }
        const QChar c = css.at(i);
        // While a parenthesis is open, braces and semicolons are plain characters, so the one in
        // url(data:image/png;base64,AA) does not cut its declaration.
        if (c == QLatin1Char('(')) {
            ++parens;
        } else if (c == QLatin1Char(')') && parens > 0) {
            --parens;
        } else if (parens == 0 && c == QLatin1Char('{')) {
            if (!time->charge(TimeBound::EntryUnits + i - segment)) {
                return;
            }
            prelude({segment, i}, isSheet ? depth : depth - 1);
            ++depth;
            segment = i + 1;
        } else if (parens == 0 && (c == QLatin1Char(';') || c == QLatin1Char('}'))) {
            // A semicolon outside any block ends an at-rule such as @import.
            if (depth > 0) {
                if (!time->charge(TimeBound::EntryUnits + i - segment)) {
                    return;
                }
                declaration({segment, i});
            }
            if (c == QLatin1Char('}')) {
                depth = qMax(isSheet ? 0 : 1, depth - 1);
            }
            segment = i + 1;
        }
        ++i;
    }
    // The last declaration may lack its semicolon or brace: color:red in a style attribute is
    // handed on here.
    if (depth > 0 && segment < css.size() && time->charge(TimeBound::EntryUnits + css.size() - segment)) {
        declaration({segment, int(css.size())});
    }
}

std::optional<Declaration> declarationAt(const QString &css, Span span)
{
    const QStringRef text = css.midRef(span.start, span.end - span.start);
    const int colon = text.indexOf(QLatin1Char(':'));
    if (colon < 0) {
        return std::nullopt;
    }
    Declaration declaration;
    declaration.name = text.left(colon).trimmed().toString();
    if (declaration.name.isEmpty() || !std::all_of(declaration.name.cbegin(), declaration.name.cend(), isNameChar)) {
        return std::nullopt;
    }
    const QStringRef value = text.mid(colon + 1).trimmed();
    // A first test before the value is copied, with slack for a priority still attached: 1,024
    // characters and " !important" make 1,035, which passes 1,040, and the exact test comes once
    // the priority is cut off.
    if (isCustom(declaration.name) && value.size() > MaximumValueChars + 16) {
        return std::nullopt;
    }
    declaration.value = value.toString();
    const int bang = declaration.value.lastIndexOf(QLatin1Char('!'));
    if (bang >= 0 &&
        declaration.value.midRef(bang + 1).trimmed().compare(QLatin1String("important"), Qt::CaseInsensitive) == 0) {
        // The space stands in for the one trimmed from the value: "red !important" splits into
        // "red" and " !important", which can be joined again as they are.
        declaration.priority = QLatin1Char(' ') + declaration.value.mid(bang);
        declaration.value = declaration.value.left(bang).trimmed();
    }
    if (isCustom(declaration.name) && declaration.value.size() > MaximumValueChars) {
        return std::nullopt;
    }
    return declaration;
}

bool isCustom(const QString &name)
{
    return name.size() > 2 && name.startsWith(QLatin1String("--"));
}

bool usesVar(const QString &value)
{
    return nextVar(value, 0) >= 0;
}

void collectCustomProperties(const QString &css, bool isSheet, TimeBound *time, int maximum, Properties *into)
{
    scan(
        css, isSheet, time, [](Span, int) {},
        [&](Span span) {
            // Lets into reach maximum + 1 names, so that the caller can tell too many from just
            // enough by its size. Past that, even a name already held keeps its old value.
            if (into->size() > maximum) {
                return;
            }
            const std::optional<Declaration> declaration = declarationAt(css, span);
            if (declaration && isCustom(declaration->name)) {
                into->insert(declaration->name, declaration->value);
            }
        });
}

std::optional<QString> substituted(const QString &value, const Properties &properties, Expansions *expansions)
{
    int budget = MaximumValueExpansions;
    return substituted(value, properties, expansions, &budget);
}

// Collects the replacements first and splices them together at the end, since the spans are
// offsets into css as it came. With no --c, "fill: var(--c, red) !important" becomes "fill:red
// !important"; a declaration that does not resolve becomes empty text, and its semicolon stays.
std::optional<QString> withVariablesResolved(const QString &css, bool isSheet, const Properties &properties,
                                             Expansions *expansions, int maximumChars,
                                             const std::function<bool(const QString &prelude)> &perElement)
{
    std::vector<std::pair<Span, QString>> replacements;
    // What the replacements add, counted as they are made: a sheet of many
    // declarations stops as soon as it passes the bound.
    qint64 growth = 0;
    // Whether the rule being read has its var() resolved at each element.
    bool ruleOfElements = false;
    scan(
        css, isSheet, expansions->time(),
        [&](Span span, int depth) {
            ruleOfElements = depth == 0 && perElement && perElement(css.mid(span.start, span.end - span.start));
        },
        [&](Span span) {
            if (growth > maximumChars || expansions->exhausted()) {
                return;
            }
            const std::optional<Declaration> declaration = declarationAt(css, span);
            if (!declaration || isCustom(declaration->name) || nextVar(declaration->value, 0) < 0) {
                return;
            }
            if (ruleOfElements) {
                replacements.emplace_back(span, QString());
                return;
            }
            const std::optional<QString> value = substituted(declaration->value, properties, expansions);
            replacements.emplace_back(
                span, value ? declaration->name + QLatin1Char(':') + *value + declaration->priority : QString());
            growth += replacements.back().second.size();
        });
    // A value the document's bounds cut short was recorded above as empty text, just like an
    // invalid one; returning nothing keeps that half-resolved text from being used. The charge is
    // for the copying replaced() is about to do.
    if (growth > maximumChars || expansions->exhausted() ||
        !expansions->time()->charge(css.size() + qint64(replacements.size()) * TimeBound::EntryUnits)) {
        return std::nullopt;
    }
    return replaced(css, replacements, maximumChars);
}

std::optional<QString> withTarget(const QString &sheet, const QString &targetId, int maximumChars, TimeBound *time)
{
    // :not(*) matches no element. An attribute selector weighs as much as a pseudo-class, where
    // #id would weigh more and could change which rule wins.
    const QString selector =
        targetId.isEmpty() ? QStringLiteral(":not(*)") : QLatin1String("[id=\"") + targetId + QLatin1String("\"]");
    static const QLatin1String target(":target");
    std::vector<std::pair<Span, QString>> replacements;
    scan(
        sheet, true, time,
        [&](Span span, int) {
            const QStringRef prelude = sheet.midRef(span.start, span.end - span.start);
            // Each :target found takes 7 characters of the sheet and selector is no shorter, so
            // the result is at least the count times the selector's length; past maximumChars
            // replaced() would refuse it, and collecting can stop.
            for (int at = prelude.indexOf(target, 0, Qt::CaseInsensitive);
                 at >= 0 && qint64(replacements.size()) * selector.size() <= maximumChars;
                 at = prelude.indexOf(target, at + 1, Qt::CaseInsensitive)) {
                const int end = at + target.size();
                const bool pseudoElement = at > 0 && prelude.at(at - 1) == QLatin1Char(':');
                if (!pseudoElement && (end == prelude.size() || !isNameChar(prelude.at(end)))) {
                    replacements.emplace_back(Span{span.start + at, span.start + end}, selector);
                }
            }
        },
        [](Span) {});
    // scan() may have ended early, with later :target left as they were; the charge then fails,
    // and the part-done sheet is not returned.
    if (!time->charge(sheet.size() + qint64(replacements.size()) * TimeBound::EntryUnits)) {
        return std::nullopt;
    }
    return replaced(sheet, replacements, maximumChars);
}

} // namespace svgcss
