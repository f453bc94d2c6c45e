// An SVG from a server, shown in a guarded view (drawn by the real
// LumoraPictures, handed to the page as an SVG of ours holding its PNG),
// against the same SVG in a plain view, where the engine draws it itself:
// the same place in the page (the laid-out size) and the same pixels at
// named points, over a red underlay that shows where a feature drew nothing.
#include "httpfake.h"

#include "widgets/pictures/drawnsvg.h"
#include "widgets/pictures/guardedwebpage.h"
#include "widgets/pictures/pictureboundnetworkmanager.h"

#include <QImage>
#include <QNetworkReply>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <QWebElement>
#include <QWebFrame>
#include <QWebPage>

#include <memory>

namespace {

const QColor Green(0, 255, 0);
const QColor Blue(0, 0, 255);
const QColor Red(255, 0, 0);

// The content goes in unescaped, between the tags of a 100 x 100 px root. That root declares the
// xlink prefix, which the content's xlink:href needs to parse, and has no viewBox, so one unit of
// the content is one CSS pixel and a row's points can be read straight from its coordinates.
QByteArray square(const QByteArray &content)
{
    return "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' width='100' "
           "height='100'>" +
           content + "</svg>";
}

// Compares channel by channel, so that antialiasing and colour rounding pass while a different
// colour fails. With the default of 40, (30, 230, 10) counts as green, but the (0, 127, 127) in
// the middle of a green to blue gradient counts as neither end. Points must lie inside the image:
// QImage gives an invalid colour outside it, whose channels read 0 in both views, and the two
// would agree.
bool near(const QColor &seen, const QColor &expected, int tolerance = 40)
{
    return qAbs(seen.red() - expected.red()) <= tolerance && qAbs(seen.green() - expected.green()) <= tolerance &&
           qAbs(seen.blue() - expected.blue()) <= tolerance;
}

// What one view made of the page. While loaded is false the other two fields mean nothing: after a
// timeout the size is still invalid and the image null, so callers check the flag first.
struct Shown
{
    bool loaded = false;
    QSize laidOut;
    QImage page;
};

// Starts from a fresh image at each call, so it can be repeated while a page is still changing.
// The viewport's size must be set before. The painter is destroyed on return, which ends the
// painting before a caller reads pixels.
void draw(QWebPage &page, Shown *shown)
{
    shown->page = QImage(page.viewportSize(), QImage::Format_RGB32);
    shown->page.fill(Qt::white);
    QPainter painter(&shown->page);
    page.mainFrame()->render(&painter);
}

// The SVG as an <img> of a page served from 127.0.0.1, in a column 400 px
// wide over red, drawn as the screen would show it.
Shown show(QWebPage &page, HttpFake &server, const QByteArray &style)
{
    Shown shown;
    page.setViewportSize(QSize(800, 600));
    // Connected before load() is called, so that a load that ends quickly is not missed.
    QSignalSpy loaded(&page, &QWebPage::loadFinished);
    // The style travels as hex in the query, because its colons, semicolons and percent signs
    // would not survive a URL as they are; the server's handler turns it back with fromHex().
    // "width:200px" goes out as 77696474683a3230307078, and an empty style as an empty query.
    page.mainFrame()->load(QUrl(server.baseUrl() + QStringLiteral("/page?") + QString::fromLatin1(style.toHex())));
    // QVERIFY returns without a value, so it cannot be used in a function that returns one. A
    // timeout is reported through the flag instead, and the test checks it.
    if (!loaded.wait(60000)) {
        return shown;
    }
    // The signal's one argument, false when the page failed to load. An end of loading is thus not
    // yet a success.
    shown.loaded = loaded.first().first().toBool();
    shown.laidOut = page.mainFrame()->findFirstElement(QStringLiteral("#i")).geometry().size();
    draw(page, &shown);
    return shown;
}

using Points = QList<QPoint>;

} // namespace

// Qt Test runs initTestCase() before the other slots. It then pairs a test with the slot of the
// same name plus _data, and calls the test once for each row that slot adds. Renaming one of a
// pair without the other leaves the test without its table, and QFETCH then finds no data.
class tst_DrawnPictures : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void drawnAsTheEngineDrawsIt_data();
    void drawnAsTheEngineDrawsIt();
    void theProgramsSizingIsCheckedStrictly_data();
    void theProgramsSizingIsCheckedStrictly();
    void answeredAtItsShownSize_data();
    void answeredAtItsShownSize();
};

void tst_DrawnPictures::initTestCase()
{
    // Set before a test makes its first guarded page or network manager. The path is a macro that
    // the build has to define as a string.
    qputenv("LUMORA_PICTURE_PROGRAM", LUMORA_PICTURES_PROGRAM);
}

