/*
 * Builds SVG texts in memory and checks the verdict of SvgCost::excess() on them, where an empty
 * string means the picture may be drawn and other text says why not. The helpers at the top each
 * return a fragment or a finished document, and the data slots combine them into named rows. The
 * first test compares verdicts with expected text, the second times the judge on large input, and
 * the third loads accepted pictures in a QWebView and times loading and drawing together. Many
 * rows come in pairs just below and just above a bound, so changing a bound means changing both
 * sides here.
 */
#include "widgets/svgcost.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QTest>
#include <QWebFrame>
#include <QWebView>

#include <functional>

namespace {

// The opening tag binds the xlink prefix; without that, the fragments using xlink:href would not
// be namespace-well-formed XML. The tag stays open here for svg() to close.
const QByteArray Head = "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
                        "width=\"400\" height=\"400\" viewBox=\"0 0 400 400\">";

// The body goes in unescaped, so it has to be markup that is well-formed by itself unless a row
// wants a broken document.
QByteArray svg(const QByteArray &body)
{
    return Head + body + "</svg>";
}

QByteArray number(qint64 value)
{
    return QByteArray::number(value);
}

QByteArray colour(quint32 value)
{
    // The mask keeps 24 bits and the padding keeps six digits: 999 is 3e7 in hex and becomes
    // #0003e7. Unpadded, #3e7 would be read as the three-digit shorthand of another colour.
    return "#" + QByteArray::number(value & 0xffffff, 16).rightJustified(6, '0');
}

// Calls `one` with 0 up to count - 1 in order and joins the results; a count of zero gives an
// empty array.
QByteArray repeated(int count, const std::function<QByteArray(int)> &one)
{
    QByteArray all;
    for (int i = 0; i < count; ++i) {
        all += one(i);
    }
    return all;
}

// Small coloured squares, each its own.
QByteArray rects(int count, int size = 4)
{
    return repeated(count, [size](int i) -> QByteArray {
        // Columns wrap after 400 squares and y moves down 4 after each 100, so square 250 sits at
        // x 250, y 8. The unsigned product may wrap around; as its factor is odd, the low 24 bits
        // differ for the first 16777216 indexes, which keeps the colours distinct. Index 1 gives
        // #3779b1.
        return "<rect x=\"" + number(i % 400) + "\" y=\"" + number(i / 100 % 100 * 4) + "\" width=\"" + number(size) +
               "\" height=\"" + number(size) + "\" fill=\"" + colour(i * 2654435761u) + "\"/>";
    });
}

// Each level a group of `fan` <use> of the level below; the last one
// square: fan^levels squares in a few hundred bytes.
QByteArray useBomb(int levels, int fan = 10, const QByteArray &href = "xlink:href")
{
    QByteArray body = "<defs><g id=\"l0\"><rect width=\"4\" height=\"4\"/></g>";
    // Each level refers only to the level below it, so the references cannot form a cycle. With
    // fan 6 and 4 levels the squares number 6 * 6 * 6 * 6 = 1296, though only one <rect> is
    // written.
    for (int level = 1; level <= levels; ++level) {
        body += "<g id=\"l" + number(level) + "\">";
        for (int i = 0; i < fan; ++i) {
            body += "<use " + href + "=\"#l" + number(level - 1) + "\" x=\"" + number(i) + "\"/>";
        }
        body += "</g>";
    }
    // The levels sit inside <defs> and draw nothing there; the single <use> at the end sets off
    // the whole expansion.
    return svg(body + "</defs><use " + href + "=\"#l" + number(levels) + "\"/>");
}

QByteArray nestedGroups(int depth, const QByteArray &open = "<g>",
                        const QByteArray &inside = "<rect width=\"4\" height=\"4\"/>")
{
    // The closing tag is fixed, so `open` must open exactly one <g>, with whatever attributes. The
    // depth counts these groups alone, not the root or what is inside.
    return repeated(depth, [&open](int) -> QByteArray { return open; }) + inside +
           repeated(depth, [](int) -> QByteArray { return QByteArray("</g>"); });
}

QByteArray points(int count)
{
    return repeated(count, [](int i) -> QByteArray { return number(i % 400) + "," + number(i * 7 % 400) + " "; });
}

// A picture's real bytes, as a member would send it.
QByteArray png(const QSize &size, QImage::Format format = QImage::Format_Grayscale8)
{
    QImage image(size, format);
    // A one-bit image holds indexes into a colour table, so it needs its two colours before index
    // 0 can mean black. Its uniform rows compress very well, which lets a picture of huge
    // dimensions stay small as a file.
    if (format == QImage::Format_Mono) {
        image.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
        image.fill(0);
    } else {
        for (int y = 0; y < size.height(); ++y) {
            uchar *line = image.scanLine(y);
            // Runs over the whole scan line, padding included, one byte at a time; in the 8-bit
            // grey format that is one pixel per byte. The cast wraps the pattern at 256.
            for (int x = 0; x < image.bytesPerLine(); ++x) {
                line[x] = uchar(x * 7 + y * 3);
            }
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QByteArray dataAddress(const QByteArray &type, const QByteArray &bytes)
{
    return "data:" + type + ";base64," + bytes.toBase64();
}

QByteArray image(const QByteArray &address)
{
    return "<image width=\"400\" height=\"400\" xlink:href=\"" + address + "\"/>";
}

// An SVG inside an SVG inside ... `levels` deep.
QByteArray nestedSvgs(int levels)
{
    // The innermost document is not counted in `levels`: 4 levels make five SVGs, one outer and
    // four embedded. Each wrapping encodes the previous text in base64 again, so the size grows by
    // about a third per level.
    QByteArray inner = svg(rects(10));
    for (int level = 0; level < levels; ++level) {
        inner = svg(image(dataAddress("image/svg+xml", inner)));
    }
    return inner;
}

QByteArray opacityStacks(int stacks, int depth)
{
    // The stacks are siblings, so `stacks` changes how many groups there are but not how deep they
    // nest. Each covers the whole picture.
    return repeated(stacks, [depth](int) -> QByteArray {
        return nestedGroups(depth, "<g opacity=\"0.9\">", "<rect width=\"400\" height=\"400\"/>");
    });
}

QByteArray animated(int count)
{
    return repeated(count, [](int i) -> QByteArray {
        return "<rect x=\"" + number(i % 400) +
               "\" width=\"4\" height=\"4\"><animate attributeName=\"x\" from=\"0\" "
               "to=\"400\" dur=\"1s\" repeatCount=\"indefinite\"/></rect>";
    });
}

QByteArray clipped(int count)
{
    // One circle serves as the clip path for the full-size rectangles, so the work grows with the
    // number of clipped elements while the definition stays the same.
    return "<defs><clipPath id=\"c\"><circle r=\"150\" cx=\"200\" cy=\"200\"/></clipPath></defs>" +
           repeated(count, [](int i) -> QByteArray {
               return "<rect width=\"400\" height=\"400\" clip-path=\"url(#c)\" fill=\"" + colour(i * 999u) + "\"/>";
           });
}

QByteArray marked(int vertices)
{
    // marker-mid leaves out the first and last vertex: 2400 points draw 2398 markers.
    return "<defs><marker id=\"m\" markerWidth=\"4\" markerHeight=\"4\"><circle r=\"1\" fill=\"red\"/></marker>"
           "</defs><polyline points=\"" +
           points(vertices) + "\" fill=\"none\" stroke=\"black\" marker-mid=\"url(#m)\"/>";
}

QByteArray texts(int count)
{
    return repeated(count, [](int i) -> QByteArray {
        return "<text x=\"" + number(i % 400) + "\" y=\"" + number(i * 7 % 400) + "\" font-size=\"10\">Hello " +
               number(i) + "</text>";
    });
}

qint64 residentMemoryKb()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) {
        // Where /proc is absent the result is 0, which makes the logged growth meaningless but
        // fails no test.
        return 0;
    }
    const QList<QByteArray> fields = statm.readAll().split(' ');
    // The second field of statm is the resident set in pages; the factor 4 takes a page to be 4
    // KiB.
    return fields.size() > 1 ? fields.at(1).toLongLong() * 4 : 0;
}

} // namespace

// Qt Test pairs a test with its rows by name: the slot ending in _data runs first and fills the
// table, then the test runs once per row. Renaming one of a pair without the other breaks the
// link.
class Tst_svgcost : public QObject
{
    Q_OBJECT

private slots:
    void judgesWhatAnSvgCostsToDraw_data()
    {
        // The names and types of the columns must match the QFETCH calls in the test.
        QTest::addColumn<QByteArray>("picture");
        // Part of the refusal; empty: drawn.
        QTest::addColumn<QString>("refusal");

        // <use> expanded: ten to the levels, measured 0.12 s for a thousand
        // squares, 1.2 s for ten thousand.
        QTest::newRow("<use> bomb of 10^3 squares") << useBomb(3) << QString();
        // The refusal speaks of the count after expansion because the written document is tiny;
        // only following the references reveals its size. The row of 10^4 flat squares further
        // down expects the other wording, for a count taken before expansion.
        QTest::newRow("<use> bomb of 10^4 squares") << useBomb(4) << "elements after <use> expansion, more than 10000";
        QTest::newRow("<use> bomb of 10^5 squares") << useBomb(5) << "elements after <use> expansion";
        QTest::newRow("<use> bomb of 10^6 squares") << useBomb(6) << "elements after <use> expansion";
        QTest::newRow("the bomb through SVG 2 href") << useBomb(4, 10, "href") << "elements after <use> expansion";
        QTest::newRow("6^4 squares, just within") << useBomb(4, 6) << QString();
        QTest::newRow("10^3 squares flat") << svg(rects(1000)) << QString();
        // Leaves room below 10000 for the root element. The next row has 10000 squares, which with
        // the root make 10001.
        QTest::newRow("9990 squares flat") << svg(rects(9990)) << QString();
        QTest::newRow("10^4 squares flat") << svg(rects(10000)) << "more than 10000 elements before <use> expansion";
        QTest::newRow("a group drawn 200 times")
            << svg("<defs><g id=\"g\">" + rects(100) + "</g></defs>" +
                   repeated(200,
                            [](int i) -> QByteArray { return "<use xlink:href=\"#g\" x=\"" + number(i) + "\"/>"; }))
            << "elements after <use> expansion";
        // What the engine refuses to draw, counted once and never followed.
        QTest::newRow("a cycle of <use>")
            << svg("<g id=\"a\"><use xlink:href=\"#b\"/></g><g id=\"b\"><use xlink:href=\"#a\"/></g>"
                   "<use xlink:href=\"#a\"/>")
            << QString();
        QTest::newRow("a <use> of its own group")
            << svg("<g id=\"a\"><rect width=\"1\" height=\"1\"/><use xlink:href=\"#a\"/></g>") << QString();
        QTest::newRow("a <use> of nothing") << svg("<use xlink:href=\"#none\"/><use href=\"#none\"/>") << QString();
        // Both attributes name the same group. Its 4000 squares, written once and drawn once, come
        // to 8000; following both attributes would make it 12000 and cross the bound.
        QTest::newRow("a <use> naming one element twice")
            << svg("<defs><g id=\"g\">" + rects(4000) + "</g></defs><use href=\"#g\" xlink:href=\"#g\"/>") << QString();

        QTest::newRow("nested 60 deep") << svg(nestedGroups(60)) << QString();
        QTest::newRow("nested 70 deep") << svg(nestedGroups(70)) << "nested more than 64 deep";
        QTest::newRow("nested 100000 deep") << svg(nestedGroups(100000)) << "nested more than 64 deep";
        // As written neither group is deeper than 64. Drawn, the path is root, <use>, group b, 30
        // groups, <use>, group a, 40 groups and the square: 1 + 1 + 1 + 30 + 1 + 1 + 40 + 1 = 76.
        QTest::newRow("nested 76 deep through <use>")
            << svg("<defs><g id=\"a\">" + nestedGroups(40) + "</g><g id=\"b\">" +
                   nestedGroups(30, "<g>", "<use xlink:href=\"#a\"/>") + "</g></defs><use xlink:href=\"#b\"/>")
            << "elements nested 76 deep through <use>, more than 64";

        // Off-screen buffers as large as their element, whatever it is.
        QTest::newRow("a pattern of tiny tiles")
            << svg("<defs><pattern id=\"p\" width=\"0.1\" height=\"0.1\" patternUnits=\"userSpaceOnUse\">"
                   "<rect width=\"0.05\" height=\"0.05\"/></pattern></defs>"
                   "<rect width=\"400\" height=\"400\" fill=\"url(#p)\"/>")
            << "<pattern> (#p): an off-screen buffer";
        // In CSS \72 is the letter r and \70 is p, so the value reads url("#p"). A plain text
        // search for "url(#p)" would miss it.
        QTest::newRow("a pattern named in a style sheet, escaped")
            << svg("<defs><pattern id=\"p\" width=\"2\" height=\"2\"><rect width=\"1\" height=\"1\"/></pattern>"
                   "</defs><style>rect { fill: u\\72l(\"#\\70\") }</style><rect width=\"4\" height=\"4\"/>")
            << "<pattern> (#p)";
        // The definition alone costs nothing: the fill names another id, so this pattern is never
        // drawn.
        QTest::newRow("a pattern nobody names")
            << svg("<defs><pattern id=\"p\" width=\"2\" height=\"2\"><rect width=\"1\" height=\"1\"/></pattern>"
                   "</defs><rect width=\"4\" height=\"4\" fill=\"url(#other)\"/>")
            << QString();
        QTest::newRow("a filter of 50 blurs on a huge element")
            << svg("<defs><filter id=\"f\">" +
                   repeated(50, [](int) -> QByteArray { return QByteArray("<feGaussianBlur stdDeviation=\"3\"/>"); }) +
                   "</filter></defs><rect width=\"100000\" height=\"100000\" filter=\"url(#f)\"/>")
            << "<filter> (#f)";
        QTest::newRow("turbulence of 100 octaves")
            << svg("<defs><filter id=\"t\"><feTurbulence baseFrequency=\"0.05\" numOctaves=\"100\"/></filter>"
                   "</defs><rect width=\"10\" height=\"10\" style=\"filter:url('#t')\"/>")
            << "<filter> (#t)";
        // The reference stands in the `to` value of the animation, not in a filter attribute, and
        // still has to be found.
        QTest::newRow("a filter set by an animation")
            << svg("<defs><filter id=\"f\"><feFlood/></filter></defs><rect width=\"4\" height=\"4\">"
                   "<set attributeName=\"filter\" to=\"url(#f)\"/></rect>")
            << "<filter> (#f)";
        QTest::newRow("a mask on a small element")
            << svg("<defs><mask id=\"k\"><rect width=\"4\" height=\"4\" fill=\"white\"/></mask></defs>"
                   "<rect width=\"4\" height=\"4\" mask=\"url(#k)\"/>")
            << "<mask> (#k)";
        // Two elements share the id and the harmless group comes first. A lookup that stopped at
        // the first match would miss the mask.
        QTest::newRow("a mask behind a group of its id")
            << svg("<g id=\"k\"/><defs><mask id=\"k\"><rect width=\"4\" height=\"4\"/></mask></defs>"
                   "<rect width=\"4\" height=\"4\" mask=\"url(#k)\"/>")
            << "<mask> (#k)";
        // \6b is the letter k, this time inside an unquoted url().
        QTest::newRow("a mask named by an escaped id")
            << svg("<defs><mask id=\"k\"><rect width=\"4\" height=\"4\"/></mask></defs>"
                   "<rect width=\"4\" height=\"4\" style=\"mask: url(#\\6b)\"/>")
            << "<mask> (#k)";
        QTest::newRow("a clip path of one circle") << svg(clipped(1)) << QString();
        QTest::newRow("285 elements clipped by a path") << svg(clipped(285)) << QString();
        // 300 rectangles are far below 10000, yet the refusal is about the element count: a
        // clipped element weighs more than one. The bound lies between this row and the 285 above.
        QTest::newRow("300 elements clipped by a path") << svg(clipped(300)) << "elements after <use> expansion";
        QTest::newRow("a clip path of one <use> of a shape")
            << svg("<defs><rect id=\"r\" width=\"2\" height=\"2\"/><clipPath id=\"c\"><use xlink:href=\"#r\"/>"
                   "</clipPath></defs><rect width=\"4\" height=\"4\" clip-path=\"url(#c)\"/>")
            << QString();
        // A clip path of a single shape passes; a second shape, or text as in the next row, is
        // expected to be reported as drawn through a mask.
        QTest::newRow("a clip path of two shapes")
            << svg("<defs><clipPath id=\"c\"><circle r=\"9\"/><rect width=\"2\" height=\"2\"/></clipPath></defs>"
                   "<rect width=\"4\" height=\"4\" clip-path=\"url(#c)\"/>")
            << "<clipPath> drawn through a mask (#c)";
        QTest::newRow("a clip path of text") << svg("<defs><clipPath id=\"c\"><text>x</text></clipPath></defs>"
                                                    "<rect width=\"4\" height=\"4\" clip-path=\"url(#c)\"/>")
                                             << "<clipPath> drawn through a mask (#c)";

        // Markers: their content again at every vertex.
        QTest::newRow("300 arrows")
            << svg("<defs><marker id=\"a\" markerWidth=\"10\" markerHeight=\"10\"><path d=\"M0,0 L10,5 L0,10 z\"/>"
                   "</marker></defs>" +
                   repeated(300,
                            [](int i) -> QByteArray {
                                return "<line x1=\"0\" y1=\"" + number(i) + "\" x2=\"100\" y2=\"" + number(i) +
                                       "\" stroke=\"black\" marker-end=\"url(#a)\"/>";
                            }))
            << QString();
        QTest::newRow("markers on 2400 vertices") << svg(marked(2400)) << QString();
        QTest::newRow("markers on 6000 vertices") << svg(marked(6000)) << "elements after <use> expansion";
        // Numbers after h repeat the command without its letter, so each " 1" adds a vertex.
        // Counting letters would find only two commands in this path.
        QTest::newRow("markers on 6000 vertices of path data")
            << svg("<defs><marker id=\"m\"><circle r=\"1\"/></marker></defs><path d=\"M0 0h1" +
                   repeated(6000, [](int) -> QByteArray { return QByteArray(" 1"); }) + "\" marker-mid=\"url(#m)\"/>")
            << "elements after <use> expansion";
        // The marker is set on the group and reaches the polyline by inheritance through the
        // <use>; the polyline names no marker itself.
        QTest::newRow("markers inherited by a <use> of 6000 vertices")
            << svg("<defs><marker id=\"m\"><circle r=\"1\"/></marker><polyline id=\"p\" points=\"" + points(6000) +
                   "\"/></defs><g marker-mid=\"url(#m)\"><use xlink:href=\"#p\"/></g>")
            << "elements after <use> expansion";
        // 98 inner vertices, each drawing a marker with 98 inner vertices of its own, would make
        // 9604 circles. The row expects nesting itself to be refused, whatever the number.
        QTest::newRow("markers inside markers")
            << svg("<defs><marker id=\"n\"><circle r=\"1\"/></marker><marker id=\"m\"><polyline points=\"" +
                   points(100) + "\" marker-mid=\"url(#n)\"/></marker></defs><polyline points=\"" + points(100) +
                   "\" marker-mid=\"url(#m)\"/>")
            << "a marker that may draw markers of its own (#m)";

        QTest::newRow("opacity groups 6 deep") << svg(opacityStacks(40, 6)) << QString();
        // One stack is refused where 40 stacks of depth 6 pass, so depth decides here and not the
        // number of groups.
        QTest::newRow("opacity groups 7 deep")
            << svg(opacityStacks(1, 7)) << "opacity groups nested 7 deep, more than 6";
        QTest::newRow("opacity groups in a style sheet")
            << svg("<style>.half { opacity: 0.5 }</style>" + nestedGroups(7, "<g class=\"half\">"))
            << "opacity groups nested 7 deep";
        QTest::newRow("2400 texts") << svg(texts(2400)) << QString();
        QTest::newRow("3000 texts") << svg(texts(3000)) << "elements";

        // Animated: redrawn whole at every frame.
        QTest::newRow("one animation among 2400 squares") << svg(animated(1) + rects(2400)) << QString();
        QTest::newRow("one animation among 3000 squares")
            << svg(animated(1) + rects(3000)) << "more than 2500 for an animated SVG";
        QTest::newRow("135 animations") << svg(animated(135)) << QString();
        // 200 squares with an <animate> each are only 400 elements, well below 2500, so an
        // animation has to weigh more than the elements written for it.
        QTest::newRow("200 animations") << svg(animated(200)) << "more than 2500 for an animated SVG";
        QTest::newRow("a CSS animation of every square")
            << svg("<style>@keyframes k { to { opacity: 0.2 } } rect { animation: k 1s infinite }</style>" +
                   rects(1000))
            << "more than 2500 for an animated SVG";
        // As many squares as in the row before, but the animation applies to one group alone, so
        // the picture passes.
        QTest::newRow("a CSS spinner")
            << svg("<style>@keyframes s { to { transform: rotate(1turn) } } .s { animation: s 1s infinite }</style>"
                   "<g class=\"s\"><circle r=\"10\"/></g>" +
                   rects(1000))
            << QString();
        // At first the <use> draws one square; after a second the animation points it at 3000. The
        // verdict has to consider the later target too.
        QTest::newRow("a <use> set to a large group later")
            << svg("<defs><g id=\"big\">" + rects(3000) +
                   "</g><rect id=\"small\" width=\"1\" height=\"1\"/></defs>"
                   "<use xlink:href=\"#small\"><set attributeName=\"xlink:href\" to=\"#big\" begin=\"1s\"/></use>")
            << "elements after <use> expansion";

        // Embedded pictures.
        const QByteArray small = png(QSize(100, 100));
        // 256 million pixels, about 1 GB once decoded at four bytes each, from a file that
        // compresses to very little.
        const QByteArray huge = png(QSize(16000, 16000), QImage::Format_Mono);
        QTest::newRow("a small PNG") << svg(image(dataAddress("image/png", small))) << QString();
        QTest::newRow("a PNG of 16000 x 16000 px")
            << svg(image(dataAddress("image/png", huge))) << "an embedded picture of 16000 x 16000 px";
        // The declared type is not a picture, but the bytes are, and the dimensions are still
        // expected in the refusal.
        QTest::newRow("a PNG served as text")
            << svg(image(dataAddress("text/plain", huge))) << "an embedded picture of 16000 x 16000 px";
        QTest::newRow("three PNG of 1.5 megapixels") << svg(repeated(3, [](int i) -> QByteArray {
            // The widths 1500, 1501 and 1502 make three different pictures, so none can pass as a
            // repeat: 1500000 + 1501000 + 1502000 = 4503000 pixels.
            return image(dataAddress("image/png", png(QSize(1500 + i, 1000))));
        })) << "4503000 pixels of embedded pictures, more than 4000000";
        const QByteArray one = png(QSize(1500, 1000));
        // Counted at each showing this would be 4.5 million pixels and too many; identical data is
        // expected to count once.
        QTest::newRow("one PNG of 1.5 megapixels shown three times")
            << svg(repeated(3, [&one](int) -> QByteArray { return image(dataAddress("image/png", one)); }))
            << QString();
        QTest::newRow("a PNG in a style sheet")
            << svg("<style>.a { background: url(" + dataAddress("image/png", huge) + ") }</style>")
            << "an embedded picture of 16000 x 16000 px";
        QTest::newRow("a small PNG in a style sheet")
            << svg("<style>.a { background: url('" + dataAddress("image/png", small) + "') }</style>") << QString();
        QTest::newRow("a PNG in a foreign object")
            << svg("<foreignObject width=\"100\" height=\"100\"><img xmlns=\"http://www.w3.org/1999/xhtml\" src=\"" +
                   dataAddress("image/png", huge) + "\"/></foreignObject>")
            << "an embedded picture of 16000 x 16000 px";
        QTest::newRow("a data: address that is no picture")
            << svg(image(dataAddress("text/plain", "hello"))) << "not a picture of a readable size";
        QTest::newRow("an SVG bomb inside")
            << svg(image(dataAddress("image/svg+xml", useBomb(6)))) << "an embedded SVG: ";
        QTest::newRow("a percent-encoded SVG bomb inside")
            << svg(image("data:image/svg+xml," + useBomb(6).toPercentEncoding())) << "an embedded SVG: ";
        QTest::newRow("a percent-encoded small SVG inside")
            << svg(image("data:image/svg+xml," + svg(rects(10)).toPercentEncoding())) << QString();
        // Each inner SVG is within the bound alone, but together they hold 12001 squares. The one
        // extra square keeps the two data: addresses different.
        QTest::newRow("two SVGs of 6000 squares inside") << svg(image(dataAddress("image/svg+xml", svg(rects(6000)))) +
                                                                image(dataAddress("image/svg+xml", svg(rects(6001)))))
                                                         << "more than 10000 elements";
        const QByteArray background =
            "<style>div { background: url(" + dataAddress("image/svg+xml", svg(rects(100))) + ") }</style>";
        QTest::newRow("an SVG in a style sheet") << svg(background + rects(10)) << QString();
        // The rule matches the outer <div> and the 200 inside it, so a background of 100 squares
        // is painted 201 times, 20100 squares in all. The row above has the same style sheet but
        // no <div> to match.
        QTest::newRow("an SVG in a style sheet behind 200 HTML elements")
            << svg(background +
                   "<foreignObject width=\"400\" height=\"400\"><div xmlns=\"http://www.w3.org/1999/xhtml\">" +
                   repeated(200, [](int) -> QByteArray { return "<div>x</div>"; }) + "</div></foreignObject>")
            << "elements after <use> expansion";
        QTest::newRow("SVGs nested 4 deep") << nestedSvgs(4) << QString();
        QTest::newRow("SVGs nested 5 deep") << nestedSvgs(5) << "SVG pictures nested more than 4 deep";

        // Not an SVG the engine should see.
        QTest::newRow("malformed XML") << QByteArray(Head + "<rect width=\"4\"") << "not well-formed XML";
        QTest::newRow("nothing") << QByteArray() << "not well-formed XML";
        // The unclosed <br> makes this malformed as XML too, yet the refusal must name the root:
        // the root is judged before the parser gets to that error.
        QTest::newRow("an HTML document")
            << QByteArray("<!DOCTYPE html><html><body><p>hi<br></body></html>") << "the root element is <html>";
        QTest::newRow("an XHTML document") << QByteArray("<html xmlns=\"http://www.w3.org/1999/xhtml\"><body/></html>")
                                           << "the root element is <html>, not <svg>";
        QByteArray laughs = "<?xml version=\"1.0\"?><!DOCTYPE svg [<!ENTITY l0 \"lol\">";
        // Each entity is ten of the one before, so l9 stands for 10^9 copies of "lol", about 3 GB
        // of text if expanded.
        for (int level = 1; level < 10; ++level) {
            laughs += "<!ENTITY l" + number(level) + " \"" +
                      repeated(10, [level](int) -> QByteArray { return "&l" + number(level - 1) + ";"; }) + "\">";
        }
        QTest::newRow("a billion laughs") << laughs + "]>" + svg("<text>&l9;</text>") << "not well-formed XML";
        // The entity's text is markup, so three <rect> elements appear that are not literally in
        // the body. Few enough to pass.
        QTest::newRow("entities of elements")
            << "<!DOCTYPE svg [<!ENTITY r \"<rect width='1' height='1'/>\">]>" + svg("&r;&r;&r;") << QString();
        // nbsp is not one of XML's five predefined entities and the document does not declare it
        // itself; the document type only points to an external file.
        QTest::newRow("an entity from outside") << "<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" "
                                                   "\"http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd\">" +
                                                       svg("<text>&nbsp;</text>")
                                                << "an entity it cannot expand";
        QTest::newRow("a style sheet instruction from data:")
            << "<?xml-stylesheet type=\"text/css\" href=\"data:text/css,rect{fill:red}\"?>" + svg(rects(1))
            << "data: address";
    }

