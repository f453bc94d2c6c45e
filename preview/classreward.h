#pragma once

#include <QList>
#include <QObject>
#include <QString>

// The reward controller of one class. The client context makes a new one
// with its class mode whenever a class becomes current and drops the old
// one; everybody reaches it through ClientContext::classReward(). It checks
// a teacher's reward against the class mode, the class's limit and the
// same-student throttle, sends it through the business service, announces
// a success to the class room and keeps the class-wide reward count the
// badges show. GUI thread only.
class ClassReward : public QObject
{
    Q_OBJECT

public:
    // The refusals a teacher sees as tips; ChannelDisconnected is only
    // returned by sendReward, the others are also emitted.
    enum ClassRewardErrorCode {
        NoError = 0,
        TooFrequent = 1,
        MaxRewardReached = 2,
        NotSupported = 3,
        NetworkError = 4,
        ChannelDisconnected = 5,
    };
    Q_ENUM(ClassRewardErrorCode)

    // A one-to-one class (mode 1) allows 1000 rewards; other modes have no
    // limit.
    explicit ClassReward(int classMode);
    ~ClassReward() override;

    // Rewards the students: a ClassRewardErrorCode. With the message channel
    // down the user is asked to wait and nothing is emitted; any other
    // refusal is also emitted through onSendRewardFailed.
    int sendReward(const QList<QString> &targetUserIds, const int &count, bool rewardAll);

    // Asks the server for the class's counts once the class runs; false when
    // nothing was asked.
    bool getRewardFromServer();
    // Asks for one student's count once the class runs (never in a trial
    // lesson); the answer arrives through the business service's signals.
    // False when nothing was asked.
    bool getUserRewardFromServer(const QString &targetUserId);

    // The class-wide count as the server last reported it; stored without
    // a signal.
    void setTotalCount(int count);
    int rewardCount() const { return m_rewardCount; }

    bool isRewardSupported() const;
    // 1000 in a one-to-one class, else 0 (no limit).
    int maxRewardCount() const { return m_rewardLimit; }

signals:
    // A reward went through: the teacher's board plays it.
    void onRewardFired(const QList<QString> &target_userIds, int count);
    void onRewardCountChanged(int count);
    void onSendRewardFailed(ClassReward::ClassRewardErrorCode ec);

public slots:
    void onGetClassReward(int rewardCount);
    void onSendClassRewardFailed();
    // data: the reply's data object as JSON text, announced to the room
    // unchanged when not empty.
    void onSendClassRewardSuccessed(const QList<QString> &target_ids, int count, bool rewardAll, const QString &data);

private:
    int checkAndSendReward(const QList<QString> &targetUserIds, const int &count, bool rewardAll);
    bool requestSendReward(const QList<QString> &targetUserIds, const int &count, bool rewardAll);

    int m_classMode = 0;
    int m_rewardLimit = 0;
    int m_rewardCount = 0;
    // The throttle's start on the injectable clock, valid once started.
    qint64 m_throttleStartMs = 0;
    bool m_throttleStarted = false;
};
