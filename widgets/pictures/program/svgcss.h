#pragma once

#include <QHash>
#include <QString>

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

// The var() a whole document may still expand, shared by its values.
class Expansions final
{
public:
    explicit Expansions(int count)
        : m_left(count)
    {}

    // Takes one; false where none is left.
    bool take()
    {
        if (m_left <= 0) {
            return false;
        }
        --m_left;
        return true;
    }
    bool exhausted() const { return m_left <= 0; }

private:
    int m_left;
};

// Adds the custom properties the declarations of css declare, in the order
// written (a later one replaces an earlier): every rule's, where isSheet,
// else a style attribute's.
void collectCustomProperties(const QString &css, bool isSheet, Properties *into);

// value with each var() replaced by its custom property's value, or by its
// fallback where properties has none (or the property's own value does not
// resolve); nothing where neither, or where the bounds end it: the
// declaration is then invalid, and a page takes the property as unset.
std::optional<QString> substituted(const QString &value, const Properties &properties, Expansions *expansions);

// css (a sheet where isSheet, else a style attribute) with each declaration
// that uses var() resolved, or left out where it does not resolve; nothing
// where the result would pass maximumChars or the document's expansions
// ran out.
std::optional<QString> withVariablesResolved(const QString &css, bool isSheet, const Properties &properties,
                                             Expansions *expansions, int maximumChars);

// A sheet whose :target selects the element of id targetId (an id as
// pictureprotocol::isFragment takes it), or nothing where targetId is empty:
// the element a page's address names. Nothing where the result would pass
// maximumChars.
std::optional<QString> withTarget(const QString &sheet, const QString &targetId, int maximumChars);

} // namespace svgcss
