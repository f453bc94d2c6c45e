#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

// The reward controller of one class. The client context makes a new one for
// every class that becomes current; it follows the business service's reward
// answers. GUI thread only.
class ClassReward : public QObject
{
    Q_OBJECT

public:
    // A one-to-one class (mode 1) allows at most 1000 rewards; other modes
    // have no limit (0).
    explicit ClassReward(int classMode);
    ~ClassReward() override;

    int maxRewardCount() const { return m_maxRewardCount; }
    // The class's reward total and one member's count, as the server last told them.
    int totalRewardCount() const { return m_totalCount; }
    int rewardCount(const QString &userId) const { return m_userCounts.value(userId); }

    // Asks the server for the class's reward data once the class has started;
    // false without a current class and user, or before the start.
    bool getRewardFromServer();
    // Asks the server for one member's reward in the class once it has
    // started (not in an experience lesson); the answer arrives through the
    // business service's reward signals. False when nothing was asked.
    bool getUserRewardFromServer(const QString &userId);
    // Emits onRewardCountChanged when the total changes.
    void setTotalCount(int count);

    enum SendResult { Sent = 0, RepeatedTooSoon = 1, LimitReached = 2, NothingToSend = 3, ChannelDisconnected = 5 };
    // Rewards the members (or, with all, the whole class): 0 sent; 1 the same
    // single member again within 2000 ms; 2 the class's limit reached; 3 an
    // empty list, a count below 1 or no class to send for; 5 the message
    // channel is down (the user sees "waitforreward"). A non-zero result is
    // also emitted as signal_sendRewardFailed.
    int sendReward(const QStringList &userIds, const int &count, bool all);

signals:
    void onRewardCountChanged(int count);
    void signal_sendRewardFailed(int result);
    // A reward was sent for the members: the teacher's board plays it.
    void onRewardFired(const QList<QString> &userIds, int count);

private slots:
    void onClassRewardCountChanged(const QString &userId, int allCount, int userCount);

private:
    int m_maxRewardCount = 0;
    int m_totalCount = 0;
    QString m_lastSingleUser;
    qint64 m_lastSingleRewardMs = 0;
    QHash<QString, int> m_userCounts;
};
