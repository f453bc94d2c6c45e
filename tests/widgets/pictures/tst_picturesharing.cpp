// The bytes around the picture program, seen from the pages that wait for
// them: pictures on their way share one room, hold of it what came, wait for
// it rather than being refused, and end when their sender holds them or
// trickles; one source's burst of slow pictures (a host's, or a member's the
// chat page named) leaves room, a program and the host to the others (the
// real program, LumoraPictures).
#include "fakeclock.h"
#include "hostilepictures.h"
#include "httpfake.h"
#include "logcapture.h"

#include "widgets/pictures/boundedpicturereply.h"
#include "widgets/pictures/guardedwebpage.h"
#include "widgets/pictures/pictureboundnetworkmanager.h"
#include "widgets/pictures/picturequeue.h"
#include "widgets/pictures/picturerefusal.h"
#include "widgets/pictures/pictureroom.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QNetworkReply>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWebFrame>
#include <QWebView>

#include <algorithm>
#include <map>
#include <memory>
#include <new>
#include <vector>

namespace {

QByteArray encoded(const QImage &image, const char *format, int quality = -1)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, quality);
    return buffer.data();
}

QByteArray smallPng()
{
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(qRgb(0, 120, 200));
    return encoded(image, "PNG");
}

// A photo's worth of bytes: colours no encoder compresses much.
QByteArray noisyJpeg(const QSize &size)
{
    QImage image(size, QImage::Format_RGB32);
    QRandomGenerator random(11);
    for (int y = 0; y < size.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            line[x] = 0xff000000u | (random.generate() & 0xffffffu);
        }
    }
    return encoded(image, "JPEG", 95);
}

// A picture each renderer the program may have works on to its processor
// bound, on any machine: dashes a path renderer draws one by one, drawn ten
// times over by <use>, and a chain of filters a filter renderer computes over
// every pixel (the filters and one drawing of the dashes alone took more
// than 20 s of processor time on a machine where a picture has 4).
QByteArray slowSvg()
{
    QByteArray svg = "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' "
                     "width='1400' height='1400'><defs><filter id='f' x='0' y='0' width='1' height='1'>";
    for (int i = 0; i < 12; ++i) {
        svg += "<feTurbulence type='turbulence' baseFrequency='0.0" + QByteArray::number(i + 1) +
               "' numOctaves='10' result='t" + QByteArray::number(i) + "'/>";
        svg += "<feGaussianBlur in='t" + QByteArray::number(i) + "' stdDeviation='40'/>";
    }
    svg += "</filter><g id='dashes'>";
    for (int i = 0; i < 10; ++i) {
        svg += "<circle cx='700' cy='700' r='" + QByteArray::number(700 - i * 5) +
               "' fill='none' stroke='red' stroke-width='1000' stroke-dasharray='0.1'/>";
    }
    svg += "</g></defs><rect width='1400' height='1400' filter='url(#f)'/>";
    for (int i = 0; i < 10; ++i) {
        svg += "<use xlink:href='#dashes'/>";
    }
    return svg + "</svg>";
}

// A teacher's page of the given length: a small drawing whose file carries
// a private chunk (notes of the program that wrote it), which no decoder
// reads but every byte of which comes over the network.
QByteArray documentOf(qint64 bytes)
{
    QImage image(640, 480, QImage::Format_RGB32);
    image.fill(qRgb(250, 250, 240));
    const QByteArray png = encoded(image, "PNG");
    // The signature and the header chunk, then the notes, then the rest.
    const int afterHeader = 8 + 25;
    const int framing = 12;
    const QByteArray notes(int(bytes - png.size() - framing), 'n');
    return png.left(afterHeader) + hostilepictures::pngChunk("prVt", notes) + png.mid(afterHeader);
}

// What a picture refused past the room's wait bound is told.
QString waitedForRoom()
{
    return QStringLiteral("more than %1 s waiting for room").arg(PictureRoom::waitBoundMs() / 1000);
}

HttpFakeReply served(const QByteArray &body, const QByteArray &type)
{
    HttpFakeReply reply;
    reply.body = body;
    reply.contentType = type;
    return reply;
}

// A reply the test reads as a page would.
class Fetch
{
public:
    Fetch(QNetworkAccessManager &manager, const QUrl &url)
        : m_reply(manager.get(QNetworkRequest(url)))
    {
        QObject::connect(m_reply.get(), &QNetworkReply::readyRead, [this] { m_body += m_reply->readAll(); });
    }

    bool isFinished() const { return m_reply->isFinished(); }
    QNetworkReply::NetworkError error() const { return m_reply->error(); }
    QByteArray body() const { return m_body + m_reply->peek(m_reply->bytesAvailable()); }

private:
    std::unique_ptr<QNetworkReply> m_reply;
    QByteArray m_body;
};

// A claim of a scripted room, and what it heard.
struct Scripted
{
    std::unique_ptr<PictureRoom::Claim> claim;
    int given = 0;
    QString refused;
    // What it held before its last ask.
    qint64 heldBefore = 0;
};

// A page of a members' view (as the chat's): the pictures at the given
// paths of host, each told the member's before the page asks for it. Each
// picture's end counts in window.ended, its load in window.shown.
QByteArray membersPage(const QStringList &paths)
{
    QByteArray page = "<!DOCTYPE html><html><head><title>chat</title><script>var ended = 0, shown = 0;</script>"
                      "</head><body>";
    for (const QString &path : paths) {
        page += "<img src=\"" + path.toUtf8() + "\" onload=\"++ended; ++shown\" onerror=\"++ended\">";
    }
    return page + "</body></html>";
}

// What a members' view asked of the network and what of it ended, by path
// prefix, sampled as the test runs: the most of a member's pictures that
// were ever asked for and not ended. A picture's place is freed, and the
// next one asked for, inside the end of the reply the manager reports
// here, so a sample never sees a request the end that made room for has
// not yet been counted.
class OpenSampler
{
public:
    OpenSampler(QNetworkAccessManager &manager, const HttpFake &host, const QString &prefix)
        : m_host(host)
        , m_prefix(prefix)
    {
        QObject::connect(&manager, &QNetworkAccessManager::finished, &m_timer, [this](QNetworkReply *reply) {
            if (reply->url().path().startsWith(m_prefix)) {
                ++m_ended;
            }
        });
        QObject::connect(&m_timer, &QTimer::timeout, [this] { sample(); });
        m_timer.start(2);
    }

    int asked() const
    {
        const QList<HttpFakeRequest> requests = m_host.requests();
        return int(std::count_if(requests.begin(), requests.end(),
                                 [this](const HttpFakeRequest &request) { return request.path.startsWith(m_prefix); }));
    }
    int ended() const { return m_ended; }
    int mostOpen()
    {
        sample();
        return m_mostOpen;
    }

private:
    void sample()
    {
        const int ended = m_ended;
        m_mostOpen = qMax(m_mostOpen, asked() - ended);
    }

    const HttpFake &m_host;
    QString m_prefix;
    QTimer m_timer;
    int m_ended = 0;
    int m_mostOpen = 0;
};

