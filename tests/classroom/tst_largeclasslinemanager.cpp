// The large class's CDN lines: their order, resolution through the
// scheduling and HTTPDNS servers, the first line, the watchdogs that change
// lines and the buffering statistics, as a player, the servers and the
// report server see them.
#include "stream/largeclasslinemanager.h"

#include "reportserverfixture.h"

#include "app/appcontexthost.h"
#include "model/clientcontext.h"
#include "stream/playeradapter.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QtTest>

#include <functional>

namespace {

// A player that keeps what it was told; the test drives its events.
class FakePlayer : public PlayerAdapter
{
public:
    // A new address during playback acts as a restart and emits stop, then start, without touching
    // plays. When nothing is playing, the address is only stored.
    void setStreamUrl(const QString &url, int types) override
    {
        streamUrl = url;
        streamTypes = types;
        urls.append(url);
        if (playing) {
            emit signal_playerStop(this);
            emit signal_playerStart(this);
        }
    }
    void setVideoFrame(QWidget *) override {}
    void playStream() override
    {
        ++plays;
        playing = true;
        emit signal_playerStart(this);
    }
    // Clears the flag without emitting a stop signal, so a stop ordered by the manager sends no
    // event back to it.
    void stopStream() override { playing = false; }
    void pause(bool) override {}
    bool isPlaying() override { return playing; }
    bool isPaused() override { return false; }
    int playStatus() override { return 0; }
    void updateVideoGeometry() override {}
    // Stays 0 unless a test sets it, which the "stall" scenario uses as a player that receives no
    // data.
    int receiveBitrate() override { return bitrate; }

    void status(int code) { emit signal_playerStatusChanged(this, code); }
    void error(int code) { emit signal_playerError(this, code, QString()); }

    QStringList urls;
    // Counts playStream() calls only; a line change made through setStreamUrl() does not raise it.
    // Tests use it to prove that a stream was started exactly once.
    int plays = 0;
    bool playing = false;
    int bitrate = 0;
};

// Wraps the lines in the object that parseBackupLines() reads, keeping the given order, so that
// sorting is left to the manager.
QString linesJson(const QList<QJsonObject> &lines)
{
    QJsonArray list;
    for (const QJsonObject &line : lines)
        list.append(line);
    return QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("new_pull_list"), list}}).toJson());
}

// The supplier picks how the address is resolved: 0 is played as it stands, 1 asks the scheduling
// server and 2 asks HTTPDNS. The text {sid} in the url is replaced by the stream id when the line
// is played. The weight also serves as line id.
QJsonObject line(const QString &url, int weight, int supplier = 0)
{
    return QJsonObject{{QStringLiteral("url"), url},
                       {QStringLiteral("weight"), weight},
                       {QStringLiteral("supplier"), supplier},
                       {QStringLiteral("lineid"), weight},
                       {QStringLiteral("name"), url}};
}

// Takes the first argument of each recorded signal, in the order of emission.
QList<int> statuses(const QSignalSpy &spy)
{
    QList<int> codes;
    for (const QList<QVariant> &arguments : spy)
        codes << arguments.at(0).toInt();
    return codes;
}

QString joined(const QList<int> &numbers)
{
    QStringList texts;
    for (int number : numbers)
        texts << QString::number(number);
    return texts.join(QLatin1Char(','));
}

} // namespace

// The manager is a singleton shared by all tests, so init() and cleanup() bring it back to a state
// without player, lines or remembered choice. Tests then feed it lines and a FakePlayer, and read
// the result from the player's address, the resolver's requests and the reports sent.
class TestLargeClassLineManager : public QObject
{
    Q_OBJECT

    std::unique_ptr<ReportServerFixture> m_fixture;
    HttpFake m_resolver; // scheduling and HTTPDNS service
    std::unique_ptr<FakePlayer> m_player;

    LargeClassLineManager *lines() { return LargeClassLineManager::instance(); }

