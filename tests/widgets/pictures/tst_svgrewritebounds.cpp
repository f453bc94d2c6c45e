// The picture program's SVG rewrite (SvgPreprocess) given markup that makes
// it work far beyond its bounds: it ends within its processor time (scaled
// as the program's, picturebudget.h) however the work falls among elements,
// declarations, characters and entities, and says which bound it reached;
// an entity of 65,536 characters is taken and one of 65,537 is not.
#include "sanitizerslowdown.h"
#include "widgets/pictures/picturebudget.h"
#include "widgets/pictures/program/svgcss.h"
#include "widgets/pictures/program/svgpreprocess.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QTest>

namespace {

QByteArray svg(const QByteArray &attributes, const QByteArray &content)
{
    return "<svg xmlns='http://www.w3.org/2000/svg' " + attributes + ">" + content + "</svg>";
}

} // namespace

class tst_SvgRewriteBounds : public QObject
{
    Q_OBJECT

private slots:
    void endsWithinItsBound_data();
    void endsWithinItsBound();
};

void tst_SvgRewriteBounds::endsWithinItsBound_data()
{
    // Markup that makes the rewrite work far beyond its time or another of
    // its bounds, or that lies at a bound.
    QTest::addColumn<QByteArray>("markup");
    // The bounds it may reach, or none; a row whose work is near its time
    // may reach the time's bound first on a slower machine.
    QTest::addColumn<QByteArrayList>("bounds");
    // What the rewritten markup holds where no bound is reached.
    QTest::addColumn<QByteArray>("holds");

    const QByteArray tookLonger = "its markup took longer than the bound";
    const QByteArray entitiesBeyond = "its DTD's entities are not read within the bound";
    const QByteArray square = "width='100' height='100'";
    const QByteArray manyProperties = "its sheets or styles declare more custom properties than the bound";
    const auto properties = [](int count) {
        QByteArray declared;
        for (int i = 0; i < count; ++i) {
            declared += "--p" + QByteArray::number(i) + ":1;";
        }
        return declared;
    };
    QTest::newRow("one rule of 200,000 custom properties at 150 nested elements")
        << svg(square, "<style>g{" + properties(200000) + "} rect{fill:var(--p0)}</style>" +
                           QByteArray("<g>").repeated(150) + "<rect width='1' height='1'/>" +
                           QByteArray("</g>").repeated(150))
        << QByteArrayList{manyProperties} << QByteArray();
    QTest::newRow("16,000 custom properties copied at each of 500 nested elements")
        << svg(square, "<style>:root{" + properties(16000) + "} rect{fill:var(--p0)}</style>" +
                           QByteArray("<g style='--q:1'>").repeated(500) + "<rect width='1' height='1'/>" +
                           QByteArray("</g>").repeated(500))
        << QByteArrayList{manyProperties, tookLonger} << QByteArray();
    QTest::newRow("one rule of 16,000 declarations at 100,000 elements")
        << svg(square, "<style>:root{--c:#00ff00} rect{" + QByteArray("fill:var(--c);").repeated(16000) + "}</style>" +
                           QByteArray("<rect/>").repeated(100000))
        << QByteArrayList{tookLonger} << QByteArray();
    QTest::newRow("~= selectors against a 3.8 MB attribute")
        << svg(square, "<style>[data-w~=z] rect{--c:#00ff00} rect{fill:var(--c)}</style><g data-w='" +
                           QByteArray("w ").repeated(1900000) + "'>" + QByteArray("<rect/>").repeated(20000) + "</g>")
        << QByteArrayList{tookLonger} << QByteArray();
    const auto withEntity = [&](const QByteArray &declarations, const QByteArray &content) -> QByteArray {
        return "<!DOCTYPE svg [" + declarations + "]>" +
               svg(square, content + "<rect width='100' height='100' style='fill:var(--c, #00ff00)'/>");
    };
    const QByteArray wide = "<!ENTITY e \"" + QByteArray(65536, 'x') + "\">";
    QTest::newRow("a 64 Ki-character entity used many times, one a run")
        << withEntity(wide, QByteArray("<text>&e;</text>").repeated(4096))
        << QByteArrayList{"its entities grew its markup beyond the bound", tookLonger} << QByteArray();
    QTest::newRow("a 64 Ki-character entity used many times in one run")
        << withEntity(wide, "<text>" + QByteArray("&e;").repeated(4096) + "</text>") << QByteArrayList{entitiesBeyond}
        << QByteArray();
    QTest::newRow("a 64 Ki-character entity used many times in one attribute")
        << withEntity(wide, "<g data-e='" + QByteArray("&e;").repeated(4096) + "'/>") << QByteArrayList{entitiesBeyond}
        << QByteArray();
    for (const int length : {65535, 65536, 65537}) {
        const bool taken = length <= 65536;
        QTest::newRow(qPrintable(QStringLiteral("an entity of %1 characters").arg(length)))
            << withEntity("<!ENTITY e \"" + QByteArray(length, 'y') + "\">", "<text>&e;</text>")
            << (taken ? QByteArrayList() : QByteArrayList{entitiesBeyond})
            << (taken ? ">" + QByteArray(length, 'y') + "<" : QByteArray());
        // Nested: two of 32,767 characters and the rest.
        const QByteArray rest(length - 2 * 32767, 'z');
        QTest::newRow(qPrintable(QStringLiteral("an entity of %1 characters in nested ones").arg(length)))
            << withEntity("<!ENTITY h \"" + QByteArray(32767, 'y') + "\"><!ENTITY e \"&h;&h;" + rest + "\">",
                          "<text>&e;</text>")
            << (taken ? QByteArrayList() : QByteArrayList{entitiesBeyond}) << (taken ? "y" + rest + "<" : QByteArray());
    }
    // Each level of nesting is measured in a call of its own.
    QByteArray chain = "<!ENTITY n0 \"y\">";
    for (int i = 1; i <= 1000; ++i) {
        chain += "<!ENTITY n" + QByteArray::number(i) + " \"&n" + QByteArray::number(i - 1) + ";\">";
    }
    QTest::newRow("an entity nested 1,000 deep")
        << withEntity(chain, "<text>&n1000;</text>") << QByteArrayList{entitiesBeyond} << QByteArray();
    QByteArray defaults = "<!ATTLIST rect";
    for (int i = 0; i < 20000; ++i) {
        defaults += " data-a" + QByteArray::number(i) + " CDATA '1'";
    }
    QTest::newRow("an ATTLIST of 20,000 defaults")
        << withEntity(defaults + ">", QByteArray("<rect width='1' height='1'/>").repeated(100))
        << QByteArrayList{"its DTD's attribute defaults are more than the bound"} << QByteArray();
}

