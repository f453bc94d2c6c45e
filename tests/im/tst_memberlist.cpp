/*
 * Tests the member list's web view end to end against local HTTP servers. The served page posts
 * each window.stuList call back with a running number, so a test acts on the view, its bridge or
 * the page's webAdapter object and then reads the calls from the server's request log. Because the
 * posts are asynchronous, waitForCall accepts a call only once the ones numbered before it have
 * arrived, and fence uses that to show that nothing else was called. Every test gets a new view
 * and page, while the HTTP server, the report server and several singletons last for the whole run
 * and are put back in init, cleanup or the test itself.
 */
#include "model/classentry.h"
#include "model/clientcontext.h"
#include "model/notificationcenter.h"
#include "model/largeclassstudentinfo.h"
#include "hostiletexts.h"
#include "httpfake.h"
#include "im/chatwebview.h"
#include "im/memberlistwebadapter.h"
#include "im/memberlistwebview.h"
#include "im/msgchannelmanager.h"
#include "reportserverfixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWebFrame>
#include <QWebPage>
#include <QWebView>

#include <algorithm>
#include <memory>

namespace {

// The member-list page of the tests: window.stuList records every call with
// its arguments, in order, by posting it back to the server that served it.
const QByteArray studentListPage = R"html(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>students</title></head><body>
<script>
var seq = 0;
function record(name, args) {
    var xhr = new XMLHttpRequest();
    xhr.open('POST', '/record', true);
    xhr.setRequestHeader('Content-Type', 'application/json; charset=utf-8');
    xhr.send(JSON.stringify({seq: seq++, fn: name, args: Array.prototype.slice.call(args)}));
}
window.stuList = {};
['setStudentInfoEx', 'setStudentStatusEx', 'updateClassStatus', 'setMsgAuthResult', 'setAudioAndVedioInfo',
 'setStudentHandupStatus', 'notifyStreamTalk', 'setStudentTalkNum', 'setWebConfirm'].forEach(function (name) {
    window.stuList[name] = function () { record(name, arguments); };
});
</script></body></html>)html";

// A chat page that records its mute operations.
const QByteArray muteChatPage = R"html(<!DOCTYPE html>
<html><head><meta charset="utf-8"></head><body><script>
var CHAT = {unspeakOperate: function () {
    var xhr = new XMLHttpRequest();
    xhr.open('POST', '/chat-record', true);
    xhr.send(JSON.stringify(Array.prototype.slice.call(arguments)));
}};
</script></body></html>)html";

HttpFakeReply htmlReply(const QByteArray &body, int status = 200)
{
    // The declared charset has to match the UTF-8 bytes of the pages above. The tests of the
    // backup line pass 502 as the status to get a failing server that still delivers a body.
    HttpFakeReply reply;
    reply.status = status;
    reply.body = body;
    reply.contentType = "text/html; charset=utf-8";
    return reply;
}

// One recorded call of the page. A default-made one stands for "no such call": object() on it
// reads past the empty args, which QJsonArray answers with an undefined value, and so yields an
// empty object instead of crashing.
struct PageCall
{
    // The page counts from 0 in each document, so -1 sorts before every real call and can serve as
    // "none yet".
    int seq = -1;
    QString fn;
    QJsonArray args;

    // The first argument, a JSON.stringify text, parsed back.
    QJsonObject object() const { return QJsonDocument::fromJson(args.at(0).toString().toUtf8()).object(); }
};

OnlineMemberItem member(const QString &uid, const QString &name = QString(), const QString &avatar = QString())
{
    // An empty name or avatar is replaced by one made from the uid, so a caller can't make a
    // member without them here. The default avatar address is well over four characters, which
    // matters because the view drops one as short as that.
    OnlineMemberItem item;
    item.uid = uid;
    item.username = name.isEmpty() ? QStringLiteral("name ") + uid : name;
    item.avatar = avatar.isEmpty() ? QStringLiteral("http://img.example.com/") + uid + QStringLiteral(".png") : avatar;
    return item;
}

// The form in which the page gets a member's name: Base64 of its UTF-8 bytes, so "Mia" is expected
// as "TWlh".
QString base64(const QString &text)
{
    return QString::fromLatin1(text.toUtf8().toBase64());
}

// The co-streaming reports among the requests.
QList<HttpFakeRequest> streamReports(const QList<HttpFakeRequest> &requests)
{
    // The match is on a part of subopt, so both the invitation ("lianmaiStu") and its outcome
    // ("lianmaiStu_ret") are counted. Other reports the client sends meanwhile are left out, which
    // lets the tests compare exact counts.
    QList<HttpFakeRequest> matching;
    for (const HttpFakeRequest &request : requests) {
        if (queryValue(request, QStringLiteral("module")) == QLatin1String("media") &&
            queryValue(request, QStringLiteral("subopt")).contains(QLatin1String("lianmai"))) {
            matching.append(request);
        }
    }
    return matching;
}

