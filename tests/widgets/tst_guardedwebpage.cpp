// A guarded view takes a picture only through the bound, whatever its
// address: written in the page as data:, in a style sheet, joined by a
// script, made by a script at run time, as a blob:, as a frame or as the
// page itself. Small pictures written in a page still show.
#include "httpfake.h"
#include "logcapture.h"
#include "residentmemory.h"

#include "widgets/guardedwebpage.h"
#include "widgets/inlinepicturerewriter.h"
#include "widgets/pictureboundnetworkmanager.h"

#include <QBuffer>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <QWebFrame>
#include <QWebView>

namespace {

QByteArray encoded(const QImage &image)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return buffer.data();
}

const QRgb magenta = qRgb(200, 0, 200);

// 64 x 64 px of magenta: small enough for any page.
QByteArray smallPng()
{
    QImage image(64, 64, QImage::Format_RGB32);
    image.fill(magenta);
    return encoded(image);
}

// 16000 x 16000 px at one bit a pixel: about 50 KB, a gigabyte decoded.
QByteArray hugePng()
{
    QImage image(16000, 16000, QImage::Format_Mono);
    image.setColorTable({magenta, magenta});
    image.fill(0);
    return encoded(image);
}

int magentaPixels(const QImage &image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            count += image.pixel(x, y) == magenta ? 1 : 0;
        }
    }
    return count;
}

// A page that places its picture as the row says and then sets its title to
// "done" (a picture's load or error, else a moment later).
QByteArray page(const QString &placing, const QByteArray &png)
{
    const QByteArray base64 = png.toBase64();
    QByteArray body = "<!DOCTYPE html><html><head><style>#box{width:64px;height:64px}</style>";
    body += "<script>function done(){document.title='done';}</script></head><body>";
    if (placing == QLatin1String("img")) {
        body += "<img src=\"data:image/png;base64," + base64 + "\" onload=\"done()\" onerror=\"done()\">";
    } else if (placing == QLatin1String("style sheet")) {
        body += "<style>#box{background:url(data:image/png;base64," + base64 + ")}</style><div id=\"box\"></div>";
        body += "<script>setTimeout(done, 500);</script>";
    } else if (placing == QLatin1String("joined by a script")) {
        body += "<script>var i=new Image();i.onload=i.onerror=done;document.body.appendChild(i);"
                "i.src='data:image/png;base64,' + '" +
                base64 + "';</script>";
    } else if (placing == QLatin1String("made at run time")) {
        // No "data:" in the page's text: only the engine sees the address.
        body += "<script>var i=new Image();i.onload=i.onerror=done;document.body.appendChild(i);"
                "i.src=['da','ta:image/png;base64,'].join('') + '" +
                base64 + "';</script>";
    } else if (placing == QLatin1String("blob")) {
        body += "<script>var s=atob('" + base64 +
                "'),a=new Uint8Array(s.length);for(var k=0;k<s.length;++k)a[k]=s.charCodeAt(k);"
                "var i=new Image();i.onload=i.onerror=done;document.body.appendChild(i);"
                "i.src=URL.createObjectURL(new Blob([a],{type:'image/png'}));</script>";
    } else if (placing == QLatin1String("frame")) {
        body += "<iframe id=\"frame\" width=\"100\" height=\"100\"></iframe><script>setTimeout(done, 500);"
                "document.getElementById('frame').src=['da','ta:image/png;base64,'].join('') + '" +
                base64 + "';</script>";
    } else if (placing == QLatin1String("the page goes there")) {
        body += "<script>setTimeout(done, 500);location.href=['da','ta:image/png;base64,'].join('') + '" + base64 +
                "';</script>";
    }
    return body + "</body></html>";
}

} // namespace