    // What the judge says, as a log line would show it; without a web view.
    void judgesWhatAnSvgCostsToDraw()
    {
        QFETCH(QByteArray, picture);
        QFETCH(QString, refusal);
        const QString excess = SvgCost::excess(picture);
        if (refusal.isEmpty()) {
            // On failure the message is the judge's own reason, which shows what it objected to.
            QVERIFY2(excess.isEmpty(), qPrintable(excess));
        } else {
            // If the judge wrongly accepts, its text is empty and cannot contain the expected
            // part, so the row fails with an empty message.
            QVERIFY2(excess.contains(refusal), qPrintable(excess));
        }
    }

    void judgesALargeHostileSvgQuickly_data()
    {
        QTest::addColumn<QByteArray>("picture");
        QTest::newRow("a megabyte of nested groups") << svg(nestedGroups(200000));
        QTest::newRow("a megabyte of squares") << svg(rects(18000));
        QTest::newRow("a megabyte of path data")
            << svg("<path d=\"M0 0" +
                   repeated(200000, [](int i) -> QByteArray { return " l" + number(i % 3 - 1) + " 1"; }) + "\"/>");
        // Each rule opens two braces and closes one, so the @media blocks nest 20000 deep. This
        // tries a style sheet reader that recurses per block.
        QTest::newRow("a megabyte of style rules") << svg(
            "<style>" +
            repeated(20000, [](int i) -> QByteArray { return "@media x { .c" + number(i) + " { opacity: .5 } "; }) +
            "</style>" + rects(10));
        // Each group uses the next one, a chain of 25000 whose last link points nowhere. Walking
        // on to the end from each group anew would take some 312 million steps, and recursion
        // would go as deep as the chain.
        QTest::newRow("a megabyte of <use> of one another") << svg(repeated(25000, [](int i) -> QByteArray {
            return "<g id=\"g" + number(i) + "\"><use xlink:href=\"#g" + number(i + 1) + "\"/></g>";
        }));
        QByteArray noise(750 * 1024, '\0');
        quint32 state = 1;
        for (char &byte : noise) {
            // A fixed seed gives the same bytes on each run. The top byte is taken because the low
            // bits of such a generator repeat after short periods.
            state = state * 1103515245u + 12345u;
            byte = char(state >> 24);
        }
        // The noise follows a complete small PNG, so the dimensions can be read at the front while
        // 768000 extra bytes, 1024000 in base64, have to be got through.
        QTest::newRow("a megabyte of a picture") << svg(image(dataAddress("image/png", png(QSize(100, 100)) + noise)));
    }