// What the claims hold beyond a source's share of a scripted room (75), the
// chat's (50) or the room (100); empty where none.
QString sharesPassed(const std::map<QString, Scripted> &claims)
{
    std::map<QString, qint64> bySource;
    qint64 chat = 0;
    qint64 all = 0;
    for (const auto &[name, scripted] : claims) {
        if (!scripted.claim) {
            continue;
        }
        const qint64 held = scripted.claim->held();
        bySource[scripted.claim->source().key()] += held;
        chat += scripted.claim->source().viewShare() > 0 ? held : 0;
        all += held;
    }
    for (const auto &[source, held] : bySource) {
        if (held > 75) {
            return QStringLiteral("%1 holds %2").arg(source).arg(held);
        }
    }
    return chat > 50 || all > 100 ? QStringLiteral("the chat holds %1, the room %2").arg(chat).arg(all) : QString();
}

} // namespace

class TestPictureSharing : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { qputenv("LUMORA_PICTURE_PROGRAM", LUMORA_PICTURES_PROGRAM); }

    // A slow picture whose reply went stays at its program, unwatched, up
    // to the clock bound: each test starts once the programs the tests
    // before it left at such pictures are free, as it counts and times the
    // programs its own pictures have.
    void init()
    {
        QTRY_COMPARE_WITH_TIMEOUT(PictureQueue::instance().atWork(), 0,
                                  int(2 * PictureProcess::clockBoundMs()) + 10000);
        QCOMPARE(PictureQueue::instance().waiting(), 0);
    }

    // A room of 100 bytes, a source's share 75, played step by step:
    // "a1 A 60 now" (claim a1 of source A holds 60 at once, or "waits"; a
    // source "chat:Mia" is the member Mia in a view whose share is 50),
    // "a1 40 now" (a1 holds 40 now; "a1 40/60 now": and will hold 60 once
    // whole, where a bare number is whole), "drop a1", "given c1 a2"
    // (exactly these were given room since the last look, in this order),
    // "advance" (the clock, past the room's wait bound), "refused b1" (past
    // the wait bound; "refused b1 view": and the chat's share was full),
    // "ended b1" (so that the claims that held all of a share with it go
    // on; it holds nothing), "wait" (the clock, past the time a claim waits
    // on the chat's share before another member yields), "yielded m1"
    // (ended for a classmate's claim kept waiting; it holds nothing). No
    // step passes a share.
    void roomGoesInTurnsAndKeepsAShareForOthers_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::newRow("one source never takes the others' share")
            << QStringList{"a1 A 50 now", "a2 A 30 waits", "b1 B 25 now", "given"};
        QTest::newRow("a source over its share waits for its own bytes, not the others'")
            << QStringList{"a1 A 50 now", "a2 A 30 waits", "b1 B 20 now", "drop b1", "given", "drop a1", "given a2"};
        QTest::newRow("freed room goes to a source never served before one served")
            << QStringList{"a1 A 60 now", "b1 B 40 now", "a2 A 15 waits", "c1 C 30 waits", "drop b1", "given c1"};
        QTest::newRow("freed room goes to the source served longest ago, not the first to ask")
            << QStringList{"a1 A 45 now", "b1 B 45 now", "b2 B 30 waits", "a2 A 30 waits", "drop a1", "given a2"};
        QTest::newRow("a claim that does not fit holds back no smaller one")
            << QStringList{"a1 A 70 now", "b1 B 20 now", "c1 C 40 waits", "b2 B 10 now", "drop a1", "given c1"};
        QTest::newRow("a members' view holds its share at most, whatever room is free") << QStringList{
            "m1 chat:Mia 30 now", "z1 chat:Zoe 20 now", "z2 chat:Zoe 10 waits", "b1 B 40 now", "drop m1", "given z2"};
        QTest::newRow("one member's claims beyond the view's share leave the others' room") << QStringList{
            "m1 chat:Mia 45 now", "m2 chat:Mia 20 waits", "b1 B 50 now", "drop b1", "given", "drop m1", "given m2"};
        // Claims that tell what they hold once whole grow only where each
        // of them may still become whole, one after another.
        QTest::newRow("a claim grows only where the others may still be whole")
            << QStringList{"a1 A 30/60 now", "a2 A 10/60 now", "a2 20/60 waits", "given",
                           "a1 60/60 now",   "given",          "drop a1",        "given a2"};
        QTest::newRow("a picture of no announced length is as large as any") << QStringList{"m1 chat:Mia 10/50 now",
                                                                                            "z1 chat:Zoe 1/50 waits",
                                                                                            "b1 B 40/50 now",
                                                                                            "m1 50 now",
                                                                                            "given",
                                                                                            "drop m1",
                                                                                            "given z1"};
        // Claims that grew past what they told would wait on each other for
        // ever: the latest ends, of the source that holds most of the share
        // they fill.
        QTest::newRow("claims that fill their source's share as their bytes come: the latest ends")
            << QStringList{"a1 A 35 now", "a2 A 35 now", "a1 45 waits", "given",   "a2 45 waits",
                           "ended a2",    "given a1",    "b1 B 10 now", "drop a1", "a3 A 70 now"};
        QTest::newRow("the chat's pictures that fill its share: the latest of the member that holds most ends")
            << QStringList{"m1 chat:Mia 20 now",
                           "m2 chat:Mia 10 now",
                           "z1 chat:Zoe 20 now",
                           "m1 30 waits",
                           "z1 30 waits",
                           "m2 15 waits",
                           "ended m2",
                           "given m1",
                           "t1 T 50 now",
                           "drop m1",
                           "given z1"};
        QTest::newRow("claims of two sources that fill the room: the latest of the two ends")
            << QStringList{"a1 A 50 now", "b1 B 50 now", "a1 60 waits", "b1 60 waits", "ended b1", "given a1"};
        QTest::newRow("a claim beyond its share on its own ends at once")
            << QStringList{"b1 B 30 now", "m1 chat:Mia 51 waits", "ended m1", "b1 40 now"};
        // The teacher's document (a view of its own) of all the room the
        // chat leaves shows at once while the chat's pictures hold all of
        // theirs and wait for more.
        QTest::newRow("a document of the room's other half shows while the chat holds its half") << QStringList{
            "m1 chat:Mia 25 now", "z1 chat:Zoe 25 now", "m1 30 waits", "t1 T 50 now", "given", "drop z1", "given m1"};
        QTest::newRow("a picture shorter than announced gives the rest back")
            << QStringList{"a1 A 70 now", "b1 B 40 waits", "a1 50 now", "given b1"};
        QTest::newRow("a claim that grows waits like any other")
            << QStringList{"a1 A 40 now", "b1 B 50 now", "a1 60 waits", "drop b1", "given a1"};
        QTest::newRow("past the wait bound a claim is refused and holds what it held")
            << QStringList{"a1 A 70 now", "b1 B 10 now", "b1 40 waits", "advance", "refused b1", "c1 C 20 now"};
        // One member's pictures keep a classmate's out of the chat's share
        // for a short wait at most: the member holding most of the share
        // loses its latest claim where it holds more than the waiting
        // one's member would once its picture is whole.
        QTest::newRow("a member's one large picture yields to a classmate's photo kept waiting")
            << QStringList{"m1 chat:Mia 47/48 now", "z1 chat:Zoe 10 waits", "given", "wait", "yielded m1", "given z1",
                           "t1 chat:Teacher 10 now"};
        QTest::newRow("the member's latest picture yields, not its first") << QStringList{
            "m1 chat:Mia 25 now", "m2 chat:Mia 20/24 now", "z1 chat:Zoe 10 waits", "wait", "yielded m2", "given z1"};
        QTest::newRow("as many of the member's pictures yield as the photo needs")
            << QStringList{"m1 chat:Mia 16 now",
                           "m2 chat:Mia 16 now",
                           "m3 chat:Mia 16 now",
                           "z1 chat:Zoe 20 waits",
                           "wait",
                           "yielded m3",
                           "yielded m2",
                           "given z1"};
        QTest::newRow("two classmates' photos beside one member's picture both come in")
            << QStringList{"m1 chat:Mia 45/48 now",
                           "z1 chat:Zoe 6 waits",
                           "t1 chat:Teacher 6 waits",
                           "wait",
                           "yielded m1",
                           "given z1 t1"};
        QTest::newRow("a member holding no more than the waiting one's member would yields nothing") << QStringList{
            "m1 chat:Mia 30 now", "z1 chat:Zoe 15 now",  "z2 chat:Zoe 5 now", "z2 15 waits", "wait", "given", "advance",
            "refused z2 view",    "m2 chat:Mia 20 waits"};
        QTest::newRow("the member yielding for a photo never takes it back") << QStringList{"m1 chat:Mia 45/48 now",
                                                                                            "z1 chat:Zoe 10/10 waits",
                                                                                            "wait",
                                                                                            "yielded m1",
                                                                                            "given z1",
                                                                                            "m2 chat:Mia 35/40 now",
                                                                                            "m2 45/48 waits",
                                                                                            "wait",
                                                                                            "given",
                                                                                            "drop z1",
                                                                                            "given m2"};
        QTest::newRow("a picture waiting on the whole room ends no member's") << QStringList{
            "m1 chat:Mia 50 now", "b1 B 45 now", "c1 C 10 waits", "wait", "given", "drop b1", "given c1"};
    }
    void roomGoesInTurnsAndKeepsAShareForOthers()
    {
        QFETCH(QStringList, steps);
        FakeClock clock;
        PictureRoom room(100, 75);
        QObject chat;
        std::map<QString, Scripted> claims;
        QStringList givenOrder;
        for (const QString &step : steps) {
            const QStringList words = step.split(QLatin1Char(' '));
            const QString &verb = words.at(0);
            if (verb == QLatin1String("drop")) {
                claims.erase(words.at(1));
            } else if (verb == QLatin1String("advance")) {
                clock.advance(PictureRoom::waitBoundMs() + 1000);
            } else if (verb == QLatin1String("wait")) {
                clock.advance(PictureRoom::yieldAfterMs() + 100);
            } else if (verb == QLatin1String("given") || verb == QLatin1String("refused") ||
                       verb == QLatin1String("ended") || verb == QLatin1String("yielded")) {
                const QStringList expected = words.mid(1);
                // Given and refused come from the event loop; the room
                // looks at its waits four times a second.
                if (verb == QLatin1String("yielded")) {
                    Scripted &yielded = claims[expected.first()];
                    QTRY_VERIFY_WITH_TIMEOUT(!yielded.refused.isEmpty(), 5000);
                    QVERIFY2(yielded.refused.contains(QLatin1String("for another's picture kept waiting")) &&
                                 yielded.refused.contains(QLatin1String("its view's share of the room")),
                             qPrintable(yielded.refused));
                    QCOMPARE(yielded.claim->held(), qint64(0));
                    QVERIFY(!yielded.claim->hold(1));
                    continue;
                }
                if (verb == QLatin1String("ended")) {
                    QTRY_VERIFY_WITH_TIMEOUT(!claims[expected.first()].refused.isEmpty(), 5000);
                    QVERIFY2(claims[expected.first()].refused.contains(QLatin1String("waiting for more")),
                             qPrintable(claims[expected.first()].refused));
                    QCOMPARE(claims[expected.first()].claim->held(), qint64(0));
                    QVERIFY(!claims[expected.first()].claim->isWaiting());
                    QVERIFY(!claims[expected.first()].claim->hold(1));
                    continue;
                }
                if (verb == QLatin1String("refused")) {
                    QTRY_VERIFY_WITH_TIMEOUT(!claims[expected.first()].refused.isEmpty(), 5000);
                    QVERIFY2(claims[expected.first()].refused.contains(waitedForRoom()),
                             qPrintable(claims[expected.first()].refused));
                    // What was full is named.
                    if (expected.size() == 2) {
                        QVERIFY2(
                            claims[expected.first()].refused.contains(QLatin1String("its view's share of the room")),
                            qPrintable(claims[expected.first()].refused));
                    }
                    QCOMPARE(claims[expected.first()].claim->held(), claims[expected.first()].heldBefore);
                    QVERIFY(!claims[expected.first()].claim->isWaiting());
                    continue;
                }
                if (expected.isEmpty()) {
                    for (int turn = 0; turn < 3; ++turn) {
                        QCoreApplication::processEvents();
                    }
                }
                QTRY_COMPARE_WITH_TIMEOUT(givenOrder, expected, 5000);
                givenOrder.clear();
            } else {
                const QString &name = verb;
                const bool create = words.size() == 4;
                if (create) {
                    Scripted &scripted = claims[name];
                    const QStringList member = words.at(1).split(QLatin1Char(':'));
                    const PictureSource source =
                        member.size() == 2 ? PictureSource::ofMember(&chat, member.at(1)).withViewShare(50)
                                           : PictureSource::of(&room, QUrl(QStringLiteral("http://") + words.at(1)));
                    scripted.claim = room.claim(
                        source,
                        [&givenOrder, name, &claims] {
                            ++claims[name].given;
                            givenOrder << name;
                        },
                        [&claims, name](const QString &reason) { claims[name].refused = reason; });
                }
                const QStringList asked = words.at(create ? 2 : 1).split(QLatin1Char('/'));
                const qint64 bytes = asked.first().toLongLong();
                const qint64 whole = asked.size() == 2 ? asked.last().toLongLong() : 0;
                const bool now = words.last() == QLatin1String("now");
                claims[name].heldBefore = claims[name].claim->held();
                QVERIFY2(claims[name].claim->hold(bytes, whole) == now, qPrintable(step));
            }
            QVERIFY2(room.held() <= room.bytes(), qPrintable(step));
            QVERIFY2(sharesPassed(claims).isEmpty(), qPrintable(step + QStringLiteral(": ") + sharesPassed(claims)));
        }
        // Nothing was told that the steps did not name.
        for (int turn = 0; turn < 3; ++turn) {
            QCoreApplication::processEvents();
        }
        QCOMPARE(givenOrder, QStringList());
        for (const auto &[name, scripted] : claims) {
            QVERIFY2(scripted.refused.isEmpty() || steps.contains(QStringLiteral("ended ") + name) ||
                         steps.contains(QStringLiteral("yielded ") + name) ||
                         steps.filter(QRegularExpression(QStringLiteral("^refused %1( |$)").arg(name))).size() == 1,
                     qPrintable(name + QStringLiteral(": ") + scripted.refused));
        }
    }

    // Whose pictures share out room and programs: a view's by host, never
    // by port (a port costs a sender nothing); by member where the page
    // named one; a window's pictures (a deck's thumbnails) together.
    void sourcesAreTheViewAndTheHostOrTheMember()
    {
        QObject view;
        QObject otherView;
        const auto of = [](const QObject &at, const char *address) {
            return PictureSource::of(&at, QUrl(QString::fromLatin1(address))).key();
        };
        QCOMPARE(of(view, "http://127.0.0.1:8001/a.png"), of(view, "http://127.0.0.1:8002/b.png"));
        QCOMPARE(of(view, "http://Host.example/a.png"), of(view, "https://host.example:8443/b.png"));
        QVERIFY(of(view, "http://127.0.0.1/a.png") != of(view, "http://localhost/a.png"));
        QVERIFY(of(view, "http://127.0.0.1/a.png") != of(otherView, "http://127.0.0.1/a.png"));
        QCOMPARE(PictureSource::ofMember(&view, QStringLiteral("8001")).key(),
                 PictureSource::ofMember(&view, QStringLiteral("8001")).key());
        QVERIFY(PictureSource::ofMember(&view, QStringLiteral("8001")).key() !=
                PictureSource::ofMember(&view, QStringLiteral("8003")).key());
        QVERIFY(PictureSource::ofMember(&view, QStringLiteral("127.0.0.1")).key() != of(view, "http://127.0.0.1/"));
        QCOMPARE(PictureSource::ofMember(&view, QStringLiteral("8001")).view(),
                 PictureSource::of(&view, QUrl()).view());

        QWidget deck;
        QWidget strip(&deck);
        QObject thumbnail(&strip);
        QObject otherThumbnail(&deck);
        QWidget viewer;
        QObject shown(&viewer);
        QCOMPARE(PictureSource::ofWindow(&thumbnail).key(), PictureSource::ofWindow(&otherThumbnail).key());
        QVERIFY(PictureSource::ofWindow(&thumbnail).key() != PictureSource::ofWindow(&shown).key());
        QObject adapter;
        QObject document(&adapter);
        QCOMPARE(PictureSource::ofWindow(&document).key(), PictureSource::ofWindow(&adapter).key());

        // A view made where a deleted one was is another source: the
        // programs that served the one before never serve it.
        alignas(QObject) unsigned char place[sizeof(QObject)];
        auto *closed = new (place) QObject;
        const QString closedKey = PictureSource::of(closed, QUrl(QStringLiteral("http://127.0.0.1/a.png"))).key();
        closed->~QObject();
        auto *opened = new (place) QObject;
        QVERIFY(PictureSource::of(opened, QUrl(QStringLiteral("http://127.0.0.1/a.png"))).key() != closedKey);
        opened->~QObject();
    }

    // A transfer that has room and whose sender holds it, or trickles, holds
    // no more room than came and the network read ahead, and ends with one
    // line once less than the stated rate came over the stated time,
    // whatever of it came: a sender cannot hold room by announcing a length.
    void aHeldTransferEndsWithOneLine_data()
    {
        QTest::addColumn<qint64>("announced");
        QTest::addColumn<qint64>("sent");
        // A photo's header of 4000 x 3000 px, then nothing.
        QTest::newRow("trickling from its header") << qint64(24000000) << qint64(33);
        QTest::newRow("held near its end") << qint64(33000000) << qint64(33000000 - 1000);
    }
    void aHeldTransferEndsWithOneLine()
    {
        QFETCH(qint64, announced);
        QFETCH(qint64, sent);
        FakeClock clock;
        HttpFake server;
        QVERIFY(server.start());
        const QByteArray header = hostilepictures::pngSignature() + hostilepictures::pngHeader(4000, 3000, 2);
        QCOMPARE(header.size(), 33);
        HttpFakeReply held = served(header + QByteArray(int(announced - header.size()), '\0'), "image/png");
        held.streamStopAt = sent;
        held.streamHold = true;
        server.setReply(QStringLiteral("GET"), QStringLiteral("/held"), held);
        PictureBoundNetworkManager manager;
        LogCapture log;
        qint64 mostHeld = 0;
        QTimer sample;
        connect(&sample, &QTimer::timeout, [&] { mostHeld = qMax(mostHeld, PictureRoom::instance().held()); });
        sample.start(5);
        Fetch fetch(manager, QUrl(server.baseUrl() + QStringLiteral("/held")));
        // All that is sent came, and the read-ahead after it is all held.
        QTRY_VERIFY_WITH_TIMEOUT(PictureRoom::instance().held() >= sent, 60000);
        // The clock runs about four times as fast as the test's: a transfer
        // still coming gets its next bytes long before the bound. The line
        // says how much came: all that was sent, past the network's
        // read-ahead and its last drained read.
        QTRY_VERIFY_WITH_TIMEOUT((clock.advance(200), fetch.isFinished()), 120000);
        QCOMPARE(fetch.error(), QNetworkReply::UnknownContentError);
        QCOMPARE(fetch.body().size(), 0);
        QCOMPARE(log.countContaining(QStringLiteral("BoundedPictureReply::refuse: a picture of %1 of %2 bytes, under "
                                                    "16 KiB/s for 10 s: %3/held")
                                         .arg(sent)
                                         .arg(announced)
                                         .arg(server.baseUrl())),
                 1);
        QCOMPARE(log.countContaining(QStringLiteral("BoundedPictureReply::refuse")), 1);
        QCOMPARE(PictureRoom::instance().held(), qint64(0));
        QVERIFY2(mostHeld <= qMin(announced, sent + sent / 4 + 2 * BoundedPictureReply::ReadAheadBytes),
                 qPrintable(QString::number(mostHeld)));
        server.stop();
    }

    // Held transfers of one source beyond its share of the room wait for
    // it, their network stopped, and each ends with one line: those with
    // room once too little came for the stated time, those without once
    // they waited past the room's bound (or their sender gave up on them
    // first). Each told its length, so none waits on another for ever: one
    // after another they have all of their bytes, none is ended for the
    // others, and at no moment does the source hold more than its share.
    void heldTransfersBeyondTheRoomWaitThenEnd()
    {
        FakeClock clock;
        HttpFake server;
        QVERIFY(server.start());
        const qint64 announced = 33000000;
        HttpFakeReply held =
            served(hostilepictures::pngSignature() + QByteArray(int(announced - 8), '\0'), "image/png");
        held.streamStopAt = announced - 1000;
        held.streamHold = true;
        server.setReply(QStringLiteral("GET"), QStringLiteral("/held"), held);
        PictureBoundNetworkManager manager;
        LogCapture log;
        qint64 mostHeld = 0;
        QTimer sample;
        connect(&sample, &QTimer::timeout, [&] { mostHeld = qMax(mostHeld, PictureRoom::instance().held()); });
        sample.start(1);
        std::vector<std::unique_ptr<Fetch>> fetches;
        for (int i = 0; i < 4; ++i) {
            fetches.push_back(
                std::make_unique<Fetch>(manager, QUrl(server.baseUrl() + QStringLiteral("/held?%1").arg(i))));
        }
        // The clock runs about twenty times as fast as the test's: a
        // transfer with room stalls, and hands its room on, within a few of
        // the test's seconds, and one that waits for it ends past the
        // room's bound within as few, mostly before the test's server gives
        // up on a sender the client stopped reading (after 5 s).
        QTRY_VERIFY_WITH_TIMEOUT((clock.advance(1000), std::all_of(fetches.begin(), fetches.end(),
                                                                   [](const auto &f) { return f->isFinished(); })),
                                 120000);
        for (const auto &fetch : fetches) {
            QCOMPARE(fetch->error(), QNetworkReply::UnknownContentError);
        }
        const int stalled = log.countContaining(QStringLiteral(" bytes, under 16 KiB/s for 10 s: "));
        const int waited = log.countContaining(waitedForRoom());
        // The sender closed (the test's server drops a client that read
        // nothing of it for a while): what came before its stop point does
        // not decode. No other end is the program's.
        int cut = 0;
        const QRegularExpression closed(QStringLiteral(" (\\d+) bytes, the picture program refused it"));
        for (const QString &line : log.lines()) {
            const QRegularExpressionMatch match = closed.match(line);
            if (match.hasMatch()) {
                QVERIFY2(match.captured(1).toLongLong() < held.streamStopAt, qPrintable(line));
                ++cut;
            }
        }
        QCOMPARE(log.countContaining(QStringLiteral("BoundedPictureReply::refuse: a picture of ")), 4);
        QVERIFY2(stalled >= 1 && stalled + waited + cut == 4, qPrintable(log.lines().join(QLatin1Char('\n'))));
        QCOMPARE(log.countContaining(QStringLiteral("ended for others")), 0);
        QVERIFY2(mostHeld <= PictureRoom::SourceShare, qPrintable(QString::number(mostHeld)));
        // One of them had all of its bytes.
        QVERIFY2(mostHeld >= announced, qPrintable(QString::number(mostHeld)));
        QTRY_COMPARE_WITH_TIMEOUT(PictureRoom::instance().held(), qint64(0), 5000);
        server.stop();
    }

    // Two members' large pictures, their senders holding them, hold all of
    // the chat's half of the room, and a third member's picture waits for
    // room the chat has none of: a teacher's document of all the room the
    // chat leaves (in a view of its own) shows meanwhile, and the chat never
    // holds more than its half.
    void aDocumentShowsWhileTheChatHoldsItsHalf()
    {
        // Standing still: no transfer ends by its rate or the room's wait.
        FakeClock clock;
        HttpFake server;
        QVERIFY(server.start());
        // Two of them are the chat's half, but for a few KiB.
        const qint64 announced = PictureRoom::MembersShare / 2 - 4096;
        HttpFakeReply held =
            served(hostilepictures::pngSignature() + QByteArray(int(announced - 8), '\0'), "image/png");
        held.streamStopAt = announced - 1000;
        held.streamHold = true;
        server.setReply(QStringLiteral("GET"), QStringLiteral("/held"), held);
        const QByteArray document = documentOf(PictureRoom::Bytes - PictureRoom::MembersShare - 64 * 1024);
        server.setReply(QStringLiteral("GET"), QStringLiteral("/document.png"), served(document, "image/png"));
        PictureBoundNetworkManager chat;
        chat.setMembersView(true);
        PictureBoundNetworkManager board;
        LogCapture log;
        const QString chatView = PictureSource::ofMember(&chat, QStringLiteral("8001")).view();
        qint64 mostChatHeld = 0;
        QTimer sample;
        connect(&sample, &QTimer::timeout,
                [&] { mostChatHeld = qMax(mostChatHeld, PictureRoom::instance().heldByView(chatView)); });
        sample.start(1);
        std::vector<std::unique_ptr<Fetch>> posted;
        const auto post = [&](int member) {
            const QString address = server.baseUrl() + QStringLiteral("/held?%1").arg(member);
            chat.setPictureMember(address, QString::number(member));
            posted.push_back(std::make_unique<Fetch>(chat, QUrl(address)));
        };
        post(8001);
        post(8002);
        QTRY_COMPARE_WITH_TIMEOUT(PictureRoom::instance().heldByView(chatView), 2 * announced, 60000);
        post(8003);
        QTRY_COMPARE_WITH_TIMEOUT(PictureRoom::instance().waiting(), 1, 30000);
        Fetch shown(board, QUrl(server.baseUrl() + QStringLiteral("/document.png")));
        QTRY_VERIFY_WITH_TIMEOUT(shown.isFinished(), 60000);
        QCOMPARE(shown.error(), QNetworkReply::NoError);
        QCOMPARE(QImage::fromData(shown.body()).size(), QSize(640, 480));
        QVERIFY2(mostChatHeld <= PictureRoom::MembersShare, qPrintable(QString::number(mostChatHeld)));
        // The members' pictures still wait, for their senders or for room.
        QCOMPARE(PictureRoom::instance().heldByView(chatView), 2 * announced);
        QCOMPARE(PictureRoom::instance().waiting(), 1);
        for (const auto &fetch : posted) {
            QVERIFY(!fetch->isFinished());
        }
        QCOMPARE(log.countContaining(QStringLiteral("BoundedPictureReply::refuse")), 0);
        posted.clear();
        server.stop();
    }

    // A page of photos, together far beyond the room, shows every one: what
    // finds no room waits for it, as a plain view's page waits for its
    // network.
    void aPageOfPhotosBeyondTheRoomShowsThemAll()
    {
        HttpFake server;
        QVERIFY(server.start());
        // Below a screen's pixels: the page gets it at its own size.
        const QByteArray photo = noisyJpeg(QSize(1600, 1200));
        server.setReply(QStringLiteral("GET"), QStringLiteral("/photo"), served(photo, "image/jpeg"));
        PictureBoundNetworkManager manager;
        LogCapture log;
        // Twice the room's worth.
        const int count = int(2 * PictureRoom::Bytes / photo.size()) + 1;
        std::vector<std::unique_ptr<Fetch>> fetches;
        for (int i = 0; i < count; ++i) {
            fetches.push_back(
                std::make_unique<Fetch>(manager, QUrl(server.baseUrl() + QStringLiteral("/photo?%1").arg(i))));
        }
        qint64 mostHeld = 0;
        QTimer sample;
        connect(&sample, &QTimer::timeout, [&] { mostHeld = qMax(mostHeld, PictureRoom::instance().held()); });
        sample.start(5);
        for (const auto &fetch : fetches) {
            QTRY_VERIFY_WITH_TIMEOUT(fetch->isFinished(), 120000);
            QCOMPARE(fetch->error(), QNetworkReply::NoError);
            QCOMPARE(QImage::fromData(fetch->body()).size(), QSize(1600, 1200));
        }
        QCOMPARE(log.countContaining(QStringLiteral("BoundedPictureReply::refuse")), 0);
        QVERIFY2(mostHeld <= PictureRoom::SourceShare, qPrintable(QString::number(mostHeld)));
    }

    // One source's burst of slow pictures (a member posting them into a
    // chat) takes every program but one while no other source waits, once
    // its first pictures showed them to cost more than a program's start:
    // another source's picture (a classmate's host, the teacher's document
    // in a view of its own) is answered while the burst still waits, and
    // the burst takes no more meanwhile.
    void aBurstFromOneSourceLeavesAProgramToOthers_data()
    {
        QTest::addColumn<bool>("sameView");
        QTest::newRow("another host, same view") << true;
        QTest::newRow("another view") << false;
    }
    void aBurstFromOneSourceLeavesAProgramToOthers()
    {
        QFETCH(bool, sameView);
        HttpFake burstHost;
        HttpFake otherHost;
        QVERIFY(burstHost.start());
        QVERIFY(otherHost.start());
        burstHost.setReply(QStringLiteral("GET"), QStringLiteral("/slow"), served(slowSvg(), "image/svg+xml"));
        burstHost.setReply(QStringLiteral("GET"), QStringLiteral("/small"), served(smallPng(), "image/png"));
        otherHost.setReply(QStringLiteral("GET"), QStringLiteral("/small"), served(smallPng(), "image/png"));
        PictureBoundNetworkManager chat;
        PictureBoundNetworkManager board;
        std::vector<std::unique_ptr<Fetch>> burst;
        const int burstPrograms = PictureQueue::Programs - 1;
        for (int i = 0; i < burstPrograms + 6; ++i) {
            burst.push_back(
                std::make_unique<Fetch>(chat, QUrl(burstHost.baseUrl() + QStringLiteral("/slow?%1").arg(i))));
        }
        const PictureSource burstSource = PictureSource::of(&chat, QUrl(burstHost.baseUrl() + QStringLiteral("/slow")));
        QTRY_COMPARE_WITH_TIMEOUT(PictureQueue::instance().atWork(burstSource), burstPrograms, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(PictureQueue::instance().waiting() >= 4, 30000);
        int mostAtWork = 0;
        QTimer sample;
        connect(&sample, &QTimer::timeout,
                [&] { mostAtWork = qMax(mostAtWork, PictureQueue::instance().atWork(burstSource)); });
        sample.start(5);
        // Another host by name: its port alone would make it no other.
        QString otherBase = otherHost.baseUrl();
        otherBase.replace(QStringLiteral("127.0.0.1"), QStringLiteral("localhost"));
        const QString other =
            sameView ? otherBase + QStringLiteral("/small") : burstHost.baseUrl() + QStringLiteral("/small");
        QElapsedTimer asked;
        asked.start();
        Fetch answered(sameView ? chat : board, QUrl(other));
        QTRY_VERIFY_WITH_TIMEOUT(answered.isFinished(), 30000);
        QCOMPARE(answered.error(), QNetworkReply::NoError);
        QCOMPARE(QImage::fromData(answered.body()).size(), QSize(64, 48));
        // While most of the burst still waits.
        const int stillWaiting =
            int(std::count_if(burst.begin(), burst.end(), [](const auto &f) { return !f->isFinished(); }));
        QVERIFY2(stillWaiting >= 4, qPrintable(QString::number(stillWaiting)));
        // Within the time the burst's programs take for one picture each (a
        // fresh program's start on a busy machine included): in turn behind
        // the burst, it would wait for several.
        QVERIFY2(asked.elapsed() < PictureProcess::clockBoundMs(), qPrintable(QString::number(asked.elapsed())));
        QCOMPARE(mostAtWork, burstPrograms);
        burst.clear();
    }

    // In a view whose page names each picture's member (the chat), one
    // member's burst of slow pictures from the host every member uploads
    // to: beyond a few on their way, hers wait without a request, and a
    // classmate's picture from that host is asked for and answered while
    // hers still wait.
    void aMembersBurstLeavesTheSharedHostToOthers()
    {
        HttpFake host;
        QVERIFY(host.start());
        host.setReply(QStringLiteral("GET"), QStringLiteral("/slow"), served(slowSvg(), "image/svg+xml"));
        host.setReply(QStringLiteral("GET"), QStringLiteral("/small"), served(smallPng(), "image/png"));
        PictureBoundNetworkManager chat;
        chat.setMembersView(true);
        LogCapture log;
        OpenSampler hers(chat, host, QStringLiteral("/slow"));
        std::vector<std::unique_ptr<Fetch>> burst;
        for (int i = 0; i < 12; ++i) {
            const QString address = host.baseUrl() + QStringLiteral("/slow?%1").arg(i);
            chat.setPictureMember(address, QStringLiteral("8001"));
            burst.push_back(std::make_unique<Fetch>(chat, QUrl(address)));
        }
        const PictureSource mia = PictureSource::ofMember(&chat, QStringLiteral("8001"));
        QTRY_COMPARE_WITH_TIMEOUT(PictureQueue::instance().atWork(mia), PictureQueue::ProgramsPerSource, 30000);
        const QString zoe = host.baseUrl() + QStringLiteral("/small");
        chat.setPictureMember(zoe, QStringLiteral("8003"));
        QElapsedTimer asked;
        asked.start();
        Fetch answered(chat, QUrl(zoe));
        QTRY_VERIFY_WITH_TIMEOUT(answered.isFinished(), 30000);
        QCOMPARE(answered.error(), QNetworkReply::NoError);
        QCOMPARE(QImage::fromData(answered.body()).size(), QSize(64, 48));
        QVERIFY2(asked.elapsed() < PictureProcess::ClockBoundMs, qPrintable(QString::number(asked.elapsed())));
        QVERIFY(std::count_if(burst.begin(), burst.end(), [](const auto &f) { return !f->isFinished(); }) >= 2);
        // No request for hers beyond the few on their way, and none refused.
        QVERIFY2(hers.mostOpen() <= PictureBoundNetworkManager::MemberPictures,
                 qPrintable(QString::number(hers.mostOpen())));
        QVERIFY(hers.asked() < 12);
        QCOMPARE(log.countContaining(QStringLiteral("pictures on their way")), 0);
        burst.clear();
    }

    // A member's pictures whose addresses redirect (to a costly drawing on
    // the same host) are hers through the redirection: no more of them are
    // asked for at once than of her direct ones, they are her source's at
    // the program, not the host's, and a classmate's picture from a host of
    // her own shows promptly.
    void aMembersPicturesAreHersThroughRedirections()
    {
        HttpFake mia;
        HttpFake zoe;
        QVERIFY(mia.start() && zoe.start());
        QStringList lines;
        for (int i = 0; i < 12; ++i) {
            mia.setReply(QStringLiteral("GET"), QStringLiteral("/line%1.png").arg(i),
                         HttpFakeReply::redirect("/slow" + QByteArray::number(i) + ".svg"));
            mia.setReply(QStringLiteral("GET"), QStringLiteral("/slow%1.svg").arg(i),
                         served(slowSvg(), "image/svg+xml"));
            lines << QStringLiteral("/line%1.png").arg(i);
        }
        mia.setReply(QStringLiteral("GET"), QStringLiteral("/chat.html"), served(membersPage(lines), "text/html"));
        zoe.setReply(QStringLiteral("GET"), QStringLiteral("/small.png"), served(smallPng(), "image/png"));
        QWebView chat;
        GuardedWebPage *page = GuardedWebPage::guard(&chat);
        page->showMembersPictures();
        for (const QString &line : lines) {
            page->setPictureMember(mia.baseUrl() + line, QStringLiteral("8001"));
        }
        QNetworkAccessManager &manager = *page->networkAccessManager();
        OpenSampler drawings(manager, mia, QStringLiteral("/slow"));
        LogCapture log;
        const PictureSource hers = PictureSource::ofMember(&manager, QStringLiteral("8001"));
        const PictureSource host = PictureSource::of(&manager, QUrl(mia.baseUrl()));
        int hostAtWork = 0;
        QTimer watch;
        connect(&watch, &QTimer::timeout,
                [&] { hostAtWork = qMax(hostAtWork, PictureQueue::instance().atWork(host)); });
        watch.start(2);
        chat.load(QUrl(mia.baseUrl() + QStringLiteral("/chat.html")));
        QTRY_VERIFY_WITH_TIMEOUT(PictureQueue::instance().atWork(hers) >= 1, 30000);
        const QString zoes = zoe.baseUrl() + QStringLiteral("/small.png");
        page->setPictureMember(zoes, QStringLiteral("8003"));
        QElapsedTimer asked;
        asked.start();
        page->mainFrame()->evaluateJavaScript(
            QStringLiteral(
                "var zoe = new Image(); zoe.onload = function () { document.title = 'zoe ' + zoe.naturalWidth; };"
                "zoe.onerror = function () { document.title = 'zoe refused'; }; zoe.src = '%1';")
                .arg(zoes));
        QTRY_VERIFY_WITH_TIMEOUT(chat.title().startsWith(QLatin1String("zoe")), 60000);
        qInfo("Zoe's picture after %lld ms", asked.elapsed());
        QCOMPARE(chat.title(), QStringLiteral("zoe 64"));
        QVERIFY2(asked.elapsed() < PictureProcess::clockBoundMs(), qPrintable(QString::number(asked.elapsed())));
        QVERIFY2(drawings.mostOpen() <= PictureBoundNetworkManager::MemberPictures,
                 qPrintable(QString::number(drawings.mostOpen())));
        QVERIFY(drawings.asked() >= 1);
        QCOMPARE(hostAtWork, 0);
        QCOMPARE(log.countContaining(QStringLiteral("pictures on their way")), 0);
        chat.stop();
    }

    // A member who posts six photos at once sees all six: the two beyond
    // those on their way wait, not yet asked for, and are asked for in turn.
    void sixPhotosPostedAtOnceAllShow()
    {
        HttpFake mia;
        QVERIFY(mia.start());
        QStringList photos;
        for (int i = 0; i < 6; ++i) {
            HttpFakeReply photo = served(noisyJpeg(QSize(320 + i, 240)), "image/jpeg");
            // Still coming when the next are asked for.
            photo.delayMs = 300;
            mia.setReply(QStringLiteral("GET"), QStringLiteral("/photo%1.jpg").arg(i), photo);
            photos << QStringLiteral("/photo%1.jpg").arg(i);
        }
        mia.setReply(QStringLiteral("GET"), QStringLiteral("/chat.html"), served(membersPage(photos), "text/html"));
        QWebView chat;
        GuardedWebPage *page = GuardedWebPage::guard(&chat);
        page->showMembersPictures();
        for (const QString &photo : photos) {
            page->setPictureMember(mia.baseUrl() + photo, QStringLiteral("8001"));
        }
        OpenSampler sampler(*page->networkAccessManager(), mia, QStringLiteral("/photo"));
        chat.load(QUrl(mia.baseUrl() + QStringLiteral("/chat.html")));
        const auto number = [&](const char *name) {
            return page->mainFrame()->evaluateJavaScript(QLatin1String(name)).toInt();
        };
        QTRY_COMPARE_WITH_TIMEOUT(number("ended"), 6, 60000);
        QCOMPARE(number("shown"), 6);
        for (int i = 0; i < 6; ++i) {
            QCOMPARE(number(qPrintable(QStringLiteral("document.images[%1].naturalWidth").arg(i))), 320 + i);
        }
        QVERIFY2(sampler.mostOpen() <= PictureBoundNetworkManager::MemberPictures,
                 qPrintable(QString::number(sampler.mostOpen())));
        // Those that waited were asked for after the first four.
        QStringList asked;
        for (const HttpFakeRequest &request : mia.requests()) {
            if (request.path.startsWith(QLatin1String("/photo"))) {
                asked << request.path;
            }
        }
        QCOMPARE(asked.size(), 6);
        QStringList first(asked.mid(0, 4));
        first.sort();
        QCOMPARE(first, photos.mid(0, 4));
    }

    // Far more of a member's pictures than wait: those on their way and the
    // waiting ones hold, and exactly those beyond end at once, telling the
    // page there were too many; none of hers beyond those on their way was
    // asked of the network.
    void picturesBeyondTheWaitingOnesAreRefusedAsTooMany()
    {
        HttpFake mia;
        QVERIFY(mia.start());
        const int held = PictureBoundNetworkManager::MemberPictures + PictureBoundNetworkManager::MemberWaiting;
        const int posted = held + 12;
        QStringList pictures;
        for (int i = 0; i < posted; ++i) {
            pictures << QStringLiteral("/held%1.png").arg(i);
        }
        mia.setReply(QStringLiteral("GET"), QStringLiteral("/chat.html"), served(membersPage(pictures), "text/html"));
        mia.setDefaultReply(HttpFakeReply::never());
        QWebView chat;
        GuardedWebPage *page = GuardedWebPage::guard(&chat);
        page->showMembersPictures();
        for (const QString &picture : pictures) {
            page->setPictureMember(mia.baseUrl() + picture, QStringLiteral("8001"));
        }
        std::map<QString, PictureRefusal> ended;
        connect(page->networkAccessManager(), &QNetworkAccessManager::finished, [&](QNetworkReply *reply) {
            if (reply->url().path().startsWith(QLatin1String("/held"))) {
                ended[reply->url().path()] = picturerefusal::of(*reply);
            }
        });
        chat.load(QUrl(mia.baseUrl() + QStringLiteral("/chat.html")));
        QTRY_COMPARE_WITH_TIMEOUT(int(ended.size()), posted - held, 60000);
        for (const auto &end : ended) {
            QVERIFY2(end.second == PictureRefusal::TooMany, qPrintable(end.first));
        }
        QTRY_COMPARE_WITH_TIMEOUT(mia.requestCount(), 1 + PictureBoundNetworkManager::MemberPictures, 30000);
        QCOMPARE(page->mainFrame()->evaluateJavaScript(QStringLiteral("ended")).toInt(), posted - held);
        QCOMPARE(int(ended.size()), posted - held);
        chat.stop();
        mia.stop();
    }

    // A member's pictures are hers whatever their addresses: of any length
    // (kept by a digest), and in a burst of more lines than the view keeps
    // addresses of, told before the page asks for any (the first ones are
    // then of the pool of unknown members, bounded as a member is). Her
    // server that never answers sees no more of them at once than those
    // bounds, those beyond the ones waiting end at once as too many, and a
    // classmate's address told before her burst is still the classmate's.
    void aMembersPicturesAreHersWhateverTheirAddresses_data()
    {
        QTest::addColumn<int>("padding");
        QTest::addColumn<int>("lines");
        QTest::newRow("short addresses") << 0 << 40;
        QTest::newRow("addresses of 4,200 characters") << 4200 << 40;
        QTest::newRow("addresses of 7,000 characters") << 7000 << 40;
        QTest::newRow("a burst beyond the addresses kept") << 0 << 300;
        QTest::newRow("a burst of long addresses beyond those kept") << 4200 << 300;
    }
    void aMembersPicturesAreHersWhateverTheirAddresses()
    {
        QFETCH(int, padding);
        QFETCH(int, lines);
        HttpFake mia;
        HttpFake zoe;
        QVERIFY(mia.start() && zoe.start());
        mia.setDefaultReply(HttpFakeReply::never());
        zoe.setReply(QStringLiteral("GET"), QStringLiteral("/small.png"), served(smallPng(), "image/png"));
        PictureBoundNetworkManager chat;
        chat.setMembersView(true);
        const QString zoes = zoe.baseUrl() + QStringLiteral("/small.png");
        chat.setPictureMember(zoes, QStringLiteral("8003"));
        const QString pad(padding, QLatin1Char('x'));
        QStringList addresses;
        for (int i = 0; i < lines; ++i) {
            addresses << mia.baseUrl() + QStringLiteral("/held.png?i=%1&pad=").arg(i) + pad;
            chat.setPictureMember(addresses.last(), QStringLiteral("8001"));
        }
        LogCapture log;
        std::map<QString, PictureRefusal> ended;
        connect(&chat, &QNetworkAccessManager::finished, [&](QNetworkReply *reply) {
            if (reply->url().toString() != zoes) {
                ended[reply->url().toString()] = picturerefusal::of(*reply);
            }
        });
        std::vector<std::unique_ptr<Fetch>> fetches;
        for (const QString &address : qAsConst(addresses)) {
            fetches.push_back(std::make_unique<Fetch>(chat, QUrl(address)));
        }
        // Hers, and the pool's where the burst went beyond the addresses
        // kept: each bounded as one member.
        const int sources = lines > PictureBoundNetworkManager::MemberAddresses ? 2 : 1;
        const int held =
            sources * (PictureBoundNetworkManager::MemberPictures + PictureBoundNetworkManager::MemberWaiting);
        QTRY_VERIFY_WITH_TIMEOUT(int(ended.size()) >= lines - held, 30000);
        Fetch answered(chat, QUrl(zoes));
        QTRY_VERIFY_WITH_TIMEOUT(answered.isFinished(), 30000);
        QCOMPARE(answered.error(), QNetworkReply::NoError);
        QCOMPARE(QImage::fromData(answered.body()).size(), QSize(64, 48));
        for (const auto &end : ended) {
            QVERIFY2(end.second == PictureRefusal::TooMany, qPrintable(end.first.left(80)));
        }
        // Her server never answers: what it was asked for is on its way
        // still, unless it gave its place to another of the host's.
        const int gaveWay = log.countContaining(QStringLiteral("ended for theirs"));
        qInfo("%d of hers asked of her server, %d of them ended for others; %d ended at once", mia.requestCount(),
              gaveWay, int(ended.size()) - gaveWay);
        if (sources == 1) {
            QCOMPARE(mia.requestCount(), PictureBoundNetworkManager::MemberPictures);
            QCOMPARE(int(ended.size()), lines - held);
        } else {
            QVERIFY(mia.requestCount() - gaveWay <= PictureBoundNetworkManager::HostPictures);
        }
        fetches.clear();
        mia.stop();
    }

    // A member's burst in one view (the chat) holds no picture of another
    // view's page (the teacher's document) on the same host: the engine
    // asks for it, and it shows, while the burst still waits.
    void aBurstInOneViewHoldsNoOtherViewsPictureOnItsHost()
    {
        HttpFake host;
        QVERIFY(host.start());
        QByteArray burst = "<!DOCTYPE html><html><head><title>burst</title></head><body>";
        for (int i = 0; i < 12; ++i) {
            host.setReply(QStringLiteral("GET"), QStringLiteral("/slow%1.svg").arg(i),
                          served(slowSvg(), "image/svg+xml"));
            burst += "<img src=\"/slow" + QByteArray::number(i) + ".svg\">";
        }
        host.setReply(QStringLiteral("GET"), QStringLiteral("/burst.html"),
                      served(burst + "</body></html>", "text/html"));
        host.setReply(QStringLiteral("GET"), QStringLiteral("/small.png"), served(smallPng(), "image/png"));
        host.setReply(QStringLiteral("GET"), QStringLiteral("/document.html"),
                      served("<!DOCTYPE html><html><head><title>document</title></head><body>"
                             "<img src=\"/small.png\" onload=\"document.title='shown'\" "
                             "onerror=\"document.title='refused'\"></body></html>",
                             "text/html"));
        QWebView chat;
        GuardedWebPage::guard(&chat);
        chat.load(QUrl(host.baseUrl() + QStringLiteral("/burst.html")));
        QTRY_VERIFY_WITH_TIMEOUT(PictureQueue::instance().atWork() >= PictureQueue::ProgramsPerSource, 30000);
        QWebView document;
        GuardedWebPage::guard(&document);
        QElapsedTimer opened;
        opened.start();
        document.load(QUrl(host.baseUrl() + QStringLiteral("/document.html")));
        QTRY_VERIFY_WITH_TIMEOUT(document.title() != QLatin1String("document") && !document.title().isEmpty(), 120000);
        qInfo("the document's picture after %lld ms", opened.elapsed());
        QCOMPARE(document.title(), QStringLiteral("shown"));
        QVERIFY2(opened.elapsed() < PictureProcess::clockBoundMs(), qPrintable(QString::number(opened.elapsed())));
        chat.stop();
    }
};

QTEST_MAIN(TestPictureSharing)
#include "tst_picturesharing.moc"
