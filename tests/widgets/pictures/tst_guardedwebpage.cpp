// A guarded view takes a picture it is named only through the bound,
// whatever its address: written in the page as data:, in a style sheet,
// joined by a script, in a document answering a POST, or in what a member
// wrote. What the page's own script makes at run time (a QR code through a
// canvas, a blob: worker, a preview) works as in a plain view, and so do
// file pages of every type and encoding. No frame shows a data: address.
#include "hostilepictures.h"
#include "httpfake.h"
#include "logcapture.h"
#include "residentmemory.h"

#include "foundation/textutils.h"
#include "widgets/pictures/guardedwebpage.h"
#include "widgets/pictures/inlinepicturerewriter.h"
#include "widgets/memberstrings.h"
#include "widgets/pictures/pictureboundnetworkmanager.h"
#include "widgets/pictures/picturebounds.h"

#include <QBuffer>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCodec>
#include <QWebFrame>
#include <QWebView>

namespace {

// Writes the picture as PNG into a memory buffer. PNG loses nothing, so the pixels a page shows
// later can be compared for exact equality with the colour that went in, which magentaPixels()
// relies on.
QByteArray encoded(const QImage &image)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return buffer.data();
}

// The marker colour of the pictures made here. It differs from the white and black that the pages
// themselves draw, and its grey value is (200 * 11 + 200 * 5) / 32 = 100, so darkPixels() with its
// limit of 64 does not count it. A canvas read-back of it must give "200,0,200".
const QRgb magenta = qRgb(200, 0, 200);

// 64 x 64 px of magenta: small enough for any page.
QByteArray smallPng()
{
    // RGB32 has no transparency, so the colour reaches the screen unblended and the picture
    // contributes exactly 64 * 64 = 4096 matching pixels when drawn at its own size.
    QImage image(64, 64, QImage::Format_RGB32);
    image.fill(magenta);
    return encoded(image);
}

// 16000 x 16000 px at one bit a pixel: about 50 KB, a gigabyte decoded.
QByteArray hugePng()
{
    // One bit a pixel keeps the test's own copy at 16000 * 16000 / 8 = 32,000,000 bytes, released
    // on return. The same picture decoded to four bytes a pixel takes 1,024,000,000 bytes, which
    // is what the memory checks look for.
    QImage image(16000, 16000, QImage::Format_Mono);
    // Both colour table entries are magenta, so whichever index a bit holds, a decoded part of
    // this picture would be counted by magentaPixels(). A count of zero therefore means that
    // nothing of it was drawn.
    image.setColorTable({magenta, magenta});
    image.fill(0);
    return encoded(image);
}

// Dark enough to be a QR code's module on white.
int darkPixels(const QImage &image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // qGray() weighs the three channels into 0 to 255. The black cells of the QR code
            // canvas give 0 and the white page gives 255, so the limit of 64 leaves room for
            // neither to be mistaken for the other.
            count += qGray(image.pixel(x, y)) < 64 ? 1 : 0;
        }
    }
    return count;
}

// Counts exact matches, alpha included. A picture that was scaled with smoothing, blended or
// recoloured on its way to the screen loses matches, so comparing the count with 4096 also checks
// that the small picture arrived unchanged.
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

// The text in UTF-16 or UTF-32 (width 2 or 4) of the byte order, with its
// byte-order mark or without.
QByteArray encodedAs(const QString &text, int width, bool bigEndian, bool mark)
{
    // Built a code unit at a time, without a codec, so that width, byte order and mark can be
    // combined freely, including the pairs where an encoding is sent without a mark.
    QByteArray out;
    const auto put = [&](uint unit) {
        for (int k = 0; k < width; ++k) {
            // The byte to emit for step k. For 'd' (0x0064) at width 2, big-endian shifts by 8 and
            // then 0, giving 00 64; little-endian shifts by 0 and then 8, giving 64 00.
            const int shift = 8 * (bigEndian ? width - 1 - k : k);
            out += char((unit >> shift) & 0xFF);
        }
    };
    if (mark) {
        // The mark is written as an ordinary unit, so it follows the chosen order and width: FF FE
        // for UTF-16LE, FE FF for UTF-16BE, 00 00 FE FF for UTF-32BE.
        put(0xFEFF);
    }
    if (width == 2) {
        // Iterating a QString gives UTF-16 code units, so a character beyond the BMP goes out as
        // its two surrogates: U+1F600 becomes D83D DE00.
        for (const QChar c : text) {
            put(c.unicode());
        }
    } else {
        // UTF-32 needs whole code points. toUcs4() joins surrogate pairs first, so U+1F600 is a
        // single four-byte unit here and not two.
        for (const uint c : text.toUcs4()) {
            put(c);
        }
    }
    return out;
}

// A page that places its picture as the row says and then sets its title to
// "done" (a picture's load or error, else a moment later).
QByteArray page(const QString &placing, const QByteArray &png)
{
    // The value of placing picks one branch below. A value that matches no branch yields a page
    // that does not set its title to "done", and a test waiting for that title then fails by
    // timeout, so a new row needs its branch here.
    const QByteArray base64 = png.toBase64();
    // The box has a fixed size of 64 x 64 px because a background picture does not stretch its
    // element. With that size a shown background covers the same 4096 pixels as the img element
    // does.
    QByteArray body = "<!DOCTYPE html><html><head><style>#box{width:64px;height:64px}</style>";
    body += "<script>function done(){document.title='done';}</script></head><body>";
    if (placing == QLatin1String("img")) {
        // The address stands in the markup in one piece. Both outcomes call done(), so a refused
        // picture ends the wait as promptly as a shown one.
        body += "<img src=\"data:image/png;base64," + base64 + "\" onload=\"done()\" onerror=\"done()\">";
    } else if (placing == QLatin1String("style sheet")) {
        body += "<style>#box{background:url(data:image/png;base64," + base64 + ")}</style><div id=\"box\"></div>";
        // A background picture raises no load or error event on its element, so the title is set
        // by a timer. Half a second is when the page reports, not proof that the picture has been
        // handled; the caller still waits for the log line.
        body += "<script>setTimeout(done, 500);</script>";
    } else if (placing == QLatin1String("joined by a script")) {
        // The script's text holds "data:image/png;base64," unbroken, and only the bytes after it
        // are appended at run time. That makes it findable in the page's text, unlike the next
        // case. The handlers are set before src, so no event can be missed.
        body += "<script>var i=new Image();i.onload=i.onerror=done;document.body.appendChild(i);"
                "i.src='data:image/png;base64,' + '" +
                base64 + "';</script>";
    } else if (placing == QLatin1String("made at run time")) {
        // No "data:" in the page's text: only the engine sees the address.
        body += "<script>var i=new Image();i.onload=i.onerror=done;document.body.appendChild(i);"
                "i.src=['da','ta:image/png;base64,'].join('') + '" +
                base64 + "';</script>";
    } else if (placing == QLatin1String("blob")) {
        // Turns the base64 text back into bytes in the page, one character code at a time, and
        // gives the picture a blob: address. The page's text contains no picture address at all.
        body += "<script>var s=atob('" + base64 +
                "'),a=new Uint8Array(s.length);for(var k=0;k<s.length;++k)a[k]=s.charCodeAt(k);"
                "var i=new Image();i.onload=i.onerror=done;document.body.appendChild(i);"
                "i.src=URL.createObjectURL(new Blob([a],{type:'image/png'}));</script>";
    } else if (placing == QLatin1String("frame")) {
        // The frame's address is joined at run time, so what is tested is the navigation of the
        // frame and not a rewriting of the page. The timer belongs to the outer page, which stays
        // whatever becomes of the frame.
        body += "<iframe id=\"frame\" width=\"100\" height=\"100\"></iframe><script>setTimeout(done, 500);"
                "document.getElementById('frame').src=['da','ta:image/png;base64,'].join('') + '" +
                base64 + "';</script>";
    } else if (placing == QLatin1String("frame written in the page")) {
        // Rewritten to the inline scheme, which is a picture's, no document's.
        body += "<iframe width=\"100\" height=\"100\" src=\"data:image/png;base64," + base64 +
                "\"></iframe><script>setTimeout(done, 500);</script>";
    } else if (placing == QLatin1String("the page goes there")) {
        // The timer is started before the page sends itself away. Were the navigation allowed, the
        // document and its timer would go with it and the title "done" would not come, so reaching
        // that title already shows that the page stayed.
        body += "<script>setTimeout(done, 500);location.href=['da','ta:image/png;base64,'].join('') + '" + base64 +
                "';</script>";
    }
    return body + "</body></html>";
}

} // namespace