void tst_DrawnPictures::drawnAsTheEngineDrawsIt_data()
{
    // The values of a row are streamed in the order of these columns, with exactly these types,
    // hence the QByteArray() written out where a style or a fragment is empty. Points are pixels
    // of the page, and as the body has no margin they are also pixels of the picture.
    QTest::addColumn<QByteArray>("svg");
    // The <img>'s own style, in the 400 px column.
    QTest::addColumn<QByteArray>("style");
    // Where both views are to show the same colour.
    QTest::addColumn<Points>("points");
    // Whether the guarded view differs by design: the engine draws green
    // where it draws nothing (the red underlay shows).
    QTest::addColumn<bool>("departs");
    // The fragment of the <img>'s address, without its "#".
    QTest::addColumn<QByteArray>("fragment");

    QTest::newRow("plain fill") << square("<rect width='100' height='100' fill='#00ff00'/>") << QByteArray()
                                << Points{{50, 50}, {2, 2}, {97, 97}} << false << QByteArray();
    QTest::newRow("style=") << square("<rect width='100' height='100' style='fill:#00ff00'/>") << QByteArray()
                            << Points{{50, 50}} << false << QByteArray();
    QTest::newRow("a <style> class rule")
        << square("<style>.a{fill:#00ff00}</style><rect class='a' width='100' height='100'/>") << QByteArray()
        << Points{{50, 50}} << false << QByteArray();
    QTest::newRow("currentColor") << square(
                                         "<g color='#00ff00'><rect width='100' height='100' fill='currentColor'/></g>")
                                  << QByteArray() << Points{{50, 50}} << false << QByteArray();
    // Both ends and the middle are compared. The middle is a mix of about (0, 127, 127), far
    // enough from both stops that a flat fill with either of them would fail there.
    QTest::newRow("linear gradient")
        << square("<linearGradient id='l'><stop offset='0' stop-color='#00ff00'/><stop offset='1' "
                  "stop-color='#0000ff'/></linearGradient><rect width='100' height='100' fill='url(#l)'/>")
        << QByteArray() << Points{{2, 50}, {50, 50}, {97, 50}} << false << QByteArray();
    QTest::newRow("<use> of a shape")
        << square("<defs><rect id='s' width='100' height='100' fill='#00ff00'/></defs><use xlink:href='#s'/>")
        << QByteArray() << Points{{50, 50}} << false << QByteArray();
    // The second point lies outside the clip, where both views must let the page's red through.
    // That shows the drawing keeps its transparency on the way through the PNG.
    QTest::newRow("clip-path") << square("<clipPath id='c'><rect width='50' height='100'/></clipPath>"
                                         "<rect width='100' height='100' fill='#00ff00' clip-path='url(#c)'/>")
                               << QByteArray() << Points{{25, 50}, {75, 50}} << false << QByteArray();
    QTest::newRow("mask") << square("<mask id='m'><rect width='50' height='100' fill='white'/></mask>"
                                    "<rect width='100' height='100' fill='#00ff00' mask='url(#m)'/>")
                          << QByteArray() << Points{{25, 50}, {75, 50}} << false << QByteArray();
    // A tile is 20 px wide and green in its left half. The third tile spans 40 to 60, so x = 45
    // falls on green and x = 55 in the gap, where the underlay shows.
    QTest::newRow("pattern fill")
        << square("<pattern id='p' width='20' height='20' patternUnits='userSpaceOnUse'><rect width='10' "
                  "height='20' fill='#00ff00'/></pattern><rect width='100' height='100' fill='url(#p)'/>")
        << QByteArray() << Points{{45, 50}, {55, 50}} << false << QByteArray();
    // The first point is inside the flood. The other three follow the blurred rectangle, which
    // spans 60 to 90 across and 30 to 70 down: 3 px outside its left edge, where the blur mixes
    // with the red, then its middle, then 15 px above it, where next to nothing of the blur is
    // left.
    QTest::newRow("feFlood and a blur")
        << square("<filter id='f'><feFlood flood-color='#00ff00'/></filter><filter id='b' x='-50%' y='-50%' "
                  "width='200%' height='200%'><feGaussianBlur stdDeviation='6'/></filter>"
                  "<rect width='40' height='100' filter='url(#f)' fill='blue'/>"
                  "<rect x='60' y='30' width='30' height='40' fill='#0000ff' filter='url(#b)'/>")
        << QByteArray() << Points{{20, 50}, {57, 50}, {75, 50}, {75, 15}} << false << QByteArray();
    // The marker's reference point (0, 20) lands on the line's end at (50, 50), so its square
    // covers 50 to 90 across and 30 to 70 down. (70, 50) is inside it and (70, 10) above it.
    QTest::newRow("marker-end")
        << square("<marker id='a' markerWidth='40' markerHeight='40' refX='0' refY='20' "
                  "markerUnits='userSpaceOnUse'><rect width='40' height='40' fill='#00ff00'/></marker>"
                  "<line x1='5' y1='50' x2='50' y2='50' stroke='#00ff00' stroke-width='2' marker-end='url(#a)'/>")
        << QByteArray() << Points{{70, 50}, {70, 10}} << false << QByteArray();
    QTest::newRow("<symbol> through <use>")
        << square("<symbol id='s' viewBox='0 0 10 10'><rect width='10' height='10' fill='#00ff00'/></symbol>"
                  "<use xlink:href='#s' width='100' height='100'/>")
        << QByteArray() << Points{{50, 50}} << false << QByteArray();
    QTest::newRow("fill=rgba()") << square("<rect width='100' height='100' fill='rgba(0,255,0,1)'/>") << QByteArray()
                                 << Points{{50, 50}} << false << QByteArray();
    // Screen of green and blue gives cyan, while a renderer that ignored the property would leave
    // the upper rectangle's plain blue. The test asks for the same result in both views, not for
    // one of the two.
    QTest::newRow("mix-blend-mode")
        << square("<rect width='100' height='100' fill='#00ff00'/>"
                  "<rect width='100' height='100' fill='#0000ff' style='mix-blend-mode:screen'/>")
        << QByteArray() << Points{{50, 50}} << false << QByteArray();
    // librsvg draws neither; the blue band beside them it does.
    const QByteArray band = "<rect y='80' width='100' height='20' fill='#0000ff'/>";
    // The compared point lies in the blue band, not in the text. It proves that the program drew
    // the rest of the picture, so that the absence of green checked later does not come from an
    // empty drawing.
    QTest::newRow("textPath: a stated departure")
        << square(band + "<path id='t' d='M0,70 L100,70'/><text font-size='60' font-family='sans-serif' "
                         "font-weight='bold' fill='#00ff00'><textPath xlink:href='#t'>MMM</textPath></text>")
        << QByteArray() << Points{{50, 90}} << true << QByteArray();
    QTest::newRow("foreignObject: a stated departure")
        << square(band + "<foreignObject width='100' height='80'><div xmlns='http://www.w3.org/1999/xhtml' "
                         "style='width:100px;height:80px;background:#00ff00'></div></foreignObject>")
        << QByteArray() << Points{{50, 90}} << true << QByteArray();

    // The engine draws the shape under a feDropShadow and no shadow; the
    // program draws the shadow the standard defines, away from the points.
    QTest::newRow("a shape under feDropShadow")
        << square("<filter id='s'><feDropShadow dx='4' dy='4' stdDeviation='2' flood-color='#0000ff'/></filter>"
                  "<rect x='10' y='10' width='50' height='50' fill='#00ff00' filter='url(#s)'/>")
        << QByteArray() << Points{{35, 35}, {15, 50}, {90, 15}} << false << QByteArray();
    // The same element by its namespace, under another name in the text. It has to be recognised
    // by namespace and local name, as a search for "<feDropShadow" would pass it by.
    QTest::newRow("a prefixed feDropShadow")
        << square("<filter id='s'><x:feDropShadow xmlns:x='http://www.w3.org/2000/svg' dx='4' dy='4' "
                  "stdDeviation='2' flood-color='#0000ff'/></filter>"
                  "<rect x='10' y='10' width='50' height='50' fill='#00ff00' filter='url(#s)'/>")
        << QByteArray() << Points{{35, 35}, {15, 50}, {90, 15}} << false << QByteArray();
    // The element stands in the DTD and enters the filter when the entity is expanded. The DOCTYPE
    // has to come before the root element, so it is put in front of what square() returns.
    QTest::newRow("a feDropShadow an entity of the DTD holds")
        << QByteArray("<!DOCTYPE svg [<!ENTITY shadow \"<feDropShadow dx='4' dy='4' stdDeviation='2' "
                      "flood-color='#0000ff'/>\">]>") +
               square("<filter id='s'>&shadow;</filter>"
                      "<rect x='10' y='10' width='50' height='50' fill='#00ff00' filter='url(#s)'/>")
        << QByteArray() << Points{{35, 35}, {15, 50}, {90, 15}} << false << QByteArray();
    // Three bars, one for each source of a value: --main comes from the sheet and gives green,
    // --other is set nowhere and falls back to blue, and --edge comes from the root's style
    // attribute and gives blue.
    QTest::newRow("var() from a sheet, a fallback, the root's style")
        << QByteArray("<svg xmlns='http://www.w3.org/2000/svg' width='100' height='100' style='--edge:#0000ff'>"
                      "<style>:root{--main:#00ff00}.b{fill:var(--other, #0000ff)}</style>"
                      "<rect width='30' height='100' style='fill:var(--main)'/><rect class='b' x='30' width='40' "
                      "height='100'/><rect x='70' width='30' height='100' fill='var(--edge)'/></svg>")
        << QByteArray() << Points{{15, 50}, {50, 50}, {85, 50}} << false << QByteArray();
    // Each custom property as the rules that match the element give it.
    QTest::newRow("var() by the rules that match each element")
        << square("<style>.a{--c:#00ff00} .b{--c:#0000ff} rect{fill:var(--c)}</style><g class='a'><rect "
                  "width='50' height='100'/></g><g class='b'><rect x='50' width='50' height='100'/></g>")
        << QByteArray() << Points{{25, 50}, {75, 50}} << false << QByteArray();
    // By the cascade all four bars are green, each for another reason: #one outranks g, "g >
    // rect.x" outranks the later .x, !important beats the style attribute, and a style attribute
    // beats inheritance. Blue in a bar means that the wrong rule won there, red that --c was not
    // found and the fallback was used.
    QTest::newRow("var() by specificity, order, importance and a style attribute")
        << square("<style>#one{--c:#00ff00} g{--c:#0000ff} g > rect.x{--c:#00ff00} .x{--c:#0000ff} "
                  ".i{--c:#00ff00 !important} rect{fill:var(--c, #ff0000)} .z{--c:#0000ff}</style><g id='one'><rect "
                  "width='25' "
                  "height='100'/></g><g><rect class='x' x='25' width='25' height='100'/><rect class='i' x='50' "
                  "width='25' height='100' style='--c:#0000ff'/><rect x='75' width='25' height='100' "
                  "style='--c:#00ff00'/></g>")
        << QByteArray() << Points{{12, 50}, {37, 50}, {62, 50}, {87, 50}} << false << QByteArray();
    // The rule rect{fill:var(--c)} matches all three rectangles but decides the first alone. The
    // second is blue by its id, the third by the fallback of the more specific rule, as --d is set
    // nowhere. Putting the value of --c into the elements regardless of rank would turn them
    // green.
    QTest::newRow("var() of a declaration another rule outranks")
        << square("<style>:root{--c:#00ff00} rect{fill:var(--c)} #blue{fill:#0000ff} g rect.k{fill:var(--d, "
                  "#0000ff)} rect{stroke:var(--c)}</style><rect width='50' height='100'/><rect id='blue' x='50' "
                  "width='25' height='100'/><g><rect class='k' x='75' width='25' height='100'/></g>")
        << QByteArray() << Points{{25, 50}, {62, 50}, {87, 50}} << false << QByteArray();
    // As draw.io exports it: a label's foreignObject with a <text> fallback
    // (the engine draws the one, the program the other), and a last switch
    // whose line a page never shows, here drawn fat over the green.
    QTest::newRow("a draw.io export's warning line")
        << square("<rect width='100' height='100' fill='#00ff00'/><switch><foreignObject width='100' height='20' "
                  "requiredFeatures='http://www.w3.org/TR/SVG11/feature#Extensibility'><div "
                  "xmlns='http://www.w3.org/1999/xhtml' style='font-size:8px'>Box</div></foreignObject><text x='5' "
                  "y='10' font-size='8'>Box</text></switch><switch><g "
                  "requiredFeatures='http://www.w3.org/TR/SVG11/feature#Extensibility'/><a transform='translate(0,-5)' "
                  "xlink:href='https://www.drawio.com/doc/faq/svg-export-text-problems' target='_blank'><text "
                  "text-anchor='middle' font-size='30' x='50%' y='100%' stroke='#0000ff' stroke-width='20'>Text is not "
                  "SVG - cannot display</text></a></switch>")
        << QByteArray() << Points{{50, 85}, {10, 85}, {90, 85}} << false << QByteArray();

    // The third rectangle starts at x = 100, where the root's viewBox of the rows below ends, so
    // it shows only through a view that reaches further.
    const QByteArray sides = "<rect width='50' height='100' fill='#00ff00'/><rect x='50' width='50' height='100' "
                             "fill='#0000ff'/><rect x='100' width='100' height='100' fill='#0000ff'/>";
    // The view takes x from 50 to 100 and doubles it, so page x = 10 and 90 read user x = 55 and
    // 95, both blue. With the fragment ignored, the point at 10 would be green.
    QTest::newRow("#a <view>'s id")
        << QByteArray("<svg xmlns='http://www.w3.org/2000/svg' width='100' height='100' viewBox='0 0 100 100'>"
                      "<view id='v' viewBox='50 0 50 50'/>" +
                      sides + "</svg>")
        << QByteArray() << Points{{10, 50}, {90, 50}} << false << QByteArray("v");
    // The view is moved by 25 units at the same scale: page x = 10 reads user x = 35, green; 60
    // reads 85, blue; and 90 reads 115, outside the root's viewBox. Cutting the drawing to the
    // root's viewBox before applying the view would leave that last point red.
    QTest::newRow("#svgView(viewBox()), beyond the root's viewBox")
        << QByteArray("<svg xmlns='http://www.w3.org/2000/svg' width='100' height='100' viewBox='0 0 100 100'>" +
                      sides + "</svg>")
        << QByteArray() << Points{{10, 50}, {60, 50}, {90, 50}} << false
        << QByteArray("svgView(viewBox(25,0,100,100))");
    // Laid out by the root's own viewBox (400 x 200), the view fitted
    // in its middle.
    QTest::newRow("#a <view>'s id, a root of no size")
        << QByteArray("<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 100 50'><view id='v' viewBox='50 0 50 "
                      "50'/><rect width='50' height='50' fill='#00ff00'/><rect x='50' width='50' height='50' "
                      "fill='#0000ff'/></svg>")
        << QByteArray() << Points{{50, 100}, {150, 100}, {250, 100}, {350, 100}, {200, 250}} << false
        << QByteArray("v");
    // In a box of other proportions than the root's, the view fitted into
    // the box.
    QTest::newRow("#a <view>'s id, a root of no size, in a box of another shape")
        << QByteArray("<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 100 50'><view id='v' viewBox='50 0 50 "
                      "50'/><rect width='50' height='50' fill='#00ff00'/><rect x='50' width='50' height='50' "
                      "fill='#0000ff'/></svg>")
        << QByteArray("width:200px;height:200px") << Points{{100, 100}, {10, 100}, {190, 100}, {100, 10}} << false
        << QByteArray("v");
    // The first layer is green over the full width, the second blue over the left half. With b
    // alone shown, the left is blue and the right is the red underlay; green on the right means
    // that the first layer was drawn too.
    const QByteArray stack = "<g id='a'><rect width='100' height='100' fill='#00ff00'/></g><g id='b'><rect "
                             "width='50' height='100' fill='#0000ff'/></g>";
    QTest::newRow("#an id of an SVG stack styled by :target")
        << square("<style>g{display:none}g:target{display:inline}</style>" + stack) << QByteArray()
        << Points{{25, 50}, {75, 50}} << false << QByteArray("b");
    // The same stack with the rule turned round. A reader that drops the selector it does not know
    // would show both layers here, while in the row before it would hide both.
    QTest::newRow("#an id of an SVG stack styled by :not(:target)")
        << square("<style>g:not(:target){display:none}</style>" + stack) << QByteArray() << Points{{25, 50}, {75, 50}}
        << false << QByteArray("b");
    // An id that names neither a view nor something a :target rule styles must not crop or hide
    // anything: the left half, outside the named rectangle, has to stay green.
    QTest::newRow("#an id of a plain element: the whole document")
        << square("<rect width='50' height='100' fill='#00ff00'/><rect id='b' x='50' width='50' height='100' "
                  "fill='#0000ff'/>")
        << QByteArray() << Points{{25, 50}, {75, 50}} << false << QByteArray("b");

    const QByteArray halves = "<rect width='12' height='24' fill='#00ff00'/><rect x='12' width='12' height='24' "
                              "fill='#0000ff'/>";
    // With a square viewBox and no size, the picture takes the column's 400 px in both directions.
    // The last point is 5 px left of the colour boundary and 10 px above the bottom edge, so a
    // small error of scale shows there.
    QTest::newRow("a viewBox alone: the column's width")
        << QByteArray("<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 24 24'>" + halves + "</svg>")
        << QByteArray() << Points{{100, 200}, {300, 200}, {195, 390}} << false << QByteArray();
    // 300 x 150 is the CSS default for a replaced element without a size. The last point is 2 px
    // from the far corner, which a smaller drawing would not reach.
    QTest::newRow("no size at all: 300 x 150")
        << QByteArray("<svg xmlns='http://www.w3.org/2000/svg'><rect width='150' height='150' fill='#00ff00'/>"
                      "<rect x='150' width='150' height='150' fill='#0000ff'/></svg>")
        << QByteArray() << Points{{100, 75}, {200, 75}, {298, 148}} << false << QByteArray();
    // At 96 CSS pixels to the inch, 2in is 192 px and the colours meet at x = 96, between the two
    // points.
    QTest::newRow("inches and a percentage")
        << QByteArray("<svg xmlns='http://www.w3.org/2000/svg' width='2in' height='50%' viewBox='0 0 24 24'>" + halves +
                      "</svg>")
        << QByteArray() << Points{{40, 96}, {150, 96}} << false << QByteArray();
    // Drawn at its own size, as the page is not known to show it larger:
    // enlarged as a PNG of its size would be.
    QTest::newRow("a 24-unit icon shown at 240 px")
        << QByteArray("<svg xmlns='http://www.w3.org/2000/svg' width='24' height='24' viewBox='0 0 24 24'>"
                      "<rect width='12' height='24' fill='#0000ff'/><rect x='12' width='12' height='24' "
                      "fill='#00ff00'/></svg>")
        << QByteArray("width:240px;height:240px") << Points{{60, 120}, {180, 120}, {2, 2}, {237, 237}} << false
        << QByteArray();
    // The square viewBox is fitted to the height of 100 px and covers x from 50 to 150. The outer
    // points at 20 and 180 lie beside it, at about -7 and 31 units, and still show colour because
    // the rectangles reach there. A drawing cut to its viewBox would leave them red.
    QTest::newRow("what shows beside the viewBox")
        << QByteArray("<svg xmlns='http://www.w3.org/2000/svg' width='200' height='100' viewBox='0 0 24 24'>"
                      "<rect x='-100' y='-100' width='112' height='224' fill='#00ff00'/><rect x='12' y='-100' "
                      "width='112' height='224' fill='#0000ff'/></svg>")
        << QByteArray() << Points{{20, 50}, {80, 50}, {120, 50}, {180, 50}} << false << QByteArray();
    // A box of other proportions than the drawing's, as a page's style
    // gives it: its viewBox fitted as its alignment says.
    const QByteArray quarters = "<rect width='200' height='100' fill='#00ff00'/><rect x='200' width='200' "
                                "height='100' fill='#0000ff'/><rect y='100' width='400' height='200' "
                                "fill='#000000'/>";
    const QByteArray shape = "width:300px;height:100px";
    // Fitted whole, the drawing is scaled by a third to about 133 x 100 px and covers x from 83 to
    // 217. (110, 20) reads user point (80, 60), green; (150, 80) reads (200, 240), black; the
    // points at x = 50 and 250 lie beside the drawing and stay red.
    QTest::newRow("in a box of another shape: centred, whole")
        << QByteArray("<svg xmlns='http://www.w3.org/2000/svg' width='400' height='300' viewBox='0 0 400 300'>" +
                      quarters + "</svg>")
        << shape << Points{{50, 50}, {110, 20}, {190, 20}, {150, 80}, {250, 50}} << false << QByteArray();
    // Slicing scales by 300 / 400 = 0.75 and keeps the top, so 100 px of the box show the upper
    // 133 units. (150, 90) reads user y = 120, just inside the black part, which starts at 100
    // units or 75 px.
    QTest::newRow("in a box of another shape: xMinYMin slice")
        << QByteArray("<svg xmlns='http://www.w3.org/2000/svg' width='400' height='300' viewBox='0 0 400 300' "
                      "preserveAspectRatio='xMinYMin slice'>" +
                      quarters + "</svg>")
        << shape << Points{{100, 50}, {200, 50}, {150, 90}} << false << QByteArray();
    // The two directions are scaled apart, by 0.75 across and a third down, so the black part
    // begins at 33 px here instead of at 75 px as in the row above.
    QTest::newRow("in a box of another shape: none")
        << QByteArray("<svg xmlns='http://www.w3.org/2000/svg' width='400' height='300' viewBox='0 0 400 300' "
                      "preserveAspectRatio='none'>" +
                      quarters + "</svg>")
        << shape << Points{{100, 20}, {200, 20}, {150, 80}} << false << QByteArray();
    QTest::newRow("in a box of another shape: no viewBox")
        << QByteArray("<svg xmlns='http://www.w3.org/2000/svg' width='400' height='300'>" + quarters + "</svg>")
        << shape << Points{{100, 50}, {250, 50}, {150, 90}} << false << QByteArray();
    // The view is fitted, not the root's viewBox: 200 x 300 units at a third are about 67 px wide,
    // from x = 117 to 183. (150, 20) reads user point (100, 60), green, where the root's own
    // viewBox would put the boundary between green and blue.
    QTest::newRow("in a box of another shape: a <view>")
        << QByteArray("<svg xmlns='http://www.w3.org/2000/svg' width='400' height='300' viewBox='0 0 400 300'>"
                      "<view id='v' viewBox='0 0 200 300'/>" +
                      quarters + "</svg>")
        << shape << Points{{150, 20}, {100, 50}, {200, 50}, {150, 80}} << false << QByteArray("v");
    // The square viewBox is held to the left, at x from 0 to 100. The point at 150 is therefore
    // empty and red, while centring would put the drawing's right half there.
    QTest::newRow("width and height apart from the viewBox's proportions")
        << QByteArray("<svg xmlns='http://www.w3.org/2000/svg' width='200' height='100' viewBox='0 0 24 24' "
                      "preserveAspectRatio='xMinYMid meet'>" +
                      halves + "</svg>")
        << QByteArray() << Points{{20, 50}, {80, 50}, {150, 50}} << false << QByteArray();
}

