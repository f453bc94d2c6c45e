/*
 * Drives ClientWebAdapter through a QWebView and a fake HTTP server and checks both directions of
 * its bridge: what script calls change in the client context, and what calls and notifications
 * hand to the page. StartPageFixture starts the fake, points a client context at it and loads the
 * start page; a test then logs in and, where it needs a class, joins one, in that order. The page
 * reports by synchronous POST to the same fake, so results are read from the recorded requests.
 * ClientContext and NotificationCenter are singletons, so a request raised on the hub reaches the
 * fixture's adapter.
 */
#include "clientcontextscope.h"
#include "httpfake.h"
#include "logcapture.h"

#include "model/classentry.h"
#include "model/clientcontext.h"
#include "app/clientwebadapter.h"
#include "classboard/callhelpdialog.h"
#include "model/notificationcenter.h"
#include "model/user.h"
#include "model/plugincontext.h"
#include "documents/web/webpptcachemanager.h"
#include "preview/helpreasonedit.h"
#include "store/serializationcenter.h"
#include "store/zsqlitemanager.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QWebView>

namespace {

// The start page of the tests: every call goes through window.webAdapter,
// and whatever the page receives goes back to the fake as a POST to
// "/got/<what>", so the test reads exactly what the page got.
const QByteArray StartPage = R"(<!DOCTYPE html><html><head><meta charset="utf-8"><script>
function send(what, text) {
    var request = new XMLHttpRequest();
    request.open("POST", "/got/" + what, false);
    request.send(text);
}
function onNotify(notice) { send("notify", JSON.stringify(notice)); }
function onCache(text) { send("cache", text); }
function login(user) { window.webAdapter.loginResponse(JSON.stringify(user)); }
function join(cls) { window.webAdapter.joinClassRoomWithCallback(JSON.stringify(cls), "onNotify"); }
function joinTwice(cls) { join(cls); join(cls); }
function useGlobalCallback() { window.webAdapter.setPageGlobalCallback("onNotify"); }
function askCache(list) { window.webAdapter.getPPTCacheStatus(list, "onCache"); }
function token() { send("token", window.webAdapter.getToken()); }
function classroomInfo() { send("info", window.webAdapter.getClassroomInfo()); }
</script></head><body>start</body></html>)";

// Both values are unusual enough that a plain substring search of the log cannot hit them by
// chance. Token is also what the page must read back through getToken().
const QString Password = QStringLiteral("pa55-secret");
const QString Token = QStringLiteral("tok-4f1e9a");

// The name holds double quotes on purpose: classroomInfoIsJsonInOrder() reads it back from JSON
// the adapter made, which parses only if the quotes were escaped.
QJsonObject user(const QString &id, const QString &type = QStringLiteral("teacher"))
{
    return QJsonObject{{QStringLiteral("id"), id},
                       {QStringLiteral("type"), type},
                       {QStringLiteral("name"), "Li \"Lei\""},
                       {QStringLiteral("password"), Password},
                       {QStringLiteral("token"), Token},
                       {QStringLiteral("mobile"), QStringLiteral("138")}};
}

// The id is a string even when it is numeric, since the tests also use ids such as 9_12 that no
// JSON number can hold.
QJsonObject lesson(const QString &id)
{
    return QJsonObject{{QStringLiteral("id"), id},
                       {QStringLiteral("category"), QStringLiteral("1vsN")},
                       {QStringLiteral("status"), 1},
                       {QStringLiteral("title"), QStringLiteral("Maths")}};
}