class TestGuardedWebPage : public QObject
{
    Q_OBJECT

private slots:
    void aPictureWhateverItsAddress_data()
    {
        QTest::addColumn<QString>("placing");
        QTest::addColumn<bool>("huge");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<QString>("refusal");

        const QString bound = QStringLiteral("BoundedPictureReply::refuse: a picture of 16000 x 16000 px");
        const QString policy = QStringLiteral("GuardedWebPage::refuse: a picture the page made itself");
        const QString navigation =
            QStringLiteral("GuardedWebPage::acceptNavigationRequest: a frame may not show data:");
        for (const QString &placing :
             {QStringLiteral("img"), QStringLiteral("style sheet"), QStringLiteral("joined by a script")}) {
            QTest::addRow("%s, small", qPrintable(placing)) << placing << false << true << QString();
            QTest::addRow("%s, huge", qPrintable(placing)) << placing << true << false << bound;
        }
        // What the page's text does not show the engine refuses, small or
        // not: nothing could bound it.
        for (const QString &placing :
             {QStringLiteral("made at run time"), QStringLiteral("blob"), QStringLiteral("frame")}) {
            QTest::addRow("%s, small", qPrintable(placing)) << placing << false << false << policy;
            QTest::addRow("%s, huge", qPrintable(placing)) << placing << true << false << policy;
        }
        QTest::newRow("the page goes there") << QStringLiteral("the page goes there") << true << false << navigation;
    }

    // What a user sees (the picture, or none) and what the client logs: one
    // line for a refused picture, none for a shown one; a refused gigabyte
    // costs the client no memory.
    void aPictureWhateverItsAddress()
    {
        QFETCH(QString, placing);
        QFETCH(bool, huge);
        QFETCH(bool, shown);
        QFETCH(QString, refusal);
        HttpFake server;
        QVERIFY(server.start());
        HttpFakeReply reply;
        reply.body = page(placing, huge ? hugePng() : smallPng());
        reply.contentType = "text/html";
        server.setReply(QStringLiteral("GET"), QStringLiteral("/page"), reply);
        HttpFakeReply before;
        before.body = "<!DOCTYPE html><html><head><title>before</title></head><body>ready</body></html>";
        before.contentType = "text/html";
        server.setReply(QStringLiteral("GET"), QStringLiteral("/before"), before);

        QWebView view;
        GuardedWebPage::guard(&view);
        view.resize(400, 300);
        view.show();
        // The engine's own start costs memory too: measured from a page shown.
        view.load(QUrl(server.baseUrl() + QStringLiteral("/before")));
        QTRY_COMPARE_WITH_TIMEOUT(view.title(), QStringLiteral("before"), 60000);
        view.grab();
        const qint64 memoryBefore = residentMemoryKb();
        LogCapture log;
        view.load(QUrl(server.baseUrl() + QStringLiteral("/page")));
        QTRY_COMPARE_WITH_TIMEOUT(view.title(), QStringLiteral("done"), 60000);
        if (!refusal.isEmpty()) {
            QTRY_COMPARE_WITH_TIMEOUT(log.countContaining(refusal), 1, 30000);
        }
        const int seen = magentaPixels(view.grab().toImage());
        if (shown) {
            QVERIFY2(seen >= 64 * 64, qPrintable(QString::number(seen)));
            QCOMPARE(log.countContaining(QStringLiteral("refuse")), 0);
        } else {
            QCOMPARE(seen, 0);
            QCOMPARE(log.countContaining(QStringLiteral("refuse")) +
                         log.countContaining(QStringLiteral("acceptNavigationRequest")),
                     1);
        }
        QCOMPARE(view.url(), QUrl(server.baseUrl() + QStringLiteral("/page")));
        const qint64 grownKb = residentMemoryKb() - memoryBefore;
        qInfo("resident memory grew by %lld KiB", grownKb);
        QVERIFY2(grownKb < 64 * 1024, qPrintable(QString::number(grownKb)));
    }

