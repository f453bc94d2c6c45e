#pragma once

#include <QHash>
#include <QObject>
#include <QString>

// The per-user reward ranking of the current class. Process-wide, created on
// first use, never deleted; GUI thread only.
class StudentRankDatas : public QObject
{
    Q_OBJECT

public:
    static StudentRankDatas *instance();

    // Stops following the classroom hub and forgets the ranking (the class
    // was left).
    void reset();

    // Follows the hub's rank updates of the class's students: a user's
    // announced reward count, or a score added to it.
    void startTracking();
    bool isTracking() const { return m_tracking; }

    void addReward(const QString &userId, int count);
    int rewardCount(const QString &userId) const { return m_rewards.value(userId, 0); }
    bool isEmpty() const { return m_rewards.isEmpty(); }

private:
    StudentRankDatas() = default;

    void onUserUpdated(const QString &uid, const QString &avatar, const QString &uname, int rewardNum);
    void onScoreUpdated(const QString &uid, int rewardNum);

    QHash<QString, int> m_rewards;
    bool m_tracking = false;
};