// Compact JSON doubles as a JavaScript object literal, so login(%1) hands the page an object,
// which the page turns back into text with JSON.stringify.
QString js(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// A configuration answer that keeps the business server where it is.
HttpFakeReply config(const HttpFake &server)
{
    return HttpFakeReply::json(QByteArray(R"({"status":1,"data":{"streamService":"agora","businessServerUrl":")") +
                               server.baseUrl().toUtf8() + "\"}}");
}

// A business server and a start-page host in one fake, the client context
// pointed at it, and the start page loaded with its bridge.
class StartPageFixture
{
public:
    // Returns false when the fake cannot start, the context is not ready or the page does not
    // finish loading in time. The server has to run first, because its base URL goes into the
    // configuration replies, the settings and the page address.
    bool start()
    {
        if (!server.start()) {
            return false;
        }
        server.setReply(QStringLiteral("GET"), QStringLiteral("/start.html"),
                        HttpFakeReply{200, StartPage, "text/html; charset=utf-8", {}, 0, false});
        server.setReply(QStringLiteral("POST"), QStringLiteral("/service/ini/user"), config(server));
        server.setReply(QStringLiteral("POST"), QStringLiteral("/service/ini/class"), config(server));
        const QJsonObject ini{
            {QStringLiteral("businessServerUrl"), server.baseUrl()},
            {QStringLiteral("startPageUrl"), QString(server.baseUrl() + QStringLiteral("/start.html"))},
            {QStringLiteral("appId"), QStringLiteral("7")}};
        context = std::make_unique<ClientContextScope>(QJsonDocument(ini).toJson());
        if (!context->isReady()) {
            return false;
        }
        adapter = std::make_unique<ClientWebAdapter>(&view, QStringLiteral("webAdapter"));
        // The spy is attached before loadUrl() so that the finish signal cannot slip by; wait()
        // gives up with false after 20 seconds.
        QSignalSpy loaded(adapter.get(), &WebAdapter::signal_loadFinished);
        adapter->loadUrl(server.baseUrl() + QStringLiteral("/start.html"));
        return loaded.wait(20000);
    }

    // Runs a call of the page's own script.
    void page(const QString &script) { adapter->evaluateJavaScript(script); }

    // The bridge call runs inside evaluateJavaScript(), so the current user can be read as soon as
    // page() returns. A refused record leaves it null and gives false.
    bool login(const QJsonObject &who)
    {
        page(QStringLiteral("login(%1)").arg(js(who)));
        return ClientContext::instance()->currentUser() != nullptr;
    }

    // The end of the script does not mean that the class is there: the adapter first fetches the
    // class configuration. The event loop therefore runs until signal_joinClassRoom arrives, or
    // returns false after 10 seconds. An accepted login has to come first.
    bool joinClass(const QString &id)
    {
        bool joined = false;
        QObject::connect(adapter.get(), &ClientWebAdapter::signal_joinClassRoom, adapter.get(),
                         [&joined](const ClassEntry *) { joined = true; });
        page(QStringLiteral("join(%1)").arg(js(lesson(id))));
        return QTest::qWaitFor([&joined] { return joined; }, 10000);
    }

    // Picks the page's own reports from everything the fake recorded, in order of arrival;
    // got("token") matches the path "/got/token" exactly. The list is empty when the page reported
    // nothing.
    QList<HttpFakeRequest> got(const QString &what) const
    {
        QList<HttpFakeRequest> matching;
        for (const HttpFakeRequest &request : server.requests()) {
            if (request.path == QStringLiteral("/got/") + what) {
                matching.append(request);
            }
        }
        return matching;
    }

    // The notices the page's callback received, in order.
    QList<QJsonObject> notices() const
    {
        QList<QJsonObject> list;
        for (const HttpFakeRequest &request : got(QStringLiteral("notify"))) {
            QJsonParseError error;
            const QJsonDocument document = QJsonDocument::fromJson(request.body, &error);
            // A body that is not valid JSON becomes an empty object instead of being skipped, so
            // the list's size still equals the number of callbacks and the indexes stay in step.
            list.append(error.error == QJsonParseError::NoError ? document.object() : QJsonObject());
        }
        return list;
    }

    int requestsTo(const QString &path) const
    {
        int count = 0;
        for (const HttpFakeRequest &request : server.requests()) {
            count += request.path == path ? 1 : 0;
        }
        return count;
    }

    // Members are destroyed in reverse order: the adapter goes before the view it was built on,
    // then the context, and the server last. Keep this order when adding a member that uses
    // another.
    HttpFake server;
    std::unique_ptr<ClientContextScope> context;
    QWebView view;
    std::unique_ptr<ClientWebAdapter> adapter;
};

} // namespace

