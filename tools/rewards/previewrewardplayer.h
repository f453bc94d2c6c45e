#pragma once

#include <QLabel>
#include <QList>
#include <QPixmap>

// The reward count animation over a student's video tile: a transparent label
// child of the tile that plays one ".pnga" file once, each frame centred on
// the tile, then closes and deletes itself. GUI thread only.
//
// Lifetime: the tile owns the player; after the last frame the player closes,
// schedules its own deletion and emits signal_finished() once. A play() of a
// count without an animation (outside 1 to 5) or whose file cannot be read
// shows nothing and finishes the same way at the next turn of the event loop,
// so that a queue waiting for it goes on.
class PreviewRewardPlayer : public QLabel
{
    Q_OBJECT

public:
    explicit PreviewRewardPlayer(QWidget *parent);

    // Plays ":/gif/images/class_reward_add<number>.pnga" (1 to 5 exist; other
    // numbers are refused with a log line). A play while running starts again
    // from the first frame on the running timer.
    void play(int number);

    int frameInterval() const { return m_frameInterval; }
    int frameCount() const { return m_frames.size(); }
    int frameIndex() const { return m_frameIndex; }
    bool isRunning() const { return m_timerId != 0; }

signals:
    void signal_finished();

public slots:
    void onPlayFinished();

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    void showNextFrame();
    void finishUnseen();

    QList<QPixmap> m_frames;
    int m_frameInterval = 16;
    int m_timerId = 0;
    int m_frameIndex = 0;
};
