/*
 * Bridges the web page in a QWebView and the classroom client, in both directions. The page's
 * calls log a user in or out, join a class and answer start and end requests; they change the
 * ClientContext and emit signals for the rest of the program. The other way, signals of the
 * NotificationCenter become small scripts that call a callback of the page with a notify name and
 * a body. A login normally comes before a join, and the join stores the callback and creates the
 * plugin that later messages use. The login flags and the context's join state decide which calls
 * are accepted.
 */
#include "app/clientwebadapter.h"

#include "model/currentcontext.h"
#include "model/plugincontext.h"
#include "documents/web/webpptcachemanager.h"
#include "foundation/jsonreader.h"
#include "foundation/secretmask.h"
#include "foundation/textutils.h"
#include "foundation/timeutils.h"
#include "model/classentry.h"
#include "model/classruntimeinfo.h"
#include "model/clientcontext.h"
#include "model/hosturlcenter.h"
#include "model/user.h"
#include "report/logreporterproxy.h"
#include "report/reportcatalogue.h"
#include "report/streamstateregistry.h"
#include "store/serializationcenter.h"
#include "widgets/confirmdialog.h"

#include <QDateTime>
#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <QWebFrame>
#include <QWebPage>
#include <QWebView>

#include <algorithm>

namespace {

// Integers beyond this lose digits as script numbers.
const qint64 largestExactScriptInteger = (qint64(1) << 53) - 1;

QString masked(const QString &text)
{
    return utility::maskSecrets(text);
}

// The member of a start or end answer's body: an object, or a JSON text of one.
QVariantMap answerData(const QVariant &data, bool &recognised)
{
    // Set to true by the type alone: a text that holds no JSON object still counts as recognised
    // and gives an empty map, so callers must expect missing members.
    recognised = true;
    if (data.type() == QVariant::Map) {
        return data.toMap();
    }
    if (data.type() == QVariant::String) {
        return QJsonDocument::fromJson(data.toString().toUtf8()).object().toVariantMap();
    }
    recognised = false;
    return QVariantMap();
}

// A missing, zero or unreadable time is unknown, not the epoch's first second.
QDateTime answerTime(const QString &text)
{
    // The colon tells the two accepted forms apart: "2024-01-02 03:04:05" is read as a date,
    // "1700000000" as seconds since the epoch. A text with a colon in some other layout gives an
    // invalid QDateTime, the same result as an unknown time.
    if (text.contains(QLatin1Char(':'))) {
        return QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    }
    bool number = false;
    const qint64 seconds = text.toLongLong(&number);
    return number && seconds > 0 ? QDateTime::fromSecsSinceEpoch(seconds) : QDateTime();
}

} // namespace

// -------------------------------------------------------------- the bridge --

ClientWebAdapter::ClientWebAdapter(QWebView *view, const QString &name)
    : WebAdapter(view, name)
{
    // The hub's start and end requests arrive queued.
    qRegisterMetaType<const ClassEntry *>("const ClassEntry*");
    // Comes after the type registration because a queued connection has to copy its arguments into
    // an event, which Qt can only do for a registered type.
    attachNotifications();
}

ClientWebAdapter::~ClientWebAdapter()
{
    // The adapter owns the plugin that joinStep() created; deleting null is harmless when no class
    // was joined.
    delete m_plugin;
}