// A test with a _data twin runs once for each row, with a new StartPageFixture each time. Only
// idsInScripts() does without one, because idForScript() is static.
class ClientWebAdapterTest : public QObject
{
    Q_OBJECT

private slots:
    void idsInScripts_data();
    void idsInScripts();
    void loginFetchesTheUserConfiguration_data();
    void loginFetchesTheUserConfiguration();
    void loginKeepsSecretsOutOfTheLog();
    void joinFetchesTheClassAndAsksTheWindow();
    void notificationsReachThePageAsSent_data();
    void notificationsReachThePageAsSent();
    void helpDialogRequestReachesThePage();
    void startAndEndWaitForTheGlobalCallback();
    void cacheStatusIsAnsweredAsJson_data();
    void cacheStatusIsAnsweredAsJson();
    void classroomInfoIsJsonInOrder();
    void experienceLessonIsJsonInOrder();
};

// An id may stand bare in a script only if JavaScript reads it as a number that means the same id.
// Anything else has to become a quoted string, as 9_12 does.
void ClientWebAdapterTest::idsInScripts_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("script");
    QTest::newRow("number") << "9"
                            << "9";
    QTest::newRow("room of an institution") << "9_12"
                                            << "\"9_12\"";
    // Bare 012 would be an octal literal in non-strict script and reach the page as 10.
    QTest::newRow("leading zero") << "012"
                                  << "\"012\"";
    // Above 2^53 = 9007199254740992 a JavaScript number cannot hold every integer. Near this id
    // doubles lie 16 apart, so a bare literal would arrive as a different id.
    QTest::newRow("beyond exact numbers") << "90071992547409930"
                                          << "\"90071992547409930\"";
    // Spliced in bare, this id would close the surrounding call and start another one; in quotes
    // it stays one string argument.
    QTest::newRow("script") << "1);alert(1"
                            << "\"1);alert(1\"";
    QTest::newRow("none") << "none"
                          << "\"none\"";
}

void ClientWebAdapterTest::idsInScripts()
{
    QFETCH(QString, id);
    QFETCH(QString, script);
    QCOMPARE(ClientWebAdapter::idForScript(id), script);
}

// Only the canonical decimal form counts as an id: 0012 is refused although its value is 12.
void ClientWebAdapterTest::loginFetchesTheUserConfiguration_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("canonical") << "12" << true;
    QTest::newRow("leading zeros") << "0012" << false;
    QTest::newRow("not a number") << "12a" << false;
}

void ClientWebAdapterTest::loginFetchesTheUserConfiguration()
{
    QFETCH(QString, id);
    QFETCH(bool, accepted);
    StartPageFixture fixture;
    QVERIFY(fixture.start());
    LogCapture log;

    QCOMPARE(fixture.login(user(id)), accepted);
    // A refused id must be caught before any configuration request goes out, hence the count of 0.
    QCOMPARE(fixture.requestsTo(QStringLiteral("/service/ini/user")), accepted ? 1 : 0);
    if (accepted) {
        // The configuration request is the last one only until the page reports something, so it
        // is read before token() adds a POST of its own.
        const HttpFakeRequest request = fixture.server.requests().last();
        QCOMPARE(QString::fromUtf8(request.part("user_id")), id);
        fixture.page(QStringLiteral("token()"));
        QCOMPARE(QString::fromUtf8(fixture.got(QStringLiteral("token")).value(0).body), Token);
    } else {
        QVERIFY(log.contains(QStringLiteral("loginedUserIdIsInvalid")));
        // A refused login drops every later join request.
        fixture.page(QStringLiteral("join(%1)").arg(js(lesson(QStringLiteral("9")))));
        QVERIFY(log.contains(QStringLiteral("--login failed")));
        // 0 means that no join has begun; a join under way gives 1, as
        // joinFetchesTheClassAndAsksTheWindow() shows.
        QCOMPARE(ClientContext::instance()->joinState(), 0);
    }
}

