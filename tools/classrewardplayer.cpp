/*
 * Shows queued rewards one after another by stepping a label through frames read once in the
 * constructor. playRewards adds to the queue and starts playback only when the timer is idle;
 * timerEvent advances the frames, reports the finished reward and hands over to playNext, which
 * takes the next entry or hides the label.
 */
#include "tools/classrewardplayer.h"

#include "widgets/animationbutton.h"

#include <QFile>
#include <QTimerEvent>
#include <QtDebug>

ClassRewardPlayer::ClassRewardPlayer(const QString &pngaResource, QWidget *parent)
    : QLabel(parent)
{
    setAttribute(Qt::WA_TranslucentBackground, true);
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
    QFile file(pngaResource);
    if (!file.open(QIODevice::ReadOnly) || !AnimationButton::readPnga(&file, &m_intervalMs, &m_frames)) {
        qWarning().noquote() << "ClassRewardPlayer: cannot read " + pngaResource;
    }
    // A zero interval would make the timer fire on each pass of the event loop, so unusable delays
    // become 40 ms.
    if (m_intervalMs <= 0) {
        m_intervalMs = 40;
    }
    hide();
}

void ClassRewardPlayer::playRewards(const QStringList &userIds, int count)
{
    m_queue.enqueue({userIds, count});
    if (!m_timer.isActive()) {
        playNext();
    }
}

void ClassRewardPlayer::playNext()
{
    if (m_queue.isEmpty()) {
        m_timer.stop();
        hide();
        return;
    }
    m_current = m_queue.dequeue();
    m_frameIndex = 0;
    if (m_frames.isEmpty()) {
        // Nothing to show: the reward still counts as played.
        ++m_played;
        emit signal_rewardPlayed(m_current.userIds, m_current.count);
        playNext();
        return;
    }
    const QPixmap &first = m_frames.first();
    resize(first.size());
    if (QWidget *host = parentWidget()) {
        move((host->width() - width()) / 2, (host->height() - height()) / 2);
    }
    setPixmap(first);
    show();
    raise();
    m_timer.start(m_intervalMs, this);
}

void ClassRewardPlayer::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_timer.timerId()) {
        QLabel::timerEvent(event);
        return;
    }
    // playNext has already shown frame 0. With 3 frames, ticks 1 and 2 draw indexes 1 and 2, and
    // tick 3 ends the reward.
    ++m_frameIndex;
    if (m_frameIndex < m_frames.size()) {
        setPixmap(m_frames.at(m_frameIndex));
        return;
    }
    m_timer.stop();
    ++m_played;
    emit signal_rewardPlayed(m_current.userIds, m_current.count);
    playNext();
}