// Returns the text as a quoted literal that is valid both as JSON and as script source. Callers
// insert the result without adding quotes of their own.
QString ClientWebAdapter::jsonStringForScript(const QString &text)
{
    // Hand-made rather than through QJsonDocument: every notice into the page
    // passes here, and it must cost next to nothing beside the script itself.
    static const char hex[] = "0123456789abcdef";
    // Must name every character that the switch below treats specially. One missing here would
    // slip through the short cut unescaped whenever the text holds no other special character.
    const auto needsEscape = [](QChar c) {
        const ushort code = c.unicode();
        return code < 0x20 || code == '"' || code == '\\' || code == 0x2028 || code == 0x2029;
    };
    if (std::none_of(text.begin(), text.end(), needsEscape)) {
        return QLatin1Char('"') + text + QLatin1Char('"');
    }
    QString json;
    // Room for the text and its two quotes; each escape makes the string grow a little beyond
    // that.
    json.reserve(text.size() + 2);
    json.append(QLatin1Char('"'));
    for (const QChar c : text) {
        const ushort code = c.unicode();
        switch (code) {
        case '"':
            json.append(QLatin1String("\\\""));
            break;
        case '\\':
            json.append(QLatin1String("\\\\"));
            break;
        case '\n':
            json.append(QLatin1String("\\n"));
            break;
        case '\r':
            json.append(QLatin1String("\\r"));
            break;
        case '\t':
            json.append(QLatin1String("\\t"));
            break;
        default:
            // Control characters, and the line and paragraph separators that
            // end a script line although JSON allows them raw.
            if (code < 0x20 || code == 0x2028 || code == 0x2029) {
                json.append(QLatin1String("\\u"));
                // Writes exactly four hex digits, the highest first: for 0x2028 the shifts 12, 8,
                // 4 and 0 give 2, 0, 2 and 8, and a code of 0x1f keeps its leading zeros as 001f.
                for (int shift = 12; shift >= 0; shift -= 4) {
                    json.append(QLatin1Char(hex[(code >> shift) & 0xf]));
                }
            } else {
                json.append(c);
            }
        }
    }
    json.append(QLatin1Char('"'));
    return json;
}

// Gives an id as a bare number only when the page would read back the very same characters.
// "12345" stays a number; "0012" would turn into 12 and "9007199254740993" is past the exact
// range, so both are quoted, as is an id with letters.
QString ClientWebAdapter::idForScript(const QString &id)
{
    bool ok = false;
    const qint64 value = id.toLongLong(&ok, 10);
    if (ok && QString::number(value) == id && qAbs(value) <= largestExactScriptInteger) {
        return id;
    }
    return jsonStringForScript(id);
}

// Starts the body that the room notices share. It returns the writer rather than text so that a
// caller can append members such as "reason" before it calls members().
OrderedJsonWriter ClientWebAdapter::roomBody(const QString &classId, const QString &userId)
{
    OrderedJsonWriter body;
    // Uses raw() because idForScript() has already quoted the id where that was needed; string()
    // would make a text of every id.
    body.raw("room_id", idForScript(classId)).raw("userid", idForScript(userId));
    return body;
}

// Lets a caller pass either JSON or plain words: true or {"a":1} goes through as it is, while
// hello fails to parse and becomes the text "hello".
QString ClientWebAdapter::jsonValueForScript(const QString &text)
{
    // One JSON value of any kind: the array around it must hold exactly it.
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray("[") + text.toUtf8() + QByteArray("]"), &error);
    // The size check catches texts that parse only because of the added brackets: 1,2 would give
    // two elements and an empty text none, so both end up as quoted texts.
    if (error.error == QJsonParseError::NoError && document.array().size() == 1) {
        // Keeps the caller's own text instead of writing the parsed document out again, so member
        // order and number digits stay unchanged. In valid JSON the two separators can occur only
        // inside strings, where replacing them by an escape keeps the value.
        QString value = text;
        value.replace(QChar(0x2028), QLatin1String("\\u2028"));
        value.replace(QChar(0x2029), QLatin1String("\\u2029"));
        return value;
    }
    return jsonStringForScript(text);
}

// Builds one call such as cb({"notify":"startClass","body":{"room_id":12,"userid":7}}) inside a
// try block. The callback goes in as script text and the body as finished members without braces,
// while notify and errorPrefix are quoted here. An exception in the page's callback is reported
// through web_log instead of ending the script.
QString ClientWebAdapter::notifyScript(const QString &callback, const QString &notify, const QString &body,
                                       const QString &errorPrefix)
{
    return QStringLiteral("try{ ") + callback + QStringLiteral("({\"notify\":") + jsonStringForScript(notify) +
           QStringLiteral(",\"body\":{") + body + QStringLiteral("}});} catch(e) { window.webAdapter.web_log(") +
           jsonStringForScript(errorPrefix) + QStringLiteral(" + e.toString());}");
}

// A non-zero exitOnLeave in the plugin context selects the page's global callback; otherwise the
// one given with the last join is used. The result may be empty, so callers check it before
// building a script.
QString ClientWebAdapter::pageCallback() const
{
    ClientContext *ctx = ClientContext::instance();
    PluginContext *plugin = ctx ? ctx->pluginContext() : nullptr;
    return plugin && plugin->exitOnLeave() ? pageGlobalCallback() : m_joinCallback;
}