// Returns once every 1 ms single-shot timer started before the call has fired.
bool passShortTimers()
{
    bool fired = false;
    QTimer::singleShot(1, [&fired] { fired = true; });
    // qWaitFor runs the event loop while it waits, and without that no timer would fire at all.
    // False means the loop was stuck for five seconds.
    return QTest::qWaitFor([&fired] { return fired; }, 5000);
}

} // namespace

// The fixture. QtTest runs initTestCase once, then init and cleanup around every test function and
// again around each of its data rows, so rows don't share a view.
class MemberListTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void hostileValuesReachThePageUnchanged_data();
    void hostileValuesReachThePageUnchanged();
    void membersPicturesReachThePageOnlyThroughTheBound();
    void unchangedListMakesNoPageCall();
    void allMutedMarkerMutesBeforeTheTable();
    void memberEnteringAllMutedClassIsMuted();
    void memberAloneWaitsForUnspeakList();
    void pageRequestGetsEverything();
    void coStreamingReportsWithDuration();
    void secondInvitationWithdraws();
    void maskWaitsForTheChatLogin();
    void muteRunsOnTheChatPage_data();
    void muteRunsOnTheChatPage();
    void experienceLessonMuteIsDecidedLocally_data();
    void experienceLessonMuteIsDecidedLocally();
    void loadAfterCloseDoesNothing();
    void destroyedWhileLoading();
    void badGatewayMovesOnceToBackupLine_data();
    void badGatewayMovesOnceToBackupLine();

private:
    QList<PageCall> calls() const;
    // The arguments of the chat page's last mute operation; empty before one.
    QJsonArray chatCall() const;
    // Waits until a call of the function arrived and every earlier one too.
    PageCall waitForCall(const QString &fn, int after = -1);
    // A call of the page that always reaches it, to close a stretch in which
    // nothing else may have been called.
    PageCall fence();
    bool loadStudentPage(const QString &url);
    void pageRuns(const QString &script);

    // Made in initTestCase. The reports are requests of their own and never show up in the log of
    // pages.
    std::unique_ptr<ReportServerFixture> reports;
    // Serves the student page and receives the records of both the student page and the chat page,
    // told apart by path.
    HttpFake pages;
    // Replaced for each row, which also restarts the page's call numbers at 0.
    std::unique_ptr<MemberListWebView> view;
    // The channel's hidden page view, which owns the online-member communicator.
    QWebView channelView;
};

void MemberListTest::initTestCase()
{
    reports = std::make_unique<ReportServerFixture>();
    QVERIFY(reports->isReady());
    QVERIFY(pages.start());
    pages.setReply(QStringLiteral("GET"), QStringLiteral("/stulist.html"), htmlReply(studentListPage));
    // The experience-lesson test later asks the manager for its "OnlineMember" communicator, so
    // the view has to be attached before any test runs. As a member of the fixture it outlives
    // them all.
    MsgChannelManager::instance()->attachView(&channelView);
}

void MemberListTest::init()
{
    // The student table is one object for the whole process. Cleared before the view is made, it
    // can't carry the last row's students into this one's counts and lists.
    LargeClassStudentInfo::instance()->clear();
    view = std::make_unique<MemberListWebView>();
    QVERIFY(view->initialize());
    QVERIFY(loadStudentPage(pages.baseUrl() + QStringLiteral("/stulist.html")));
    // Drops the request for the page itself. This relies on the page having recorded no call while
    // loading: if call 0 were thrown away here, waitForCall would wait for it in vain.
    pages.clearRequests();
}

void MemberListTest::cleanup()
{
    // The view goes first, then the addresses. The tests that set these use servers that end with
    // the test function, so a later view must not find them as its main or backup line.
    view.reset();
    ClientContext::instance()->setConfigParam(QStringLiteral("userListPageUrl"), QString());
    ClientContext::instance()->setConfigParam(QStringLiteral("userListPageUrlbackup"), QString());
}

bool MemberListTest::loadStudentPage(const QString &url)
{
    // The spy is set up before the load starts, so that a quick finish isn't missed. The signal's
    // one argument is the page's success, so the result is false both for a failed load and for
    // none within 20 seconds.
    QSignalSpy finished(view->pageView(), &QWebView::loadFinished);
    view->loadPage(url);
    return finished.wait(20000) && finished.at(0).at(0).toBool();
}

void MemberListTest::pageRuns(const QString &script)
{
    // The script runs to its end before this returns, including the bridge methods it calls.
    // Callers can therefore check signals and reports straight afterwards.
    view->pageView()->page()->mainFrame()->evaluateJavaScript(script);
}

