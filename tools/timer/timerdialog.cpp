#include "tools/timer/timerdialog.h"

#include "foundation/clock.h"

#include <QFrame>
#include <QLabel>
#include <QTimerEvent>
#include <QVBoxLayout>
#include <QtDebug>

#include <algorithm>

TimerDialog::TimerDialog(QWidget *parent) : BaseDragFrame(parent)
{
    setFrameWidth(220);
    setFrameHeight(110);
}

TimerDialog::~TimerDialog()
{
    stopTick();
}

void TimerDialog::setTimerIndex(int index)
{
    if (index > 0)
        m_index = index;
}

void TimerDialog::setSeconds(int seconds)
{
    seconds = std::clamp(seconds, 0, MaxSeconds);
    m_seconds = seconds;
    if (m_state == Running)
        m_endMs = Clock::nowMs() + qint64(seconds) * 1000;
    showSeconds(seconds);
}

int TimerDialog::seconds() const
{
    if (m_state != Running)
        return m_seconds;
    // Rounded up: a countdown shows 05:00 for its whole first second.
    const qint64 left = m_endMs - Clock::nowMs();
    return left <= 0 ? 0 : int((left + 999) / 1000);
}

QString TimerDialog::timeText() const
{
    return formatSeconds(seconds());
}

QString TimerDialog::formatSeconds(int seconds)
{
    seconds = std::clamp(seconds, 0, MaxSeconds);
    return QStringLiteral("%1:%2").arg(seconds / 60, 2, 10, QLatin1Char('0')).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

void TimerDialog::startCountdown()
{
    if (m_state == Running || m_seconds < 1)
        return;
    m_endMs = Clock::nowMs() + qint64(m_seconds) * 1000;
    m_tickId = startTimer(m_tickMs);
    setState(Running);
}

void TimerDialog::pauseCountdown()
{
    if (m_state == Running)
        m_seconds = seconds();
    stopTick();
    setState(Paused);
}

void TimerDialog::resetCountdown()
{
    stopTick();
    m_seconds = DefaultSeconds;
    setState(Stopped);
    showSeconds(m_seconds);
}

void TimerDialog::initContentLayout(QFrame *frame)
{
    auto *layout = new QVBoxLayout(frame);
    layout->setContentsMargins(10, 10, 10, 10);
    m_timeLabel = new QLabel(frame);
    m_timeLabel->setObjectName(QStringLiteral("timerTimeLabel"));
    m_timeLabel->setAlignment(Qt::AlignCenter);
    m_timeLabel->setStyleSheet(QStringLiteral("font-size:36px;color:#333333;background:transparent;"));
    m_timeLabel->setText(formatSeconds(seconds()));
    layout->addWidget(m_timeLabel);
}

void TimerDialog::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_tickId) {
        BaseDragFrame::timerEvent(event);
        return;
    }
    const int left = seconds();
    showSeconds(left);
    if (left <= 0) {
        stopTick();
        m_seconds = 0;
        setState(Stopped);
        emit signal_timeout();
    }
}

void TimerDialog::setState(int state)
{
    if (m_state == state)
        return;
    m_state = state;
    emit signal_stateChanged(state);
}

void TimerDialog::showSeconds(int seconds)
{
    if (m_timeLabel)
        m_timeLabel->setText(formatSeconds(seconds));
    if (seconds == m_shownSeconds)
        return;
    m_shownSeconds = seconds;
    emit signal_secondsChanged(seconds);
}

void TimerDialog::stopTick()
{
    if (m_tickId) {
        killTimer(m_tickId);
        m_tickId = 0;
    }
}

StudentTimerDialog::StudentTimerDialog(QWidget *parent) : TimerDialog(parent)
{
    setObjectName(QStringLiteral("StudentTimerDialog"));
    setClosable(false);
}
