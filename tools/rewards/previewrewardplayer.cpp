#include "tools/rewards/previewrewardplayer.h"

#include "widgets/animationbutton.h"

#include <QTimer>
#include <QTimerEvent>
#include <QtDebug>

namespace {

// The counts that have an animation file.
constexpr int MinimumCount = 1;
constexpr int MaximumCount = 5;

} // namespace

PreviewRewardPlayer::PreviewRewardPlayer(QWidget *parent)
    : QLabel(parent)
{
    if (parent) {
        setGeometry(parent->rect());
    }
    setStyleSheet(QStringLiteral("background-color:transparent"));
    // The tile below keeps its clicks while the count flies over it.
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
    hide();
}

void PreviewRewardPlayer::play(int number)
{
    if (number < MinimumCount || number > MaximumCount) {
        qInfo().noquote() << QStringLiteral("PreviewRewardPlayer::play:refused the count %1").arg(number);
        finishUnseen();
        return;
    }
    const QString path = QStringLiteral(":/gif/images/class_reward_add%1.pnga").arg(number);
    if (!AnimationButton::readPnga(path, &m_frameInterval, &m_frames)) {
        finishUnseen();
        return;
    }
    m_frameIndex = 0;
    if (m_timerId == 0) {
        // A zero or negative interval from a damaged file must not spin the loop.
        m_timerId = startTimer(qMax(1, m_frameInterval), Qt::CoarseTimer);
    }
    show();
    raise();
}

void PreviewRewardPlayer::finishUnseen()
{
    // Whoever waits for the end (the reward queue) goes on; a running
    // animation of an earlier play ends on its own.
    if (m_timerId != 0) {
        return;
    }
    QTimer::singleShot(0, this, [this] {
        onPlayFinished();
        emit signal_finished();
    });
}

void PreviewRewardPlayer::onPlayFinished()
{
    close();
    deleteLater();
}

void PreviewRewardPlayer::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_timerId || m_timerId == 0) {
        QLabel::timerEvent(event);
        return;
    }
    showNextFrame();
}

void PreviewRewardPlayer::showNextFrame()
{
    if (m_frameIndex >= m_frames.size()) {
        killTimer(m_timerId);
        m_timerId = 0;
        onPlayFinished();
        emit signal_finished();
        return;
    }
    const QPixmap frame = m_frames.at(m_frameIndex);
    setPixmap(frame);
    if (QWidget *tile = parentWidget()) {
        // Integer halves: a tile smaller than the frame cuts it evenly.
        setGeometry((tile->width() - frame.width()) / 2, (tile->height() - frame.height()) / 2, frame.width(),
                    frame.height());
    }
    ++m_frameIndex;
}