QList<PageCall> MemberListTest::calls() const
{
    // Rebuilt from the request log at each call, so two calls of this can differ while posts are
    // still arriving. It is empty before the first record, and last() must not be taken of it
    // then.
    QList<PageCall> list;
    for (const HttpFakeRequest &request : pages.requests()) {
        if (request.path != QLatin1String("/record")) {
            continue;
        }
        const QJsonObject object = QJsonDocument::fromJson(request.body).object();
        list.append(
            PageCall{object.value("seq").toInt(), object.value("fn").toString(), object.value("args").toArray()});
    }
    // Requests may arrive in another order than the page sent them; the page's own numbers give
    // back the order of the calls.
    std::sort(list.begin(), list.end(), [](const PageCall &a, const PageCall &b) { return a.seq < b.seq; });
    return list;
}

QJsonArray MemberListTest::chatCall() const
{
    QJsonArray args;
    for (const HttpFakeRequest &request : pages.requests()) {
        if (request.path == QLatin1String("/chat-record")) {
            // Overwritten on each match, so the last to arrive wins. These records carry no number
            // of their own.
            args = QJsonDocument::fromJson(request.body).array();
        }
    }
    return args;
}

// Gives the first call of the function numbered above after, not the newest one. A test that
// expects a repeated call must pass the number of an earlier call, or it gets the old one back.
// With the default of -1 any call will do.
PageCall MemberListTest::waitForCall(const QString &fn, int after)
{
    PageCall found;
    const bool arrived = QTest::qWaitFor(
        [&] {
            const QList<PageCall> list = calls();
            for (int i = 0; i < list.size(); ++i) {
                // The page posts asynchronously: only a gap-free prefix is final.
                if (list.at(i).seq != i) {
                    // With 0 and 2 in the log, index 1 holds number 2, so the search holds off
                    // until 1 has come in. Otherwise a test could miss a call made before the one
                    // it waits for.
                    return false;
                }
            }
            for (const PageCall &call : list) {
                if (call.fn == fn && call.seq > after) {
                    found = call;
                    return true;
                }
            }
            return false;
        },
        10000);
    if (!arrived) {
        // Names the function that never came, since the caller gets only an empty PageCall.
        // QVERIFY can't be used here because it returns without a value.
        qWarning().noquote() << "no page call" << fn;
    }
    return found;
}

PageCall MemberListTest::fence()
{
    // Taken before the status change, so that an updateClassStatus from earlier in the test isn't
    // mistaken for the closing one.
    const int last = calls().isEmpty() ? -1 : calls().last().seq;
    view->slotMLWClassstatusChanged(nullptr);
    return waitForCall(QStringLiteral("updateClassStatus"), last);
}

void MemberListTest::hostileValuesReachThePageUnchanged_data()
{
    // This has to come first: it also sets up the "value" column that the extra row below fills.
    addHostileTextRows();
    // The page calls quote their strings with single quotes.
    QTest::newRow("single quote") << QStringLiteral("a'b");
}

void MemberListTest::hostileValuesReachThePageUnchanged()
{
    // Sends one awkward text as uid, name and avatar through each route to the page: entering, the
    // whole list, a mute result, streaming, a raised hand and leaving. The value has to come back
    // the same from every one, since a quoting slip in one call would not show in the others.
    QFETCH(QString, value);
    // The Chinese characters make sure that the name passes through UTF-8 before Base64, even in
    // rows whose own text is plain.
    const QString name = value + QStringLiteral(" 小明");
    const QString avatar = QStringLiteral("http://img.example.com/") + value;
    const OnlineMemberItem hostile = member(value, name, avatar);

    view->slotMemberEnterRoom(hostile);
    QJsonObject status = waitForCall(QStringLiteral("setStudentStatusEx")).object();
    QCOMPARE(status.value("type").toString(), QStringLiteral("in"));
    QCOMPARE(status.value("data").toObject().value("uid").toString(), value);
    QCOMPARE(status.value("data").toObject().value("avatar").toString(), avatar);
    QCOMPARE(status.value("data").toObject().value("uname").toString(), base64(name));

    // The unspeak list names the student as JSON.
    const QString unspeakList = QString::fromUtf8(QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact));
    view->onRecvOnlineMembersList({hostile}, unspeakList);
    const QJsonObject entry =
        waitForCall(QStringLiteral("setStudentInfoEx")).object().value("data").toArray().at(0).toObject();
    QCOMPARE(entry.value("uid").toString(), value);
    // The flag is the text "true", not a JSON boolean, and is set because the unspeak list above
    // holds this uid.
    QCOMPARE(entry.value("muted").toString(), QStringLiteral("true"));
    QCOMPARE(entry.value("avatar").toString(), avatar);
    QCOMPARE(entry.value("uname").toString(), base64(name));

    // The page's answer is derived from these three: "enable" becomes mute "true", the result 1
    // becomes error "false", and a uid other than "0" gives toAll "false".
    view->slotUnspeakOpResult(value, QStringLiteral("enable"), 1);
    const QJsonObject auth = waitForCall(QStringLiteral("setMsgAuthResult")).object();
    QCOMPARE(auth.value("uid").toString(), value);
    QCOMPARE(auth.value("toAll").toString(), QStringLiteral("false"));
    QCOMPARE(auth.value("mute").toString(), QStringLiteral("true"));
    QCOMPARE(auth.value("error").toString(), QStringLiteral("false"));

    view->bridge()->updateUserStreamAuthorization(value, 3);
    const QJsonObject stream = waitForCall(QStringLiteral("setAudioAndVedioInfo")).object();
    QCOMPARE(stream.value("uid").toString(), value);
    QCOMPARE(stream.value("type").toInt(), 3);

    view->bridge()->updateUserHandupState(value, true);
    const QJsonObject hand = waitForCall(QStringLiteral("setStudentHandupStatus")).object();
    QCOMPARE(hand.value("uid").toString(), value);
    QCOMPARE(hand.value("handup").toString(), QStringLiteral("true"));

    view->slotMemberOffline(value, false);
    // Entering already made a setStudentStatusEx call, so the search starts after the last call
    // recorded; without that, the "in" call would be found again.
    status = waitForCall(QStringLiteral("setStudentStatusEx"), calls().last().seq).object();
    QCOMPARE(status.value("type").toString(), QStringLiteral("out"));
    QCOMPARE(status.value("data").toObject().value("uid").toString(), value);
    // The member is still reported as muted on leaving, from the mute set earlier in this test.
    QCOMPARE(status.value("data").toObject().value("muted").toString(), QStringLiteral("true"));
}

