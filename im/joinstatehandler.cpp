/*
 * Combines the av, channel and scribble joins and the document recovery into one result for the
 * class room. Each step keeps flags for begun, done and ok, and outcomes are judged on these flags
 * together, so the steps may finish in different orders. Successes pass through
 * checkIsAllConnectSuccess to the recovery check, failures through checkConnectFailed, and either
 * path may reach notifyResult, which updates the toasts before it emits signal_stop_join_waiting.
 * Timers feed the same paths when an answer stays away. A join must be announced before its
 * outcome, because a failure counts only for a step that has begun.
 */
#include "im/joinstatehandler.h"

#include "model/classentry.h"
#include "model/clientcontext.h"
#include "model/notificationcenter.h"
#include "foundation/clock.h"
#include "im/connectstatehandler.h"
#include "report/reportcatalogue.h"
#include "report/scribblereports.h"
#include "widgets/toasttipmanager.h"

#include <QDebug>
#include <QTimerEvent>

namespace {

// Standing toasts (type 1) keep their duration argument for the toast stack.
constexpr int kStandingToast = 1;
constexpr int kToastDurationMs = 5000;

// Gives the text key for results that rewrite the waiting toast. Success and the two combined
// failures have their own cases in showResultTip and don't come through here.
const char *resultKey(eJoinStateResult code)
{
    switch (code) {
    case JOIN_AV_FAILED:
        return "streamInitFailed";
    case JOIN_CHANNEL_FAILED:
        return "channelconnectfailed";
    case JOIN_SCRIBBLE_FAILED:
        return "scribbleconnectfailed";
    case JOIN_DOC_RECOVER_FAILED:
        return "docrecoverfailed";
    default:
        return "";
    }
}

} // namespace

JoinStateHandler::JoinStateHandler()
{
    // A recovery outcome can come from this signal or from recoverWaitTimer; both end in
    // recoverDocFinished, which stops the wait.
    connect(NotificationCenter::instance(), &NotificationCenter::signal_docRecoverFinished, this,
            &JoinStateHandler::recoverDocFinished);
}

JoinStateHandler::~JoinStateHandler()
{
    reset();
}

bool JoinStateHandler::isClassInactive() const
{
    const ClientContext *context = ClientContext::instance();
    const ClassEntry *entry = context ? context->currentClass() : nullptr;
    return !entry || !entry->isActive();
}

void JoinStateHandler::start()
{
    if (isClassInactive()) {
        return;
    }
    qDebug() << "JoinStateHandler::start Show connecting Tip";
    waitingToastId = showToast(kStandingToast, QStringLiteral("waitingconnect"), kToastDurationMs);
    emit NotificationCenter::instance()->signal_start_join_waiting();
}

// Clearing avDone along with avOk keeps isAvFailed false while the new attempt runs. A check timer
// that already runs is kept, since the timeout is measured from avJoinStartedAt and not from the
// timer's start.
void JoinStateHandler::avJoin()
{
    if (isClassInactive()) {
        return;
    }
    qDebug() << "JoinStateHandler:av join";
    avJoinStartedAt = Clock::current().currentDateTime();
    avOk = false;
    avDone = false;
    avJoining = true;
    startAVCheckTimeOutTimer();
}

void JoinStateHandler::avJoinFinished(bool ok)
{
    if (isClassInactive()) {
        return;
    }
    qDebug().nospace() << "JoinStateHandler:av join finished:" << ok;
    avDone = true;
    if (!ok) {
        // avOk keeps its value: a failure counts only after avJoin cleared it.
        checkConnectFailed(1);
        return;
    }
    // Only the change from not joined to joined triggers the overall check, so a repeated success
    // doesn't notify again. The check timer is left to stop itself: its next tick sees avOk set.
    if (!avOk) {
        avOk = true;
        checkIsAllConnectSuccess();
    }
}

void JoinStateHandler::stopAVCheckTimer()
{
    qDebug() << "JoinStateHandler::stopAVCheckTimer";
    killTimerId(avCheckTimer);
}

