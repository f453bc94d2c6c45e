/*
 * Requests the online member list by running script in the control page and takes the answers
 * through slots that the pages call. Records from the replies collect in members until the
 * expected count is reached; then the list goes out in one signal. A request made while logged out
 * is only remembered, and onPageReady() issues it after the login. Changes of single members
 * become enter and leave signals, or update the client context when they concern the teacher. Mute
 * notices are passed on as signals, and successful mute operations are also reported.
 */
#include "onlinelistcommunicator.h"

#include "model/clientcontext.h"
#include "model/largeclassstudentinfo.h"
#include "im/chatwebchannel.h"
#include "im/chatwebview.h"
#include "report/reportcatalogue.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QWebFrame>
#include <QWebView>

namespace {

// Text that is invalid JSON or not an object gives an empty object, so callers see missing fields
// and need no error path.
QJsonObject parseObject(const QString &text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

// Accepts a number or its text form: 3 and "3" both give 3. A missing field or text that is no
// number gives 0.
int intOf(const QJsonValue &value)
{
    if (value.isString()) {
        return value.toString().toInt();
    }
    return value.toInt();
}

} // namespace

OnlineMemberItem OnlineMemberItem::fromJson(const QJsonObject &object, const QString &idKey)
{
    OnlineMemberItem item;
    // The id may arrive as a number or as text. Going through a variant turns both 42 and "42"
    // into "42", where QJsonValue::toString() would return an empty string for the number.
    item.uid = object.value(idKey).toVariant().toString();
    item.username = object.value(QStringLiteral("username")).toString();
    item.avatar = object.value(QStringLiteral("avatar")).toString();
    item.device = intOf(object.value(QStringLiteral("device")));
    item.talkNum = intOf(object.value(QStringLiteral("talkNum")));
    // Only the value 1 counts as set; a missing field, 0 or 2 gives false.
    item.handup = intOf(object.value(QStringLiteral("handup"))) == 1;
    item.canTalk = intOf(object.value(QStringLiteral("canTalk"))) == 1;
    return item;
}

OnlineListCommunicator::OnlineListCommunicator(QObject *parent)
    : CommunicatorBase(parent)
{
    // Registration lets queued connections copy the signal arguments of these types.
    qRegisterMetaType<OnlineMemberItem>();
    qRegisterMetaType<QVector<OnlineMemberItem>>();
}

bool OnlineListCommunicator::webDebug() const
{
    const ClientContext *context = ClientContext::instance();
    return context && context->configParam(QStringLiteral("enableWebDebug")) == QLatin1String("true");
}

void OnlineListCommunicator::runScript(const QString &script)
{
    if (view) {
        view->page()->mainFrame()->evaluateJavaScript(script);
    }
}

void OnlineListCommunicator::sendMemberListReq()
{
    if (!view) {
        return;
    }
    requested = true;
    // Only the wish is remembered, not the range: whichever request method sets the flag,
    // onPageReady() later asks for 0 to pageSize.
    if (!login) {
        pendingRequest = true;
        return;
    }
    members.clear();
    pendingRequest = false;
    runScript(QStringLiteral("CONTROL.getOnlineList()"));
    qInfo("OnlineListCommunicator:sendMemberListReq");
}

void OnlineListCommunicator::sendOnlineMemberListReq(int from, int to)
{
    if (!view) {
        return;
    }
    requested = true;
    if (!login) {
        pendingRequest = true;
        return;
    }
    // Records left from an unfinished request would count towards the new one: with 30 left over,
    // 20 new ones would already complete a page of 50.
    members.clear();
    pendingRequest = false;
    runScript(QStringLiteral("CONTROL.getOnlineMemberList(%1,%2)").arg(from).arg(to));
    if (webDebug()) {
        qInfo("OnlineListCommunicator:sendOnlineMemberListReq");
    }
}

void OnlineListCommunicator::unspeakOperate(const QString &targetid, const QString &unspeak)
{
    // The chat page runs mute operations; its bridge belongs to the chat view.
    const ClientContext *context = ClientContext::instance();
    ChatWebView *chat = context ? context->chatWebView() : nullptr;
    // The shared pointer is held for the whole call, so the channel can't be destroyed while it
    // runs the operation.
    if (const std::shared_ptr<ChatwebChannel> channel = chat ? chat->chatChannel() : nullptr) {
        channel->unspeakOperate(targetid, unspeak);
    }
}

void OnlineListCommunicator::injectJavaScriptObjects()
{
    if (view) {
        // Page script reaches this object's public slots under exactly this name, so changing the
        // string cuts off the page's calls.
        view->page()->mainFrame()->addToJavaScriptWindowObject(QStringLiteral("onlinemeber"), this);
    }
}

void OnlineListCommunicator::reset()
{
    CommunicatorBase::reset();
    pendingRequest = false;
    members.clear();
    // With this cleared, a later logout no longer queues a request, until somebody asks for the
    // list again.
    requested = false;
}

// After a login this issues the waiting request. After a logout it queues one if the list was ever
// asked for since the last reset, so the list is fetched afresh next time. The request method
// checks the login member itself, so that member must be true before this runs with true, or the
// request is merely queued again.
void OnlineListCommunicator::onPageReady(bool newLogin)
{
    if (newLogin && pendingRequest) {
        sendOnlineMemberListReq(0, pageSize);
    } else if (!newLogin && requested) {
        pendingRequest = true;
    }
}

void OnlineListCommunicator::onRecvOnlineMemberData(const QString &dataArray)
{
    if (webDebug()) {
        qInfo().noquote() << QStringLiteral("OnlineListCommunicator:onRecvOnlinMemberData") + dataArray;
    }
    if (!login) {
        qInfo("OnlineListCommunicator::onRecvOnlineMemberData error,already logout");
        return;
    }
    const QJsonObject reply = parseObject(dataArray);
    const bool hasOnline = reply.contains(QStringLiteral("onlinestudents"));
    const int online = intOf(reply.value(QStringLiteral("onlinestudents")));
    // Updated by every reply accepted while logged in, even one that brings only part of the list.
    LargeClassStudentInfo::instance()->setMemberCount(online);
    const int from = reply.contains(QStringLiteral("from")) ? intOf(reply.value(QStringLiteral("from"))) : 0;
    const int to = reply.contains(QStringLiteral("to")) ? intOf(reply.value(QStringLiteral("to"))) : pageSize;
    // A room with fewer students than the page asked for completes at its
    // own count, or the list would wait for records that never come.
    // In 64 bits: a hostile "from" or "to" (INT_MIN) must not overflow.
    const qint64 expected = qint64(hasOnline && online > from ? qMin(to, online) : to) - qint64(from);

    const QJsonArray data = reply.value(QStringLiteral("data")).toArray();
    for (const QJsonValue &element : data) {
        // The server sends each member as JSON text; an object is taken as it is.
        const QJsonObject object = element.isObject() ? element.toObject() : parseObject(element.toString());
        // Unreadable or empty records are skipped and don't count towards the expected number.
        if (object.isEmpty()) {
            continue;
        }
        members.append(OnlineMemberItem::fromJson(object, QStringLiteral("uid")));
    }
    const QString unspeakList = reply.value(QStringLiteral("unspeakList")).toString();
    // A short batch stays in members for the next reply to add to: with 50 expected, replies of 20
    // and 30 records emit once, after the second. The mute list is not collected this way;
    // listeners get the one from the completing reply.
    if (qint64(members.size()) < expected) {
        if (webDebug()) {
            qInfo("OnlineListCommunicator::onRecvOnlineMemberData:list empty");
        }
        return;
    }
    // Copied and cleared before the signal, so a listener that asks for the list again starts with
    // an empty buffer and has nothing wiped on return.
    const QVector<OnlineMemberItem> complete = members;
    members.clear();
    emit signal_recvOnlineMembersList(complete, unspeakList);
}

void OnlineListCommunicator::onRecvMemberStateChange(const QString &userdata)
{
    const QJsonObject object = parseObject(userdata);
    const QString online = object.value(QStringLiteral("online")).toString();
    const QString role = object.value(QStringLiteral("role")).toString();
    // Assistants are ignored and the teacher is handled below; any other role, even a missing one,
    // is treated as a student.
    if (role == QLatin1String("assistant")) {
        return;
    }
    if (role == QLatin1String("teacher")) {
        qInfo().noquote() << QStringLiteral("OnlineListCommunicator:teacher state change:") + online;
        ClientContext *context = ClientContext::instance();
        if (!context) {
            return;
        }
        // The word itself is passed along so that a logout stays distinguishable from a lost
        // connection. Values other than these three leave the teacher's state as it was.
        if (online == QLatin1String("offline") || online == QLatin1String("logout")) {
            context->setTeacherOnline(false, online);
        } else if (online == QLatin1String("login")) {
            context->setTeacherOnline(true, QString());
        }
        return;
    }
    // Converted like the id in fromJson(), so numeric and text ids compare equal between enter and
    // leave signals.
    const QString userid = object.value(QStringLiteral("userid")).toVariant().toString();
    if (online == QLatin1String("login")) {
        qInfo().noquote() << QStringLiteral("OnlineListCommunicator: login") + userdata;
        emit signal_StudentEnterRoom(OnlineMemberItem::fromJson(object, QStringLiteral("userid")));
    } else if (online == QLatin1String("logout")) {
        qInfo().noquote() << QStringLiteral("OnlineListCommunicator: logout") + userdata;
        emit signal_StudentOffline(userid, true);
    } else if (online == QLatin1String("offline")) {
        qInfo().noquote() << QStringLiteral("OnlineListCommunicator: offline") + userdata;
        emit signal_StudentOffline(userid, false);
    }
}

void OnlineListCommunicator::onUnspeakList(const QString &unspeaklist)
{
    emit sigUnspeakList(unspeaklist);
}

void OnlineListCommunicator::onUnspeakResult(const QString &targetid, const QString &unspeak, int result)
{
    // Listeners hear of failures too; only result 1 goes on to the report.
    emit sigUnspeakOpResult(targetid, unspeak, result);
    if (result != 1) {
        return;
    }
    // The target "0" stands for the whole class and is reported without a student id.
    if (targetid == QLatin1String("0")) {
        reportKeyTipWithParams(QStringLiteral("common"), QStringLiteral("20"), QStringLiteral("mute_all"),
                               {{QStringLiteral("Mute"), unspeak}}, 0, QString(), QString());
    } else {
        reportKeyTipWithParams(QStringLiteral("common"), QStringLiteral("19"), QStringLiteral("mute_single"),
                               {{QStringLiteral("Mute"), unspeak}, {QStringLiteral("studentid"), targetid}}, 0,
                               QString(), QString());
    }
}

void OnlineListCommunicator::onUnspeakNotify(const QString &targetid, const QString &unspeak)
{
    emit sigUnspeakNotify(targetid, unspeak);
}

void OnlineListCommunicator::onSelfUnspeakNotify(const QString &unspeak)
{
    // The word refers to the mute, not to speaking: "enable" emits true, meaning the user is
    // prohibited. Other words emit nothing.
    if (unspeak == QLatin1String("enable")) {
        emit sigSelfUnspeakStateNotify(true);
    } else if (unspeak == QLatin1String("disable")) {
        emit sigSelfUnspeakStateNotify(false);
    }
}

void OnlineListCommunicator::onChatLogInSuccess(int) {}