// A member's name and avatar name a data: picture only through the inline
// scheme, and no blob: address, in the whole list as in a single change.
void MemberListTest::membersPicturesReachThePageOnlyThroughTheBound()
{
    // The upper-case DATA: checks that the scheme is found whatever its case; it comes out as
    // lower-case picture-data:. The blob: address is taken out whole and leaves an empty src.
    const QString name = QStringLiteral("<img src=\"DATA:image/png;base64,AA\"><img src=blob:null/1> Mia");
    const QString shownName = QStringLiteral("<img src=\"picture-data:image/png;base64,AA\"><img src=> Mia");
    const OnlineMemberItem hostile = member(QStringLiteral("7"), name, QStringLiteral("data:image/png;base64,iVBO"));
    const QString shownAvatar = QStringLiteral("picture-data:image/png;base64,iVBO");

    view->slotMemberEnterRoom(hostile);
    const QJsonObject status = waitForCall(QStringLiteral("setStudentStatusEx")).object().value("data").toObject();
    // The name is rewritten before it is encoded. Once in Base64, the scheme could no longer be
    // found in it.
    QCOMPARE(status.value("uname").toString(), base64(shownName));
    QCOMPARE(status.value("avatar").toString(), shownAvatar);

    view->onRecvOnlineMembersList({hostile}, QStringLiteral("[]"));
    const QJsonObject entry =
        waitForCall(QStringLiteral("setStudentInfoEx")).object().value("data").toArray().at(0).toObject();
    QCOMPARE(entry.value("uid").toString(), QStringLiteral("7"));
    QCOMPARE(entry.value("uname").toString(), base64(shownName));
    QCOMPARE(entry.value("avatar").toString(), shownAvatar);
}

void MemberListTest::unchangedListMakesNoPageCall()
{
    QSignalSpy counts(NotificationCenter::instance(), &NotificationCenter::signal_memberCountChanged);
    QVector<OnlineMemberItem> list{member("a"), member("b")};
    view->onRecvOnlineMembersList(list, QStringLiteral("[]"));
    const PageCall first = waitForCall(QStringLiteral("setStudentInfoEx"));
    QCOMPARE(first.object().value("data").toArray().size(), 2);

    view->onRecvOnlineMembersList(list, QStringLiteral("[]"));
    const PageCall closing = fence();
    // The first table is call 0, so the fence must be call 1. Had the same list been pushed a
    // second time, the fence would be 2.
    QCOMPARE(closing.seq, first.seq + 1);
    // The tab title is told either way.
    QCOMPARE(counts.count(), 2);

    // A raised hand, another unspeak list, another order: each is pushed.
    list[1].handup = true;
    view->onRecvOnlineMembersList(list, QStringLiteral("[]"));
    PageCall pushed = waitForCall(QStringLiteral("setStudentInfoEx"), closing.seq);
    // In the table a raised hand is the number 1, while the single setStudentHandupStatus call
    // carries the text "true".
    QCOMPARE(pushed.object().value("data").toArray().at(1).toObject().value("handup").toInt(), 1);

    view->onRecvOnlineMembersList(list, QStringLiteral("[\"b\"]"));
    pushed = waitForCall(QStringLiteral("setStudentInfoEx"), pushed.seq);
    // The muted member moves to the front: "b" was second in the list passed in and is first in
    // the table.
    QCOMPARE(pushed.object().value("data").toArray().at(0).toObject().value("uid").toString(), QStringLiteral("b"));

    // Members, flags and unspeak list stay as they were, so only the order can cause the next
    // push.
    std::swap(list[0], list[1]);
    view->onRecvOnlineMembersList(list, QStringLiteral("[\"b\"]"));
    waitForCall(QStringLiteral("setStudentInfoEx"), pushed.seq);
}