void ClientWebAdapter::runScript(const QString &script)
{
    restoreNetworkAccessible();
    if (view()) {
        view()->page()->mainFrame()->evaluateJavaScript(script);
    }
}

// Called when pageCallback() came back empty. Only in the exitOnLeave case is the notice kept,
// with a placeholder where the callback's name belongs, since that name is not known yet. Returns
// false when nothing was kept, which lets the caller log the lost notice.
bool ClientWebAdapter::cacheForGlobalCallback(const QString &notify, const QString &body, const QString &errorPrefix,
                                              const QString &logPrefix)
{
    ClientContext *ctx = ClientContext::instance();
    PluginContext *plugin = ctx ? ctx->pluginContext() : nullptr;
    if (!plugin || !plugin->exitOnLeave()) {
        return false;
    }
    const QString script = notifyScript(callbackPlaceholder(), notify, body, errorPrefix);
    m_cachedScripts.append(script);
    qDebug().noquote() << logPrefix + script;
    return true;
}

// Runs in the constructor and again on each completed join, so every connect is preceded by a
// disconnect. Without that, a second run would deliver each signal twice and the page would get
// double notices.
void ClientWebAdapter::attachNotifications()
{
    NotificationCenter *hub = NotificationCenter::instance();
    disconnect(hub, &NotificationCenter::signal_startClassReq, this, &ClientWebAdapter::requestStartClass);
    // Queued, so the request runs from the event loop after the emitter has returned. Only the
    // pointer to the class entry is copied into the event; the entry itself has to live until
    // delivery.
    connect(hub, &NotificationCenter::signal_startClassReq, this, &ClientWebAdapter::requestStartClass,
            Qt::QueuedConnection);
    disconnect(hub, &NotificationCenter::signal_endClassReq, this, &ClientWebAdapter::requestEndClass);
    connect(hub, &NotificationCenter::signal_endClassReq, this, &ClientWebAdapter::requestEndClass,
            Qt::QueuedConnection);
    disconnect(hub, &NotificationCenter::signal_CallHelpReq, this, &ClientWebAdapter::requestCallhelp);
    connect(hub, &NotificationCenter::signal_CallHelpReq, this, &ClientWebAdapter::requestCallhelp);
    disconnect(hub, &NotificationCenter::signal_enterClassRoomReq, this, &ClientWebAdapter::requestEnterClassRoom);
    connect(hub, &NotificationCenter::signal_enterClassRoomReq, this, &ClientWebAdapter::requestEnterClassRoom);
    disconnect(hub, &NotificationCenter::signal_leaveClassRoomReq, this, &ClientWebAdapter::requestLeaveClassRoom);
    connect(hub, &NotificationCenter::signal_leaveClassRoomReq, this, &ClientWebAdapter::requestLeaveClassRoom);
    disconnect(hub, &NotificationCenter::signal_refreshClassRoomReq, this, &ClientWebAdapter::requestRefreshClassRoom);
    connect(hub, &NotificationCenter::signal_refreshClassRoomReq, this, &ClientWebAdapter::requestRefreshClassRoom);
    disconnect(hub, &NotificationCenter::signal_callback_info, this, &ClientWebAdapter::callbackInfo);
    connect(hub, &NotificationCenter::signal_callback_info, this, &ClientWebAdapter::callbackInfo);
}

// ------------------------------------------------------- login and logout --

