#include "tools/studentrankdatas.h"

#include "classboard/notificationcenter.h"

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
}

void StudentRankDatas::addReward(const QString &userId, int count)
{
    m_rewards[userId] += count;
}
