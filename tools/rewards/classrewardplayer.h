#pragma once

#include <QFrame>
#include <QImage>
#include <QList>
#include <QQueue>
#include <QString>

class ActorsPreviewFrame;
class ClassBoardView;
class QMediaPlayer;

// The class's reward celebration: a frameless overlay over the whole main
// window (black at alpha 200) playing the ".pnga" animation with a sound,
// then the reward count flying over each rewarded student's video. Rewards
// that arrive meanwhile wait in a queue; the next one starts when a count
// animation of the previous one ends. The counts go to the previews of the
// board the main window shows. The class board makes one, with the main
// window as parent, and keeps it for the class. GUI thread only.
//
// Memory: the player keeps the animation's frames as the PNGs they are
// stored as (about 280 KB for the class's file) and decodes one frame at each
// tick into the same picture, so a celebration holds one decoded frame (1 MB
// at 500 x 500) while it plays and none after; decoding them all up front
// kept 50 MB for the whole class. The price is a decode of about 2 ms at
// each 40 ms tick while a celebration plays; only the frame's place on the
// overlay is painted again.
class ClassRewardPlayer : public QFrame
{
    Q_OBJECT

public:
    ClassRewardPlayer(const QString &animationFile, QWidget *parent);
    ~ClassRewardPlayer() override;

    // Queues one reward and starts playing when idle; a count without an
    // animation (outside 1 to 5) is refused with a log line.
    void playRewards(const QList<QString> &targetUserIds, int count);

    int queuedRewards() const { return m_targetQueue.size(); }
    bool isPlaying() const { return m_frameTimerId != 0; }
    int frameCount() const { return m_frames.size(); }
    int frameInterval() const { return m_frameInterval; }
    // The frame the overlay shows now; a null image between celebrations.
    QImage currentFrame() const { return m_currentFrame; }

public slots:
    void onPlayFinished();
    void onPlayRewardNumberMovieFinished();

protected:
    void timerEvent(QTimerEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void setup();
    void loadFrames();
    void playNext();
    void showNextFrame();
    void playRewardNumbers();
    // False when the student has no video to show the count over.
    bool playRewardNumberForUser(ActorsPreviewFrame *previews, const ClassBoardView *board, const QString &userId,
                                 int count);
    void playRewardSound();
    void releaseSoundPlayer();
    void releaseFreedMemory();
    bool parentMinimized() const;
    // Where the current frame is drawn, centred on the overlay.
    QRect currentFrameRect() const;

    QString m_animationFile;
    // The stored (PNG) frames, in file order.
    QList<QByteArray> m_frames;
    int m_frameInterval = 15;
    int m_frameTimerId = 0;
    int m_frameIndex = 0;
    QQueue<QList<QString>> m_targetQueue;
    QQueue<int> m_countQueue;
    QMediaPlayer *m_soundPlayer = nullptr;
    // Decoded into the same pixels at every tick.
    QImage m_currentFrame;
};