void ClientWebAdapterTest::loginKeepsSecretsOutOfTheLog()
{
    StartPageFixture fixture;
    QVERIFY(fixture.start());
    LogCapture log;
    QVERIFY(fixture.login(user(QStringLiteral("12"))));
    // These three checks prove that the login was logged with its field names. Without them the
    // searches for the secrets would also pass on an empty log.
    QVERIFY(log.contains(QStringLiteral("ClientWebAdapter::loginResponse:")));
    QVERIFY(log.contains(QStringLiteral("--password=")));
    QVERIFY(log.contains(QStringLiteral("--token=")));
    QVERIFY(!log.contains(Password));
    QVERIFY(!log.contains(Token));
    // updateuserinfo() takes the same record by another route. The capture keeps collecting, so
    // the two checks after it cover both calls.
    fixture.adapter->updateuserinfo(js(user(QStringLiteral("12"))));
    QVERIFY(!log.contains(Password));
    QVERIFY(!log.contains(Token));
}

void ClientWebAdapterTest::joinFetchesTheClassAndAsksTheWindow()
{
    StartPageFixture fixture;
    QVERIFY(fixture.start());
    QVERIFY(fixture.login(user(QStringLiteral("12"))));
    LogCapture log;
    QList<const ClassEntry *> joined;
    QObject::connect(fixture.adapter.get(), &ClientWebAdapter::signal_joinClassRoom, fixture.adapter.get(),
                     [&joined](const ClassEntry *entry) { joined.append(entry); });

    // Both joins run in one script call, so the second one arrives while the first still waits for
    // its class configuration. It has to be discarded, not queued: one log line, one request and
    // one signal in all.
    fixture.page(QStringLiteral("joinTwice(%1)").arg(js(lesson(QStringLiteral("9_12")))));
    QCOMPARE(ClientContext::instance()->joinState(), 1);
    QCOMPARE(log.count(QStringLiteral("-- canot enter room and will discard this request!")), 1);
    QTRY_COMPARE_WITH_TIMEOUT(joined.size(), 1, 10000);
    QCOMPARE(fixture.requestsTo(QStringLiteral("/service/ini/class")), 1);
    QVERIFY(joined.first());
    // The addresses are compared: the signal carries the context's own current class, not a copy
    // of it.
    QCOMPARE(joined.first(), ClientContext::instance()->currentClass());
    QCOMPARE(joined.first()->id(), QStringLiteral("9_12"));
    // The join names the class's stream service to the report layer; the
    // client context reports that same name.
    QCOMPARE(ClientContext::instance()->streamService(), QStringLiteral("agora"));
    // Lets the event loop run a little longer, so that a late second signal would still be
    // counted.
    QTest::qWait(50);
    QCOMPARE(joined.size(), 1);
}

// The last two columns fix the JSON type as well as the value. Room 9 arrives as a number but 9_12
// as a string, an empty reason as "none", and a reason that is itself a JSON object arrives as an
// object rather than as text.
void ClientWebAdapterTest::notificationsReachThePageAsSent_data()
{
    QTest::addColumn<QString>("roomId");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QJsonValue>("roomInPage");
    QTest::addColumn<QJsonValue>("reasonInPage");
    QTest::newRow("numbers") << "9"
                             << "" << QJsonValue(9) << QJsonValue(QStringLiteral("none"));
    QTest::newRow("room of an institution")
        << "9_12"
        << "plain words" << QJsonValue(QStringLiteral("9_12")) << QJsonValue(QStringLiteral("plain words"));
    // JSON allows raw U+2028 and U+2029 inside strings, but older JavaScript treats them as line
    // ends, so unescaped they would break a string literal in the script just as the CR and LF
    // would.
    const QString hostile = QStringLiteral("say \"hi\" \\ 'there'\r\nnext\u2028line\u2029end");
    QTest::newRow("quotes, backslashes, line breaks") << "9" << hostile << QJsonValue(9) << QJsonValue(hostile);
    QTest::newRow("JSON reason") << "9"
                                 << "{\"code\":3,\"text\":\"mic\"}" << QJsonValue(9)
                                 << QJsonValue(QJsonObject{{QStringLiteral("code"), 3},
                                                           {QStringLiteral("text"), QStringLiteral("mic")}});
}

