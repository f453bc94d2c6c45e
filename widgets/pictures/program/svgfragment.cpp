/*
 * Turns the fragment of an address into what to show: a target id, or a viewBox with its
 * preserveAspectRatio. wantedOf() reads the fragment; fitToRoot() then needs wanted->viewBox
 * filled in, by svgView() or by the caller from a view element, and changes it in place. Both pass
 * boxes through rectangleOf() and boxText(), so a box they write is four plain numbers with spaces
 * between.
 */
#include "widgets/pictures/program/svgfragment.h"

#include <QRectF>
#include <QRegularExpression>
#include <QStringList>

#include <cmath>
#include <optional>

namespace svgfragment {

std::optional<QRectF> rectangleOf(const QString &text)
{
    static const QRegularExpression separators(QStringLiteral("[\\s,]+"));
    const QStringList numbers = text.split(separators, Qt::SkipEmptyParts);
    if (numbers.size() != 4) {
        return std::nullopt;
    }
    double values[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        values[i] = numbers.at(i).toDouble(&ok);
        if (!ok || !std::isfinite(values[i])) {
            return std::nullopt;
        }
    }
    if (!(values[2] > 0) || !(values[3] > 0)) {
        return std::nullopt;
    }
    return QRectF(values[0], values[1], values[2], values[3]);
}

namespace {

QString boxText(const QRectF &box)
{
    return QStringList{QString::number(box.x(), 'g', 12), QString::number(box.y(), 'g', 12),
                       QString::number(box.width(), 'g', 12), QString::number(box.height(), 'g', 12)}
        .join(QLatin1Char(' '));
}

} // namespace

Wanted wantedOf(const QByteArray &fragment)
{
    Wanted wanted;
    if (!fragment.startsWith("svgView(")) {
        wanted.targetId = QString::fromLatin1(fragment);
        return wanted;
    }
    // The 8 characters of svgView( and 1 closing parenthesis come off, so the fragment must end in
    // one: of the 27 characters of svgView(viewBox(0,0,24,24)) 18 are left.
    const QString inside = QString::fromLatin1(fragment.mid(8, fragment.size() - 9));
    for (const QString &part : inside.split(QLatin1Char(';'))) {
        const QString spec = part.trimmed();
        const int open = spec.indexOf(QLatin1Char('('));
        if (open < 0 || !spec.endsWith(QLatin1Char(')'))) {
            continue;
        }
        const QString name = spec.left(open).trimmed();
        const QString value = spec.mid(open + 1, spec.size() - open - 2).trimmed();
        if (name == QLatin1String("viewBox")) {
            if (const std::optional<QRectF> box = rectangleOf(value)) {
                wanted.viewBox = boxText(*box);
            }
        } else if (name == QLatin1String("preserveAspectRatio")) {
            wanted.aspect = value;
        }
    }
    return wanted;
}

bool sizes(const QString &length)
{
    const QString text = length.trimmed();
    return !text.isEmpty() && !text.endsWith(QLatin1Char('%')) && text != QLatin1String("auto");
}

// Gives the view the root's proportions, wider for meet and narrower for slice. A root of 200 by
// 100 and a view 0 0 50 50 have ratios 4 and 2; the smaller, 2, makes 100 by 50, and centring puts
// x at 0 + (50 - 100) / 2 = -25. With slice it is 4: 50 by 25, with y at 12.5. Where false is
// returned, wanted is unchanged.
bool fitToRoot(const QString &rootViewBox, Wanted *wanted)
{
    const std::optional<QRectF> own = rectangleOf(rootViewBox);
    const std::optional<QRectF> view = rectangleOf(wanted->viewBox);
    QStringList words = wanted->aspect.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.value(0) == QLatin1String("defer")) {
        words.removeFirst();
    }
    const QString align = words.value(0, QStringLiteral("xMidYMid"));
    // The offsets below rely on the eight letters of a word like xMidYMid, with Min, Mid or Max at
    // 1 and at 5.
    if (!own || !view || align.size() != 8 || align == QLatin1String("none")) {
        return false;
    }
    const double across = own->width() / view->width();
    const double down = own->height() / view->height();
    const double scale = words.value(1) == QLatin1String("slice") ? qMax(across, down) : qMin(across, down);
    const double width = own->width() / scale;
    const double height = own->height() / scale;
    const auto start = [](double from, double side, double shown, const QStringRef &where) {
        if (where == QLatin1String("Min")) {
            return from;
        }
        return where == QLatin1String("Max") ? from + side - shown : from + (side - shown) / 2;
    };
    const double x = start(view->x(), view->width(), width, align.midRef(1, 3));
    const double y = start(view->y(), view->height(), height, align.midRef(5, 3));
    wanted->viewBox = boxText(QRectF(x, y, width, height));
    return true;
}

} // namespace svgfragment