void tst_DrawnPictures::drawnAsTheEngineDrawsIt()
{
    QFETCH(QByteArray, svg);
    QFETCH(QByteArray, style);
    QFETCH(Points, points);
    QFETCH(bool, departs);
    QFETCH(QByteArray, fragment);

    // Declared before both pages, so it is destroyed after them and still answers while they
    // exist.
    HttpFake server;
    QVERIFY(server.start());
    // A fragment is not sent to the server, so it appears in the src alone and the handler
    // compares the path without it.
    const QByteArray address = fragment.isEmpty() ? QByteArray("/p.svg") : "/p.svg#" + fragment;
    server.setHandler([svg, address](const HttpFakeRequest &request) {
        HttpFakeReply reply;
        if (request.path == QLatin1String("/p.svg")) {
            reply.body = svg;
            reply.contentType = "image/svg+xml";
            return reply;
        }
        reply.contentType = "text/html";
        // With no margin and the image as a block, the picture starts at the page's top left
        // corner. The row's style comes last in the attribute, after display:block, and is decoded
        // from the query that show() wrote.
        reply.body = "<!DOCTYPE html><html><body style='margin:0;background:#ff0000'><div style='width:400px'>"
                     "<img id='i' style='display:block;" +
                     QByteArray::fromHex(request.rawQuery.toLatin1()) + "' src='" + address + "'></div></body></html>";
        return reply;
    });

    QWebPage plain;
    // The plain view is drawn once and serves as the reference. The guarded one is kept
    // changeable, because its image is drawn again while the test waits.
    const Shown engine = show(plain, server, style);
    QVERIFY(engine.loaded);
    GuardedWebPage guarded;
    Shown ours = show(guarded, server, style);
    QVERIFY(ours.loaded);

    QCOMPARE(ours.laidOut, engine.laidOut);
    // The engine decodes the PNG inside our SVG after the page's load has
    // ended, and draws it from then on.
    const auto drawnAsTheEngine = [&] {
        draw(guarded, &ours);
        for (const QPoint &at : points) {
            if (!near(ours.page.pixelColor(at), engine.page.pixelColor(at))) {
                return false;
            }
        }
        // The tolerance does not carry over from one pair to the next, so two near colours may
        // still differ in whether they count as the underlay. If the engine drew (200, 0, 0) and
        // ours showed (230, 0, 0), they would be 30 apart, yet ours is within 40 of red and the
        // engine's is not. That counts as not yet drawn, and the wait goes on.
        return points.isEmpty() || !near(ours.page.pixelColor(points.first()), Red) ||
               near(engine.page.pixelColor(points.first()), Red);
    };
    // Waiting runs the event loop, without which the picture could not finish decoding. A timeout
    // is merely noted: the loop below works on the last image drawn here and fails with the point
    // and both colours, which says more.
    if (!QTest::qWaitFor(drawnAsTheEngine, 10000)) {
        qInfo("not drawn as the engine draws it within 10 s");
    }
    for (const QPoint &at : points) {
        const QColor seen = ours.page.pixelColor(at);
        const QColor expected = engine.page.pixelColor(at);
        QVERIFY2(near(seen, expected), qPrintable(QStringLiteral("at %1, %2: %3 where the engine draws %4")
                                                      .arg(at.x())
                                                      .arg(at.y())
                                                      .arg(seen.name(), expected.name())));
    }
    // The points cannot show a departure, so the green pixels of the picture's 100 x 100 px are
    // counted. The engine must have more than 500 of the 10,000, or the row would pass because
    // neither view drew the feature; ours must have none.
    if (departs) {
        const auto greenPixels = [](const QImage &page) {
            int count = 0;
            for (int y = 0; y < 100; ++y) {
                for (int x = 0; x < 100; ++x) {
                    count += near(page.pixelColor(x, y), Green) ? 1 : 0;
                }
            }
            return count;
        };
        QVERIFY2(greenPixels(engine.page) > 500, "the engine draws little there either");
        QCOMPARE(greenPixels(ours.page), 0);
    }
}