void ClientWebAdapterTest::notificationsReachThePageAsSent()
{
    QFETCH(QString, roomId);
    QFETCH(QString, reason);
    QFETCH(QJsonValue, roomInPage);
    QFETCH(QJsonValue, reasonInPage);
    StartPageFixture fixture;
    QVERIFY(fixture.start());
    QVERIFY(fixture.login(user(QStringLiteral("12"))));
    QVERIFY(fixture.joinClass(roomId));

    NotificationCenter *hub = NotificationCenter::instance();
    emit hub->signal_enterClassRoomReq(roomId, QStringLiteral("12"));
    emit hub->signal_CallHelpReq(3, reason);
    emit hub->signal_callback_info(QStringLiteral("deviceInfo"), reason);
    // Nothing waits between the emits and this read, so the three requests must have reached the
    // page by the time the emits return.
    const QList<QJsonObject> notices = fixture.notices();
    QCOMPARE(notices.size(), 3);

    QCOMPARE(notices.at(0).value(QStringLiteral("notify")).toString(), QStringLiteral("enterClassRoom"));
    QCOMPARE(notices.at(0).value(QStringLiteral("body")).toObject(),
             (QJsonObject{{QStringLiteral("room_id"), roomInPage}, {QStringLiteral("userid"), 12}}));
    QCOMPARE(notices.at(1).value(QStringLiteral("notify")).toString(), QStringLiteral("callhelp"));
    const QJsonObject help = notices.at(1).value(QStringLiteral("body")).toObject();
    QCOMPARE(help.value(QStringLiteral("room_id")), roomInPage);
    QCOMPARE(help.value(QStringLiteral("reasoncode")), QJsonValue(3));
    QCOMPARE(help.value(QStringLiteral("reasontext")), reasonInPage);
    QCOMPARE(notices.at(2).value(QStringLiteral("notify")).toString(), QStringLiteral("deviceInfo"));
    // With an empty reason the content of a callback notice is left unchecked; the "none"
    // replacement is required of the help request only.
    if (!reason.isEmpty()) {
        QCOMPARE(notices.at(2).value(QStringLiteral("body")).toObject().value(QStringLiteral("content")), reasonInPage);
    }
}

// A help request submitted in the dialog of an institution's class reaches the
// start page with the description as the dialog raised it.
void ClientWebAdapterTest::helpDialogRequestReachesThePage()
{
    StartPageFixture fixture;
    QVERIFY(fixture.start());
    QVERIFY(fixture.login(user(QStringLiteral("12"), QStringLiteral("student"))));
    bool joined = false;
    QObject::connect(fixture.adapter.get(), &ClientWebAdapter::signal_joinClassRoom, fixture.adapter.get(),
                     [&joined](const ClassEntry *) { joined = true; });
    QJsonObject institutionLesson = lesson(QStringLiteral("9"));
    // The institution id is what makes isInstitutionClass() true for this otherwise ordinary
    // lesson.
    institutionLesson.insert(QStringLiteral("institutionId"), 12);
    fixture.page(QStringLiteral("join(%1)").arg(js(institutionLesson)));
    QVERIFY(QTest::qWaitFor([&joined] { return joined; }, 10000));
    QVERIFY(ClientContext::instance()->currentClass());
    QVERIFY(ClientContext::instance()->currentClass()->isInstitutionClass());

    CallHelpDialog dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    dialog.selectNetReason();
    // The blanks at the front and the blank and tab at the end must be trimmed, while the quotes,
    // backslash and line breaks inside belong to the text.
    dialog.findChild<HelpReasonEdit *>()->setPlainText(
        QStringLiteral("  say \"hi\" \\ 'there'\r\nnext\u2028line \t"));
    QSignalSpy raised(NotificationCenter::instance(), &NotificationCenter::signal_CallHelpReq);
    QTest::mouseClick(dialog.findChild<QPushButton *>(QStringLiteral("callhelpokButton")), Qt::LeftButton);
    QCOMPARE(raised.count(), 1);
    // A text edit may normalise line breaks, so only the two ends are fixed here. The page's text
    // is then compared with what the dialog raised, not with what was typed in.
    const QString description = raised.first().at(1).toString();
    QVERIFY(description.startsWith(QLatin1String("say \"hi\" \\ 'there'")));
    QVERIFY(description.endsWith(QLatin1String("line")));

    QTRY_COMPARE_WITH_TIMEOUT(fixture.notices().size(), 1, 10000);
    const QJsonObject notice = fixture.notices().constFirst();
    QCOMPARE(notice.value(QStringLiteral("notify")).toString(), QStringLiteral("callhelp"));
    const QJsonObject help = notice.value(QStringLiteral("body")).toObject();
    QCOMPARE(help.value(QStringLiteral("reasoncode")), QJsonValue(3));
    QCOMPARE(help.value(QStringLiteral("reasontext")), QJsonValue(description));
}