void MemberListTest::allMutedMarkerMutesBeforeTheTable()
{
    // The entry "0" in the unspeak list stands for everybody. It reaches the page as a call with
    // an empty uid and toAll "true".
    view->onRecvOnlineMembersList({member("a"), member("b")}, QStringLiteral("[\"0\"]"));
    const PageCall table = waitForCall(QStringLiteral("setStudentInfoEx"));
    const QList<PageCall> made = calls();
    // Having waited for the table, the test knows that all calls before it have arrived, so two is
    // the full count: the mute for all as call 0 and the table as call 1. Each row is then muted
    // although neither "a" nor "b" is in the unspeak list.
    QCOMPARE(made.size(), 2);
    QCOMPARE(made.at(0).fn, QStringLiteral("setMsgAuthResult"));
    const QJsonObject auth = made.at(0).object();
    QCOMPARE(auth.value("uid").toString(), QString());
    QCOMPARE(auth.value("toAll").toString(), QStringLiteral("true"));
    QCOMPARE(auth.value("mute").toString(), QStringLiteral("true"));
    QCOMPARE(auth.value("error").toString(), QStringLiteral("false"));
    for (const QJsonValue &entry : table.object().value("data").toArray()) {
        QCOMPARE(entry.toObject().value("muted").toString(), QStringLiteral("true"));
    }
}

void MemberListTest::memberEnteringAllMutedClassIsMuted()
{
    view->onRecvOnlineMembersList({member("a")}, QStringLiteral("[\"0\"]"));
    const PageCall table = waitForCall(QStringLiteral("setStudentInfoEx"));
    // The newcomer brings no mute state along; "true" can come only from the unspeak list received
    // before.
    view->slotMemberEnterRoom(member("late", QString(), QStringLiteral("a.pn")));
    const QJsonObject data =
        waitForCall(QStringLiteral("setStudentStatusEx"), table.seq).object().value("data").toObject();
    QCOMPARE(data.value("muted").toString(), QStringLiteral("true"));
    // Four characters are no avatar.
    QCOMPARE(data.value("avatar").toString(), QString());
}

void MemberListTest::memberAloneWaitsForUnspeakList()
{
    view->onRecvOnlineMembersList({member("a")}, QStringLiteral("[]"));
    const PageCall full = waitForCall(QStringLiteral("setStudentInfoEx"));
    view->slotRecvOnlineMembers({member("b")});
    // The members alone are held back: the fence directly follows the first table.
    QCOMPARE(fence().seq, full.seq + 1);
    view->slotUnspeakList(QStringLiteral("[\"a\"]"));
    const QJsonArray data = waitForCall(QStringLiteral("setStudentInfoEx"), full.seq).object().value("data").toArray();
    // The unspeak list releases one table with both members, so the second batch was added to the
    // first and didn't replace it.
    QCOMPARE(data.size(), 2);
    QCOMPARE(data.at(0).toObject().value("uid").toString(), QStringLiteral("a"));
    QCOMPARE(data.at(0).toObject().value("muted").toString(), QStringLiteral("true"));
}

void MemberListTest::pageRequestGetsEverything()
{
    view->onRecvOnlineMembersList({member("a")}, QStringLiteral("[\"0\"]"));
    const PageCall table = waitForCall(QStringLiteral("setStudentInfoEx"));
    // The page asks for its data again. Nothing has changed since the last push, yet everything
    // must be sent, as the check for an unchanged list doesn't apply to a request.
    pageRuns(QStringLiteral("window.webAdapter.getUserList()"));
    waitForCall(QStringLiteral("setStudentInfoEx"), table.seq);
    QStringList order;
    // A call's number is also its index in the list. Here the mute for all is 0 and the table is
    // 1, so mid(2) leaves just the answer to the request.
    for (const PageCall &call : calls().mid(table.seq + 1)) {
        order << call.fn;
    }
    QCOMPARE(order, (QStringList{"updateClassStatus", "setMsgAuthResult", "setStudentInfoEx"}));
}

