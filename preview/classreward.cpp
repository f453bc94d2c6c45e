/*
 * Decides whether a teacher's reward may be sent, passes it to the business service and turns the
 * outcome into signals. A send runs through the channel check, the local checks with the throttle,
 * and then the request; the service's signals later bring success or failure back to the slots
 * here. The class-wide count is not raised by a send: it changes only when a server count arrives
 * through onGetClassReward or setTotalCount, and the limit check relies on it.
 */
#include "preview/classreward.h"

#include "business/businessservice.h"
#include "foundation/clock.h"
#include "im/msgchannelmanager.h"
#include "model/classentry.h"
#include "model/classruntimeinfo.h"
#include "model/clientcontext.h"
#include "model/user.h"
#include "report/reportmanager.h"
#include "widgets/confirmdialog.h"

#include <QDebug>

namespace {

// The comparison is strict: a repeat after 1999 ms is refused, one after 2000 ms passes.
constexpr qint64 ThrottleMs = 2000;

// The student last rewarded alone, shared by every class's controller: a new
// class does not reopen the throttle of the student just rewarded.
QString &lastRewardedUserId()
{
    static QString id;
    return id;
}

} // namespace

ClassReward::ClassReward(int classMode)
    : m_classMode(classMode)
    , m_rewardLimit(classMode == 1 ? 1000 : 0)
{
    // The service has to exist when the controller is made, since its signals are connected only
    // here.
    ClientContext *context = ClientContext::instance();
    BusinessService *service = context ? context->businessService() : nullptr;
    if (!service) {
        qDebug() << "[ERROR]: " << 34;
        return;
    }
    connect(service, &BusinessService::signal_getClassReward, this, &ClassReward::onGetClassReward);
    connect(service, &BusinessService::signal_sendClassRewardFailed, this, &ClassReward::onSendClassRewardFailed);
    connect(service, &BusinessService::signal_sendClassRewardSuccessed, this, &ClassReward::onSendClassRewardSuccessed);
}

ClassReward::~ClassReward() = default;

bool ClassReward::isRewardSupported() const
{
    return m_classMode == 1 || m_classMode == 2 || m_classMode == 4;
}

int ClassReward::sendReward(const QList<QString> &targetUserIds, const int &count, bool rewardAll)
{
    ClientContext *context = ClientContext::instance();
    // Missing runtime info does not block the reward; only a channel known to be offline does.
    // This check comes before the throttle, so a refused click does not make the next one too
    // frequent.
    if (const ClassRuntimeInfo *runtime = context ? context->runtimeInfo() : nullptr;
        runtime && !runtime->isChannelOnline()) {
        reportInfo(QStringLiteral("reward-but-channel-disconnect"));
        popTipDialogWithKey(QStringLiteral("waitforreward"), true, nullptr);
        return ChannelDisconnected;
    }
    const int result = checkAndSendReward(targetUserIds, count, rewardAll);
    // Only refusals found right away are emitted here. A failure the service reports later is
    // emitted by onSendClassRewardFailed.
    if (result != NoError) {
        emit onSendRewardFailed(static_cast<ClassRewardErrorCode>(result));
    }
    return result;
}

int ClassReward::checkAndSendReward(const QList<QString> &targetUserIds, const int &count, bool rewardAll)
{
    if (!isRewardSupported()) {
        return NotSupported;
    }
    // A limit of 0 means none. In a one-to-one class a send passes at a count of 999 and is
    // refused at 1000.
    if (m_rewardLimit > 0 && m_rewardCount >= m_rewardLimit) {
        return MaxRewardReached;
    }
    // This must stay ahead of the throttle, which calls first() on the list, and that needs at
    // least one entry.
    if (targetUserIds.isEmpty()) {
        return NotSupported;
    }
    const qint64 now = Clock::nowMs();
    QString &lastId = lastRewardedUserId();
    // Only the first id is compared, and only with the latest single reward. After A at 0 ms and A
    // again at 1500 ms the second is refused, but with B rewarded at 500 ms in between A passes,
    // because B is now the remembered one.
    if (m_throttleStarted && !rewardAll && targetUserIds.first() == lastId && now - m_throttleStartMs < ThrottleMs) {
        return TooFrequent;
    }
    // The throttle moves before the request, even one that is not issued.
    if (rewardAll) {
        lastId.clear();
        m_throttleStarted = false;
    } else {
        lastId = targetUserIds.first();
        m_throttleStartMs = now;
        m_throttleStarted = true;
    }
    // The request returns just a bool, so missing data, a count of 0 or less and a refusal by the
    // service all become NetworkError.
    return requestSendReward(targetUserIds, count, rewardAll) ? NoError : NetworkError;
}

bool ClassReward::requestSendReward(const QList<QString> &targetUserIds, const int &count, bool rewardAll)
{
    ClientContext *context = ClientContext::instance();
    const ClassEntry *entry = context ? context->currentClass() : nullptr;
    const User *user = context ? context->currentUser() : nullptr;
    BusinessService *service = context ? context->businessService() : nullptr;
    if (!entry || !user || !service || targetUserIds.isEmpty() || count <= 0) {
        return false;
    }
    return service->sendClassReward(entry->lessonId(), user->token(), targetUserIds, count, rewardAll);
}

void ClassReward::onSendClassRewardSuccessed(const QList<QString> &target_ids, int count, bool, const QString &data)
{
    // The room is told before the local signal goes out. Without reply data there is nothing to
    // announce, yet the reward still fires locally.
    if (!data.isEmpty()) {
        ClientContext *context = ClientContext::instance();
        const ClassEntry *entry = context ? context->currentClass() : nullptr;
        MsgChannelManager::instance()->sendRewardMsg(entry ? entry->lessonId() : QString(), data);
    }
    emit onRewardFired(target_ids, count);
}

void ClassReward::onSendClassRewardFailed()
{
    emit onSendRewardFailed(NetworkError);
}

void ClassReward::onGetClassReward(int rewardCount)
{
    // A count already stored, whether by an earlier reply or by setTotalCount, emits nothing:
    // after setTotalCount(7) a reply of 7 stays silent.
    if (rewardCount == m_rewardCount) {
        return;
    }
    m_rewardCount = rewardCount;
    emit onRewardCountChanged(rewardCount);
}

void ClassReward::setTotalCount(int count)
{
    m_rewardCount = count;
}

bool ClassReward::getRewardFromServer()
{
    ClientContext *context = ClientContext::instance();
    const ClassEntry *entry = context ? context->currentClass() : nullptr;
    const User *user = context ? context->currentUser() : nullptr;
    if (!entry || !user) {
        return false;
    }
    qDebug().noquote().nospace() << "ClassReward::getRewardFromServer:" << entry->lessonId();
    // The context needs no check here, because a non-null entry and user can only have come from
    // an existing one.
    BusinessService *service = context->businessService();
    if (!service || entry->status() < ClassEntry::StatusOngoing) {
        return false;
    }
    // No student id is given, which asks for the class instead of the one student
    // getUserRewardFromServer names.
    return service->getClassReward(entry->lessonId(), user->token(), QString());
}

bool ClassReward::getUserRewardFromServer(const QString &targetUserId)
{
    ClientContext *context = ClientContext::instance();
    const ClassEntry *entry = context ? context->currentClass() : nullptr;
    const User *user = context ? context->currentUser() : nullptr;
    BusinessService *service = context ? context->businessService() : nullptr;
    if (!entry || !user || entry->isExperienceLesson() || !service || entry->status() <= ClassEntry::StatusWaiting) {
        return false;
    }
    return service->getClassReward(entry->lessonId(), user->token(), targetUserId);
}