void tst_DrawnPictures::theProgramsSizingIsCheckedStrictly_data()
{
    // As a program a hostile picture took over might write it.
    QTest::addColumn<QByteArray>("sizing");
    // The root and image the page is handed; empty: refused.
    QTest::addColumn<QByteArray>("written");

    // The fourth and fifth parts, the keywords and the region the image covers. A row that ends in
    // this supplies the three parts before them: width, height, and a viewBox or "none". A sixth
    // part, a view written as id:viewBox:keywords, may follow.
    const QByteArray tail = ";xMidYMid meet;0,0,24,24";
    QTest::newRow("as the program writes it")
        << QByteArray("100%;100%;0,0,24,24" + tail)
        << QByteArray("width=\"100%\" height=\"100%\" viewBox=\"0 0 24 24\" preserveAspectRatio=\"xMidYMid meet\">"
                      "<image x=\"0\" y=\"0\" width=\"24\" height=\"24\"");
    // The accepted side of several limits tested below: four decimals, a ten-digit number, and
    // negative numbers for a position. "none" as the viewBox leaves the attribute out altogether.
    QTest::newRow("every unit, decimals, no viewBox")
        << QByteArray("2.5in;0.0001cm;none;none slice;-5.25,-1000000000,10,0.5")
        << QByteArray("width=\"2.5in\" height=\"0.0001cm\" preserveAspectRatio=\"none slice\">"
                      "<image x=\"-5.25\" y=\"-1000000000\" width=\"10\" height=\"0.5\"");
    QTest::newRow("a view fitted to the root's proportions")
        << QByteArray("100%;100%;25,0,100,50;xMidYMid meet;25,0,100,50;v-1_.a:50,0,50,50:xMinYMin slice")
        << QByteArray("width=\"100%\" height=\"100%\" viewBox=\"25 0 100 50\" preserveAspectRatio=\"xMidYMid "
                      "meet\"><view id=\"v-1_.a\" viewBox=\"50 0 50 50\" preserveAspectRatio=\"xMinYMin slice\"/>"
                      "<image x=\"25\" y=\"0\" width=\"100\" height=\"50\"");
    // The id is written into an attribute of the document the page receives, where a quote would
    // end the attribute. Such a sizing is refused as a whole, not escaped or trimmed.
    QTest::newRow("markup in a view's id")
        << QByteArray("100%;100%;none" + tail + ";v\"/><script>:0,0,1,1:none meet") << QByteArray();
    QTest::newRow("a view's id beyond its bound")
        << QByteArray("100%;100%;none" + tail + ';' + QByteArray(33, 'v') + ":0,0,1,1:none meet") << QByteArray();
    QTest::newRow("a view of no viewBox") << QByteArray("100%;100%;none" + tail + ";v::none meet") << QByteArray();
    QTest::newRow("markup in a length") << QByteArray("100px\"/><script>;100%;none" + tail) << QByteArray();
    QTest::newRow("markup in the keywords") << QByteArray("1px;1px;none;xMidYMid meet\"/><a;0,0,1,1") << QByteArray();
    QTest::newRow("an unknown unit") << QByteArray("100vw;100%;none" + tail) << QByteArray();
    QTest::newRow("an exponent") << QByteArray("1e3px;100%;none" + tail) << QByteArray();
    QTest::newRow("eleven digits") << QByteArray("10000000000px;100%;none" + tail) << QByteArray();
    // Ten digits, as many as the accepted -1000000000 has, so a count of digits does not catch it
    // and the value itself must be checked. The row before has one digit too many.
    QTest::newRow("beyond the largest number") << QByteArray("2000000000px;100%;none" + tail) << QByteArray();
    QTest::newRow("five decimals") << QByteArray("1.00001px;100%;none" + tail) << QByteArray();
    // A sign is allowed in a position, such as the -5.25 above, but not in a length.
    QTest::newRow("a negative length") << QByteArray("-1px;100%;none" + tail) << QByteArray();
    QTest::newRow("a viewBox of no width") << QByteArray("1px;1px;0,0,0,24" + tail) << QByteArray();
    QTest::newRow("a region of no height") << QByteArray("1px;1px;none;xMidYMid meet;0,0,24,0") << QByteArray();
    QTest::newRow("white space around a number") << QByteArray(" 1px;1px;none" + tail) << QByteArray();
    QTest::newRow("a sixth part") << QByteArray("1px;1px;none" + tail + ";x") << QByteArray();
    QTest::newRow("three numbers in a viewBox") << QByteArray("1px;1px;0,0,24" + tail) << QByteArray();
    // Begins with the valid xMidYMid, so a comparison of the beginning alone would let it through.
    QTest::newRow("an unknown alignment") << QByteArray("1px;1px;none;xMidYMiddle meet;0,0,1,1") << QByteArray();
    QTest::newRow("too long") << QByteArray("1px;1px;none" + tail + QByteArray(300, ' ')) << QByteArray();
}