void MemberListTest::coStreamingReportsWithDuration()
{
    QSignalSpy control(NotificationCenter::instance(), &NotificationCenter::signal_controlUserStream);
    // Empties the report log, so that the counts below cover only what this test causes.
    reports->takeRequests();
    pageRuns(QStringLiteral("window.webAdapter.setAudioAndVideoAuth('{\"uid\":\"s1\",\"type\":1}')"));
    QVERIFY(control.wait(5000));
    QCOMPARE(control.at(0).at(0).toString(), QStringLiteral("s1"));
    // The page's type 1 goes out as 3, both in this signal and in the report's "type".
    QCOMPARE(control.at(0).at(1).toInt(), 3);
    QList<HttpFakeRequest> sent = streamReports(reports->takeRequests());
    QCOMPARE(sent.size(), 1);
    QCOMPARE(queryValue(sent.at(0), "code"), QStringLiteral("1010"));
    QCOMPARE(queryValue(sent.at(0), "subopt"), QStringLiteral("lianmaiStu"));
    QCOMPARE(queryValue(sent.at(0), "guestid"), QStringLiteral("s1"));
    QCOMPARE(queryValue(sent.at(0), "type"), QStringLiteral("3"));
    QCOMPARE(queryValue(sent.at(0), "way"), QStringLiteral("manual"));

    // The fixture's clock is moved by hand, so the reported duration is exactly 2500 and the test
    // doesn't have to wait for it.
    reports->clock().advance(2500);
    emit NotificationCenter::instance()->signal_userStreamAuthorizationAccept(QStringLiteral("s1"), 3);
    QCOMPARE(waitForCall(QStringLiteral("setAudioAndVedioInfo")).object().value("uid").toString(),
             QStringLiteral("s1"));
    sent = streamReports(reports->takeRequests());
    QCOMPARE(sent.size(), 1);
    QCOMPARE(queryValue(sent.at(0), "code"), QStringLiteral("1011"));
    QCOMPARE(queryValue(sent.at(0), "subopt"), QStringLiteral("lianmaiStu_ret"));
    QCOMPARE(queryValue(sent.at(0), "duration"), QStringLiteral("2500"));
    QCOMPARE(queryValue(sent.at(0), "extra"), QStringLiteral("lianmaiStu_ret:s1,type:3"));
    QCOMPARE(queryValue(sent.at(0), "status"), QStringLiteral("0"));
    // The answer uses up the pending invitation. That is why the next answer, for the same
    // student, has nothing to measure and sends no report.
    QVERIFY(!view->bridge()->hasPendingInvite(QStringLiteral("s1")));

    // An answer nobody waits for updates the page and reports nothing.
    emit NotificationCenter::instance()->signal_userStreamAuthorizationAccept(QStringLiteral("s1"), 0);
    waitForCall(QStringLiteral("setAudioAndVedioInfo"), calls().last().seq);
    QVERIFY(streamReports(reports->takeRequests()).isEmpty());
}

void MemberListTest::secondInvitationWithdraws()
{
    reports->takeRequests();
    // The same script is run twice. The page says nothing of withdrawing; the invitation still
    // pending turns the second run into a 1012 in place of another 1010.
    const QString invite = QStringLiteral("window.webAdapter.setAudioAndVideoAuth('{\"uid\":\"s2\",\"type\":1}')");
    pageRuns(invite);
    // value(0) gives an empty request when there is no report, so the comparison fails instead of
    // the index running past the list.
    QCOMPARE(queryValue(streamReports(reports->takeRequests()).value(0), "code"), QStringLiteral("1010"));
    pageRuns(invite);
    const QList<HttpFakeRequest> sent = streamReports(reports->takeRequests());
    QCOMPARE(sent.size(), 1);
    QCOMPARE(queryValue(sent.at(0), "code"), QStringLiteral("1012"));
    QCOMPARE(queryValue(sent.at(0), "reason"), QStringLiteral("1"));
    QVERIFY(!view->bridge()->hasPendingInvite(QStringLiteral("s2")));
}

void MemberListTest::maskWaitsForTheChatLogin()
{
    MemberListMaskView *mask = view->maskView();
    QVERIFY(mask);
    // isHidden tells whether the mask itself was hidden. isVisible would be false throughout,
    // because the test never shows the window.
    QVERIFY(!mask->isHidden());
    QCOMPARE(mask->currentKey(), QStringLiteral("waitjoinclassroom"));

    view->slotChatLogInSuccess();
    QVERIFY(mask->isHidden());
    view->showMask(true, QString());
    // After the login, asking for the mask with an empty key doesn't bring it back.
    QVERIFY(mask->isHidden());

    view->onRecvOnlineMembersList({member("a")}, QStringLiteral("[]"));
    QCOMPARE(LargeClassStudentInfo::instance()->onlineCount(), 1);
    view->slotChatDisconnect();
    QVERIFY(!mask->isHidden());
    QCOMPARE(mask->currentKey(), QStringLiteral("memberlistoffline"));
    // Losing the chat also empties the student table, from one student to none, and the mask
    // returns with another key than at the start.
    QCOMPARE(LargeClassStudentInfo::instance()->onlineCount(), 0);
}

void MemberListTest::muteRunsOnTheChatPage_data()
{
    addHostileTextRows();
    QTest::newRow("single quote") << QStringLiteral("a'b");
}