void ClientWebAdapter::loginResponse(const QString &result)
{
    if (!pageMayCall("loginResponse")) {
        return;
    }
    qDebug().noquote() << "ClientWebAdapter::loginResponse:" + masked(result);
    if (result.isEmpty()) {
        qCritical() << "ClientWebAdapter::loginResponse: result is null";
        return;
    }
    ClientContext *ctx = ClientContext::instance();
    if (!ctx) {
        return;
    }
    // A repeated login is ignored unless the last join was to an institution class. In that case
    // the same id only refreshes the user's data, while a different id logs the old user out and
    // goes on as a new login.
    if (ctx->currentUser() && m_loggedIn) {
        qDebug() << "--user has logined";
        if (!m_institutionJoin) {
            return;
        }
        const QString id = JsonReader(result).getString(QStringLiteral("id"));
        if (id == ctx->currentUser()->id()) {
            updateuserinfo(result);
            return;
        }
        logOutResponse();
    }
    const QString id = JsonReader(result).getString(QStringLiteral("id"));
    // Later parts read the id as a 32-bit number: outside the large class it
    // must be one in its canonical form ("0012" is refused).
    const bool canonical = QString::number(id.toInt(nullptr, 10)) == id;
    // toInt() yields 0 for a text that is no 32-bit number, so "3000000000" and "abc" both compare
    // as "0" and are refused. In class mode 3 any id that is not empty passes.
    if (id.isEmpty() || (ctx->classMode() != 3 && !canonical)) {
        // Makes joinClassRoomWithCallback() turn joins away until a later login gets through and
        // clears the flag.
        m_loginFailed = true;
        popTipDialogWithKey(QStringLiteral("loginedUserIdIsInvalid"), true, nullptr);
        return;
    }
    ctx->setCurrentUser(result);
    // setCurrentUser() returns nothing, so whether the JSON produced a user shows only by reading
    // the current user back.
    User *user = ctx->currentUser();
    if (!user) {
        qCritical() << "ClientWebAdapter::loginResponse: user is null, and the app will quit";
        m_loginFailed = true;
        popTipDialogWithKey(QStringLiteral("failedToFetchUserConfig"), true, nullptr);
        return;
    }
    m_loggedIn = true;
    m_loginFailed = false;
    ctx->saveLocalData();
    reportDeviceInfo();
    LogReporterProxy::instance()->updateReporterInfo();
    qDebug().noquote() << "--userName=" + user->name();
    qDebug().noquote() << masked(QStringLiteral("--password=") + user->password());
    qDebug().noquote() << "--type=" + user->type();
    qDebug().noquote() << masked(QStringLiteral("--token=") + user->token());
    qDebug().noquote() << "--avatar=" + user->avatar();
    qDebug().noquote() << "--mobile=" + user->mobile();
}

void ClientWebAdapter::logOutResponse()
{
    if (!pageMayCall("logOutResponse")) {
        return;
    }
    qDebug() << "WebAdapter:logOutResponse";
    ClientContext *ctx = ClientContext::instance();
    if (!ctx) {
        return;
    }
    // The user stays logged in while a class is set, because the class notices need the current
    // user's id.
    if (ctx->currentClass()) {
        qDebug() << "ClientWebAdapter::logOutResponse -- current classroom not exit,just ignore";
        return;
    }
    // The app id goes too, since joining an institution class replaces it with the institution's
    // id. All of these values are cleared before saveLocalData(), so that the emptied signature is
    // what gets saved.
    ctx->setAppId(QString());
    ctx->setCurrentUser(QString());
    ctx->setUsign(QString(), true);
    ctx->saveLocalData();
    m_loggedIn = false;
    // Emitted last, so that receivers already find the context without a user.
    emit signal_logout();
}

// -------------------------------------------------------------------- join --

void ClientWebAdapter::joinClassRoom(const QString &classInfo)
{
    // With an empty callback, notices reach the page only through its global callback.
    joinClassRoomWithCallback(classInfo, QString());
}

// The first half of a join: it checks what can be refused at once and marks the join as running.
// The work itself follows in joinStep(), after this call has returned to the page's script.
void ClientWebAdapter::joinClassRoomWithCallback(const QString &classInfo, const QString &callback)
{
    if (!pageMayCall("joinClassRoom")) {
        return;
    }
    qDebug().noquote() << "ClientWebAdapter::joinClassRoomWithCallback,classInfo:" + classInfo +
                              ", classRoomCallback:" + callback;
    if (m_loginFailed) {
        qDebug() << "--login failed";
        return;
    }
    ClientContext *ctx = ClientContext::instance();
    if (!ctx) {
        return;
    }
    // Stored before the busy check, so a request that is then discarded still decides which
    // callback later notices use.
    m_joinCallback = callback;
    // The join state covers the gap before joinStep() runs: the current class is still null then,
    // and without the state a second request in that moment would start another join.
    if (ctx->currentClass() || ctx->joinState() != 0) {
        qDebug() << "-- canot enter room and will discard this request!";
        return;
    }
    if (PluginContext *plugin = ctx->pluginContext()) {
        // Brings pageCallback() back from the global callback to the one just stored.
        plugin->setExitOnLeave(0);
    }
    ctx->setJoinState(1);

    JsonReader reader(classInfo);
    const bool teacher = reader.getString(QStringLiteral("role")) == QLatin1String("teacher");
    // A light-weight join needs no login: a non-teacher, category 1 and a command that is not
    // empty. It can go on because setting such a one-to-one class makes the user named in the
    // class data the local student.
    const bool liteWeight = !teacher && reader.getInt(QStringLiteral("category"), 0) == 1 &&
                            !reader.getString(QStringLiteral("command")).isEmpty();
    if (!liteWeight && !ctx->currentUser()) {
        qDebug() << "-- current user is null ";
        // Every refusal after the state was set to 1 has to put it back to 0; otherwise all later
        // joins would be discarded as busy.
        ctx->setJoinState(0);
        popTipDialogWithKey(QStringLiteral("joinfailedclassreason"), true, nullptr);
        return;
    }
    // With this as the context object the timer's call is dropped if the adapter is destroyed
    // first. The lambda copies both texts, because the references end with this call.
    QTimer::singleShot(1, this, [this, classInfo, callback] { joinStep(classInfo, callback); });
}