void tst_DrawnPictures::theProgramsSizingIsCheckedStrictly()
{
    QFETCH(QByteArray, sizing);
    QFETCH(QByteArray, written);

    const std::optional<DrawnSvg> drawn = DrawnSvg::fromSizing(sizing);
    // An empty expectation means a refusal, and the test ends there because no drawing exists to
    // be written out.
    if (written.isEmpty()) {
        QVERIFY(!drawn);
        return;
    }
    QVERIFY(drawn);
    // The bytes need not be a real PNG, as they are just encoded: "PNG" becomes UE5H in base64.
    // The whole document is compared, so a change in the order of attributes or in spacing fails
    // too.
    const QByteArray document = drawn->document("PNG");
    QCOMPARE(document, "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" " +
                           written + " preserveAspectRatio=\"none\" xlink:href=\"data:image/png;base64,UE5H\"/></svg>");
}

void tst_DrawnPictures::answeredAtItsShownSize_data()
{
    QTest::addColumn<QByteArray>("svg");
    // What the page is handed: the PNG itself, or our SVG holding it.
    QTest::addColumn<QByteArray>("type");
    // The PNG's size: the SVG's own, in the screen's pixels (one to a CSS
    // pixel here), however small.
    QTest::addColumn<QSize>("size");

    // Sized in percent, it fills whatever area a row's root defines, so the pixel in the middle is
    // green whatever the size.
    const QByteArray fill = "<rect width='100%' height='100%' fill='#00ff00'/>";
    // The PNG itself only where a page stretches the original into a box
    // of any shape as it stretches a picture.
    QTest::newRow("an icon of 24 px stretched") << "<svg xmlns='http://www.w3.org/2000/svg' width='24' height='24' "
                                                   "viewBox='0 0 24 24' preserveAspectRatio='none'>" +
                                                       fill + "</svg>"
                                                << QByteArray("image/png") << QSize(24, 24);
    // At 96 px to the inch, 0.25in is 24 px, and 36pt, half an inch, is 48 px. The viewBox of 1 x
    // 2 has no part in the size.
    QTest::newRow("a quarter inch by half an inch stretched")
        << "<svg xmlns='http://www.w3.org/2000/svg' width='0.25in' height='36pt' viewBox='0 0 1 2' "
           "preserveAspectRatio='none'>" +
               fill + "</svg>"
        << QByteArray("image/png") << QSize(24, 48);
    // The same icon as in the first row but for preserveAspectRatio. Its default keeps the
    // proportions, which a bare PNG stretched into a box would lose, so it is handed over inside
    // an SVG.
    QTest::newRow("an icon of 24 px") << "<svg xmlns='http://www.w3.org/2000/svg' width='24' height='24' "
                                         "viewBox='0 0 24 24'>" +
                                             fill + "</svg>"
                                      << QByteArray("image/svg+xml") << QSize(24, 24);
    QTest::newRow("a diagram of 800 x 600 px, no viewBox")
        << "<svg xmlns='http://www.w3.org/2000/svg' width='800' height='600'>" + fill + "</svg>"
        << QByteArray("image/svg+xml") << QSize(800, 600);
    QTest::newRow("1.5 in") << "<svg xmlns='http://www.w3.org/2000/svg' width='1.5in' height='1in' "
                               "viewBox='0 0 3 2'>" +
                                   fill + "</svg>"
                            << QByteArray("image/svg+xml") << QSize(144, 96);
    // Without a width and height, the viewBox's units are taken as pixels: 30 x 20.
    QTest::newRow("a viewBox alone") << "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 30 20'>" + fill +
                                            "</svg>"
                                     << QByteArray("image/svg+xml") << QSize(30, 20);
    // A PNG has whole pixels; 20.5 is expected to become 20, not 21.
    QTest::newRow("a fraction of a pixel") << "<svg xmlns='http://www.w3.org/2000/svg' width='20.5' height='10'>" +
                                                  fill + "</svg>"
                                           << QByteArray("image/svg+xml") << QSize(20, 10);
}