void ClientWebAdapterTest::startAndEndWaitForTheGlobalCallback()
{
    StartPageFixture fixture;
    QVERIFY(fixture.start());
    QVERIFY(fixture.login(user(QStringLiteral("12"))));
    QVERIFY(fixture.joinClass(QStringLiteral("9_12")));
    // The bridge page of a class started from the web.
    ClientContext::instance()->pluginContext()->setExitOnLeave(1);
    const ClassEntry *entry = ClientContext::instance()->currentClass();
    // The join already named onNotify as its callback, yet the start and end requests must not go
    // there: they are held until the page sets its global callback.
    emit NotificationCenter::instance()->signal_startClassReq(entry);
    emit NotificationCenter::instance()->signal_endClassReq(entry);
    QTest::qWait(50); // the hub's requests are queued
    QVERIFY(fixture.notices().isEmpty());

    // Setting the callback delivers the held requests before the script call returns, start before
    // end.
    fixture.page(QStringLiteral("useGlobalCallback()"));
    const QList<QJsonObject> notices = fixture.notices();
    QCOMPARE(notices.size(), 2);
    QCOMPARE(notices.at(0).value(QStringLiteral("notify")).toString(), QStringLiteral("startClass"));
    QCOMPARE(notices.at(1).value(QStringLiteral("notify")).toString(), QStringLiteral("endClass"));
    QCOMPARE(notices.at(1).value(QStringLiteral("body")).toObject(),
             (QJsonObject{{QStringLiteral("room_id"), QStringLiteral("9_12")}, {QStringLiteral("userid"), 12}}));
}

// The apostrophe in the cached address would end a single-quoted script string if it were not
// escaped. Text that is not JSON still gets an answer, an empty array.
void ClientWebAdapterTest::cacheStatusIsAnsweredAsJson_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<QJsonArray>("answer");
    const QString cached = QStringLiteral("https://cdn.example.com/course/o'neil/unit1/doc.html?v=1");
    const QString absent = QStringLiteral("https://cdn.example.com/course/none/doc.html");
    QTest::newRow("not JSON") << "[not json" << QJsonArray();
    QTest::newRow("cached and not")
        << QString::fromUtf8(QJsonDocument(QJsonArray{cached, absent}).toJson(QJsonDocument::Compact))
        << QJsonArray{QJsonObject{{QStringLiteral("url"), cached}, {QStringLiteral("offline"), true}},
                      QJsonObject{{QStringLiteral("url"), absent}, {QStringLiteral("offline"), false}}};
}

void ClientWebAdapterTest::cacheStatusIsAnsweredAsJson()
{
    QFETCH(QString, request);
    QFETCH(QJsonArray, answer);
    StartPageFixture fixture;
    QVERIFY(fixture.start());
    // A complete copy of the first courseware's folder.
    const QString folder =
        WebPPTCacheManager::instance()->cacheRoot() + QLatin1Char('/') +
        WebPPTCacheManager::keyOfUrl(QStringLiteral("https://cdn.example.com/course/o'neil/unit1/x"));
    QVERIFY(QDir().mkpath(folder));
    QFile doc(folder + QStringLiteral("/doc.html"));
    QVERIFY(doc.open(QIODevice::WriteOnly));
    doc.close();

    fixture.page(QStringLiteral("askCache(%1)").arg(ClientWebAdapter::jsonStringForScript(request)));
    const QList<HttpFakeRequest> got = fixture.got(QStringLiteral("cache"));
    QCOMPARE(got.size(), 1);
    QCOMPARE(QJsonDocument::fromJson(got.first().body).array(), answer);
}

