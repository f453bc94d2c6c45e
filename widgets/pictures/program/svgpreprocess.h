#pragma once

#include "widgets/pictures/program/svgfragment.h"

#include <QByteArray>

#include <optional>

// Takes an SVG's markup nearer to what a page's engine draws of it, before
// librsvg reads it:
// - a feDropShadow (whose shape librsvg leaves out) becomes its standard
//   equivalent: feGaussianBlur, feOffset, feFlood, feComposite and feMerge;
// - the entities of its DTD are expanded where they are named, so that
//   what they hold is rewritten as if written there;
// - var() is resolved at each element from the custom properties in force
//   there by the cascade (SvgCascade), else its fallback; a declaration or
//   presentation attribute that resolves neither is left out (a page takes
//   it as unset), never drawn black, and a sheet's declaration that uses
//   var() goes to the style of each element it wins at;
// - the fragment of the picture's address (pictureprotocol::isFragment):
//   a <view>'s id or svgView(viewBox(...);preserveAspectRatio(...)) gives
//   the root that viewBox and alignment (a root of no width or height keeps
//   its own viewBox's proportions, as a page lays it out by them, and shows
//   the view fitted in them); any id is the :target of the style sheets
//   (an SVG stack shows the element named), and a document then shows
//   whole, as a page shows it;
// - in a <switch>, a child whose requiredFeatures the engine grants, and
//   that neither is nor holds a foreignObject, is taken as the engine takes
//   it (a draw.io export's "Text is not SVG - cannot display" line stays
//   hidden); a foreignObject's fallback still shows in its place.
// Only what changes is written anew: every other byte stays as it came.
//
// The markup is a member's: the work is bounded by MaximumMarkupBytes, by
// MaximumDepth of nested elements and MaximumAttributes of one, by
// MaximumExpansions of var() (a custom property's value beyond
// svgcss::MaximumValueChars refused where it is declared), by
// MaximumEntityChars an entity (and the references of one run of text or
// one tag together), by MaximumAttributes the defaults of a DTD's ATTLIST
// declarations, by twice MaximumMarkupBytes of rewritten markup in bytes of
// UTF-8, and by TimeBoundMs of processor time (scaled as the program's own,
// picturebudget.h), charged by the work done: the characters read,
// compared and written, and the entries of each element's cascade, so that
// the clock is read inside an element, a style sheet and an attribute as
// well as between elements. At 4 MiB of a diagram's markup, its two
// readings here take about 0.5 s and librsvg's drawing 1.5 s of the
// picture's 4 s.
// Beyond a bound, where Qt's reader does not take the markup or where it is
// not UTF-8, the markup is drawn as written (and a bound reached says so in
// one line on standard error).
class SvgPreprocess final
{
public:
    static constexpr int MaximumMarkupBytes = 4 * 1024 * 1024;
    static constexpr int MaximumDepth = 512;
    // Attributes of one element: Qt's reader takes time of their square.
    static constexpr int MaximumAttributes = 128;
    static constexpr qint64 TimeBoundMs = 1000;
    // The var() a document may expand in all: a document's own custom
    // properties take a few hundred.
    static constexpr int MaximumExpansions = 16384;
    // What one entity of a DTD may expand to, the entities it names
    // counted: 65,536 characters are taken, 65,537 not.
    static constexpr int MaximumEntityChars = 64 * 1024;

    // markup: an SVG's, not compressed. fragment: checked, or empty.
    // fittedView, where given, is told the <view> the fragment names where
    // the root was given it fitted to its own proportions (a root of no
    // width or height): a page that shows the picture in a box of other
    // proportions fits that view into the box instead.
    // boundReached, where given, is told the bound that left the markup as
    // written (the words of the line on standard error), else emptied.
    static QByteArray prepared(const QByteArray &markup, const QByteArray &fragment,
                               std::optional<svgfragment::View> *fittedView = nullptr,
                               QByteArray *boundReached = nullptr);
};