    // Linear in its input and without deep recursion, whatever the input.
    void judgesALargeHostileSvgQuickly()
    {
        QFETCH(QByteArray, picture);
        QElapsedTimer timer;
        timer.start();
        const QString excess = SvgCost::excess(picture);
        // Read before logging, so that the output is not timed. The verdict is only logged here;
        // this test asserts the time alone.
        const qint64 elapsed = timer.elapsed();
        qInfo("%d bytes judged in %lld ms: %s", picture.size(), elapsed, qPrintable(excess));
        QVERIFY2(elapsed < 1000, qPrintable(QString::number(elapsed)));
    }

    void anSvgWithinTheBoundDrawsWithinASecond_data()
    {
        QTest::addColumn<QByteArray>("picture");
        QTest::newRow("9990 squares") << svg(rects(9990));
        // The same number of squares, each 400 wide, so they overlap heavily and the painting
        // costs far more than the element count suggests.
        QTest::newRow("9990 squares the size of the picture") << svg(rects(9990, 400));
        QTest::newRow("6^4 squares through <use>") << useBomb(4, 6);
        QTest::newRow("2400 texts") << svg(texts(2400));
        QTest::newRow("markers on 2400 vertices") << svg(marked(2400));
        QTest::newRow("40 opacity groups 6 deep") << svg(opacityStacks(40, 6));
        QTest::newRow("285 elements clipped by a path") << svg(clipped(285));
        // 2000 x 2000 is exactly 4000000 pixels, the largest total that is not refused.
        QTest::newRow("4 megapixels and 9000 squares")
            << svg(image(dataAddress("image/png", png(QSize(2000, 2000)))) + rects(9000));
        QTest::newRow("an SVG of 4900 squares in one of 4900")
            << svg(image(dataAddress("image/svg+xml", svg(rects(4900)))) + rects(4900));
    }