void tst_SvgRewriteBounds::endsWithinItsBound()
{
    QFETCH(QByteArray, markup);
    QFETCH(QByteArrayList, bounds);
    QFETCH(QByteArray, holds);

    QVERIFY(markup.size() <= SvgPreprocess::MaximumMarkupBytes);
    QByteArray reached;
    QElapsedTimer clock;
    clock.start();
    const qint64 startedMs = svgcss::processorMs();
    const QByteArray prepared = SvgPreprocess::prepared(markup, QByteArray(), nullptr, &reached);
    const qint64 tookMs = svgcss::processorMs() - startedMs;
    qInfo() << "the rewrite took" << tookMs << "ms of processor time," << clock.elapsed()
            << "ms on the clock:" << (reached.isEmpty() ? QByteArray("rewritten") : reached);
    // Its bound, and a margin for the work before its clock starts (the
    // markup read as UTF-8), for one step of Qt's reader (a token of
    // megabytes ends in one call) and for freeing what the rewrite built
    // once the time is found over.
    const qint64 boundMs = picturebudget::scaledMs(SvgPreprocess::TimeBoundMs) + 250 * sanitizerSlowdown;
    QVERIFY2(tookMs <= boundMs, qPrintable(QStringLiteral("%1 ms, beyond %2 ms").arg(tookMs).arg(boundMs)));
    QVERIFY2(bounds.isEmpty() ? reached.isEmpty() : bounds.contains(reached), reached.constData());
    if (!bounds.isEmpty()) {
        QCOMPARE(prepared, markup);
    } else if (!holds.isEmpty()) {
        QVERIFY(prepared.contains(holds));
        QVERIFY(!prepared.contains("<!DOCTYPE"));
    }
}

QTEST_GUILESS_MAIN(tst_SvgRewriteBounds)
#include "tst_svgrewritebounds.moc"