    // The causes of the line-change reports sent since the last call.
    QStringList changeCauses()
    {
        // Taking the requests also removes them, so a call whose result is dropped serves to
        // forget earlier reports. Each entry reads code:cause, for example "1025:6".
        QStringList causes;
        for (const HttpFakeRequest &request : m_fixture->takeRequests()) {
            if (queryValue(request, QStringLiteral("subopt")) == QLatin1String("autochangeline")) {
                causes << queryValue(request, QStringLiteral("code")) + QLatin1Char(':') +
                              queryValue(request, QStringLiteral("cause"));
            }
        }
        return causes;
    }

    // Three plain lines played for stream 42 and showing video.
    void playThreeLines()
    {
        // The descending weights fix the order, so indexes 0, 1 and 2 are the lines one, two and
        // three. Tests that check currentIndex() rely on this.
        lines()->parseBackupLines(linesJson({line(QStringLiteral("rtmp://one/live/{sid}"), 30),
                                             line(QStringLiteral("rtmp://two/live/{sid}"), 20),
                                             line(QStringLiteral("rtmp://three/live/{sid}"), 10)}));
        lines()->setPlayer(m_player.get());
        lines()->playStream(QStringLiteral("42"));
        // The "connectTimeout" scenario sends neither of these codes and so finds the request
        // timer still running.
        m_player->status(2004);
        m_player->status(2010);
    }

private slots:
    void initTestCase()
    {
        // The resolver starts first because its base address goes into the configuration that the
        // fixture is built with.
        QVERIFY(m_resolver.start());
        m_fixture = std::make_unique<ReportServerFixture>(
            QJsonObject{{QStringLiteral("streamServerUrl"), QStringLiteral("rtmp://origin/live")},
                        {QStringLiteral("largeClassScheduleUrl"), m_resolver.baseUrl()},
                        {QStringLiteral("largeClassHttpDnsUrl"), m_resolver.baseUrl()},
                        {QStringLiteral("largeClassHttpDnsClient"), QStringLiteral("10.0.0.1")}});
        QVERIFY(m_fixture->isReady());
        QVERIFY(lines());
    }

    void init()
    {
        m_player = std::make_unique<FakePlayer>();
        // Playback is reset before the lines are emptied, so nothing left from an earlier test is
        // playing when they go.
        lines()->resetPlayback();
        // Text that cannot be parsed leaves an empty list, which the "address" and "backslash"
        // scenarios need.
        lines()->parseBackupLines(QStringLiteral("not json"));
        // A remembered line would be preferred to the one with the highest weight, so a choice
        // stored by an earlier test would change which line plays first.
        ClientContext::instance()->setLocalData(QStringLiteral("lastPlayCdnForLargeClass"), QString());
        // The "backslash" scenario changes this setting and does not put it back itself.
        ClientContext::instance()->setConfigParam(QStringLiteral("streamServerUrl"), QStringLiteral("rtmp://origin/live"));
        m_resolver.clearRequests();
        m_resolver.setDefaultReply(HttpFakeReply::json("{}"));
        m_fixture->takeRequests();
    }

    void cleanup()
    {
        // The manager lets go of the player before it is destroyed; after a reset its player() is
        // null.
        lines()->resetPlayback();
        m_player.reset();
    }