void JoinStateHandler::scribbleJoin()
{
    if (isClassInactive()) {
        return;
    }
    qDebug() << "JoinStateHandler:scribble join";
    scribbleOk = false;
    scribbleDone = false;
    scribbleJoining = true;
    scribbleJoinStartedAt = Clock::current().currentDateTime();
    startScribbleCheckTimer();
}

void JoinStateHandler::scribbleJoinFinished(bool ok)
{
    if (isClassInactive()) {
        return;
    }
    qDebug().nospace() << "JoinStateHandler:scribble join finished:" << ok;
    scribbleDone = true;
    if (!ok) {
        // Unlike the av step, a failure here also cancels an earlier success, so a scribble room
        // lost after joining counts as failed.
        scribbleOk = false;
        checkConnectFailed(3);
        return;
    }
    if (!scribbleOk) {
        scribbleOk = true;
        checkIsAllConnectSuccess();
    }
    // The other steps may still be open, so the toast is closed here without waiting for the
    // overall success. If that success was just reached, closeFailTips has already zeroed the id
    // and nothing is closed twice.
    if (scribbleFailToastId > 0) {
        closeToast(scribbleFailToastId);
        scribbleFailToastId = 0;
    }
}

// No timer watches this step: it stays unfinished until channelJoinFinished is called.
void JoinStateHandler::channelJoin()
{
    if (isClassInactive()) {
        return;
    }
    qDebug() << "JoinStateHandler:channel join";
    channelOk = false;
    channelDone = false;
    channelJoining = true;
}

void JoinStateHandler::channelJoinFinished(bool ok)
{
    if (isClassInactive()) {
        return;
    }
    qDebug().nospace() << "JoinStateHandler:channel join finished:" << ok;
    channelDone = true;
    if (!ok) {
        channelOk = false;
        checkConnectFailed(2);
        return;
    }
    if (!channelOk) {
        channelOk = true;
        checkIsAllConnectSuccess();
    }
    if (channelFailToastId > 0) {
        closeToast(channelFailToastId);
        channelFailToastId = 0;
    }
}

void JoinStateHandler::startRecoverDoc()
{
    // Stopped before the class check, so that an old wait can't fire later even when the class is
    // no longer active.
    killTimerId(recoverWaitTimer);
    if (isClassInactive()) {
        return;
    }
    qDebug() << "JoinStateHandler:startRecoverDoc";
    recoverStarted = true;
    recoverFinished = false;
    recoverOk = false;
    emit NotificationCenter::instance()->signal_enable_user_operate(false);
}

void JoinStateHandler::recoverDocFinished(bool ok)
{
    killTimerId(recoverWaitTimer);
    if (isClassInactive()) {
        return;
    }
    qDebug().nospace() << "JoinStateHandler::recoverDocFinished:" << ok;
    // Both flags must be set before the check, which reads them. If a join is still open, the
    // outcome is remembered and used when the last join succeeds. The user may operate again after
    // a failed recovery too.
    recoverOk = ok;
    recoverFinished = true;
    checkIsAllConnectSuccess();
    emit NotificationCenter::instance()->signal_enable_user_operate(true);
}

void JoinStateHandler::reset()
{
    qDebug() << "JoinStateHandler:reset";
    stopAVCheckTimer();
    stopScribbleCheckTimer();
    killTimerId(resultDelayTimer);
    killTimerId(recoverWaitTimer);
    avJoining = channelJoining = scribbleJoining = recoverStarted = false;
    channelOk = scribbleOk = avOk = recoverOk = recoverFinished = false;
    channelDone = scribbleDone = avDone = false;
    // An invalid start time also keeps timerEvent from measuring a timeout against it.
    scribbleJoinStartedAt = QDateTime();
    avJoinStartedAt = QDateTime();
    recoverFailedAt = QDateTime();
    waitingToastId = 0;
    channelFailToastId = 0;
    scribbleFailToastId = 0;
}

void JoinStateHandler::startAVCheckTimeOutTimer()
{
    // A second startTimer would overwrite the id, and the first timer could then no longer be
    // stopped.
    if (avCheckTimer == 0) {
        avCheckTimer = startTimer(kCheckIntervalMs, Qt::CoarseTimer);
    }
}