// Outside an experience lesson the chat page carries the mute out.
void MemberListTest::muteRunsOnTheChatPage()
{
    QFETCH(QString, value);
    ChatWebView chat;
    QSignalSpy chatLoaded(&chat, &QWebView::loadFinished);
    // The base address makes the page's relative '/chat-record' go to the test server, although
    // the page itself isn't loaded from there.
    chat.setHtml(QString::fromUtf8(muteChatPage), QUrl(pages.baseUrl() + QStringLiteral("/chat.html")));
    // The spy's count is polled because setHtml may finish loading before a wait() could begin,
    // and that wait would then miss the signal.
    QTRY_VERIFY_WITH_TIMEOUT(!chatLoaded.isEmpty(), 20000);
    ClientContext::instance()->setChatWebView(&chat);

    const QJsonObject command{{"toAll", "false"}, {"uid", value}, {"mute", "true"}};
    view->bridge()->setMsgAuth(QString::fromUtf8(QJsonDocument(command).toJson(QJsonDocument::Compact)));
    QTRY_VERIFY_WITH_TIMEOUT(!chatCall().isEmpty(), 10000);
    const QJsonArray args = chatCall();
    QCOMPARE(args.at(0).toString(), value);
    QCOMPARE(args.at(1).toString(), QStringLiteral("enable"));
    // The chat view is a local of this function, so the context must let go of it before it is
    // destroyed.
    ClientContext::instance()->setChatWebView(nullptr);
}

void MemberListTest::experienceLessonMuteIsDecidedLocally_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("unspeak");
    QTest::newRow("unmute everybody") << QStringLiteral("{\"toAll\":\"true\",\"mute\":\"false\"}")
                                      << QStringLiteral("0") << QStringLiteral("disable");
    QTest::newRow("mute one") << QStringLiteral("{\"toAll\":\"false\",\"uid\":\"s'1\",\"mute\":\"true\"}")
                              << QStringLiteral("s'1") << QStringLiteral("enable");
    QTest::newRow("JSON booleans") << QStringLiteral("{\"toAll\":false,\"uid\":\"s1\",\"mute\":false}")
                                   << QStringLiteral("s1") << QStringLiteral("disable");
    // A command that can't be parsed still gives one result, with an empty target and "enable".
    QTest::newRow("not JSON") << QStringLiteral("{toAll") << QString() << QStringLiteral("enable");
}

void MemberListTest::experienceLessonMuteIsDecidedLocally()
{
    QFETCH(QString, command);
    QFETCH(QString, target);
    QFETCH(QString, unspeak);
    ClientContext *context = ClientContext::instance();
    context->setCurrentUser(QStringLiteral("{\"id\":\"t1\",\"type\":\"teacher\",\"name\":\"T\",\"token\":\"tok\"}"));
    context->setCurrentClass(QStringLiteral(
        "{\"id\":\"c1\",\"category\":\"largeClass\",\"status\":2,\"lessonType\":2,\"command\":\"cmd\"}"));
    // Makes sure that the class JSON really gives an experience lesson, since the decision is made
    // locally only in one.
    QVERIFY(context->currentClass() && context->currentClass()->isExperienceLesson());
    auto *communicator = qobject_cast<OnlineListCommunicator *>(
        MsgChannelManager::instance()->communicator(QStringLiteral("OnlineMember")).get());
    QVERIFY(communicator);
    // Connected before the page gives its command: the result is emitted during that call, and a
    // later connection would miss it.
    connect(communicator, &OnlineListCommunicator::sigUnspeakOpResult, view.get(),
            &MemberListWebView::slotUnspeakOpResult);
    QSignalSpy results(communicator, &OnlineListCommunicator::sigUnspeakOpResult);

    // The command stands inside a single-quoted script string, so its own quotes are escaped: s'1
    // is written as s\'1 and the page reads s'1 again.
    pageRuns(QStringLiteral("window.webAdapter.setMsgAuth('%1')").arg(command.replace("'", "\\'")));
    QCOMPARE(results.count(), 1);
    QCOMPARE(results.at(0).at(0).toString(), target);
    QCOMPARE(results.at(0).at(1).toString(), unspeak);
    QCOMPARE(results.at(0).at(2).toInt(), 1);
    // The page shows the decision at once.
    const QJsonObject shown = waitForCall(QStringLiteral("setMsgAuthResult")).object();
    QCOMPARE(shown.value("toAll").toString(),
             target == QLatin1String("0") ? QStringLiteral("true") : QStringLiteral("false"));
    QCOMPARE(shown.value("mute").toString(),
             unspeak == QLatin1String("enable") ? QStringLiteral("true") : QStringLiteral("false"));
    // The communicator belongs to the channel manager and lives on after this row, while the view
    // doesn't.
    disconnect(communicator, nullptr, view.get(), nullptr);
    // Without this the following tests would still run inside an experience lesson.
    context->clearCurrentClass();
}

