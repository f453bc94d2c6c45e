#pragma once

#include <QBasicTimer>
#include <QLabel>
#include <QList>
#include <QPixmap>
#include <QQueue>
#include <QStringList>

// The class reward animation: plays a ".pnga" once for every queued reward,
// centred over its parent, then hides. GUI thread only.
class ClassRewardPlayer : public QLabel
{
    Q_OBJECT

public:
    ClassRewardPlayer(const QString &pngaResource, QWidget *parent = nullptr);

    // Queues one showing of the animation for the rewarded users.
    void playRewards(const QStringList &userIds, int count);

    int queuedRewards() const { return m_queue.size(); }
    int playedRewards() const { return m_played; }
    bool isPlaying() const { return m_timer.isActive(); }
    int frameCount() const { return m_frames.size(); }

signals:
    void signal_rewardPlayed(const QStringList &userIds, int count);

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    struct Reward
    {
        QStringList userIds;
        int count = 0;
    };

    void playNext();

    QList<QPixmap> m_frames;
    int m_intervalMs = 40;
    QQueue<Reward> m_queue;
    Reward m_current;
    int m_frameIndex = 0;
    int m_played = 0;
    QBasicTimer m_timer;
};
