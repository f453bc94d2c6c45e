/*
 * Keeps a reward count per user id, fed by direct calls and, between startTracking() and reset(),
 * by two hub signals. One signal sets a count and the other adds to it, so their order matters.
 */
#include "tools/studentrankdatas.h"

#include "model/notificationcenter.h"

StudentRankDatas *StudentRankDatas::instance()
{
    static StudentRankDatas *s_instance = nullptr;
    if (!s_instance) {
        s_instance = new StudentRankDatas();
    }
    return s_instance;
}

void StudentRankDatas::reset()
{
    NotificationCenter::instance()->disconnect(this);
    m_rewards.clear();
    m_tracking = false;
}

void StudentRankDatas::addReward(const QString &userId, int count)
{
    m_rewards[userId] += count;
}

void StudentRankDatas::startTracking()
{
    // A second connection would add each score twice.
    if (m_tracking) {
        return;
    }
    m_tracking = true;
    NotificationCenter *hub = NotificationCenter::instance();
    connect(hub, &NotificationCenter::signal_studentRankUpdatedUser, this, &StudentRankDatas::onUserUpdated);
    connect(hub, &NotificationCenter::signal_studentRankUpdatedScore, this, &StudentRankDatas::onScoreUpdated);
}

void StudentRankDatas::onUserUpdated(const QString &uid, const QString &, const QString &, int rewardNum)
{
    // Replaces the count: with 5 stored, a 3 gives 3 here but 8 in onScoreUpdated().
    m_rewards[uid] = rewardNum;
}

void StudentRankDatas::onScoreUpdated(const QString &uid, int rewardNum)
{
    addReward(uid, rewardNum);
}
