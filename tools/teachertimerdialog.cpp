/*
 * Runs a repeating sync timer beside the countdown from construction on; its events become
 * signal_peridNotify, and other timer events go on to TimerDialog.
 */
#include "tools/teachertimerdialog.h"

#include <QTimerEvent>

TeacherTimerDialog::TeacherTimerDialog(QWidget *parent)
    : TimerDialog(parent)
{
    startSyncTimer();
}

void TeacherTimerDialog::initFrame()
{
    setFrameWidth(206);
    setFrameHeight(180);
    setClosable(true);
    TimerDialog::initFrame();
}

void TeacherTimerDialog::startSyncTimer()
{
    if (m_syncTimerId == 0) {
        m_syncTimerId = startTimer(m_syncIntervalMs);
    }
}

void TeacherTimerDialog::stopSyncTimer()
{
    if (m_syncTimerId != 0) {
        killTimer(m_syncTimerId);
        m_syncTimerId = 0;
    }
}

void TeacherTimerDialog::setSyncInterval(int ms)
{
    // A running timer keeps the interval it was started with, so it must be killed and started
    // again.
    m_syncIntervalMs = ms;
    if (m_syncTimerId != 0) {
        stopSyncTimer();
        startSyncTimer();
    }
}

void TeacherTimerDialog::timerEvent(QTimerEvent *event)
{
    if (event->timerId() == m_syncTimerId) {
        emit signal_peridNotify();
        return;
    }
    TimerDialog::timerEvent(event);
}