    // The first column picks an entry of the scenario map in edgeCases(), and the second is the
    // exact text that the entry must build. A new case needs both a row here and an entry there
    // under the same name.
    void edgeCases_data()
    {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<QString>("expected");
        QTest::newRow("weights 10 30 20 30") << "weights" << "b,d,c,a";
        QTest::newRow("rtmp split") << "split" << "h|a/b|s";
        QTest::newRow("httpdns without ips") << "noIps" << "rtmp://tmpl/app/42";
        QTest::newRow("httpdns first ip empty") << "emptyIp" << "rtmp://cdn.host/app/42";
        QTest::newRow("httpdns first ip") << "ip" << "rtmp://1.2.3.4/cdn.host/app/42";
        QTest::newRow("scheduling answer") << "schedule" << "rtmp://scheduled/x|rtmp://ws/live/42|1|3";
        QTest::newRow("default server ending in backslash") << "backslash" << "rtmp://origin/live\\42";
        QTest::newRow("no lines plays the address") << "address" << "rtmp://origin/live/42_1";
        QTest::newRow("same id twice") << "sameId" << "1,2";
        QTest::newRow("index 2 wraps to 0") << "wrap" << "0";
        QTest::newRow("third change emits 3 then 1") << "third" << "1,1,3,1|0";
        QTest::newRow("two buffering periods in one second") << "sameSecond" << "";
        QTest::newRow("two buffering periods in two seconds") << "twoSeconds" << "2";
        QTest::newRow("first buffering period never counts") << "firstNever" << "";
        QTest::newRow("second serious finding within 300000 ms") << "seriousTwice" << "1|1,2";
        QTest::newRow("1006 while the change timer runs") << "errorWhileChanging" << "1025:6|1|1025:7";
        QTest::newRow("three data-less ticks") << "stall" << "1025:3";
        QTest::newRow("unset reason") << "unsetReason" << "1025:";
        QTest::newRow("connect time-out") << "connectTimeout" << "1025:1";
    }