void ClientWebAdapter::joinStep(const QString &classInfo, const QString &callback)
{
    // Fetched anew, since the context may have been destroyed between the request and the timer.
    ClientContext *ctx = ClientContext::instance();
    if (!ctx) {
        return;
    }
    if (classInfo.isEmpty()) {
        qDebug() << "-- class info is null";
        qCritical() << "ClientWebAdapter::joinClassRoomWithCallback: class-info-is-null";
        ctx->setJoinState(0);
        return;
    }
    serializationCenter::instance()->setSerializeMode(0);
    ctx->setCurrentClass(classInfo);
    // As with the login, success shows only by reading the class back. Everything below relies on
    // this entry and on the plugin context made together with it.
    ClassEntry *entry = ctx->currentClass();
    if (!entry) {
        qDebug() << "-- current classEntry is null ";
        ctx->setJoinState(0);
        popTipDialogWithKey(QStringLiteral("joinfailedclassreason"), true, nullptr);
        return;
    }
    if (entry->isInstitutionClass()) {
        const QString appId = QString::number(entry->institutionId());
        // Institution classes run under the institution's own id as app id, and the flag set here
        // is what allows a second loginResponse() to update or switch the user.
        ctx->setAppId(appId);
        qDebug().noquote() << "- change lightweight appid to:" + appId;
        m_institutionJoin = true;
    } else {
        m_institutionJoin = false;
    }
    ctx->runtimeInfo()->addJoinedClassId(entry->lessonId());
    StreamStateRegistry::instance()->setStreamService(ctx->configParam(QStringLiteral("streamService")));
    reportJoinClassroom(QStringLiteral("n"));
    attachNotifications();
    delete m_plugin;
    // Cleared at once because the new class may have no plugin context, and commonNotifyCallback()
    // and the destructor would otherwise use a deleted plugin.
    m_plugin = nullptr;
    if (PluginContext *plugin = ctx->pluginContext()) {
        m_plugin = plugin->createClientWebAdapterPlugin(this, callback);
    }
    // Comes last, when app id, stream service and plugin are all in place for the receivers. The
    // join state is not put back to 0 on this path; that happens here only when a join fails.
    emit signal_joinClassRoom(entry);
}

void ClientWebAdapter::forgetPassword(const QString &userName)
{
    qDebug().noquote() << "ClientWebAdapter::forgetPassword:" + userName;
}

void ClientWebAdapter::exitApp(int exitCode)
{
    if (!pageMayCall("exitApp")) {
        return;
    }
    qDebug().noquote() << "ClientWebAdapter::exitApp: code=" + QString::number(exitCode);
    // The exit code is only logged; the signal carries none.
    emit signal_exitApp();
}

// Remembers each address that has loaded once, so that a later failure can be told apart from a
// page that never came up.
void ClientWebAdapter::slotLoadFinished(bool bOK)
{
    const QString url = currentUrl();
    if (bOK && !url.isEmpty() && url != QLatin1String("about:blank")) {
        m_loadedUrls.insert(url, true);
    }
    if (!bOK) {
        qDebug().noquote() << "ClientWebAdapter::slotLoadFinished:change page:" + url;
        qDebug().noquote() << "-- not ok:url:" + url;
        qDebug().noquote() << "-- not ok:startPageUrl:" +
                                  HostUrlCenter::instance()->url(QStringLiteral("startPageUrl"));
        ClientContext *ctx = ClientContext::instance();
        qDebug().noquote() << "-- not ok:startPageUrlOther:" + (ctx ? masked(ctx->startPageUrl()) : QString());
        // A failure for an address that loaded before is taken as the sign of a page change, such
        // as a load broken off by the next one. It stops here, and the base class does not hear of
        // it.
        if (m_loadedUrls.contains(url)) {
            qDebug() << " --confirm is page change";
            return;
        }
        qDebug() << "-- still wrong";
    }
    WebAdapter::slotLoadFinished(bOK);
}