// QtTest runs each private slot as a test and calls the slot of the same name ending in _data
// first to fill its rows. Most tests follow one path: set the fake server's replies, guard a fresh
// view, load a page, and wait for the title that the page's script sets. The title is the signal
// from page to test, and the waits keep the event loop running. Afterwards pixels, page state and
// captured log lines are checked. Guarding comes before the load, so that the page's first request
// already goes through the guard.
class TestGuardedWebPage : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls this once before the first test, so the variable is in the environment before a
    // guarded view has a picture to decode.
    void initTestCase()
    {
        // Every picture of a guarded view is decoded by the picture program.
        qputenv("LUMORA_PICTURE_PROGRAM", LUMORA_PICTURES_PROGRAM);
    }

    void aPictureWhateverItsAddress_data()
    {
        // The columns: how page() places the picture, whether it is the 16000 x 16000 one, whether
        // magenta must be seen, and the log text expected exactly once. An empty refusal stands
        // for a row in which nothing is refused.
        QTest::addColumn<QString>("placing");
        QTest::addColumn<bool>("huge");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<QString>("refusal");

        // Matched as part of a log line, so it fixes the function's name and the size reported and
        // leaves the rest of the line open.
        const QString bound = QStringLiteral("BoundedPictureReply::refuse: a picture of 16000 x 16000 px");
        const QString navigation =
            QStringLiteral("GuardedWebPage::acceptNavigationRequest: a frame may not show data:");
        for (const QString &placing :
             {QStringLiteral("img"), QStringLiteral("style sheet"), QStringLiteral("joined by a script")}) {
            // addRow() formats its name as printf does, hence qPrintable() for the QString. The
            // names must differ, since QtTest selects and reports rows by them.
            QTest::addRow("%s, small", qPrintable(placing)) << placing << false << true << QString();
            // The same placing with the huge picture. Small and huge differ in nothing but the
            // picture's size, so a failure of one alone points to the bound and not to the
            // placing.
            QTest::addRow("%s, huge", qPrintable(placing)) << placing << true << false << bound;
        }
        // What the page's own script makes is the page's, as in any view.
        for (const QString &placing : {QStringLiteral("made at run time"), QStringLiteral("blob")}) {
            QTest::addRow("%s, small", qPrintable(placing)) << placing << false << true << QString();
        }
        // A frame is no place for a picture the engine would make itself.
        QTest::newRow("frame, small") << QStringLiteral("frame") << false << false << navigation;
        // Small and huge expect the same line, the one of the navigation and not of the bound: a
        // frame is refused for its address's scheme before the picture's size plays a part.
        QTest::newRow("frame, huge") << QStringLiteral("frame") << true << false << navigation;
        // The expected scheme differs from the rows above. This address stands in the page's text
        // and is rewritten on its way in, so by the time the frame navigates it reads
        // picture-data:.
        QTest::newRow("frame written in the page")
            << QStringLiteral("frame written in the page") << false << false
            << QStringLiteral("GuardedWebPage::acceptNavigationRequest: a frame may not show picture-data:");
        // Here the main frame itself navigates, which is why the test also compares the view's
        // address at its end.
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
        // The picture is made and encoded before the memory baseline is taken, so the 32 MB that
        // hugePng() needs for a moment are not part of the measured growth.
        reply.body = page(placing, huge ? hugePng() : smallPng());
        reply.contentType = "text/html";
        server.setReply(QStringLiteral("GET"), QStringLiteral("/page"), reply);
        HttpFakeReply before;
        // A page without a picture. Loading it first brings up the engine, and its distinct title
        // tells the end of this load from the end of the next.
        before.body = "<!DOCTYPE html><html><head><title>before</title></head><body>ready</body></html>";
        before.contentType = "text/html";
        server.setReply(QStringLiteral("GET"), QStringLiteral("/before"), before);

        QWebView view;
        GuardedWebPage::guard(&view);
        view.resize(400, 300);
        view.show();
        // The engine's own start costs memory too: measured from a page shown.
        view.load(QUrl(server.baseUrl() + QStringLiteral("/before")));
        // The title is polled while events are handled. The long limit matters only on failure; a
        // successful load ends the wait at once.
        QTRY_COMPARE_WITH_TIMEOUT(view.title(), QStringLiteral("before"), 60000);
        // Painting once here puts the cost of the first paint into the baseline as well.
        view.grab();
        const qint64 memoryBefore = residentMemoryKb();
        // Capturing begins after the first page, so the counts below concern the page under test
        // alone.
        LogCapture log;
        view.load(QUrl(server.baseUrl() + QStringLiteral("/page")));
        QTRY_COMPARE_WITH_TIMEOUT(view.title(), QStringLiteral("done"), 60000);
        if (!refusal.isEmpty()) {
            // A refusal can be logged after the page has reported "done", notably where a timer
            // sets the title, so the line is waited for. This passes as soon as one line is there;
            // the stricter count below catches lines of another kind.
            QTRY_COMPARE_WITH_TIMEOUT(log.countContaining(refusal), 1, 30000);
        }
        const int seen = magentaPixels(view.grab().toImage());
        if (shown) {
            // 64 * 64 = 4096 is the whole small picture at its own size. A partly drawn or
            // recoloured picture stays below that.
            QVERIFY2(seen >= 64 * 64, qPrintable(QString::number(seen)));
            QCOMPARE(log.countContaining(QStringLiteral("refuse")), 0);
        } else {
            QCOMPARE(seen, 0);
            // Lines of the bound contain "refuse" and lines of the navigation contain
            // "acceptNavigationRequest", so the sum covers both kinds. It must be 1: one refused
            // picture may not be reported by both, nor twice by either.
            QCOMPARE(log.countContaining(QStringLiteral("refuse")) +
                         log.countContaining(QStringLiteral("acceptNavigationRequest")),
                     1);
        }
        // The address must still be the page's own. For the row in which the page navigates to its
        // picture, this shows that the main frame did not move.
        QCOMPARE(view.url(), QUrl(server.baseUrl() + QStringLiteral("/page")));
        const qint64 grownKb = residentMemoryKb() - memoryBefore;
        qInfo("resident memory grew by %lld KiB", grownKb);
        // The limit is 65,536 KiB. The huge picture decoded at four bytes a pixel would add
        // 1,024,000,000 / 1024 = 1,000,000 KiB, about fifteen times as much, so ordinary variation
        // of a page load does not blur the result.
        QVERIFY2(grownKb < 64 * 1024, qPrintable(QString::number(grownKb)));
    }

    void aRedirectedPicture_data()
    {
        // The columns: the Location value that answers the picture's request, whether the picture
        // must be seen, and the log text of the refusal, empty where there is none.
        QTest::addColumn<QByteArray>("location");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<QString>("refusal");

        // The stated return type turns the concatenation into a finished QByteArray. Without it, a
        // build that uses Qt's string builder would deduce a builder type that refers to
        // temporaries already gone.
        const auto data = [](const char *type, const QByteArray &bytes) -> QByteArray {
            return QByteArray("data:") + type + ";base64," + bytes.toBase64();
        };
        // Ends at the scheme because what follows differs from row to row; the test checks the
        // shortened address separately.
        const QString toData = QStringLiteral("BoundedPictureReply::refuse: a redirection to data:");
        // Each would have the engine decode it itself; the first crashed it.
        QTest::newRow("to data: of an APNG announcing 805,306,371 frames")
            << data("image/png", hostilepictures::apngAnnouncingFrames()) << false << toData;
        QTest::newRow("to data: of a 30-byte ICO whose PNG is cut short")
            << data("image/x-icon", hostilepictures::iconWithCutPng()) << false << toData;
        // Expects the refusal of a redirection and not that of a size: the target's scheme is
        // judged first, so these 16000 x 16000 px are not what the line reports.
        QTest::newRow("to data: of a 16000 x 16000 PNG") << data("image/png", hugePng()) << false << toData;
        // Size and content are harmless here and the row still expects a refusal, which shows that
        // the scheme alone decides.
        QTest::newRow("to data: of a small PNG") << data("image/png", smallPng()) << false << toData;
        QTest::newRow("to blob:") << QByteArray("blob:http://127.0.0.1/5f1c") << false
                                  << QStringLiteral("BoundedPictureReply::refuse: a redirection to blob:");
        // This target is 43 characters long and so just passes the length of 40 above which the
        // test expects the log to shorten an address. The blob: target before it has 26 and does
        // not.
        QTest::newRow("to filesystem:") << QByteArray("filesystem:http://127.0.0.1/temporary/a.png") << false
                                        << QStringLiteral("BoundedPictureReply::refuse: a redirection to filesystem:");
        // The test's own small picture on disk, which would show.
        QTest::newRow("to file:") << QByteArray("file:") << false
                                  << QStringLiteral("BoundedPictureReply::refuse: a redirection to file:");
        // A scheme that Qt's own network manager can serve from the program's resources, so
        // without a refusal the request would be looked up there and not sent to a server.
        QTest::newRow("to qrc:") << QByteArray("qrc:/a.png") << false
                                 << QStringLiteral("BoundedPictureReply::refuse: a redirection to qrc:");
        // Stands for schemes that no list would name. The expected text stops at "x-", which
        // leaves open how much of the made-up scheme the line shows.
        QTest::newRow("to a scheme of no meaning")
            << QByteArray("x-made-up:a.png") << false
            << QStringLiteral("BoundedPictureReply::refuse: a redirection to x-");
        // An http target is asked of the page's manager again, and bounded
        // there as any picture.
        QTest::newRow("to an http picture, small") << QByteArray("/small.png") << true << QString();
        // The redirection itself is followed, and the refusal then names the picture's size. So
        // the bound judges the target's content just as if the page had asked for it directly.
        QTest::newRow("to an http picture, huge")
            << QByteArray("/huge.png") << false
            << QStringLiteral("BoundedPictureReply::refuse: a picture of 16000 x 16000 px");
        // Two steps: /picture leads to /again, an http address that is followed, and /again
        // answers with a data: address. The second step must be judged like a first one.
        QTest::newRow("to http, then to data:") << QByteArray("/again") << false << toData;
    }

    // A picture address answered by a redirection: the page shows the
    // picture only where its target came through the bound, and the client
    // lives and logs one line for one refused.
    void aRedirectedPicture()
    {
        // QFETCH makes a local variable of the row's value, so location can be replaced below
        // without changing the row.
        QFETCH(QByteArray, location);
        QFETCH(bool, shown);
        QFETCH(QString, refusal);
        // The folder and its contents are deleted when this object goes. It is declared ahead of
        // the view, so it outlives the view that might read from it.
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        // "file:" in the row is a placeholder, as the real path exists only once the folder has
        // been made. It is replaced by the encoded address of a real, readable picture, so a blank
        // result comes from the refusal and not from a file that is not there.
        if (location == "file:") {
            QFile file(folder.filePath(QStringLiteral("small.png")));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(smallPng());
            file.close();
            location = QUrl::fromLocalFile(file.fileName()).toEncoded();
        }
        HttpFake server;
        QVERIFY(server.start());
        HttpFakeReply pageReply;
        pageReply.contentType = "text/html";
        // Load and error both set the title, so the page reports the end of the picture's request
        // whichever way it went.
        pageReply.body = "<!DOCTYPE html><html><body><img src=\"/picture\" "
                         "onload=\"document.title='done'\" onerror=\"document.title='done'\"></body></html>";
        server.setReply(QStringLiteral("GET"), QStringLiteral("/page"), pageReply);
        server.setReply(QStringLiteral("GET"), QStringLiteral("/picture"), HttpFakeReply::redirect(location));
        // The second step of the chain from http to data:. The status 307 is given here, while
        // /picture uses the default of redirect(), so two ways of redirecting are covered.
        server.setReply(QStringLiteral("GET"), QStringLiteral("/again"),
                        HttpFakeReply::redirect("data:image/png;base64," + smallPng().toBase64(), 307));
        HttpFakeReply small;
        small.contentType = "image/png";
        small.body = smallPng();
        server.setReply(QStringLiteral("GET"), QStringLiteral("/small.png"), small);
        // Copied from the small reply so that the content type is the same, and the two differ in
        // their bytes alone.
        HttpFakeReply huge = small;
        huge.body = hugePng();
        server.setReply(QStringLiteral("GET"), QStringLiteral("/huge.png"), huge);

        QWebView view;
        GuardedWebPage::guard(&view);
        view.resize(400, 300);
        view.show();
        LogCapture log;
        view.load(QUrl(server.baseUrl() + QStringLiteral("/page")));
        QTRY_COMPARE_WITH_TIMEOUT(view.title(), QStringLiteral("done"), 60000);
        const int seen = magentaPixels(view.grab().toImage());
        if (shown) {
            QVERIFY2(seen >= 64 * 64, qPrintable(QString::number(seen)));
            QCOMPARE(log.countContaining(QStringLiteral("refuse")), 0);
            // What follows concerns refused pictures, so a row whose picture is shown ends here.
            return;
        }
        QTRY_COMPARE_WITH_TIMEOUT(log.countContaining(refusal), 1, 30000);
        // First the expected line was waited for, and now lines of the same kind are counted
        // without its details. One of each means that the expected line is the sole refusal.
        QCOMPARE(log.countContaining(QStringLiteral("refuse")), 1);
        QCOMPARE(seen, 0);
        // The line names the target briefly, and the address the page asked.
        if (refusal.contains(QLatin1String("redirection")) && location.size() > 40) {
            // A target longer than 40 characters must appear shortened, with its full length
            // given: the filesystem: row expects "... (43 characters): ". The row that goes
            // through /again is left out, as its own location has 6 characters, and so is the huge
            // http picture, whose line speaks of a size and not of a redirection.
            QCOMPARE(log.countContaining(QStringLiteral("... (%1 characters): ").arg(location.size())), 1);
        }
        // naturalWidth is 0 for a picture that failed to load. That rules out a picture which the
        // engine holds but which happened not to be painted.
        QCOMPARE(
            view.page()->mainFrame()->evaluateJavaScript(QStringLiteral("document.images[0].naturalWidth")).toInt(), 0);
    }

    void aChatPagesScriptMadePicture_data()
    {
        // The source is a JavaScript expression that the test places after "i.src=". An empty one
        // means that the picture is written in the markup instead.
        QTest::addColumn<QString>("source");
        QTest::addColumn<bool>("limited");
        QTest::addColumn<bool>("shown");
        // The page server's own content policy, if any.
        QTest::addColumn<QByteArray>("policy");

        // Each a script's expression for the picture's address, which the
        // page's text never spells as a plain data: address.
        const QString base64 = QStringLiteral("'image/png;base64,' + picture");
        // The first five entries are one address to the engine: a URL parser strips leading white
        // space, drops tabs and line breaks inside, and ignores the scheme's case. The doubled
        // backslashes leave \n and \t for JavaScript to read, so the string assigned to src holds
        // the real control characters. The rows below rely on the plain data: form being first.
        const QList<QPair<const char *, QString>> made = {
            {"data:", QStringLiteral("['da','ta:'].join('') + ") + base64},
            {"a space before data:", QStringLiteral("' da' + 'ta:' + ") + base64},
            {"a line break before data:", QStringLiteral("'\\nda' + 'ta:' + ") + base64},
            {"a tab inside data:", QStringLiteral("'da\\tta:' + ") + base64},
            {"upper case DATA:", QStringLiteral("'DA' + 'TA:' + ") + base64},
            {"blob:", QStringLiteral("blobOf(picture)")},
        };
        for (const auto &row : made) {
            // Under the view's limit none of these may show, whichever way the address is spelled.
            QTest::addRow("limited, %s", row.first) << row.second << true << false << QByteArray();
        }
        // The page's own policy holds beside the view's, never in its place.
        QTest::newRow("limited, data:, under a page's policy that allows it")
            << made.at(0).second << true << false << QByteArray("img-src * data: blob:");
        // The reverse of the row above: the view would let this http picture through and the
        // page's policy does not. Together the two rows show that a picture needs the consent of
        // both.
        QTest::newRow("limited, by http address, under a page's policy that refuses it")
            << QStringLiteral("'/small.png'") << true << false << QByteArray("img-src 'none'");
        // Controls: the same picture by address, or written in the page,
        // shows through the bound; a view that is not limited shows what its
        // script makes.
        QTest::newRow("limited, by http address") << QStringLiteral("'/small.png'") << true << true << QByteArray();
        // The counterpart to the joined data: addresses. Written in the markup, the address is
        // rewritten before the engine sees it and then goes through the bound, so the limit lets
        // it show.
        QTest::newRow("limited, written in the page") << QString() << true << true << QByteArray();
        // The same expressions without the limit must all show. Without these rows, an expression
        // with a slip in its JavaScript would pass as refused.
        for (const auto &row : made) {
            QTest::addRow("not limited, %s", row.first) << row.second << false << true << QByteArray();
        }
    }

    // A chat view's page that makes a member's line into a picture's
    // address: under the view's limit only pictures by address reach the
    // engine, each through the bound.
    void aChatPagesScriptMadePicture()
    {
        QFETCH(QString, source);
        QFETCH(bool, limited);
        QFETCH(bool, shown);
        QFETCH(QByteArray, policy);
        HttpFake server;
        QVERIFY(server.start());
        // One set of bytes serves both the page and /small.png, so the rows differ in how the
        // picture is addressed and not in the picture.
        const QByteArray png = smallPng();
        QByteArray body = "<!DOCTYPE html><html><body style=\"margin:0\">";
        if (source.isEmpty()) {
            body += "<img src=\"data:image/png;base64," + png.toBase64() +
                    "\" onload=\"document.title='done'\" onerror=\"document.title='done'\">";
        } else {
            // The page receives the base64 text as the variable picture, to which the row's
            // expression refers. blobOf() decodes it and returns a blob: address. Both are defined
            // for every scripted row, whether its expression uses them or not.
            body += "<script>var picture='" + png.toBase64() +
                    "';function blobOf(b){var s=atob(b),a=new Uint8Array(s.length);for(var k=0;k<s.length;++k)"
                    "a[k]=s.charCodeAt(k);return URL.createObjectURL(new Blob([a],{type:'image/png'}));}"
                    "var i=new Image();i.onload=i.onerror=function(){document.title='done';};"
                    "document.body.appendChild(i);i.src=" +
                    source.toUtf8() + ";</script>";
        }
        body += "</body></html>";
        HttpFakeReply pageReply;
        pageReply.contentType = "text/html";
        pageReply.body = body;
        // The header is added only for a row that has a policy, so the other rows show the view's
        // limit on its own.
        if (!policy.isEmpty()) {
            pageReply.headers.append({"Content-Security-Policy", policy});
        }
        server.setReply(QStringLiteral("GET"), QStringLiteral("/chat"), pageReply);
        HttpFakeReply small;
        small.contentType = "image/png";
        small.body = png;
        server.setReply(QStringLiteral("GET"), QStringLiteral("/small.png"), small);

        QWebView view;
        GuardedWebPage *page = GuardedWebPage::guard(&view);
        if (limited) {
            // Set before the load, so that the limit is in place when the chat page arrives and
            // its script runs.
            page->limitPictureSources();
        }
        view.resize(400, 300);
        view.show();
        view.load(QUrl(server.baseUrl() + QStringLiteral("/chat")));
        QTRY_COMPARE_WITH_TIMEOUT(view.title(), QStringLiteral("done"), 60000);
        const int width =
            view.page()->mainFrame()->evaluateJavaScript(QStringLiteral("document.images[0].naturalWidth")).toInt();
        // The decoded width as the page sees it: 64 for the picture, 0 for one that failed. As
        // onload and onerror both lead to "done", this is what tells them apart.
        QCOMPARE(width, shown ? 64 : 0);
        if (shown) {
            // The load event can come before the picture is painted, so the view is grabbed anew
            // until the 4096 pixels are there.
            QTRY_VERIFY_WITH_TIMEOUT(magentaPixels(view.grab().toImage()) >= 64 * 64, 30000);
        } else {
            QCOMPARE(magentaPixels(view.grab().toImage()), 0);
        }
    }

    void aPictureIsKeptAsItCame_data()
    {
        QTest::addColumn<QByteArray>("picture");
        QTest::addColumn<bool>("kept");
        QTest::newRow("a picture the program answered") << smallPng() << true;
        // An icon served as image/png. The type in the header does not make it a picture; the
        // program has to make one of its bytes before the keeper is told.
        QTest::newRow("one it refused") << hostilepictures::iconWithCutPng() << false;
    }

    // A view's keeper is told each picture the page received and the
    // program made a picture of, byte for byte as its server sent it, by its
    // address; not the page itself, nor a picture that was refused.
    void aPictureIsKeptAsItCame()
    {
        QFETCH(QByteArray, picture);
        QFETCH(bool, kept);
        HttpFake server;
        QVERIFY(server.start());
        HttpFakeReply pageReply;
        pageReply.contentType = "text/html";
        pageReply.body = "<!DOCTYPE html><html><body><img src=\"/picture.png\" onload=\"document.title='done'\" "
                         "onerror=\"document.title='done'\"></body></html>";
        server.setReply(QStringLiteral("GET"), QStringLiteral("/page"), pageReply);
        HttpFakeReply pictureReply;
        pictureReply.contentType = "image/png";
        pictureReply.body = picture;
        server.setReply(QStringLiteral("GET"), QStringLiteral("/picture.png"), pictureReply);
        QWebView view;
        GuardedWebPage::guard(&view);
        // The keeper below writes into this list through a reference and can be called whenever
        // the event loop runs, which is during the waits.
        QList<QPair<QUrl, QByteArray>> received;
        // The cast doubles as a check: it gives null unless guard() has put a
        // PictureBoundNetworkManager in place as the page's network manager, and the test then
        // stops at the next line.
        auto *manager = qobject_cast<PictureBoundNetworkManager *>(view.page()->networkAccessManager());
        QVERIFY(manager);
        // Set before the load, since pictures received earlier would not be reported to it.
        manager->setPictureKeeper([&received](const QUrl &address, const QByteArray &bytes) {
            received.append({address, bytes});
        });
        view.load(QUrl(server.baseUrl() + QStringLiteral("/page")));
        QTRY_COMPARE_WITH_TIMEOUT(view.title(), QStringLiteral("done"), 60000);
        // For a refused picture the list must be empty altogether, so neither the refused bytes
        // nor the page's own HTML has reached the keeper.
        if (!kept) {
            QVERIFY(received.isEmpty());
            return;
        }
        // Two requests were answered, the page and its picture, and one entry is expected. That
        // shows the page itself is not handed on.
        QCOMPARE(received.size(), 1);
        QCOMPARE(received.at(0).first, QUrl(server.baseUrl() + QStringLiteral("/picture.png")));
        // Compared with the bytes the server sent. A picture decoded and encoded anew by the
        // program would in general differ from them, even if it looked the same.
        QCOMPARE(received.at(0).second, picture);
    }

    // A page of a file: a picture written in it reaches the bound, one its
    // script makes shows, and its doctype still comes first.
    void aPageOfAFile()
    {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        QFile file(folder.filePath(QStringLiteral("index.html")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        const QByteArray base64 = smallPng().toBase64();
        // Two copies of one picture: "written" stands in the markup, "made" gets an address that
        // is joined at run time. Only "made" reports through the title, which is why "written" is
        // waited for on its own below.
        file.write("<!DOCTYPE html><html><head><title>t</title></head><body>"
                   "<img id=\"written\" src=\"data:image/png;base64," +
                   base64 +
                   "\"><script>var i=new Image();i.id='made';document.body.appendChild(i);"
                   "i.onload=i.onerror=function(){document.title='done';};"
                   "i.src=['da','ta:image/png;base64,'].join('') + '" +
                   base64 + "';</script></body></html>");
        // Closing writes out what QFile still buffers, so the view reads the complete page.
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
        // "picture-data:" has 13 characters. The src that the page sees is the rewritten one,
        // which shows that the picture took the path through the bound and did not merely happen
        // to load.
        QCOMPARE(
            frame->evaluateJavaScript(QStringLiteral("document.getElementById('written').src")).toString().left(13),
            QStringLiteral("picture-data:"));
        QCOMPARE(frame->evaluateJavaScript(QStringLiteral("document.getElementById('made').naturalWidth")).toInt(), 64);
        QCOMPARE(log.countContaining(QStringLiteral("refuse")), 0);
        // "CSS1Compat" is standards mode, which the engine chooses when the doctype is the first
        // thing it reads. Had something been put ahead of it, the engine would report "BackCompat"
        // and lay the page out differently.
        QCOMPARE(frame->evaluateJavaScript(QStringLiteral("document.compatMode")).toString(),
                 QStringLiteral("CSS1Compat"));
    }

    void aWidePagesPicture_data()
    {
        // The columns: where the text comes from (a file, HTTP or a script), the bytes of a code
        // unit, the byte order, whether a mark is written, the content type sent, and the size of
        // the picture. A file has no content type, so its rows leave that empty.
        QTest::addColumn<QString>("where");
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("bigEndian");
        QTest::addColumn<bool>("mark");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<bool>("huge");

        for (const bool huge : {false, true}) {
            const char *size = huge ? "huge" : "small";
            QTest::addRow("a file, UTF-16LE with its mark, %s", size)
                << QStringLiteral("file") << 2 << false << true << QByteArray() << huge;
            QTest::addRow("a file, UTF-16BE with its mark, %s", size)
                << QStringLiteral("file") << 2 << true << true << QByteArray() << huge;
            // Without a mark the charset in the header is the one sign of the encoding, so the
            // rewriting has to take it from there.
            QTest::addRow("HTTP, charset=utf-16le without a mark, %s", size)
                << QStringLiteral("HTTP") << 2 << false << false << QByteArray("text/html; charset=utf-16le") << huge;
            // The header names no charset here and the mark alone tells. It is four bytes long, 00
            // 00 FE FF, and each character of the address takes four bytes as well.
            QTest::addRow("HTTP, UTF-32BE with its mark, %s", size)
                << QStringLiteral("HTTP") << 4 << true << true << QByteArray("text/html") << huge;
            // Neither the mark nor the type tells: the script element does.
            QTest::addRow("a script that its element's charset makes UTF-16LE, %s", size)
                << QStringLiteral("script") << 2 << false << false << QByteArray("application/javascript") << huge;
        }
    }

    // A page in UTF-16 or UTF-32, however the engine comes to read it so:
    // its data: picture shows when small, and is refused by the bound when
    // huge, as in any page.
    void aWidePagesPicture()
    {
        QFETCH(QString, where);
        QFETCH(int, width);
        QFETCH(bool, bigEndian);
        QFETCH(bool, mark);
        QFETCH(QByteArray, contentType);
        QFETCH(bool, huge);
        const QByteArray png = huge ? hugePng() : smallPng();
        HttpFake server;
        QVERIFY(server.start());
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        QUrl address;
        // In this case the page is ordinary 8-bit text and the script it loads is the wide one.
        // Its header says nothing of an encoding; charset="utf-16le" on the element does.
        if (where == QLatin1String("script")) {
            HttpFakeReply script;
            script.contentType = contentType;
            script.body = encodedAs(QStringLiteral("var i=new Image();i.onload=i.onerror=done;"
                                                   "document.body.appendChild(i);i.src='data:image/png;base64,") +
                                        QString::fromLatin1(png.toBase64()) + QStringLiteral("';"),
                                    width, bigEndian, mark);
            server.setReply(QStringLiteral("GET"), QStringLiteral("/picture.js"), script);
            HttpFakeReply pageReply;
            pageReply.contentType = "text/html";
            pageReply.body = "<!DOCTYPE html><html><head><script>function done(){document.title='done';}</script>"
                             "</head><body><script charset=\"utf-16le\" src=\"/picture.js\"></script></body></html>";
            server.setReply(QStringLiteral("GET"), QStringLiteral("/page"), pageReply);
            address = QUrl(server.baseUrl() + QStringLiteral("/page"));
        } else {
            // page() produces plain ASCII, so fromLatin1() maps it character for character before
            // it is widened to the row's encoding.
            const QByteArray text =
                encodedAs(QString::fromLatin1(page(QStringLiteral("img"), png)), width, bigEndian, mark);
            if (where == QLatin1String("file")) {
                QFile file(folder.filePath(QStringLiteral("page.html")));
                QVERIFY(file.open(QIODevice::WriteOnly));
                file.write(text);
                file.close();
                address = QUrl::fromLocalFile(file.fileName());
            } else {
                HttpFakeReply pageReply;
                pageReply.contentType = contentType;
                pageReply.body = text;
                server.setReply(QStringLiteral("GET"), QStringLiteral("/page"), pageReply);
                address = QUrl(server.baseUrl() + QStringLiteral("/page"));
            }
        }

        QWebView view;
        GuardedWebPage::guard(&view);
        view.resize(400, 300);
        view.show();
        LogCapture log;
        view.load(address);
        QTRY_COMPARE_WITH_TIMEOUT(view.title(), QStringLiteral("done"), 60000);
        const QString refusal = QStringLiteral("BoundedPictureReply::refuse: a picture of 16000 x 16000 px");
        if (huge) {
            // The refusal names the picture's real size, so the address was not only found in the
            // wide text but its base64 was also read correctly.
            QTRY_COMPARE_WITH_TIMEOUT(log.countContaining(refusal), 1, 30000);
            QCOMPARE(magentaPixels(view.grab().toImage()), 0);
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(magentaPixels(view.grab().toImage()) >= 64 * 64, 30000);
            QCOMPARE(log.countContaining(QStringLiteral("refuse")), 0);
        }
        // The engine read the text as written: the page's picture came
        // through the inline scheme.
        QCOMPARE(view.page()
                     ->mainFrame()
                     ->evaluateJavaScript(QStringLiteral("document.images[0].src.slice(0, 13)"))
                     .toString(),
                 QStringLiteral("picture-data:"));
    }

    void filePagesRunTheirScripts_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");

        // Kept well-formed because a .xhtml file is read by an XML parser, which stops at the
        // first error. Its script does not run if the guard disturbs the markup ahead of it.
        const QString xhtml = QStringLiteral("<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>t</title>"
                                             "</head><body><p>x</p><script>document.title='ran';</script></body>"
                                             "</html>");
        // An XML declaration is valid only at the very start of a document. Even one character put
        // before it makes the parser give up, so this row notices anything inserted there.
        QTest::newRow("XHTML with its XML declaration")
            << QStringLiteral("page.xhtml") << ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + xhtml).toUtf8();
        QTest::newRow("XHTML with a doctype")
            << QStringLiteral("page.xhtml")
            << ("<?xml version=\"1.0\"?>\n<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\" "
                "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd\">\n" +
                xhtml)
                   .toUtf8();
        // The same content as HTML: a title that the script changes from "t" to "ran", and one
        // paragraph whose text can be compared.
        const QString html = QStringLiteral("<!DOCTYPE html><html><head><title>t</title></head><body><p>x</p>"
                                            "<script>document.title='ran';</script></body></html>");
        QTextCodec *littleEndian = QTextCodec::codecForName("UTF-16LE");
        QTextCodec *bigEndian = QTextCodec::codecForName("UTF-16BE");
        QTest::newRow("UTF-16, little-endian, with its mark")
            << QStringLiteral("page.html") << QByteArray("\xFF\xFE", 2) + littleEndian->fromUnicode(html);
        QTest::newRow("UTF-16, big-endian, with its mark")
            << QStringLiteral("page.html") << QByteArray("\xFE\xFF", 2) + bigEndian->fromUnicode(html);
        // The UTF-8 mark is the three bytes EF BB BF. They have to stay first in the page, as the
        // two-byte marks of the rows above do.
        QTest::newRow("UTF-8 with its mark") << QStringLiteral("page.html") << "\xEF\xBB\xBF" + html.toUtf8();
    }

    // Each as a plain view runs it.
    void filePagesRunTheirScripts()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        QFile file(folder.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();
        // Index 0 is the plain view and index 1 the guarded one. The plain view runs first and
        // gives the text against which the guarded one is measured.
        QString texts[2];
        for (const int guarded : {0, 1}) {
            QWebView view;
            if (guarded) {
                GuardedWebPage::guard(&view);
            }
            view.load(QUrl::fromLocalFile(file.fileName()));
            // The title is "t" until the script runs, so "ran" shows that the page was parsed as
            // far as its script and that the script was carried out.
            QTRY_COMPARE_WITH_TIMEOUT(view.title(), QStringLiteral("ran"), 30000);
            texts[guarded] = view.page()->mainFrame()->toPlainText();
        }
        // Makes sure that the plain view rendered the paragraph "x". Without this, two empty texts
        // would be equal and the comparison below would prove nothing.
        QVERIFY2(texts[0].endsWith(QLatin1Char('x')), qPrintable(texts[0]));
        QCOMPARE(texts[1], texts[0]);
    }

    void pagesThatMakeTheirOwnPictures_data()
    {
        // The columns: a script that calls finish() with its outcome, the outcome expected, and
        // which pixels to count. "dark" and "magenta" choose the counter; an empty value means
        // that the page shows nothing worth counting.
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<QString>("result");
        QTest::addColumn<QString>("pixels");

        const QByteArray base64 = smallPng().toBase64();
        // A QR code as a common library shows it: drawn on a canvas that
        // stays hidden, shown as the picture of its data: address.
        QTest::newRow("a QR code through toDataURL")
            << QByteArray("var c=document.createElement('canvas');c.width=c.height=64;c.style.display='none';"
                          "document.body.appendChild(c);var g=c.getContext('2d');g.fillStyle='#fff';"
                          "g.fillRect(0,0,64,64);g.fillStyle='#000';"
                          "for(var y=0;y<8;++y)for(var x=0;x<8;++x)if((x*7+y*3)%5<2)g.fillRect(x*8,y*8,8,8);"
                          "var i=new Image();i.onload=function(){finish('shown');};"
                          "i.onerror=function(){finish('error');};document.body.appendChild(i);"
                          "i.src=c.toDataURL();")
            << QStringLiteral("shown") << QStringLiteral("dark");
        // A PDF renderer starts its worker so.
        QTest::newRow("a blob: worker")
            << QByteArray("var w=new Worker(URL.createObjectURL(new Blob([\"postMessage('from the worker')\"],"
                          "{type:'text/javascript'})));w.onmessage=function(e){finish(e.data);};")
            << QStringLiteral("from the worker") << QString();
        // The picture is written in the page: in a guarded view it comes
        // through the bound, and the canvas it is drawn into stays the page's.
        QTest::newRow("canvas read-back of an inline picture")
            << QByteArray("var i=new Image();i.onerror=function(){finish('error');};i.onload=function(){try{"
                          "var c=document.createElement('canvas');c.width=c.height=64;var g=c.getContext('2d');"
                          "g.drawImage(i,0,0);var d=g.getImageData(10,10,1,1).data;"
                          "finish(d[0]+','+d[1]+','+d[2]+' '+c.toDataURL().length);}catch(e){finish(e);}};"
                          "i.src='data:image/png;base64,") +
                   base64 + "';"
            << QStringLiteral("200,0,200 %1") << QString();
        // An upload's preview, its address joined at run time.
        QTest::newRow("an upload preview built at run time")
            << QByteArray("var type='image/png',b64='") + base64 +
                   "';var i=new Image();i.onload=function(){finish('shown');};"
                   "i.onerror=function(){finish('error');};document.body.appendChild(i);"
                   "i.src='data:' + type + ';base64,' + b64;"
            << QStringLiteral("shown") << QStringLiteral("magenta");
        // The same preview with its bytes behind a blob: address. The page decodes its own base64
        // text, so no data: address occurs at any point.
        QTest::newRow("an upload preview from a blob:")
            << QByteArray("var s=atob('") + base64 +
                   "'),a=new Uint8Array(s.length);for(var k=0;k<s.length;++k)a[k]=s.charCodeAt(k);"
                   "var i=new Image();i.onload=function(){finish('shown');};"
                   "i.onerror=function(){finish('error');};document.body.appendChild(i);"
                   "i.src=URL.createObjectURL(new Blob([a],{type:'image/png'}));"
            << QStringLiteral("shown") << QStringLiteral("magenta");
    }

    // In a guarded view as in a plain one: the same result, the same pixels.
    void pagesThatMakeTheirOwnPictures()
    {
        QFETCH(QByteArray, script);
        QFETCH(QString, result);
        QFETCH(QString, pixels);
        HttpFake server;
        QVERIFY(server.start());
        HttpFakeReply reply;
        // finish() stores the outcome in window.result and only then sets the title, so the value
        // is there once the title is seen. The try block turns an exception into an outcome too,
        // and a failing script is then reported by its message and not by a timeout. The white
        // page without margins keeps the counted pixels the picture's own.
        reply.body = "<!DOCTYPE html><html><head><style>body{margin:0;background:#fff}img{display:block}</style>"
                     "<script>function finish(r){window.result=String(r);document.title='done';}</script></head>"
                     "<body><script>try{" +
                     script + "}catch(e){finish(e);}</script></body></html>";
        reply.contentType = "text/html";
        server.setReply(QStringLiteral("GET"), QStringLiteral("/page"), reply);

        QString results[2];
        int counts[2] = {0, 0};
        // Both runs load the same address from the same server with a view of the same size, so
        // the guard is the one difference between them.
        for (const int guarded : {0, 1}) {
            QWebView view;
            if (guarded) {
                GuardedWebPage::guard(&view);
            }
            view.resize(400, 300);
            view.show();
            LogCapture log;
            view.load(QUrl(server.baseUrl() + QStringLiteral("/page")));
            QTRY_COMPARE_WITH_TIMEOUT(view.title(), QStringLiteral("done"), 60000);
            results[guarded] = view.page()->mainFrame()->evaluateJavaScript(QStringLiteral("window.result")).toString();
            // Grabbed while this run's view still exists; the counts outlive it in the array and
            // are compared after the loop.
            const QImage shown = view.grab().toImage();
            counts[guarded] = pixels == QLatin1String("dark") ? darkPixels(shown) : magentaPixels(shown);
            // Counted for both views. In the guarded run it means that nothing the page made for
            // itself was taken for a picture to refuse.
            QCOMPARE(log.countContaining(QStringLiteral("refuse")), 0);
        }
        if (result.contains(QLatin1String("%1"))) {
            // The read-back's own address: its length as the plain view has it.
            result = result.arg(results[0].section(QLatin1Char(' '), 1));
        }
        QCOMPARE(results[0], result);
        QCOMPARE(results[1], result);
        if (!pixels.isEmpty()) {
            // A quarter of the picture is 1024 pixels. The QR pattern fills 26 of its 64 cells, 26
            // * 64 = 1664 dark pixels, and the magenta previews fill 4096, so both pass while an
            // empty page does not.
            QVERIFY2(counts[0] >= 64 * 64 / 4, qPrintable(QString::number(counts[0])));
            // An exact match with the plain view: a guarded picture may be neither scaled nor
            // recoloured.
            QCOMPARE(counts[1], counts[0]);
        }
    }

    // A document answering a POST is bounded like any other: its data:
    // picture of 16000 x 16000 px is refused or reaches the page scaled
    // down, and costs the client no gigabyte; the form's body reaches the
    // server whole.
    void aDocumentAnsweringAPostIsBounded()
    {
        HttpFake server;
        QVERIFY(server.start());
        HttpFakeReply form;
        form.contentType = "text/html";
        // The field's value is "a & b" once the entity is read. Its spaces and its ampersand both
        // need encoding in a form body, so a body damaged on the way to the server would show.
        form.body = "<!DOCTYPE html><html><head><title>form</title></head><body><form method=\"post\" "
                    "action=\"/answer\"><input name=\"note\" value=\"a &amp; b\"></form></body></html>";
        server.setReply(QStringLiteral("GET"), QStringLiteral("/form"), form);
        HttpFakeReply answer;
        answer.contentType = "text/html";
        answer.body = "<!DOCTYPE html><html><head><title>answer</title></head><body><img id=\"p\" "
                      "src=\"data:image/png;base64," +
                      hugePng().toBase64() +
                      "\" onload=\"document.title='done'\" onerror=\"document.title='done'\"></body></html>";
        // Registered for POST only, so the answer page comes from the form's submission and not
        // from a GET of the same address.
        server.setReply(QStringLiteral("POST"), QStringLiteral("/answer"), answer);

        QWebView view;
        GuardedWebPage::guard(&view);
        view.resize(400, 300);
        view.show();
        view.load(QUrl(server.baseUrl() + QStringLiteral("/form")));
        QTRY_COMPARE_WITH_TIMEOUT(view.title(), QStringLiteral("form"), 60000);
        // As in the other memory checks, one paint before the baseline, so that its cost is not
        // counted as the picture's.
        view.grab();
        const qint64 memoryBefore = residentMemoryKb();
        LogCapture log;
        // Submitting from script makes the engine itself issue the POST as a navigation of the
        // main frame, with a body that it has encoded.
        view.page()->mainFrame()->evaluateJavaScript(QStringLiteral("document.forms[0].submit()"));
        QTRY_COMPARE_WITH_TIMEOUT(view.title(), QStringLiteral("done"), 60000);
        QCOMPARE(view.url(), QUrl(server.baseUrl() + QStringLiteral("/answer")));
        QWebFrame *frame = view.page()->mainFrame();
        const qint64 width =
            frame->evaluateJavaScript(QStringLiteral("document.getElementById('p').naturalWidth")).toInt();
        const qint64 height =
            frame->evaluateJavaScript(QStringLiteral("document.getElementById('p').naturalHeight")).toInt();
        // A refused picture gives 0 * 0 = 0 and passes, and a scaled one passes if its area is
        // within the bound. The sides are held as qint64 so that the product of large ones cannot
        // overflow an int.
        QVERIFY2(width * height <= picturebounds::PagePixels,
                 qPrintable(QStringLiteral("%1 x %2").arg(width).arg(height)));
        // Either outcome is accepted but not a mixture: a picture that has a width may not also
        // have been logged as refused.
        QVERIFY(width == 0 || log.countContaining(QStringLiteral("refuse")) == 0);
        view.grab();
        const qint64 grownKb = residentMemoryKb() - memoryBefore;
        qInfo("resident memory grew by %lld KiB", grownKb);
        QVERIFY2(grownKb < 64 * 1024, qPrintable(QString::number(grownKb)));
        int from = 0;
        HttpFakeRequest posted;
        QVERIFY(server.waitForRequestTo(QStringLiteral("/answer"), &from, &posted));
        QCOMPARE(posted.method, QStringLiteral("POST"));
        // The form encoding of the field: spaces become + and the ampersand becomes %26. Compared
        // whole, so a shortened or repeated body fails.
        QCOMPARE(posted.body, QByteArray("note=a+%26+b"));
    }

    // The page deletes a POST's body with the reply it was given; the
    // network may still read it after. A view that leaves a POST under way
    // goes on, and its next POST sends its body whole.
    void aPostLeftUnderWay()
    {
        HttpFake server;
        QVERIFY(server.start());
        HttpFakeReply page;
        page.contentType = "text/html";
        // Two forms on one page, so that the second can be submitted while the first still waits
        // for its answer. The field t starts empty and is filled by script.
        page.body = "<!DOCTYPE html><html><head><title>form</title></head><body><form method=\"post\" "
                    "action=\"/slow\"><input type=\"hidden\" name=\"t\"></form><form method=\"post\" "
                    "action=\"/quick\"><input name=\"n\" value=\"1\"></form></body></html>";
        server.setReply(QStringLiteral("GET"), QStringLiteral("/form"), page);
        // This request is received and then left without an answer, which keeps the first POST
        // under way for as long as the view holds on to it.
        server.setReply(QStringLiteral("POST"), QStringLiteral("/slow"), HttpFakeReply::never());
        HttpFakeReply quick;
        quick.contentType = "text/html";
        quick.body = "<!DOCTYPE html><html><head><title>quick</title></head><body></body></html>";
        server.setReply(QStringLiteral("POST"), QStringLiteral("/quick"), quick);

        QWebView view;
        GuardedWebPage::guard(&view);
        view.load(QUrl(server.baseUrl() + QStringLiteral("/form")));
        QTRY_COMPARE_WITH_TIMEOUT(view.title(), QStringLiteral("form"), 60000);
        QWebFrame *frame = view.page()->mainFrame();
        // 8 MB, whose answer the page leaves for the next form's.
        frame->evaluateJavaScript(QStringLiteral("document.forms[0].elements[0].value=new Array(8*1024*1024+1)."
                                                 "join('x');document.forms[0].submit();"));
        // Its body has gone; its answer never comes.
        int slowFrom = 0;
        HttpFakeRequest slow;
        // Waiting until the server has the whole request makes the order certain: the body has
        // been sent before the page leaves for the next form.
        QVERIFY(server.waitForRequestTo(QStringLiteral("/slow"), &slowFrom, &slow, 60000));
        // Joining 8 * 1024 * 1024 + 1 empty entries puts 8,388,608 x between them. With the 2
        // characters of "t=" the body has 8,388,610 bytes.
        QCOMPARE(slow.body.size(), 2 + 8 * 1024 * 1024);
        // Submitting the second form starts a new navigation, so the engine drops the first one
        // and its reply while that POST is still unanswered.
        frame->evaluateJavaScript(QStringLiteral("document.forms[1].submit();"));
        QTRY_COMPARE_WITH_TIMEOUT(view.title(), QStringLiteral("quick"), 60000);
        int from = 0;
        HttpFakeRequest posted;
        QVERIFY(server.waitForRequestTo(QStringLiteral("/quick"), &from, &posted));
        // The small body must come through on its own, with nothing of the 8 MB before it.
        QCOMPARE(posted.body, QByteArray("n=1"));
        // And the view loads again once the cancelled reply is gone.
        view.load(QUrl(server.baseUrl() + QStringLiteral("/form")));
        QTRY_COMPARE_WITH_TIMEOUT(view.title(), QStringLiteral("form"), 60000);
    }

    void memberStringsNamePicturesOnlyThroughTheBound_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");

        // Colons and the word "data" both occur here, but no "data:", so the line must come back
        // as it was.
        QTest::newRow("a plain line") << QStringLiteral("Mia: see page 3: the data")
                                      << QStringLiteral("Mia: see page 3: the data");
        QTest::newRow("a data: avatar") << QStringLiteral("data:image/png;base64,iVBO")
                                        << QStringLiteral("picture-data:image/png;base64,iVBO");
        // The scheme is replaced by the lower-case picture-data: and what follows stays as
        // written; the mixed-case row shows this with IMAGE/png.
        QTest::newRow("upper case") << QStringLiteral("DATA:image/png;base64,iVBO")
                                    << QStringLiteral("picture-data:image/png;base64,iVBO");
        QTest::newRow("mixed case") << QStringLiteral("DaTa:IMAGE/png,x") << QStringLiteral("picture-data:IMAGE/png,x");
        // White space ahead of the address is kept, unlike white space inside the scheme, which
        // the next rows expect to vanish with the old spelling.
        QTest::newRow("white space before")
            << QStringLiteral(" \t data:image/gif,x") << QStringLiteral(" \t picture-data:image/gif,x");
        // An engine drops tabs and line breaks from an address, so "da", a tab and "ta:" is data:
        // to it. The search has to see through them in the same way.
        QTest::newRow("a tab inside the scheme")
            << QStringLiteral("da\tta:image/png,x") << QStringLiteral("picture-data:image/png,x");
        QTest::newRow("line breaks inside the scheme")
            << QStringLiteral("d\na\r\nta:image/png,x") << QStringLiteral("picture-data:image/png,x");
        // A member's string is rewritten whatever type the address names. The rewriting of page
        // text is narrower: there, data:text/html stays as it is.
        QTest::newRow("another type") << QStringLiteral("data:text/plain;base64,iVBO")
                                      << QStringLiteral("picture-data:text/plain;base64,iVBO");
        QTest::newRow("in markup") << QStringLiteral("<img src=\"data:image/png,a\"><img src='data:image/png,b'>")
                                   << QStringLiteral(
                                          "<img src=\"picture-data:image/png,a\"><img src='picture-data:image/png,b'>");
        QTest::newRow("in a style") << QStringLiteral("background:url(data:image/svg+xml,<svg/>)")
                                    << QStringLiteral("background:url(picture-data:image/svg+xml,<svg/>)");
        QTest::newRow("two in a line") << QStringLiteral("data:a data:b")
                                       << QStringLiteral("picture-data:a picture-data:b");
        // Applying the rewriting to its own result changes nothing, so a string that passes
        // through it twice does not gain a second prefix.
        QTest::newRow("already inline") << QStringLiteral("picture-data:image/png,x")
                                        << QStringLiteral("picture-data:image/png,x");
        // Both a letter and a hyphen in front of "data:" make it the end of a longer scheme, which
        // is left alone.
        QTest::newRow("a longer scheme") << QStringLiteral("metadata:image/png,x x-data:y")
                                         << QStringLiteral("metadata:image/png,x x-data:y");
        // A blob: address is removed and not renamed. The whole string was the address, so nothing
        // is left; a null and an empty QString compare as equal.
        QTest::newRow("a blob:") << QStringLiteral("blob:http://127.0.0.1:8080/5f1c") << QString();
        // The address ends at white space. The spaces on both sides stay, hence the two in the
        // expected text.
        QTest::newRow("a blob: in a line") << QStringLiteral("see blob:null/5f1c here") << QStringLiteral("see  here");
        // In markup the closing quote ends the address, so the attribute stays well-formed with an
        // empty value. The rows after it do the same with > and with a closing parenthesis.
        QTest::newRow("a blob: in markup")
            << QStringLiteral("<img src=\"BLOB:http://a/b\">") << QStringLiteral("<img src=\"\">");
        QTest::newRow("a blob: with a tab")
            << QStringLiteral("<img src=bl\tob:http://a/b>") << QStringLiteral("<img src=>");
        QTest::newRow("a filesystem:") << QStringLiteral("url(filesystem:http://a/temporary/x.png) after")
                                       << QStringLiteral("url() after");
        // The removal runs to the end of the blob: address and takes the data: inside it along, so
        // no picture-data: remains from it.
        QTest::newRow("a data: inside a blob:") << QStringLiteral("blob:data:image/png,x") << QString();
        QTest::newRow("nothing but colons") << QStringLiteral("::a:") << QStringLiteral("::a:");
    }

    void memberStringsNamePicturesOnlyThroughTheBound()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(memberstrings::withBoundedPictures(text), expected);
    }

    // A member's record as JSON: its strings, however written.
    void memberRecordsNamePicturesOnlyThroughTheBound()
    {
        const QString record =
            QStringLiteral("[{\"uid\":\"7\",\"uname\":\"blob:x Mia\",\"avatar\":\"\\u0064ata:image/png;base64,AA\","
                           "\"data\":{\"list\":[\"DATA:image/gif,x\",3,true,null]}}]");
        const QString rewritten = memberstrings::withBoundedPicturesInJson(record);
        // Compared as parsed documents, so spacing, key order and the choice of escapes play no
        // part here; memberJsonKeepsWhatItDoesNotRewrite() checks those.
        QCOMPARE(
            QJsonDocument::fromJson(rewritten.toUtf8()),
            QJsonDocument::fromJson("[{\"uid\":\"7\",\"uname\":\" Mia\",\"avatar\":\"picture-data:image/png;"
                                    "base64,AA\",\"data\":{\"list\":[\"picture-data:image/gif,x\",3,true,null]}}]"));
        // Read and written again, a line separator stays escaped: the text
        // stands in a script.
        const QString separated =
            memberstrings::withBoundedPicturesInJson(QStringLiteral("{\"uname\":\"a\\u2028b data:x\"}"));
        // Older JavaScript treats a raw U+2028 as the end of a line, which breaks a string literal
        // that contains it. The character must therefore stay an escape in the text, while the
        // next check shows that its value is unchanged.
        QVERIFY2(!separated.contains(QChar(0x2028)), qPrintable(separated));
        QCOMPARE(QJsonDocument::fromJson(separated.toUtf8()).object().value(QStringLiteral("uname")).toString(),
                 QStringLiteral("a\u2028b picture-data:x"));
        // Text that does not parse as JSON is still rewritten, as a plain string would be, and is
        // not handed on as it came.
        QCOMPARE(memberstrings::withBoundedPicturesInJson(QStringLiteral("not json data:x")),
                 QStringLiteral("not json picture-data:x"));
    }

    void memberJsonKeepsWhatItDoesNotRewrite_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("expected");

        // A peer's message as it sent it: its key order, its numbers (one
        // beyond a double's precision), its escapes and spacing.
        const QString message = QStringLiteral(
            "{\"z\": 1.50, \"a\":\"line\\nbreak \\u00e9 a\\/b\", \"n\":12345678901234567890, \"m\":[1e2,\"x\"]}");
        // Parsing this and writing it again would change it: keys would be sorted, 1.50 would
        // become 1.5, and the twenty-digit number would be rounded. Expecting the input itself
        // rules that out.
        QTest::newRow("escapes, no address") << message << message;
        QTest::newRow("an address behind an escape among them")
            << QStringLiteral("{\"z\": 1.50, \"avatar\":\"\\u0064ata:image/png,x\", \"s\":\"a\\/b\", "
                              "\"n\":12345678901234567890}")
            << QStringLiteral("{\"z\": 1.50, \"avatar\":\"picture-data:image\\/png,x\", \"s\":\"a\\/b\", "
                              "\"n\":12345678901234567890}");
        QTest::newRow("a plain address beside an escape") << QStringLiteral("[\"data:image/gif,x\",\"a\\tb\"]")
                                                          << QStringLiteral("[\"picture-data:image/gif,x\",\"a\\tb\"]");
        // The tab is an escape in front of the address, and the expected string has lost it
        // together with the blob:. The space that ended the address stays.
        QTest::newRow("a blob: behind a tab") << QStringLiteral("[\"\\tblob:x y\",2]") << QStringLiteral("[\" y\",2]");
    }

    // What needs no rewriting reaches the page as the sender wrote it.
    void memberJsonKeepsWhatItDoesNotRewrite()
    {
        QFETCH(QString, json);
        QFETCH(QString, expected);
        // Compared as text and not as parsed JSON, so a changed order, number or space counts as a
        // failure.
        QCOMPARE(memberstrings::withBoundedPicturesInJson(json), expected);
    }

    void aMembersPictureInAGuardedView_data()
    {
        QTest::addColumn<bool>("huge");
        QTest::newRow("small") << false;
        QTest::newRow("huge") << true;
    }

    // A member's data: avatar, handed to a page as the client hands member
    // strings: shown when small, refused by the bound when huge.
    void aMembersPictureInAGuardedView()
    {
        QFETCH(bool, huge);
        HttpFake server;
        QVERIFY(server.start());
        HttpFakeReply blank;
        blank.contentType = "text/html";
        // The page comes without a picture, and its title marks the moment when the engine is up
        // and the memory baseline can be taken.
        blank.body = "<!DOCTYPE html><html><head><title>list</title><style>body{margin:0}</style></head>"
                     "<body></body></html>";
        server.setReply(QStringLiteral("GET"), QStringLiteral("/list"), blank);
        QWebView view;
        GuardedWebPage::guard(&view);
        view.resize(400, 300);
        view.show();
        view.load(QUrl(server.baseUrl() + QStringLiteral("/list")));
        QTRY_COMPARE_WITH_TIMEOUT(view.title(), QStringLiteral("list"), 60000);
        view.grab();
        const qint64 memoryBefore = residentMemoryKb();
        LogCapture log;
        // The leading space and the upper-case scheme are deliberate: an engine accepts both, so
        // the rewriting has to recognise this as a data: address too.
        const QString avatar =
            QStringLiteral(" DATA:image/png;base64,") + QString::fromLatin1((huge ? hugePng() : smallPng()).toBase64());
        // The string is rewritten first and escaped last, because the escaping fits it into the
        // single-quoted JavaScript literal around %1. The picture is assigned in a page that is
        // already loaded, so rewriting the page's text could not have caught it.
        view.page()->mainFrame()->evaluateJavaScript(
            QStringLiteral("var i=new Image();i.onload=i.onerror=function(){document.title='done';};"
                           "document.body.appendChild(i);i.src='%1';")
                .arg(utility::escapeJsString(memberstrings::withBoundedPictures(avatar))));
        QTRY_COMPARE_WITH_TIMEOUT(view.title(), QStringLiteral("done"), 60000);
        const int seen = magentaPixels(view.grab().toImage());
        if (huge) {
            // Counted by the function's name alone; the refusal may be logged a little after the
            // page's error event, hence the wait.
            QTRY_COMPARE_WITH_TIMEOUT(log.countContaining(QStringLiteral("BoundedPictureReply::refuse")), 1, 30000);
            QCOMPARE(seen, 0);
        } else {
            QVERIFY2(seen >= 64 * 64, qPrintable(QString::number(seen)));
            QCOMPARE(log.countContaining(QStringLiteral("refuse")), 0);
        }
        const qint64 grownKb = residentMemoryKb() - memoryBefore;
        // hugePng() runs after the baseline here, but its 32,000,000 bytes are released again and
        // would stay below the limit of 65,536 KiB even if they were not.
        QVERIFY2(grownKb < 64 * 1024, qPrintable(QString::number(grownKb)));
    }

    void textMovesItsDataPictures_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("expected");

        QTest::newRow("an address") << QByteArray("a<img src=\"data:image/png;base64,AAA\">b")
                                    << QByteArray("a<img src=\"picture-data:image/png;base64,AAA\">b");
        QTest::newRow("in a style sheet") << QByteArray("x{background:url(DATA:image/gif;base64,R0)}")
                                          << QByteArray("x{background:url(picture-data:image/gif;base64,R0)}");
        // The second address begins one character after the first ends its quotes, so a search
        // that skips too far after a match would miss it.
        QTest::newRow("two, side by side") << QByteArray("'data:image/a','data:image/b'")
                                           << QByteArray("'picture-data:image/a','picture-data:image/b'");
        // Two kinds of text to leave alone: a data: address of a type other than image, and a
        // property named data in a script or style.
        QTest::newRow("not a picture") << QByteArray("data:text/html,<b>x</b> {data: 1}")
                                       << QByteArray("data:text/html,<b>x</b> {data: 1}");
        QTest::newRow("another scheme that ends in data") << QByteArray("metadata:image/x picture-data:image/y")
                                                          << QByteArray("metadata:image/x picture-data:image/y");
        // A document's start stays as it was: its declaration, its mark.
        QTest::newRow("an XHTML document")
            << QByteArray("<?xml version=\"1.0\"?><html xmlns=\"http://www.w3.org/1999/xhtml\">data:image/x</html>")
            << QByteArray(
                   "<?xml version=\"1.0\"?><html xmlns=\"http://www.w3.org/1999/xhtml\">picture-data:image/x</html>");
        // Nothing is to be moved here. The row checks that the mark and the doctype are still the
        // first bytes out.
        QTest::newRow("after a mark and a doctype")
            << QByteArray("\xEF\xBB\xBF<!doctype html><p>") << QByteArray("\xEF\xBB\xBF<!doctype html><p>");
        QTest::newRow("an empty page") << QByteArray() << QByteArray();
        // The engine takes the scheme and the type in any case.
        QTest::newRow("upper case") << QByteArray("<img src=\"DATA:IMAGE/PNG;base64,AA\"><i>DaTa:ImAgE/gif,B")
                                    << QByteArray(
                                           "<img src=\"picture-data:IMAGE/PNG;base64,AA\"><i>picture-data:ImAgE/gif,B");

        // Text of two or four bytes a character, as its mark, its type's
        // charset, its XML declaration or the element that loads it make the
        // engine read it: each address found on its own code units, the rest
        // (characters beyond the BMP included) as it was.
        const QString wide = QStringLiteral("<p>\u6f22 \U0001F600</p><img src=\"DATA:IMAGE/PNG;base64,AA\">"
                                            " metadata:image/x url(data:image/gif,B)");
        // Written by hand beside the input, and both are passed through encodedAs() with the same
        // settings. The Chinese character and the emoji, a surrogate pair in UTF-16, must come out
        // as they went in.
        const QString wideRewritten =
            QStringLiteral("<p>\u6f22 \U0001F600</p><img src=\"picture-data:IMAGE/PNG;base64,AA\">"
                           " metadata:image/x url(picture-data:image/gif,B)");
        // Two widths, two byte orders, with a mark and without: 2 * 2 * 2 = 8 rows. In those
        // without a mark, the rewriter has nothing but the bytes themselves to go by.
        for (const int width : {2, 4}) {
            for (const bool bigEndian : {false, true}) {
                for (const bool mark : {true, false}) {
                    QTest::addRow("UTF-%d%s, %s", width * 8, bigEndian ? "BE" : "LE",
                                  mark ? "with its mark" : "without a mark")
                        << encodedAs(wide, width, bigEndian, mark) << encodedAs(wideRewritten, width, bigEndian, mark);
                }
            }
        }
        // What reads as an address in another encoding than the mark's is
        // none: a run of CJK characters whose bytes spell one, an address a
        // byte off the code units, one in the other byte order.
        const QByteArray cjk = "\xFF\xFE" + QByteArray("<b>data:image/png</b>.");
        // After the mark come 22 bytes, which are 11 code units; the full stop at the end makes
        // the number even. In UTF-16 they are other characters, so changing them would damage the
        // text.
        QTest::newRow("UTF-16, the bytes of an 8-bit address") << cjk << cjk;
        // A single byte pushes the address off the code units. Read in pairs, 61 64 00 61 is the
        // units 0x6461 and 0x6100, not "da". The b at the end fills the last unit.
        const QByteArray offUnits = "\xFF\xFE" + encodedAs(QStringLiteral("a"), 2, false, false).left(1) +
                                    encodedAs(QStringLiteral("data:image/png,x"), 2, false, false) + "b";
        QTest::newRow("UTF-16, an address a byte off") << offUnits << offUnits;
        // The mark says big-endian, and the address that follows is little-endian. Its first bytes
        // 64 00 then read as the unit 0x6400, not as the letter d.
        const QByteArray otherOrder = encodedAs(QStringLiteral("<b>"), 2, true, true) +
                                      encodedAs(QStringLiteral("data:image/png,x"), 2, false, false);
        QTest::newRow("UTF-16BE, an address in the other order") << otherOrder << otherOrder;
    }

    // However the text is cut into the pieces the network delivers.
    void textMovesItsDataPictures()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, expected);
        // Tries each piece size from one byte up to the whole text, so an address, a code unit or
        // the mark itself is cut at many different places. qMax() lets the empty text run once,
        // which checks finish() without a single feed().
        for (int cut = 1; cut <= qMax(1, text.size()); ++cut) {
            // A new rewriter for each piece size, because it carries what it has read from one
            // feed() to the next.
            InlinePictureRewriter rewriter;
            QByteArray out;
            for (int at = 0; at < text.size(); at += cut) {
                // A piece may end in the middle of a possible address, so a feed() need not return
                // all it was given. The test joins what the calls return and does not prescribe
                // which call returns what.
                out += rewriter.feed(text.mid(at, cut));
            }
            // Called once after the last piece, to hand over what was still held back. Without it,
            // a text that ends in something like the start of an address could come out short.
            out += rewriter.finish();
            QCOMPARE(out, expected);
        }
    }
};

// Supplies main() with an application object, which the views need, and runs the slots of the
// class. The moc file is included after it because a class with Q_OBJECT that is declared in a
// .cpp file needs its generated code in the same file.
QTEST_MAIN(TestGuardedWebPage)
#include "tst_guardedwebpage.moc"