void tst_DrawnPictures::answeredAtItsShownSize()
{
    QFETCH(QByteArray, svg);
    QFETCH(QByteArray, type);
    QFETCH(QSize, size);

    HttpFake server;
    QVERIFY(server.start());
    server.setHandler([svg](const HttpFakeRequest &) {
        HttpFakeReply reply;
        reply.body = svg;
        reply.contentType = "image/svg+xml";
        return reply;
    });
    PictureBoundNetworkManager manager;
    // Owned here and declared after the manager, so the reply is deleted first, while its manager
    // still exists.
    std::unique_ptr<QNetworkReply> reply(manager.get(QNetworkRequest(QUrl(server.baseUrl() + QStringLiteral("/p.svg")))));
    QSignalSpy finished(reply.get(), &QNetworkReply::finished);
    QVERIFY(finished.wait(60000));
    QCOMPARE(reply->error(), QNetworkReply::NoError);
    QCOMPARE(reply->header(QNetworkRequest::ContentTypeHeader).toByteArray(), type);
    QByteArray png = reply->readAll();
    // A wrapped PNG is cut out between the mark and the next quote, which closes the attribute
    // since base64 contains none. The length is the quote's position less the start and the mark's
    // length, which for the UE5H of the test above leaves 4 characters.
    if (type == "image/svg+xml") {
        const QByteArray mark = "data:image/png;base64,";
        const int at = png.indexOf(mark);
        QVERIFY(at > 0);
        png = QByteArray::fromBase64(png.mid(at + mark.size(), png.indexOf('"', at) - at - mark.size()));
    }
    // With the format named, data of another kind gives a null image, and the comparison of sizes
    // fails.
    const QImage image = QImage::fromData(png, "PNG");
    QCOMPARE(image.size(), size);
    QVERIFY(near(image.pixelColor(size.width() / 2, size.height() / 2), Green));
}

// Makes the application object that the web pages need and runs the slots. The moc file is
// included after it because the class with Q_OBJECT is defined in this source file and not in a
// header.
QTEST_MAIN(tst_DrawnPictures)
#include "tst_drawnpictures.moc"