void MemberListTest::loadAfterCloseDoesNothing()
{
    HttpFake main;
    HttpFake backup;
    QVERIFY(main.start() && backup.start());
    // A 502 on the main line would normally send the view to the backup line, which here would
    // even answer properly. Closing the list in between is the only thing that keeps it from
    // moving.
    main.setDefaultReply(htmlReply("<html><body>bad gateway</body></html>", 502));
    backup.setDefaultReply(htmlReply(studentListPage));
    ClientContext::instance()->setConfigParam(QStringLiteral("userListPageUrl"), main.baseUrl() + "/list");
    ClientContext::instance()->setConfigParam(QStringLiteral("userListPageUrlbackup"), backup.baseUrl() + "/list");

    auto closed = std::make_unique<MemberListWebView>();
    QVERIFY(closed->initialize());
    QSignalSpy finished(closed->pageView(), &QWebView::loadFinished);
    const QString url = main.baseUrl() + QStringLiteral("/list?classType=1");
    closed->loadPage(url);
    // Closed while the load is still under way. The load is left to finish, and its result must
    // change nothing.
    closed->closeList();
    QVERIFY(finished.wait(20000));
    // A move to the backup line put off by a short timer would have begun by the end of this, so
    // the zero count below means that there was none.
    QVERIFY(passShortTimers());
    QCOMPARE(closed->lastPageUrl(), url);
    QCOMPARE(backup.requestCount(), 0);
    QVERIFY(!closed->isPageLoaded());
    QVERIFY(!closed->maskView());
}

// The view ends its page's load as it goes: nothing of that reaches the
// member list, which is already gone (a sanitizer build sees the fault).
void MemberListTest::destroyedWhileLoading()
{
    HttpFake slow;
    QVERIFY(slow.start());
    slow.setDefaultReply(HttpFakeReply::never());
    auto list = std::make_unique<MemberListWebView>();
    QVERIFY(list->initialize());
    list->loadPage(slow.baseUrl() + QStringLiteral("/list"));
    // Waits until the request has reached the server, so the view is destroyed in the middle of a
    // load and not before it began. The server never answers, so the load can't end by itself
    // first.
    QTRY_COMPARE(slow.requestCount(), 1);
    list.reset();
    slow.stop();
}

void MemberListTest::badGatewayMovesOnceToBackupLine_data()
{
    QTest::addColumn<bool>("withBackup");
    QTest::newRow("backup line") << true;
    QTest::newRow("no backup line") << false;
}

void MemberListTest::badGatewayMovesOnceToBackupLine()
{
    QFETCH(bool, withBackup);
    HttpFake main;
    HttpFake backup;
    QVERIFY(main.start() && backup.start());
    main.setDefaultReply(htmlReply("<html><body>bad gateway</body></html>", 502));
    // The backup fails as well, so a view that moved on every 502 would keep loading; the counts
    // of one request per server below rule that out.
    backup.setDefaultReply(htmlReply("<html><body>bad gateway too</body></html>", 502));
    ClientContext::instance()->setConfigParam(QStringLiteral("userListPageUrl"), main.baseUrl() + "/list");
    ClientContext::instance()->setConfigParam(QStringLiteral("userListPageUrlbackup"),
                                              withBackup ? QString(backup.baseUrl() + "/list") : QString());

    // The page address each finished load belonged to.
    QStringList finishedOn;
    connect(view->pageView(), &QWebView::loadFinished, this,
            [&finishedOn, this] { finishedOn.append(view->lastPageUrl()); });
    const QString url = main.baseUrl() + QStringLiteral("/list?classType=1&lang=en");
    // The move swaps the configured main address for the backup one and keeps the rest, here
    // ?classType=1&lang=en. With no backup set, the view stays on the address it was given.
    const QString lastLine = withBackup ? backup.baseUrl() + QStringLiteral("/list?classType=1&lang=en") : url;
    view->loadPage(url);
    QTRY_VERIFY_WITH_TIMEOUT(finishedOn.contains(lastLine), 20000);
    // A move the last load started would have begun by now.
    QVERIFY(passShortTimers());
    QCOMPARE(view->lastPageUrl(), lastLine);
    QCOMPARE(main.requestCount(), 1);
    QCOMPARE(backup.requestCount(), withBackup ? 1 : 0);
    if (withBackup) {
        QCOMPARE(backup.request(0).target, QStringLiteral("/list?classType=1&lang=en"));
    }
    // The lambda holds the local finishedOn by reference, but the view lives on until cleanup. A
    // loadFinished emitted in between would write to a list that is gone.
    disconnect(view->pageView(), &QWebView::loadFinished, this, nullptr);
}

// The web views are widgets and need a QApplication. This macro makes it before the test object,
// whose channelView member is already one of them.
QTEST_MAIN(MemberListTest)
#include "tst_memberlist.moc"