    // The bounds are sound: an SVG just within them, shown by the engine as
    // a page's picture, loads and draws in well under a second (3 s: a
    // safety net for a busy machine).
    void anSvgWithinTheBoundDrawsWithinASecond()
    {
        QFETCH(QByteArray, picture);
        const QString excess = SvgCost::excess(picture);
        // Rows here must be acceptable to the judge; a refused one stops before a view is created.
        QVERIFY2(excess.isEmpty(), qPrintable(excess));
        QWebView view;
        view.resize(800, 600);
        view.show();
        // The engine's own start, not the picture's.
        view.setHtml(QStringLiteral("<html><body onload=\"document.title='ready'\"></body></html>"));
        // setHtml() returns before the page is loaded, so the event loop has to run until the
        // page's script sets the title.
        QTRY_COMPARE_WITH_TIMEOUT(view.title(), QStringLiteral("ready"), 30000);
        // Painting once here keeps the cost of the first paint out of the measured time; the
        // memory baseline is taken after it for the same reason.
        view.grab();
        const qint64 before = residentMemoryKb();
        QElapsedTimer timer;
        timer.start();
        view.setHtml(QStringLiteral("<html><body style=\"margin:0\"><img style=\"width:800px;height:600px\" "
                                    "src=\"data:image/svg+xml;base64,%1\" onload=\"document.title='drawn ' + "
                                    "this.naturalWidth\" onerror=\"document.title='refused'\"></body></html>")
                         .arg(QString::fromLatin1(picture.toBase64())));
        // Waiting for either title ends the wait at once if the engine rejects the picture. The
        // limit is far above the 3 s allowed, so a slow picture fails with its measured time and
        // not with a mere timeout.
        QTRY_VERIFY_WITH_TIMEOUT(
            view.title().startsWith(QLatin1String("drawn")) || view.title() == QLatin1String("refused"), 60000);
        QVERIFY2(view.title().startsWith(QLatin1String("drawn")), qPrintable(view.title()));
        // The load event only says that the picture has arrived. grab() renders the widget on the
        // spot, so the timer is read after it to include the drawing.
        const QImage shown = view.grab().toImage();
        const qint64 elapsed = timer.elapsed();
        qInfo("%d bytes loaded and drawn in %lld ms, resident memory +%lld KiB", picture.size(), elapsed,
              residentMemoryKb() - before);
        QVERIFY(!shown.isNull());
        QVERIFY2(elapsed < 3000, qPrintable(QString::number(elapsed)));
    }
};

// Supplies main() with the application object that a QWebView needs. The .moc include after it is
// required because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(Tst_svgcost)
#include "tst_svgcost.moc"
