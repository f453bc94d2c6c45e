#pragma once

#include <QHash>
#include <QString>

#include <optional>

// What of CSS a page's engine does and librsvg does not, done on the text of
// an SVG's style sheet or style attribute before librsvg reads it: custom
// properties (var()) and the :target pseudo-class. Text in, text out; no
// selector is matched here. Each function reads its text once; var()'s
// expansion is bounded by MaximumExpansions and MaximumValueChars a value.
namespace svgcss {

// Custom properties by name ("--main"), each its value as declared (without
// "!important").
using Properties = QHash<QString, QString>;

// The var() a value may expand, nested ones included: a cycle or a value
// that doubles at each level ends there.
constexpr int MaximumExpansions = 64;
constexpr int MaximumValueChars = 4096;

// Adds the custom properties the declarations of css declare, in the order
// written (a later one replaces an earlier): every rule's, where isSheet,
// else a style attribute's.
void collectCustomProperties(const QString &css, bool isSheet, Properties *into);

// value with each var() replaced by its custom property's value, or by its
// fallback where properties has none (or the property's own value does not
// resolve); nothing where neither: the declaration is then invalid, and a
// page takes the property as unset.
std::optional<QString> substituted(const QString &value, const Properties &properties);

// css (a sheet where isSheet, else a style attribute) with each declaration
// that uses var() resolved, or left out where it does not resolve.
QString withVariablesResolved(const QString &css, bool isSheet, const Properties &properties);

// A sheet whose :target selects the element of id targetId (an id as
// pictureprotocol::isFragment takes it), or nothing where targetId is empty:
// the element a page's address names.
QString withTarget(const QString &sheet, const QString &targetId);

} // namespace svgcss