void JoinStateHandler::startScribbleCheckTimer()
{
    if (scribbleCheckTimer == 0) {
        scribbleCheckTimer = startTimer(kCheckIntervalMs, Qt::CoarseTimer);
    }
}

void JoinStateHandler::stopScribbleCheckTimer()
{
    qDebug() << "JoinStateHandler::stopScribbleCheckTimer";
    killTimerId(scribbleCheckTimer);
}

// Takes the id by reference and zeroes it: 0 means "not running", which the start guards and
// timerEvent rely on. Calling it for a stopped timer does nothing.
void JoinStateHandler::killTimerId(int &timerId)
{
    if (timerId != 0) {
        killTimer(timerId);
        timerId = 0;
    }
}

// The scribble room is optional: if its join never began, it doesn't hold up success. The av and
// channel joins have no such exception.
bool JoinStateHandler::isScribbleReady() const
{
    return !scribbleJoining || scribbleOk;
}

void JoinStateHandler::checkIsAllConnectSuccess()
{
    qDebug() << "JoinStateHandler:checkIsAllConnectSuccess";
    if (channelOk && isScribbleReady() && avOk) {
        checkRecoverDocAfterConnectSuccess();
    }
}

void JoinStateHandler::checkRecoverDocAfterConnectSuccess()
{
    // Without a started recovery there is nothing to wait for, so the joins alone decide.
    if (!recoverStarted || (recoverFinished && recoverOk)) {
        notifyResult(JOIN_SUCCESS);
        return;
    }
    // The failure is announced at once, but resultDelayTimer follows it with JOIN_SUCCESS after
    // 3000 ms, so a failed recovery doesn't keep the class room waiting.
    if (recoverFinished) {
        notifyResult(JOIN_DOC_RECOVER_FAILED);
        recoverFailedAt = Clock::current().currentDateTime();
        if (resultDelayTimer == 0) {
            resultDelayTimer = startTimer(kResultDelayMs, Qt::CoarseTimer);
        }
        reportKeyTip(QStringLiteral("common"), QStringLiteral("8"), QString());
        return;
    }
    qDebug() << "JoinStateHandler:wait doc recover callback";
    // Recovery is still running. If no outcome comes within 30000 ms, the timer reports it as
    // failed.
    if (recoverWaitTimer == 0) {
        recoverWaitTimer = startTimer(kRecoverWaitMs, Qt::CoarseTimer);
    }
}

// Picks one result by rank: av first, then channel and scribble together, then either alone. If av
// has failed and the channel fails next, trigger 2 still gives JOIN_AV_FAILED. The trigger matters
// only when channel and scribble have both failed, to name the one that failed last. If no step
// counts as failed, nothing is notified.
void JoinStateHandler::checkConnectFailed(int trigger)
{
    if (isAvFailed()) {
        qDebug() << "JoinStateHandler:checkConnectFailed:JOIN_AV_FAILED";
        notifyResult(JOIN_AV_FAILED);
    } else if (isChannelFailed() && isScribbleFailed()) {
        qDebug() << "JoinStateHandler:checkConnectFailed:JOIN_CHANNEL_SCRIBBLE_FAILED";
        if (trigger == 2) {
            notifyResult(JOIN_CHANNEL_SCRIBBLE_FAILED_BY_CHANNEL);
        } else if (trigger == 3) {
            notifyResult(JOIN_CHANNEL_SCRIBBLE_FAILED_BY_SCRIBBLE);
        } else {
            // Reached with trigger 1 when av had joined earlier and then reports a failure: avOk
            // is still true, so isAvFailed is false, while channel and scribble are both down.
            notifyResult(JOIN_AV_FAILED);
        }
    } else if (isChannelFailed()) {
        qDebug() << "JoinStateHandler:checkConnectFailed:JOIN_CHANNEL_FAILED";
        notifyResult(JOIN_CHANNEL_FAILED);
    } else if (isScribbleFailed()) {
        qDebug() << "JoinStateHandler:checkConnectFailed:JOIN_SCRIBBLE_FAILED";
        notifyResult(JOIN_SCRIBBLE_FAILED);
    }
}