// ---------------------------------------------------- the page's notices --

void ClientWebAdapter::commonNotifyCallback(const QString &id, const QString &params)
{
    qDebug().noquote() << "ClientWebAdapter::commonNotifyCallback " + id + params;
    ClassEntry *entry = currentContextClass();
    if (!entry) {
        qWarning() << "got a js requst after leaving room.";
        return;
    }
    const QVariantMap message = QJsonDocument::fromJson(params.toUtf8()).object().toVariantMap();
    const QString notify = message.value(QStringLiteral("notify")).toString();
    const QVariantMap body = message.value(QStringLiteral("body")).toMap();
    NotificationCenter *hub = NotificationCenter::instance();

    if (notify == QLatin1String("startClass")) {
        const QString status = body.value(QStringLiteral("status")).toString();
        bool recognised = false;
        const QVariantMap data = answerData(body.value(QStringLiteral("data")), recognised);
        // Only warns: with a status of "1" the class still counts as started, with an empty lesson
        // id and both times unknown.
        if (!recognised) {
            qWarning() << "commonNotifyCallback-startClass-error data format";
        }
        const QString lesson = data.value(QStringLiteral("lesson")).toString();
        if (status != QLatin1String("1")) {
            emit hub->signal_startClassResponse(lesson, false, data.value(QStringLiteral("msg")).toString());
        } else {
            const QDateTime actual = answerTime(data.value(QStringLiteral("actual_time")).toString());
            const QDateTime server = answerTime(data.value(QStringLiteral("server_time")).toString());
            // The times are stored before either signal below is emitted, so that receivers can
            // read them from the entry.
            entry->setElapsedSeconds(utility::runningSeconds(actual, server));
            entry->setLocalEndTime(entry->endTime(), server);
            // A waiting class gets the answer to its start request. In any other state the class
            // has already left waiting, so only its refreshed times are announced.
            if (entry->status() == ClassEntry::StatusWaiting) {
                emit hub->signal_startClassResponse(lesson, true, QString());
            } else {
                emit hub->signal_classStatusUpdated(entry);
            }
        }
    } else if (notify == QLatin1String("endClass")) {
        const QString status = body.value(QStringLiteral("status")).toString();
        bool recognised = false;
        const QVariantMap data = answerData(body.value(QStringLiteral("data")), recognised);
        // Stricter than the start branch: without readable data no signal is sent, so a malformed
        // answer cannot end the class.
        if (!recognised) {
            qWarning().noquote() << "end _class - unrecongnized format: " + params;
        } else {
            const QString lesson = data.value(QStringLiteral("lesson")).toString();
            if (status == QLatin1String("1")) {
                emit hub->signal_endClassResponse(lesson, true, QString());
            } else {
                emit hub->signal_endClassResponse(lesson, false, data.value(QStringLiteral("msg")).toString());
            }
        }
    }
    // The plugin gets the unparsed message whatever its notify, after the hub's signals have been
    // emitted.
    if (m_plugin) {
        m_plugin->commonNotifyCallback(id, params);
    }
}

// ------------------------------------------- courseware and trial lessons --

void ClientWebAdapter::getPPTCacheStatus(const QString &pptInfo, const QString &callback)
{
    if (callback.isEmpty()) {
        qDebug() << "getPPTCacheStatus failed: callback function was empty";
        return;
    }
    QJsonArray answer;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(pptInfo.toUtf8(), &error);
    if (error.error == QJsonParseError::NoError) {
        for (const QJsonValue &element : document.array()) {
            const QString url = element.toString();
            answer.append(QJsonObject{{QStringLiteral("url"), url},
                                      {QStringLiteral("offline"), WebPPTCacheManager::instance()->isCached(url)}});
        }
    }
    const QString json = QString::fromUtf8(QJsonDocument(answer).toJson(QJsonDocument::Compact));
    // The answer goes in as a single-quoted script text, hence the escaping, and the page has to
    // parse it. The arg() call with two texts fills both places in one pass, so a "%20" inside an
    // address is not mistaken for a place marker.
    const QString script =
        QStringLiteral("try{  (%1)('%2')} catch(e) {  window.webAdapter.web_log('error: getPPTCacheStatus callback "
                       "failed ' + e.toString());}")
            .arg(callback, utility::escapeJsString(json));
    runScript(script);
}