    void edgeCases()
    {
        QFETCH(QString, scenario);
        QFETCH(QString, expected);
        // Created before the scenario runs, so it also records signals from the set-up; scenarios
        // call clear() just before the step they judge.
        QSignalSpy status(lines(), &LargeClassLineManager::signal_playStatus);
        // Time moves only when a scenario moves it, so buffering lengths and gaps are exact and
        // nothing has to sleep.
        FakeClock &clock = m_fixture->clock();
        QString result;
        // One buffering period of the player, ms long.
        auto buffering = [&](int ms) {
            m_player->status(2008);
            clock.advance(ms);
            m_player->status(2009);
        };

        const QMap<QString, std::function<void()>> scenarios{
            {"weights",
             [&] {
                 // Higher weights come first and equal weights keep their given order: b and d,
                 // both 30, then c with 20 and a with 10.
                 lines()->parseBackupLines(linesJson({line("a", 10), line("b", 30), line("c", 20), line("d", 30)}));
                 result = lines()->backupLines()->urls().join(',');
             }},
            {"split",
             [&] {
                 // The first segment is the host, the last is the stream, and everything between
                 // belongs to the app, so h/a/b/s gives h, a/b and s.
                 const auto parts = LargeClassLineManager::parseRtmpUrl("rtmp://h/a/b/s");
                 result = parts["host_"] + '|' + parts["app_"] + '|' + parts["stream_"];
             }},
            {"noIps",
             [&] {
                 // With an empty ips list the answered host is ignored as well, and the template
                 // plays with only {sid} filled in.
                 m_resolver.setReply("GET", "/dns_resolve_stream", HttpFakeReply::json(R"({"host":"cdn.host","ips":[]})"));
                 lines()->parseBackupLines(linesJson({line("rtmp://tmpl/app/{sid}", 1, 2)}));
                 lines()->setPlayer(m_player.get());
                 lines()->playStream("42");
                 result = m_player->url();
             }},
            {"emptyIp",
             [&] {
                 // Here the list has an entry, but an empty one: the answered host replaces tmpl
                 // and no IP is put before it.
                 m_resolver.setReply("GET", "/dns_resolve_stream",
                                     HttpFakeReply::json(R"({"host":"cdn.host","ips":[""]})"));
                 lines()->parseBackupLines(linesJson({line("rtmp://tmpl/app/{sid}", 1, 2)}));
                 lines()->setPlayer(m_player.get());
                 lines()->playStream("42");
                 result = m_player->url();
             }},
            {"ip",
             [&] {
                 // With a usable IP, that IP becomes the host of the address and the answered host
                 // moves into the path ahead of app and stream.
                 m_resolver.setReply("GET", "/dns_resolve_stream",
                                     HttpFakeReply::json(R"({"host":"cdn.host","ips":["1.2.3.4"]})"));
                 lines()->parseBackupLines(linesJson({line("rtmp://tmpl/app/{sid}", 1, 2)}));
                 lines()->setPlayer(m_player.get());
                 lines()->playStream("42");
                 result = m_player->url();
                 // The query keys in their order, each value as sent.
                 QCOMPARE(m_resolver.request(0).rawQuery, "host=tmpl&stream=42&app=app&client=10.0.0.1");
             }},
            {"schedule",
             [&] {
                 // The body is a bare address with a line break at its end, not JSON. The expected
                 // result has no line break, so the answer must be trimmed before it is played.
                 m_resolver.setReply("GET", "/", HttpFakeReply::json("rtmp://scheduled/x\n"));
                 lines()->parseBackupLines(linesJson({line("rtmp://ws/live/{sid}", 1, 1)}));
                 lines()->setPlayer(m_player.get());
                 lines()->playStream("42");
                 // The line's own address, with the stream id already filled in, travels in a
                 // request header and not in the query.
                 const HttpFakeRequest request = m_resolver.request(0);
                 result = m_player->url() + '|' + QString::fromUtf8(request.header("WS_URL")) + '|' +
                          QString::fromUtf8(request.header("WS_RETIP_NUM")) + '|' +
                          QString::fromUtf8(request.header("WS_URL_TYPE"));
             }},
            {"backslash",
             [&] {
                 // The literal holds a single backslash. The stream id follows it directly, with
                 // no slash put between them.
                 ClientContext::instance()->setConfigParam("streamServerUrl", "rtmp://origin/live\\");
                 lines()->setPlayer(m_player.get());
                 lines()->playStream("42");
                 result = m_player->url();
             }},
            {"address",
             [&] {
                 lines()->setPlayer(m_player.get());
                 // With no lines, a full address given as stream id is played unchanged and is not
                 // appended to the configured server.
                 lines()->playStream("rtmp://origin/live/42_1");
                 result = m_player->url();
             }},
            {"sameId",
             [&] {
                 lines()->setPlayer(m_player.get());
                 lines()->playStream("42");
                 // Asking for the stream that is already playing on the same player is ignored, so
                 // plays stays at 1.
                 lines()->playStream("42");
                 result = QString::number(m_player->plays);
                 FakePlayer other;
                 lines()->setPlayer(&other);
                 lines()->playStream("42");
                 // Changing the player makes the same id count as new, so the first player is
                 // started a second time. This also takes the local player out of the manager
                 // before it goes out of scope.
                 lines()->setPlayer(m_player.get());
                 lines()->playStream("42");
                 result += ',' + QString::number(m_player->plays);
             }},
            {"wrap",
             [&] {
                 playThreeLines();
                 // Index 2 is the last of three lines, so the next change goes round to index 0
                 // and line one.
                 lines()->backupLines()->setCurrentIndex(2);
                 lines()->reconnectForReason(LargeClassLineManager::ReasonDataStall);
                 QCOMPARE(m_player->url(), QStringLiteral("rtmp://one/live/42"));
                 result = QString::number(lines()->backupLines()->currentIndex());
             }},
            {"third",
             [&] {
                 playThreeLines();
                 status.clear();
                 // The first two changes emit 1 each. The third emits 3 and then 1 and sets the
                 // change count back to 0, which gives "1,1,3,1|0".
                 for (int i = 0; i < 3; ++i)
                     lines()->reconnectForReason(LargeClassLineManager::ReasonDataStall);
                 result = joined(statuses(status)) + '|' + QString::number(lines()->changeLineCount());
             }},
            {"sameSecond",
             [&] {
                 playThreeLines();
                 buffering(0); // the first period never counts
                 // Starting on a whole second makes it easy to follow in which second each period
                 // ends; periods are told apart by that second.
                 clock.setDateTime(QDateTime(QDate(2024, 3, 1), QTime(9, 20, 0)));
                 buffering(1000); // ends at :01
                 clock.advance(500);
                 buffering(3550); // ends at :05.050
                 status.clear();
                 // The 3550 ms period ended in second 5 and this one does too, so only the 600 ms
                 // one is kept beside the first 1000 ms. That is not enough for status 2.
                 buffering(600); // ends at :05.650 and replaces the one before
                 result = statuses(status).contains(2) ? "2" : "";
             }},
            {"twoSeconds",
             [&] {
                 playThreeLines();
                 buffering(0);
                 clock.setDateTime(QDateTime(QDate(2024, 3, 1), QTime(9, 20, 0)));
                 buffering(1000);
                 clock.advance(500);
                 buffering(3550);
                 // This extra 450 ms is the only difference from "sameSecond". It moves the last
                 // end from :05.650 to :06.100, a second of its own, so the periods of 1000, 3550
                 // and 600 ms all stay and status 2 is emitted.
                 clock.advance(450);
                 status.clear();
                 buffering(600); // ends at :06.100
                 result = statuses(status).contains(2) ? "2" : "";
             }},
            {"firstNever",
             [&] {
                 playThreeLines();
                 status.clear();
                 // A period of the same 6000 ms brings status 2 in "seriousTwice"; here it is
                 // ignored only because it is the first one after the start.
                 buffering(6000);
                 result = statuses(status).contains(2) ? "2" : "";
             }},
            {"seriousTwice",
             [&] {
                 playThreeLines();
                 // Uses up the first period, which is never counted, so the next one is judged.
                 buffering(0);
                 status.clear();
                 buffering(6000);
                 result = QString::number(statuses(status).count(2));
                 // The second finding comes 206000 ms after the first, inside the 300000 ms limit,
                 // so the count of status 2 stays 1.
                 clock.advance(200000);
                 buffering(6000);
                 result += '|' + QString::number(statuses(status).count(2));
                 // The third finding comes 312000 ms after the first and is reported. It is only
                 // 106000 ms after the suppressed one, so the limit runs from the last reported
                 // finding and a suppressed one does not extend it.
                 clock.advance(100000);
                 buffering(6000);
                 result += ',' + QString::number(statuses(status).count(2));
             }},
            {"errorWhileChanging",
             [&] {
                 playThreeLines();
                 changeCauses();
                 // With no change pending, this error moves to the next line at once and is
                 // reported with cause 6.
                 m_player->error(1001);
                 result = changeCauses().join(',') + '|' + QString::number(lines()->backupLines()->currentIndex());
                 // The change timer runs: the next error waits for its tick.
                 m_player->error(1006);
                 QCOMPARE(lines()->backupLines()->currentIndex(), 1);
                 auto *timer = lines()->findChild<QTimer *>("changeLineTimer");
                 QVERIFY(timer && timer->isActive());
                 QCOMPARE(timer->interval(), 8000);
                 // The slot is called directly to avoid waiting eight seconds. Only now does the
                 // postponed error change the line, from index 1 to 2, and it is reported with
                 // cause 7.
                 lines()->changeLineTimeOut();
                 QCOMPARE(lines()->backupLines()->currentIndex(), 2);
                 result += '|' + changeCauses().join(',');
             }},
            {"stall",
             [&] {
                 playThreeLines();
                 changeCauses();
                 m_player->bitrate = 0;
                 // Each call stands for one tick of the data watchdog. Two ticks without data
                 // leave index 0 in place, and the third moves to index 1 with cause 3.
                 lines()->dataUpdateTimeout();
                 lines()->dataUpdateTimeout();
                 QCOMPARE(lines()->backupLines()->currentIndex(), 0);
                 lines()->dataUpdateTimeout();
                 QCOMPARE(lines()->backupLines()->currentIndex(), 1);
                 result = changeCauses().join(',');
             }},
            {"unsetReason",
             [&] {
                 playThreeLines();
                 changeCauses();
                 // This error is still reported as a line change, but no reason has been set for
                 // it, so the part after the colon is empty.
                 m_player->error(1002);
                 result = changeCauses().join(',');
             }},
            {"connectTimeout",
             [&] {
                 // playThreeLines() is not used here because it sends the player's status codes,
                 // and this scenario needs a player that never gets that far.
                 lines()->parseBackupLines(linesJson({line("rtmp://one/live/{sid}", 2), line("rtmp://two/live/{sid}", 1)}));
                 lines()->setPlayer(m_player.get());
                 lines()->playStream("42");
                 changeCauses();
                 auto *timer = lines()->findChild<QTimer *>("requestServerTimer");
                 QVERIFY(timer && timer->isActive());
                 QCOMPARE(timer->interval(), 5000);
                 // Called directly in place of waiting for the five seconds; the manager gives up
                 // line one and plays line two, with cause 1.
                 lines()->requestServerTimeOut();
                 QCOMPARE(m_player->url(), QStringLiteral("rtmp://two/live/42"));
                 result = changeCauses().join(',');
             }},
        };
        // A row name without an entry fails here with a clear message; value() would otherwise
        // return an empty function, and calling that throws.
        QVERIFY2(scenarios.contains(scenario), qPrintable(scenario));
        scenarios.value(scenario)();
        QCOMPARE(result, expected);
    }