    // A page from a file has no HTTP header to carry the policy: it carries
    // it itself, so a picture its script makes is refused there too, and one
    // written in it still reaches the bound.
    void aPageOfAFileCarriesThePolicy()
    {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        QFile file(folder.filePath(QStringLiteral("index.html")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        const QByteArray base64 = smallPng().toBase64();
        file.write("<!DOCTYPE html><html><head><title>t</title></head><body>"
                   "<img id=\"written\" src=\"data:image/png;base64," +
                   base64 +
                   "\"><script>var i=new Image();i.id='made';document.body.appendChild(i);"
                   "i.onload=i.onerror=function(){document.title='done';};"
                   "i.src=['da','ta:image/png;base64,'].join('') + '" +
                   base64 + "';</script></body></html>");
        file.close();
        QWebView view;
        GuardedWebPage::guard(&view);
        LogCapture log;
        view.load(QUrl::fromLocalFile(file.fileName()));
        QTRY_COMPARE_WITH_TIMEOUT(view.title(), QStringLiteral("done"), 60000);
        QWebFrame *frame = view.page()->mainFrame();
        QTRY_COMPARE_WITH_TIMEOUT(
            frame->evaluateJavaScript(QStringLiteral("document.getElementById('written').naturalWidth")).toInt(), 64,
            30000);
        QCOMPARE(frame->evaluateJavaScript(QStringLiteral("document.getElementById('made').naturalWidth")).toInt(), 0);
        QCOMPARE(log.countContaining(QStringLiteral("GuardedWebPage::refuse")), 1);
        // The doctype still comes first: the page is laid out in standards
        // mode, as its author wrote it.
        QCOMPARE(frame->evaluateJavaScript(QStringLiteral("document.compatMode")).toString(),
                 QStringLiteral("CSS1Compat"));
    }

    void textMovesItsDataPictures_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("meta");
        QTest::addColumn<QByteArray>("expected");

        const QByteArray none;
        const QByteArray meta("<meta>");
        QTest::newRow("an address") << QByteArray("a<img src=\"data:image/png;base64,AAA\">b") << none
                                    << QByteArray("a<img src=\"picture-data:image/png;base64,AAA\">b");
        QTest::newRow("in a style sheet") << QByteArray("x{background:url(DATA:image/gif;base64,R0)}") << none
                                          << QByteArray("x{background:url(picture-data:image/gif;base64,R0)}");
        QTest::newRow("two, side by side") << QByteArray("'data:image/a','data:image/b'") << none
                                           << QByteArray("'picture-data:image/a','picture-data:image/b'");
        QTest::newRow("not a picture") << QByteArray("data:text/html,<b>x</b> {data: 1}") << none
                                       << QByteArray("data:text/html,<b>x</b> {data: 1}");
        QTest::newRow("another scheme that ends in data") << QByteArray("metadata:image/x picture-data:image/y") << none
                                                          << QByteArray("metadata:image/x picture-data:image/y");
        QTest::newRow("the policy after the doctype")
            << QByteArray("<!DOCTYPE html><html>data:image/x</html>") << meta
            << QByteArray("<!DOCTYPE html><meta><html>picture-data:image/x</html>");
        QTest::newRow("after a mark and comments") << QByteArray("\xEF\xBB\xBF <!-- a --><!doctype html><p>") << meta
                                                   << QByteArray("\xEF\xBB\xBF <!-- a --><!doctype html><meta><p>");
        QTest::newRow("first, without a doctype") << QByteArray("<html><p>") << meta << QByteArray("<meta><html><p>");
        QTest::newRow("first, in an empty page") << QByteArray() << meta << QByteArray("<meta>");
    }

    // However the text is cut into the pieces the network delivers.
    void textMovesItsDataPictures()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, meta);
        QFETCH(QByteArray, expected);
        for (int cut = 1; cut <= qMax(1, text.size()); ++cut) {
            InlinePictureRewriter rewriter(meta);
            QByteArray out;
            for (int at = 0; at < text.size(); at += cut) {
                out += rewriter.feed(text.mid(at, cut));
            }
            out += rewriter.finish();
            QCOMPARE(out, expected);
        }
    }
};

QTEST_MAIN(TestGuardedWebPage)
#include "tst_guardedwebpage.moc"