QString ClientWebAdapter::getExperienceLesson(const QString &user_id)
{
    QString classId;
    QString classType;
    QString scenario;
    int status = -1;
    QDateTime startTime;
    QDateTime endTime;
    // Any result other than 0 means that no unfinished lesson is to be reported; the out values
    // are used only after a 0. An invalid time becomes an empty text in the answer.
    if (serializationCenter::instance()->getLastTempNotEndLesson(user_id, classId, classType, scenario, status,
                                                                 startTime, endTime) != 0) {
        return QStringLiteral("{\"ret\":\"none\"}");
    }
    const QString format = QStringLiteral("yyyy-MM-dd hh:mm:ss");
    const QString result = OrderedJsonWriter()
                               .string("ret", QStringLiteral("OK"))
                               .string("user_id", user_id)
                               .string("class_id", classId)
                               .string("class_type", classType)
                               .string("scenario", scenario)
                               .string("class_status", QString::number(status))
                               .string("start_time", startTime.toString(format))
                               .string("end_time", endTime.toString(format))
                               .object();
    qDebug().noquote() << result;
    return result;
}

void ClientWebAdapter::endExperienceLesson(const QString &cls_id, const QString &user_id, const QString &class_type,
                                           const QString &scenario, const QString &callBack)
{
    serializationCenter::instance()->endExperienceLessonStatus(cls_id, user_id, class_type, scenario);
    if (!callBack.isEmpty()) {
        // The page's own script, run for it as it gave it.
        view()->page()->mainFrame()->evaluateJavaScript(callBack);
    }
}

QString ClientWebAdapter::getLastExperienceLessonScenario(const QString &user_id)
{
    return serializationCenter::instance()->getLastExperienceLessonScenario(user_id);
}

// -------------------------------------------------- notices into the page --

void ClientWebAdapter::requestStartClass(const ClassEntry *entry)
{
    const ClassEntry *cls = entry ? entry : currentContextClass();
    User *user = currentContextUser();
    if (!cls || !user) {
        return;
    }
    qDebug().noquote() << "ClientWebAdapter::requestStartClass:" + cls->id();
    const QString body = roomBody(cls->id(), user->id()).members();
    const QString callback = pageCallback();
    if (callback.isEmpty()) {
        if (!cacheForGlobalCallback(QStringLiteral("startClass"), body, QStringLiteral("error: class start "),
                                    QStringLiteral("ClientWebAdapter::requestStartClass:cache cmd:"))) {
            qDebug() << "ClientWebAdapter::requestStartClass:callback is null";
        }
        return;
    }
    const QString script =
        notifyScript(callback, QStringLiteral("startClass"), body, QStringLiteral("error: class start "));
    qDebug().noquote() << "ClientWebAdapter::requestStartClass:excute cmd:" + script;
    runScript(script);
}

void ClientWebAdapter::requestEndClass(const ClassEntry *entry)
{
    const ClassEntry *cls = entry ? entry : currentContextClass();
    User *user = currentContextUser();
    // Only a teacher's client asks the page to end a class; requestStartClass() has no such
    // condition.
    if (!cls || !user || !user->isTeacher()) {
        return;
    }
    qDebug().noquote() << "ClientWebAdapter::requestEndClass:" + cls->lessonId();
    const QString body = roomBody(cls->id(), user->id()).members();
    const QString callback = pageCallback();
    if (callback.isEmpty()) {
        if (!cacheForGlobalCallback(QStringLiteral("endClass"), body, QStringLiteral("error: class end "),
                                    QStringLiteral("ClientWebAdapter::requestEndClass:cache cmd:"))) {
            qDebug() << "ClientWebAdapter::requestEndClass:callback is null";
        }
        return;
    }
    const QString script =
        notifyScript(callback, QStringLiteral("endClass"), body, QStringLiteral("error: class end "));
    qDebug().noquote() << "ClientWebAdapter::requestEndClass:excute cmd:" + script;
    runScript(script);
}