void JoinStateHandler::notifyResult(eJoinStateResult code)
{
    qDebug().nospace() << "JoinStateHandler:notifyResult:" << int(code);
    // On success this also starts ConnectStateHandler, so it is started before the signal's
    // receivers run.
    showResultTip(code);
    emit NotificationCenter::instance()->signal_stop_join_waiting(code);
}

// A first failure rewrites the waiting toast, a second one gets a toast of its own. If the channel
// fails first, the waiting toast shows "channelconnectfailed"; when scribble then fails, a
// separate toast with "scribbleconnectfailed" joins it.
void JoinStateHandler::showResultTip(eJoinStateResult code)
{
    switch (code) {
    case JOIN_SUCCESS:
        closeToast(waitingToastId);
        waitingToastId = 0;
        closeFailTips();
        ConnectStateHandler::instance()->start();
        break;
    case JOIN_CHANNEL_SCRIBBLE_FAILED_BY_SCRIBBLE:
        scribbleFailToastId = showToast(kStandingToast, QStringLiteral("scribbleconnectfailed"), kToastDurationMs);
        break;
    case JOIN_CHANNEL_SCRIBBLE_FAILED_BY_CHANNEL:
        channelFailToastId = showToast(kStandingToast, QStringLiteral("channelconnectfailed"), kToastDurationMs);
        break;
    default:
        updateToastText(waitingToastId, QString::fromLatin1(resultKey(code)));
        break;
    }
}

void JoinStateHandler::closeFailTips()
{
    if (channelFailToastId > 0) {
        closeToast(channelFailToastId);
        channelFailToastId = 0;
    }
    if (scribbleFailToastId > 0) {
        closeToast(scribbleFailToastId);
        scribbleFailToastId = 0;
    }
}

void JoinStateHandler::timerEvent(QTimerEvent *event)
{
    const int id = event->timerId();
    const QDateTime now = Clock::current().currentDateTime();
    if (id == avCheckTimer && id != 0) {
        if (avJoining && !avOk) {
            // secsTo drops fractions, so more than 30 means at least 31 full seconds. With a look
            // every 2 seconds, the one at 30 passes and the one at about 32 reports the timeout.
            if (avJoinStartedAt.isValid() && avJoinStartedAt.secsTo(now) > kAvTimeoutSeconds) {
                qDebug() << "JoinStateHandler::timerEvent:av timeout";
                // The flags make isAvFailed true for checkConnectFailed below. A success that
                // arrives after the timeout is still accepted, as avJoinFinished only looks at
                // avOk.
                avOk = false;
                avDone = true;
                reportAVEventRet(QStringLiteral("av_join_ret"), QStringLiteral("1000"), QStringLiteral("av_join_ret"),
                                 1, QStringLiteral("timeout"), QString());
                stopAVCheckTimer();
                checkConnectFailed(1);
            }
        } else {
            stopAVCheckTimer();
        }
    } else if (id == scribbleCheckTimer && id != 0) {
        if (scribbleJoining && !scribbleOk) {
            if (scribbleJoinStartedAt.isValid() && scribbleJoinStartedAt.secsTo(now) > kScribbleTimeoutSeconds) {
                qDebug() << "JoinStateHandler::timerEvent:scribble timeout";
                scribbleOk = false;
                scribbleDone = true;
                stopScribbleCheckTimer();
                checkConnectFailed(3);
                reportScribbleEnterRoomRet(1, QStringLiteral("timeout"));
            }
        } else {
            stopScribbleCheckTimer();
        }
    } else if (id == resultDelayTimer && id != 0) {
        // Qt timers repeat, so this one is stopped after its single use. A receiver that calls
        // reset during the signal does no harm, since the id is then already 0.
        notifyResult(JOIN_SUCCESS);
        killTimerId(resultDelayTimer);
    } else if (id == recoverWaitTimer && id != 0) {
        killTimerId(recoverWaitTimer);
        // Silence is handled as a failed recovery: if the joins still hold, this gives
        // JOIN_DOC_RECOVER_FAILED now and JOIN_SUCCESS 3 seconds later.
        recoverDocFinished(false);
    } else {
        QObject::timerEvent(event);
    }
}
