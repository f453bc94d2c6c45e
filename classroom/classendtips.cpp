/*
 * Shows the time left as mm:ss during the last five minutes of a class. setClassEnd() starts a
 * one-second timer, and each tick recomputes the rest from the clock, so late ticks cause no
 * drift.
 */
#include "classroom/classendtips.h"

#include "foundation/clock.h"

#include <QTimerEvent>

namespace {
constexpr qint64 kShowBeforeEndSeconds = 5 * 60;
}

ClassEndTips::ClassEndTips(QWidget *parent)
    : QLabel(parent)
{
    setObjectName(QStringLiteral("classEndTips"));
    setTextFormat(Qt::PlainText);
    hide();
}

void ClassEndTips::setClassEnd(const QDateTime &end)
{
    m_end = end;
    if (!end.isValid()) {
        stopTimer();
        return;
    }
    m_timer.start(1000, this);
    update();
}

void ClassEndTips::stopTimer()
{
    m_timer.stop();
    hide();
}

void ClassEndTips::timerEvent(QTimerEvent *event)
{
    if (event->timerId() == m_timer.timerId()) {
        update();
        return;
    }
    QLabel::timerEvent(event);
}

void ClassEndTips::update()
{
    const qint64 left = (m_end.toMSecsSinceEpoch() - Clock::nowMs()) / 1000;
    // Outside the window the timer keeps running before it and stops after it.
    if (left < 0 || left > kShowBeforeEndSeconds) {
        hide();
        if (left < 0) {
            m_timer.stop();
        }
        return;
    }
    // With 125 seconds left the text is 02:05.
    setText(QStringLiteral("%1:%2").arg(left / 60, 2, 10, QLatin1Char('0')).arg(left % 60, 2, 10, QLatin1Char('0')));
    adjustSize();
    show();
    raise();
}