void ClientWebAdapter::requestCallhelp(int code, const QString &message)
{
    qDebug().noquote() << "ClientWebAdapter::requestCallhelp,code:" + QString::number(code) + ",msg:" + message;
    ClassEntry *cls = currentContextClass();
    User *user = currentContextUser();
    if (!cls || !user) {
        return;
    }
    const QString callback = pageCallback();
    if (callback.isEmpty()) {
        qDebug() << "ClientWebAdapter::requestCallhelp:callback is null";
        return;
    }
    // An empty message is sent as the text "none", so "reasontext" always has a value. A message
    // that is itself JSON arrives in the page as that value, not as a quoted text.
    const QString reason =
        message.isEmpty() ? jsonStringForScript(QStringLiteral("none")) : jsonValueForScript(message);
    const QString body = roomBody(cls->id(), user->id()).number("reasoncode", code).raw("reasontext", reason).members();
    runScript(notifyScript(callback, QStringLiteral("callhelp"), body, QStringLiteral("error: callhelp ")));
}

void ClientWebAdapter::requestEnterClassRoom(const QString &clsID, const QString &uID)
{
    // The plain form: no stream is built for a line every notice writes.
    qDebug("ClientWebAdapter::requestEnterClassRoom");
    if (!currentContextUser()) {
        return;
    }
    ClassEntry *cls = currentContextClass();
    // Entering a trial lesson is not announced. Having no current class is no obstacle, since both
    // ids come with the signal.
    if (cls && cls->isExperienceLesson()) {
        return;
    }
    const QString callback = pageCallback();
    if (callback.isEmpty()) {
        qDebug() << "ClientWebAdapter::requestEnterClassRoom:callback is null";
        return;
    }
    const QString body = roomBody(clsID, uID).members();
    runScript(notifyScript(callback, QStringLiteral("enterClassRoom"), body, QStringLiteral("error: enterClassRoom ")));
}

// Needs a user but no class: the ids are passed in, so the page can still be told after the
// context has dropped its class.
void ClientWebAdapter::requestLeaveClassRoom(const QString &clsID, const QString &uID)
{
    qDebug("ClientWebAdapter::requestLeaveClassRoom.");
    if (!currentContextUser()) {
        return;
    }
    const QString callback = pageCallback();
    if (callback.isEmpty()) {
        qDebug() << "ClientWebAdapter::requestLeaveClassRoom:callback is null";
        return;
    }
    const QString body = roomBody(clsID, uID).members();
    runScript(notifyScript(callback, QStringLiteral("leaveClassRoom"), body, QStringLiteral("error: leaveClassRoom ")));
}

void ClientWebAdapter::requestRefreshClassRoom(const QString &clsID, const QString &uID, eLeaveFrom reason)
{
    qDebug().noquote() << "ClientWebAdapter::requestRefreshClassRoom:" + QString::number(int(reason));
    if (!currentContextUser()) {
        return;
    }
    const QString callback = pageCallback();
    if (callback.isEmpty()) {
        qDebug() << "ClientWebAdapter::requestRefreshClassRoom:callback is null";
        return;
    }
    // The reason crosses to the page as the number of the enum value, so renumbering eLeaveFrom
    // would change what the page receives.
    const QString body = roomBody(clsID, uID).number("reason", int(reason)).members();
    runScript(
        notifyScript(callback, QStringLiteral("refreshClassRoom"), body, QStringLiteral("error: leaveClassRoom ")));
}

// Forwards any notice under the name given in type. Content {"a":1} becomes
// "body":{"content":{"a":1}}, while plain words arrive as a text.
void ClientWebAdapter::callbackInfo(const QString &type, const QString &content)
{
    if (!currentContextUser()) {
        return;
    }
    const QString callback = pageCallback();
    if (callback.isEmpty()) {
        qDebug() << "ClientWebAdapter::callbackInfo:callback is null";
        return;
    }
    const QString script = notifyScript(callback, type, QStringLiteral("\"content\":") + jsonValueForScript(content),
                                        QStringLiteral("error: callbackDeviceInfo "));
    qDebug().noquote() << "ClientWebAdapter::callbackInfo:" + script;
    runScript(script);
}