// The class id contains a double quote, so the answer parses only if the id was escaped.
void ClientWebAdapterTest::classroomInfoIsJsonInOrder()
{
    StartPageFixture fixture;
    QVERIFY(fixture.start());
    QVERIFY(fixture.login(user(QStringLiteral("12"))));
    QVERIFY(fixture.joinClass(QStringLiteral("9_\"12")));
    fixture.page(QStringLiteral("classroomInfo()"));
    const QByteArray info = fixture.got(QStringLiteral("info")).value(0).body;
    QJsonParseError error;
    const QJsonObject object = QJsonDocument::fromJson(info, &error).object();
    QCOMPARE(error.error, QJsonParseError::NoError);
    QCOMPARE(object.value(QStringLiteral("classRoomId")).toString(), QStringLiteral("9_\"12"));
    QCOMPARE(object.value(QStringLiteral("userInfo")).toObject().value(QStringLiteral("userName")).toString(),
             QStringLiteral("Li \"Lei\""));
    // Order is checked on the raw bytes because a parsed QJsonObject no longer shows it. Searching
    // for the name with its quotes avoids a match inside a longer name.
    QVERIFY(info.indexOf("classRoomId") < info.indexOf("userInfo"));
    QVERIFY(info.indexOf("\"id\"") < info.indexOf("userName"));
}

void ClientWebAdapterTest::experienceLessonIsJsonInOrder()
{
    StartPageFixture fixture;
    QVERIFY(fixture.start());
    // Lessons are read from the database, which has to be open before the first query. A user
    // without a lesson gets the fixed "none" answer.
    QVERIFY(zSqliteManager::instance()->open());
    QCOMPARE(fixture.adapter->getExperienceLesson(QStringLiteral("u1")), QStringLiteral("{\"ret\":\"none\"}"));

    const QString scenario = QStringLiteral("line\nbreak \\ \"quoted\"");
    serializationCenter::instance()->insertExperienceLesson(QStringLiteral("c\"1"), QStringLiteral("u1"),
                                                            QStringLiteral("2"), scenario);
    const QString text = fixture.adapter->getExperienceLesson(QStringLiteral("u1"));
    QJsonParseError error;
    const QJsonObject lesson = QJsonDocument::fromJson(text.toUtf8(), &error).object();
    QCOMPARE(error.error, QJsonParseError::NoError);
    QCOMPARE(lesson.value(QStringLiteral("ret")).toString(), QStringLiteral("OK"));
    QCOMPARE(lesson.value(QStringLiteral("class_id")).toString(), QStringLiteral("c\"1"));
    QCOMPARE(lesson.value(QStringLiteral("scenario")).toString(), scenario);
    // This is not alphabetical order, while QJsonObject sorts its keys, so the text cannot simply
    // be the output of a QJsonDocument.
    const QStringList order{QStringLiteral("\"ret\""),        QStringLiteral("\"user_id\""),
                            QStringLiteral("\"class_id\""),   QStringLiteral("\"class_type\""),
                            QStringLiteral("\"scenario\""),   QStringLiteral("\"class_status\""),
                            QStringLiteral("\"start_time\""), QStringLiteral("\"end_time\"")};
    // A missing key has index -1 and fails as the right-hand side of its comparison; "ret", never
    // on that side, was checked above.
    for (int i = 1; i < order.size(); ++i) {
        QVERIFY(text.indexOf(order.at(i - 1)) < text.indexOf(order.at(i)));
    }
}

// QWebView and the dialog need the QApplication that QTEST_MAIN creates. The .moc include is
// required because a Q_OBJECT class is defined in this .cpp.
QTEST_MAIN(ClientWebAdapterTest)
#include "tst_clientwebadapter.moc"