    // A resolver that never answers holds the start of playback by the
    // resolution's own short limit, not by the blocking request's 20 s.
    void neverAnsweringResolverDelaysByTheShortLimit()
    {
        m_resolver.setReply("GET", "/dns_resolve_stream", HttpFakeReply::never());
        lines()->parseBackupLines(linesJson({line("rtmp://tmpl/app/{sid}", 1, 2)}));
        lines()->setPlayer(m_player.get());
        QElapsedTimer elapsed;
        elapsed.start();
        lines()->playStream("42");
        // playStream() returns only after the resolution has ended, so the time around the call is
        // the delay that a user would notice.
        const qint64 waited = elapsed.elapsed();
        QCOMPARE(m_player->url(), QStringLiteral("rtmp://tmpl/app/42"));
        QCOMPARE(m_player->plays, 1);
        // The 100 ms of slack allow for a timer that fires slightly early.
        QVERIFY2(waited >= LargeClassLineManager::ResolveTimeoutMs - 100, qPrintable(QString::number(waited)));
        // Told apart from the blocking request's 20 s by a bound that only
        // that wait reaches, not a busy machine's stall after the 2 s.
        QVERIFY2(waited < 15000, qPrintable(QString::number(waited)));
        m_resolver.setDefaultReply(HttpFakeReply::json("{}"));
    }

