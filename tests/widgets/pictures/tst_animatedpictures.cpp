// An animation a server or a member names moves in a guarded view as in a
// plain one: the page is handed the picture program's own GIF of it, whose
// frames change the pixels a user sees over time.
#include "animations.h"
#include "httpfake.h"
#include "logcapture.h"

#include "widgets/pictures/guardedwebpage.h"

#include <QSet>
#include <QTest>
#include <QWebFrame>
#include <QWebView>

namespace {

const QSize pictureSize(80, 60);

QByteArray page()
{
    return "<!DOCTYPE html><html><head><title>loading</title></head>"
           "<body style='margin:0'><img id='moving' src='animation' "
           "onload='document.title=\"done\"'></body></html>";
}

// Which of red and blue the picture shows at its centre now ('?' neither).
char shown(QWebView &view)
{
    const QColor colour = view.grab().toImage().pixelColor(pictureSize.width() / 2, pictureSize.height() / 2);
    if (colour.red() > 200 && colour.green() < 60 && colour.blue() < 60) {
        return 'r';
    }
    if (colour.blue() > 200 && colour.red() < 60 && colour.green() < 60) {
        return 'b';
    }
    return '?';
}

} // namespace

class tst_AnimatedPictures : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Every picture of a guarded view is decoded by the picture program.
        qputenv("LUMORA_PICTURE_PROGRAM", LUMORA_PICTURES_PROGRAM);
    }

    void movesAsInAPlainView_data()
    {
        QTest::addColumn<QByteArray>("picture");
        QTest::addColumn<QByteArray>("type");
        // Whether the engine plays it in a plain view.
        QTest::addColumn<bool>("plainMoves");

        using animations::filled;
        const QList<QImage> redBlue = {filled(pictureSize, Qt::red), filled(pictureSize, Qt::blue)};
        QTest::newRow("GIF") << animations::gif(redBlue, {300, 300}) << QByteArray("image/gif") << true;
        QTest::newRow("APNG") << animations::apng(pictureSize, {{redBlue.at(0), {}, 300}, {redBlue.at(1), {}, 300}})
                              << QByteArray("image/png") << true;
        // The engine draws an animated WebP as a black box; the guarded view
        // is handed a GIF of it.
        QTest::newRow("animated WebP") << animations::webp(redBlue, {300, 300}) << QByteArray("image/webp") << false;
    }

    void movesAsInAPlainView()
    {
        QFETCH(QByteArray, picture);
        QFETCH(QByteArray, type);
        QFETCH(bool, plainMoves);

        HttpFake server;
        QVERIFY(server.start());
        HttpFakeReply html;
        html.body = page();
        html.contentType = "text/html";
        HttpFakeReply animation;
        animation.body = picture;
        animation.contentType = type;
        // A folder each: the engine keeps the pictures it decoded for every
        // view of the process by their address.
        for (const QString &folder : {QStringLiteral("/plain"), QStringLiteral("/guarded")}) {
            server.setReply(QStringLiteral("GET"), folder + QStringLiteral("/page"), html);
            server.setReply(QStringLiteral("GET"), folder + QStringLiteral("/animation"), animation);
        }

        LogCapture log;
        QWebView plain;
        QWebView guarded;
        GuardedWebPage::guard(&guarded);
        for (QWebView *view : {&plain, &guarded}) {
            view->resize(300, 200);
            view->show();
            view->load(QUrl(server.baseUrl() +
                            (view == &plain ? QStringLiteral("/plain/page") : QStringLiteral("/guarded/page"))));
        }
        QTRY_COMPARE_WITH_TIMEOUT(plain.title(), QStringLiteral("done"), 60000);
        QTRY_COMPARE_WITH_TIMEOUT(guarded.title(), QStringLiteral("done"), 60000);
        QCOMPARE(guarded.page()->mainFrame()->evaluateJavaScript(QStringLiteral("moving.naturalWidth")).toInt(),
                 pictureSize.width());

        // Each view's colours over time, looked at until both have shown
        // red and blue (or the net runs out).
        QSet<char> plainSeen;
        QSet<char> guardedSeen;
        const auto bothMoved = [&] {
            plainSeen.insert(shown(plain));
            guardedSeen.insert(shown(guarded));
            return guardedSeen.contains('r') && guardedSeen.contains('b') &&
                   (!plainMoves || (plainSeen.contains('r') && plainSeen.contains('b')));
        };
        QTRY_VERIFY_WITH_TIMEOUT(bothMoved(), 20000);
        QCOMPARE(log.countContaining(QStringLiteral("refuse")), 0);
    }
};

QTEST_MAIN(tst_AnimatedPictures)
#include "tst_animatedpictures.moc"
