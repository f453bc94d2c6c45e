/*
 * Sends class rewards through the business service and keeps the counts the server reports back.
 * Requests take the lesson, user and token from the client context at call time, so they fail
 * cleanly when no class is current. Sending does not touch the stored counts: they change when
 * signal_classRewardCountChanged arrives, and the total then goes out as onRewardCountChanged.
 */
#include "tools/classreward.h"

#include "model/classentry.h"
#include "model/classruntimeinfo.h"
#include "model/clientcontext.h"
#include "business/businessservice.h"
#include "model/user.h"
#include "foundation/clock.h"
#include "widgets/toasttipmanager.h"
#include "widgets/uiresourcemanager.h"

#include <QDebug>

ClassReward::ClassReward(int classMode)
    : m_maxRewardCount(classMode == 1 ? 1000 : 0)
{
    ClientContext *context = ClientContext::instance();
    // Without a service the object still exists, but it is never connected and its counts stay as
    // they are until setTotalCount is called.
    BusinessService *service = context ? context->businessService() : nullptr;
    if (!service) {
        qCritical() << "ClassReward::ClassReward: business service is null";
        return;
    }
    connect(service, &BusinessService::signal_classRewardCountChanged, this, &ClassReward::onClassRewardCountChanged);
}

ClassReward::~ClassReward() = default;

bool ClassReward::getRewardFromServer()
{
    ClientContext *context = ClientContext::instance();
    const ClassEntry *entry = context ? context->currentClass() : nullptr;
    const User *user = context ? context->currentUser() : nullptr;
    if (!entry || !user) {
        return false;
    }
    qDebug().noquote().nospace() << "ClassReward::getRewardFromServer:" << entry->lessonId();
    if (entry->status() < ClassEntry::StatusOngoing) {
        return false;
    }
    return context->businessService()->getClassReward(entry->lessonId(), user->token(), user->id());
}

bool ClassReward::getUserRewardFromServer(const QString &userId)
{
    ClientContext *context = ClientContext::instance();
    const ClassEntry *entry = context ? context->currentClass() : nullptr;
    const User *user = context ? context->currentUser() : nullptr;
    BusinessService *service = context ? context->businessService() : nullptr;
    if (!entry || !user || !service || entry->isExperienceLesson() || entry->status() <= ClassEntry::StatusWaiting) {
        return false;
    }
    return service->getClassReward(entry->lessonId(), user->token(), userId);
}

void ClassReward::setTotalCount(int count)
{
    if (count == m_totalCount) {
        return;
    }
    m_totalCount = count;
    emit onRewardCountChanged(count);
}

void ClassReward::onClassRewardCountChanged(const QString &userId, int allCount, int userCount)
{
    // Stored before the total is announced, so a listener asking for this member's count gets the
    // new one. An unchanged total emits nothing, though the member's count is still updated.
    m_userCounts.insert(userId, userCount);
    setTotalCount(allCount);
}

int ClassReward::sendReward(const QStringList &userIds, const int &count, bool all)
{
    const auto fail = [this](int result) {
        qWarning() << "ClassReward::sendReward: result" << result;
        emit signal_sendRewardFailed(result);
        return result;
    };
    ClientContext *context = ClientContext::instance();
    const ClassEntry *entry = context ? context->currentClass() : nullptr;
    const User *user = context ? context->currentUser() : nullptr;
    BusinessService *service = context ? context->businessService() : nullptr;
    if ((userIds.isEmpty() && !all) || count < 1 || !entry || !user || !service) {
        return fail(NothingToSend);
    }
    // The count applies per listed member. With a total of 997, one reward for three members makes
    // exactly 1000 and passes; from 998 it makes 1001 and is refused.
    if (m_maxRewardCount > 0 && m_totalCount + count * qMax(1, int(userIds.size())) > m_maxRewardCount) {
        return fail(LimitReached);
    }
    const qint64 now = Clock::nowMs();
    if (!all && userIds.size() == 1) {
        // Sent at 10000 ms, the same member is refused at 11999 and accepted at 12000. Only the
        // latest single member is remembered, so rewarding someone else in between lifts the wait.
        if (userIds.first() == m_lastSingleUser && now - m_lastSingleRewardMs < 2000) {
            return fail(RepeatedTooSoon);
        }
    }
    // No runtime info counts as online, so the reward is sent.
    if (ClassRuntimeInfo *runtime = context->runtimeInfo(); runtime && !runtime->isChannelOnline()) {
        showToast(0, UiResourceManager::instance()->getString(QStringLiteral("waitforreward")), 3000);
        return fail(ChannelDisconnected);
    }
    // Recorded only after the checks have passed, so a refused attempt does not start the 2000 ms
    // wait.
    if (!all && userIds.size() == 1) {
        m_lastSingleUser = userIds.first();
        m_lastSingleRewardMs = now;
    }
    service->sendClassReward(entry->lessonId(), user->token(), userIds, count, all);
    emit onRewardFired(userIds, count);
    return Sent;
}
