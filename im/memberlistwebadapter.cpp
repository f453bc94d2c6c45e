/*
 * Connects the member list's web page with the client in both directions. Calls from the page
 * become requests to the OnlineMember communicator, NotificationCenter signals and usage reports;
 * calls from the view run functions of the page's window.stuList. The two directions meet in
 * pendingInvites: setAudioAndVideoAuth notes when a student was invited, and
 * updateUserStreamAuthorization takes the entry out and reports how long the answer took. A timer
 * asks for the member list again at a fixed interval for as long as the adapter lives.
 */
#include "im/memberlistwebadapter.h"

#include "model/classentry.h"
#include "model/clientcontext.h"
#include "model/notificationcenter.h"
#include "model/user.h"
#include "foundation/clock.h"
#include "foundation/jsonreader.h"
#include "foundation/textutils.h"
#include "im/msgchannelmanager.h"
#include "im/onlinelistcommunicator.h"
#include "report/reportcatalogue.h"
#include "store/serializationcenter.h"

#include <QDebug>

namespace {

// Each refresh asks for the same first page: 50 members from index 0.
const int firstMember = 0;
const int memberPageCount = 50;

// Gives JavaScript's own spelling, so the result can stand in a script as a bare boolean as well
// as in quotes.
QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

void reportStreamEvent(const QString &code, const QString &subopt, const ReportParams &params, const QString &text,
                       int status = 0)
{
    reportUserOperation(QStringLiteral("media"), code, subopt, params, text, status);
}

} // namespace

MemberListWebAdapter::MemberListWebAdapter(QWebView *view, const QString &name)
    : WebAdapter(view, name)
{
    refreshTimer.setInterval(refreshIntervalMs);
    connect(&refreshTimer, &QTimer::timeout, this, &MemberListWebAdapter::onRefreshStudentList);
    refreshTimer.start();
}

MemberListWebAdapter::~MemberListWebAdapter()
{
    refreshTimer.stop();
}

// Null if no such communicator is registered or it has another type, so callers test the result.
// The smart pointer ends with this call, so callers use the raw pointer at once and don't store
// it.
OnlineListCommunicator *MemberListWebAdapter::onlineList()
{
    const auto communicator = MsgChannelManager::instance()->communicator(QStringLiteral("OnlineMember"));
    return qobject_cast<OnlineListCommunicator *>(communicator.get());
}

// ------------------------------------------------------- the page's calls --

void MemberListWebAdapter::onRefreshStudentList()
{
    if (OnlineListCommunicator *communicator = onlineList()) {
        communicator->sendOnlineMemberListReq(firstMember, memberPageCount);
    }
}

void MemberListWebAdapter::getUserList()
{
    qInfo() << "MemberListWebAdapter::getUserList";
    onRefreshStudentList();
    // Emitted right after the request is sent, without waiting for the member list to arrive.
    emit signal_readyToRefresh();
}

void MemberListWebAdapter::setMsgAuth(const QString &cmd)
{
    qInfo().noquote() << QStringLiteral("MemberListWebAdapter::setMsgAuth cmd - ") + cmd;
    JsonReader reader(cmd);
    const QString toAll = reader.getString(QStringLiteral("toAll"));
    const QString uid = reader.getString(QStringLiteral("uid"));
    const QString mute = reader.getString(QStringLiteral("mute"));
    // The wording is turned round: "enable" switches the mute on. Only the exact text "false"
    // lifts it; a missing or different value mutes. For example, toAll "true" with mute "true"
    // gives target "0" and "enable", and uid is then ignored.
    const QString unspeak = mute == QLatin1String("false") ? QStringLiteral("disable") : QStringLiteral("enable");
    const QString target = toAll == QLatin1String("true") ? QStringLiteral("0") : uid;

    ClientContext *context = ClientContext::instance();
    ClassEntry *entry = context ? context->currentClass() : nullptr;
    User *user = context ? context->currentUser() : nullptr;
    OnlineListCommunicator *communicator = onlineList();
    if (entry && user && entry->isExperienceLesson()) {
        // An experience lesson has no server-side mute: the decision is shown
        // at once and kept in the local store, from which a reload restores it.
        if (communicator) {
            emit communicator->sigUnspeakOpResult(target, unspeak, 1);
        }
        serializationCenter::instance()->setDisableAllMessage(entry->id(), user->id(), entry->category(),
                                                              mute != QLatin1String("false"));
        return;
    }
    if (communicator) {
        communicator->unspeakOperate(target, unspeak);
    }
    qInfo().noquote() << QStringLiteral("-- unspeak opt ") + target + QLatin1Char(' ') + unspeak;
}

