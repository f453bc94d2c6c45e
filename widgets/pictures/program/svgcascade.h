#pragma once

#include "widgets/pictures/program/svgcss.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVector>

#include <memory>
#include <optional>

// The part of a page's cascade that librsvg does not give: which custom
// properties are in force at an element, and which of the style sheets'
// declarations that use var() win there. Rules are matched per element by
// their selectors, ranked by importance, specificity and order, a style
// attribute above every rule of a sheet, and custom properties inherit down
// the tree. Selectors of types, ids, classes, attributes (present, equal or
// one of its words), :root, :target and :not() of those, joined by
// descendant and child combinators, are matched here; a rule of any other
// selector is not (its var() are resolved for the whole document, as
// before librsvg reads it).
//
// A table of many entries is copied, grown and freed in steps too long to
// read the clock inside: the declarations the sheets give the cascade, the
// custom properties in force at an element, and those copied at all the
// elements that declare their own, are bounded (MaximumDeclarations,
// MaximumCopiedProperties).
class SvgCascade final
{
public:
    static constexpr int MaximumDeclarations = 16384;
    static constexpr qint64 MaximumCopiedProperties = 1024 * 1024;

    // One element as selectors see it.
    struct Element
    {
        // Its local name: a type selector names no namespace.
        QString name;
        QString id;
        QStringList classes;
        // Its attributes of no namespace.
        QHash<QString, QString> attributes;
        bool root = false;
    };

    // What wins at an element.
    struct Computed
    {
        // The custom properties in force at it.
        svgcss::Properties properties;
        // Whether it declares any of them: else they are its parent's.
        bool declaresProperties = false;
        // The sheets' declarations that use var() and win at it, with
        // their priority, in the order written.
        QVector<svgcss::Declaration> fromSheets;
    };

    // sheets: the document's style sheets, in document order. targetId: the
    // element a page takes as :target, or empty.
    SvgCascade(const QStringList &sheets, const QString &targetId, svgcss::TimeBound *time);
    ~SvgCascade();
    SvgCascade(const SvgCascade &) = delete;
    SvgCascade &operator=(const SvgCascade &) = delete;

    // Whether the sheets hold no rule to match: no element needs to be
    // told.
    bool isEmpty() const;
    // Whether the sheets, or the elements told so far, hold more custom
    // properties or declarations than the bounds: the cascade then tells
    // no element.
    bool beyondBounds() const { return m_beyond; }

    // Whether a rule of this prelude (as a sheet writes it) is matched
    // here, so that its var() are resolved at each element it matches.
    bool matchesByElement(const QString &prelude) const;

    // The element at the end of path (its ancestors before it, outermost
    // first), inherited being its parent's custom properties and style its
    // style attribute; nothing where the rewrite's time ran out or the
    // bounds are passed.
    std::optional<Computed> computed(const QVector<Element> &path, const svgcss::Properties &inherited,
                                     const QString &style) const;

private:
    struct Rules;
    std::unique_ptr<Rules> m_rules;
    QString m_targetId;
    svgcss::TimeBound *m_time;
    mutable qint64 m_copied = 0;
    mutable bool m_beyond = false;
};
