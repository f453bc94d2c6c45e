#pragma once

#include <QHash>
#include <QString>

#include <functional>
#include <optional>

// What of CSS a page's engine does and librsvg does not, done on the text of
// an SVG's style sheet or style attribute before librsvg reads it: custom
// properties (var()) and the :target pseudo-class. Text in, text out; no
// selector is matched here. Each function reads its text once; what var()
// expands is bounded a value (MaximumValueExpansions, MaximumValueChars)
// and a document (Expansions), and what a text grows to by maximumChars.
namespace svgcss {

// Custom properties by name ("--main"), each its value as declared (without
// "!important").
using Properties = QHash<QString, QString>;

// A cycle or a value that grows at each level of var() ends there: the
// value does not resolve.
constexpr int MaximumValueExpansions = 64;
constexpr int MaximumValueChars = 1024;

// The processor time this process has taken, in milliseconds.
qint64 processorMs();

// The processor time a rewrite may take in all, from its start, counted by
// the work done: each step charges its units of work (a character read,
// compared or copied is one; an entry of a table taken or copied is
// EntryUnits), and the clock is read whenever UnitsBetweenReadings have
// been charged since it was last read, so that no stretch of the rewrite
// between two readings takes more than a fraction of a millisecond, however
// the work falls among elements, declarations and characters.
class TimeBound final
{
public:
    static constexpr qint64 EntryUnits = 32;
    static constexpr qint64 UnitsBetweenReadings = 64 * 1024;

    TimeBound(qint64 startedMs, qint64 limitMs)
        : m_endMs(startedMs + limitMs)
    {}

    // Reads the clock; false once the time is over.
    bool within();
    // units of work done, or about to be done; false once the time is over.
    bool charge(qint64 units)
    {
        m_units += qMax<qint64>(units, 0);
        return m_units < m_nextReading ? !m_over : read();
    }
    // One entry's work.
    bool tick() { return charge(EntryUnits); }
    bool over() const { return m_over; }

private:
    bool read()
    {
        m_nextReading = m_units + UnitsBetweenReadings;
        return within();
    }

    qint64 m_endMs;
    qint64 m_units = 0;
    qint64 m_nextReading = UnitsBetweenReadings;
    bool m_over = false;
};

// The var() a whole document may still expand, shared by its values, within
// the rewrite's time.
class Expansions final
{
public:
    Expansions(int count, TimeBound *time)
        : m_left(count)
        , m_time(time)
    {}

    // Takes one; false where none is left or the time is over.
    bool take()
    {
        if (m_left <= 0) {
            m_refused = true;
        }
        if (m_refused || !m_time->within()) {
            return false;
        }
        --m_left;
        return true;
    }
    // Whether one was asked for beyond the count, or the time is over.
    bool exhausted() const { return m_refused || m_time->over(); }
    TimeBound *time() const { return m_time; }

private:
    int m_left;
    bool m_refused = false;
    TimeBound *m_time;
};

// A span of a text: [start, end).
struct Span
{
    int start = 0;
    int end = 0;
};

// Calls prelude for each rule's prelude (its selectors, or an at-rule's
// head) with the depth of blocks it stands in (0: none, a rule of the sheet
// itself), and declaration for each declaration's span, in the order
// written, of css: a sheet where isSheet, else a style attribute. Each
// character read and each declaration are charged to time; the scan ends
// where it is over (the caller then finds time->over()).
void scan(const QString &css, bool isSheet, TimeBound *time, const std::function<void(Span, int depth)> &prelude,
          const std::function<void(Span)> &declaration);

struct Declaration
{
    QString name;
    QString value;
    // " !important" as written, or empty.
    QString priority;
};

// A declaration's name and value; nothing where the span holds none, or
// where it declares a custom property of a value beyond
// MaximumValueChars, which is refused where it is declared (no var()
// that names it copies it).
std::optional<Declaration> declarationAt(const QString &css, Span span);

bool isCustom(const QString &name);
bool usesVar(const QString &value);

// Adds the custom properties the declarations of css declare, in the order
// written (a later one replaces an earlier): every rule's, where isSheet,
// else a style attribute's; as far as time allows, and no further once into
// holds more than maximum.
void collectCustomProperties(const QString &css, bool isSheet, TimeBound *time, int maximum, Properties *into);

// value with each var() replaced by its custom property's value, or by its
// fallback where properties has none (or the property's own value does not
// resolve); nothing where neither, or where the bounds end it: the
// declaration is then invalid, and a page takes the property as unset.
std::optional<QString> substituted(const QString &value, const Properties &properties, Expansions *expansions);

// css (a sheet where isSheet, else a style attribute) with each declaration
// that uses var() resolved, or left out where it does not resolve, or where
// perElement takes its rule's prelude (its var() then resolved at each
// element the rule matches; only a rule of the sheet itself, not one inside
// an at-rule's block, is offered to it); nothing where the result would pass
// maximumChars or the document's expansions ran out.
std::optional<QString> withVariablesResolved(const QString &css, bool isSheet, const Properties &properties,
                                             Expansions *expansions, int maximumChars,
                                             const std::function<bool(const QString &prelude)> &perElement = {});

// A sheet whose :target selects the element of id targetId (an id as
// pictureprotocol::isFragment takes it), or nothing where targetId is empty:
// the element a page's address names. Nothing where the result would pass
// maximumChars or where time is over.
std::optional<QString> withTarget(const QString &sheet, const QString &targetId, int maximumChars, TimeBound *time);

} // namespace svgcss