    // Without a configured resolver the template plays, and nothing is asked.
    void unconfiguredResolutionIsSkipped()
    {
        ClientContext::instance()->setConfigParam("largeClassHttpDnsUrl", QString());
        lines()->parseBackupLines(linesJson({line("rtmp://tmpl/app/{sid}", 1, 2)}));
        lines()->setPlayer(m_player.get());
        lines()->playStream("42");
        // Restored before the checks, because a failing QCOMPARE leaves the test at once and would
        // keep later tests without a resolver.
        ClientContext::instance()->setConfigParam("largeClassHttpDnsUrl", m_resolver.baseUrl());
        QCOMPARE(m_player->url(), QStringLiteral("rtmp://tmpl/app/42"));
        QCOMPARE(m_resolver.requestCount(), 0);
    }

    // While a resolution waits, the lines are replaced (or the playback reset,
    // or another stream started): the waiting resolution touches nothing of
    // the old lines and does not start its stream.
    void linesReplacedWhileResolving_data()
    {
        QTest::addColumn<QString>("meanwhile");
        QTest::newRow("lines replaced") << "lines";
        QTest::newRow("reset") << "reset";
        QTest::newRow("another stream") << "stream";
        QTest::newRow("player deleted") << "player";
    }

    void linesReplacedWhileResolving()
    {
        QFETCH(QString, meanwhile);
        m_resolver.setReply("GET", "/dns_resolve_stream", HttpFakeReply::json(R"({"host":"h","ips":["9.9.9.9"]})"));
        // The queued reply is used once, for the first request, and delays it by 500 ms. Later
        // requests get the standing reply above, so the IP in the played address tells which
        // request it came from.
        m_resolver.queueReply("GET", "/dns_resolve_stream",
                              [] {
                                  HttpFakeReply slow = HttpFakeReply::json(R"({"host":"h","ips":["1.1.1.1"]})");
                                  slow.delayMs = 500;
                                  return slow;
                              }());
        lines()->parseBackupLines(linesJson({line("rtmp://a/app/{sid}", 3, 2), line("rtmp://b/app/{sid}", 2, 2),
                                             line("rtmp://c/app/{sid}", 1, 2)}));
        lines()->setPlayer(m_player.get());
        // Only the first request triggers the interruption, so the request made by the newer
        // stream does not start another.
        connect(&m_resolver, &HttpFake::requestReceived, this, [&, meanwhile](int index) {
            if (index != 0)
                return;
            // The 50 ms fall well inside the 500 ms delay, so the interruption runs while
            // playStream("42") is still waiting. It works only because that wait keeps processing
            // events.
            QTimer::singleShot(50, this, [&, meanwhile] {
                if (meanwhile == "lines")
                    lines()->parseBackupLines(linesJson({line("rtmp://new/app/{sid}", 1)}));
                else if (meanwhile == "reset")
                    lines()->resetPlayback();
                else if (meanwhile == "stream")
                    lines()->playStream("77");
                else
                    m_player.reset();
            });
        });
        lines()->playStream("42");
        // Without this, the first request of a later test would trigger the interruption again,
        // since init() clears the recorded requests.
        disconnect(&m_resolver, &HttpFake::requestReceived, this, nullptr);
        if (meanwhile == "lines") {
            QCOMPARE(lines()->backupLines()->urls(), QStringList{"rtmp://new/app/{sid}"});
            // The new line needs no resolution, so the new list plays stream 42 once, and the old
            // resolution must not start it a second time.
            QCOMPARE(m_player->plays, 1);
            QCOMPARE(m_player->url(), QStringLiteral("rtmp://new/app/42"));
        } else if (meanwhile == "reset") {
            // A reset leaves nothing to play, and the late answer must not revive the old stream
            // or its player.
            QCOMPARE(m_player->plays, 0);
            QVERIFY(!lines()->player());
        } else if (meanwhile == "stream") {
            // The newer stream played once; the older one gave way.
            QCOMPARE(m_player->plays, 1);
            QCOMPARE(lines()->currentStreamId(), QStringLiteral("77"));
            QCOMPARE(m_player->url(), QStringLiteral("rtmp://9.9.9.9/h/app/77"));
        } else {
            // The manager must notice that its player was deleted during the wait and must not use
            // it when the answer arrives.
            QVERIFY(!lines()->player());
        }
        m_resolver.setDefaultReply(HttpFakeReply::json("{}"));
        // The reply set for this path stays in force after the test, so a neutral one takes its
        // place.
        m_resolver.setReply("GET", "/dns_resolve_stream", HttpFakeReply::json("{}"));
    }