void MemberListWebAdapter::setAudioAndVideoAuth(const QString &cmd)
{
    if (cmd.isEmpty()) {
        return;
    }
    qInfo().noquote() << QStringLiteral("MemberListWebAdapter::setAudioAndVideoAuth:") + cmd;
    JsonReader reader(cmd);
    const QString uid = reader.getString(QStringLiteral("uid"));
    // A missing type reads as 0, which ends the student's stream. Any positive value becomes 3, so
    // a request for 1 is sent and reported as 3.
    int type = reader.getInt(QStringLiteral("type"), 0);
    if (type > 0) {
        type = 3; // audio and video
    }

    // The class boards carry the invitation out; not from inside the page's call.
    QTimer::singleShot(0, NotificationCenter::instance(),
                       [uid, type] { emit NotificationCenter::instance()->signal_controlUserStream(uid, type); });

    const QString typeText = QString::number(type);
    // An unanswered invite is closed by the next call for the same student, whatever its type.
    // Since the entry is gone, a later updateUserStreamAuthorization reports no answer for it.
    if (pendingInvites.remove(uid) > 0) {
        reportStreamEvent(QStringLiteral("1012"), QStringLiteral("end_lianmaiStu"),
                          {{QStringLiteral("guestid"), uid},
                           {QStringLiteral("reason"), QStringLiteral("1")},
                           {QStringLiteral("type"), typeText}},
                          QStringLiteral("end_lianmaiStu:%1,type:%2").arg(uid, typeText));
    } else if (type != 0) {
        // The time stored here is the start of the duration reported with the answer.
        pendingInvites.insert(uid, Clock::current().currentDateTime());
        reportStreamEvent(QStringLiteral("1010"), QStringLiteral("lianmaiStu"),
                          {{QStringLiteral("guestid"), uid},
                           {QStringLiteral("way"), QStringLiteral("manual")},
                           {QStringLiteral("type"), typeText}},
                          QStringLiteral("lianmaiStu:%1,type:%2").arg(uid, typeText));
    } else {
        // Type 0 with no invite open, for example when the student had already answered: only the
        // end is reported.
        reportStreamEvent(QStringLiteral("1012"), QStringLiteral("end_lianmaiStu"),
                          {{QStringLiteral("guestid"), uid},
                           {QStringLiteral("reason"), QStringLiteral("1")},
                           {QStringLiteral("type"), typeText}},
                          QStringLiteral("end_lianmaiStu:%1,type:%2").arg(uid, typeText));
    }
}

// Carries the page's own switch to the client. notifyStreamTalk goes the other way and emits no
// signal itself, so the two don't trigger each other.
void MemberListWebAdapter::enableStreamTalk(bool enabled)
{
    qInfo().noquote() << QStringLiteral("MemberListWebAdapter::enableStreamTalk:enabled=") + boolText(enabled);
    emit NotificationCenter::instance()->signal_enableStreamTalk(enabled);
    const QString button = enabled ? QStringLiteral("on") : QStringLiteral("off");
    reportStreamEvent(QStringLiteral("1009"), QStringLiteral("lianmai_switch"), {{QStringLiteral("btn_name"), button}},
                      QStringLiteral("lianmai_switch:") + button);
}

// ------------------------------------------------------- the view's calls --

void MemberListWebAdapter::updateUserStreamAuthorization(const QString &userId, int streamType)
{
    qInfo().noquote() << QStringLiteral("MemberListWebAdapter::updateUserStreamAuthorization:userId=") + userId +
                             QStringLiteral(", streamType=") + QString::number(streamType);
    // The id stands inside a quoted script string, so it must be escaped or a quote in it would
    // break the call. Passing both values to one arg call also matters: a "%2" within the id is
    // then not taken for a placeholder.
    evaluateJavaScript(QStringLiteral("window.stuList.setAudioAndVedioInfo(JSON.stringify({'uid':'%1', 'type':%2}))")
                           .arg(utility::escapeJsString(userId), QString::number(streamType)));
    const auto found = pendingInvites.find(userId);
    // Changes that answer no open invite only update the page and aren't reported.
    if (found == pendingInvites.end()) {
        return;
    }
    // Read before the erase, which invalidates the iterator. An invite at 10:00:00.000 answered at
    // 10:00:04.250 gives 4250.
    const qint64 duration = found->msecsTo(Clock::current().currentDateTime());
    pendingInvites.erase(found);
    const QString typeText = QString::number(streamType);
    // The last argument is the status: stream type 0 is reported as 1, other types as 0.
    reportStreamEvent(QStringLiteral("1011"), QStringLiteral("lianmaiStu_ret"),
                      {{QStringLiteral("guestid"), userId},
                       {QStringLiteral("way"), QStringLiteral("manual")},
                       {QStringLiteral("duration"), QString::number(duration)},
                       {QStringLiteral("type"), typeText}},
                      QStringLiteral("lianmaiStu_ret:%1,type:%2").arg(userId, typeText), streamType == 0 ? 1 : 0);
}

void MemberListWebAdapter::updateUserHandupState(const QString &userId, bool handup)
{
    // Here handup is passed as quoted text, 'true' or 'false', while notifyStreamTalk passes a
    // bare boolean.
    evaluateJavaScript(
        QStringLiteral("window.stuList.setStudentHandupStatus(JSON.stringify({'uid':'%1', 'handup':'%2'}))")
            .arg(utility::escapeJsString(userId), boolText(handup)));
    qInfo().noquote() << QStringLiteral("MemberListWebAdapter::updateUserHandupState:userId=") + userId +
                             QStringLiteral(", handup=") + boolText(handup);
}

void MemberListWebAdapter::notifyStreamTalk(bool enabled)
{
    evaluateJavaScript(QStringLiteral("window.stuList.notifyStreamTalk(%1)").arg(boolText(enabled)));
}

void MemberListWebAdapter::setStudentTalkNum(const QString &userId, int talkNum)
{
    evaluateJavaScript(QStringLiteral("window.stuList.setStudentTalkNum(JSON.stringify({'uid':'%1', 'talkNum':%2}))")
                           .arg(utility::escapeJsString(userId), QString::number(talkNum)));
}

void MemberListWebAdapter::clearPendingInvites()
{
    // Dropped without a report: later answers to these invites still reach the page but no longer
    // produce a "lianmaiStu_ret" event.
    pendingInvites.clear();
}
