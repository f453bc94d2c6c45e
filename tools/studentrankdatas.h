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

    void addReward(const QString &userId, int count);
    int rewardCount(const QString &userId) const { return m_rewards.value(userId, 0); }
    bool isEmpty() const { return m_rewards.isEmpty(); }

private:
    StudentRankDatas() = default;

    QHash<QString, int> m_rewards;
};