    // The line chosen last is kept in local.dat and preferred by the next
    // client, in whichever class lists the same line.
    void nextClientPrefersTheLastLine()
    {
        playThreeLines();
        lines()->changeToLine("rtmp://three/live/{sid}");
        QCOMPARE(m_player->url(), QStringLiteral("rtmp://three/live/42"));
        // Tearing the context down and building it again proves that the choice is read back from
        // storage and not from memory.
        uninitializeClientContext();
        QVERIFY(initializeClientContext());
        // The template is stored and not the address that was played, so the choice also fits
        // other streams, such as 43 below.
        QCOMPARE(ClientContext::instance()->localData("lastPlayCdnForLargeClass"),
                 QStringLiteral("rtmp://three/live/{sid}"));
        FakePlayer next;
        lines()->resetPlayback();
        // By weight, line three comes second here, at index 1, so playing it first can only come
        // from the remembered choice.
        lines()->parseBackupLines(linesJson({line("rtmp://two/live/{sid}", 20), line("rtmp://three/live/{sid}", 10)}));
        lines()->setPlayer(&next);
        lines()->playStream("43");
        QCOMPARE(next.url(), QStringLiteral("rtmp://three/live/43"));
        QCOMPARE(lines()->backupLines()->currentIndex(), 1);
        // The player is a local object, so the manager has to let go of it before the function
        // returns.
        lines()->resetPlayback();
    }
};

QTEST_MAIN(TestLargeClassLineManager)
#include "tst_largeclasslinemanager.moc"
