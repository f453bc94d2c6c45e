#pragma once

#include "tools/timer/timerdialog.h"

// The teacher's countdown window. While it lives, its sync timer raises
// signal_peridNotify every 15000 ms, on which the board sends the timer's
// state to the whole class, so that students who missed a command catch up.
// GUI thread only.
class TeacherTimerDialog final : public TimerDialog
{
    Q_OBJECT

public:
    static constexpr int SyncIntervalMs = 15000;

    explicit TeacherTimerDialog(QWidget *parent = nullptr);

    void initFrame() override;
    void startSyncTimer();
    void stopSyncTimer();
    bool isSyncTimerRunning() const { return m_syncTimerId != 0; }
    // Tests shorten the sync interval; a running sync timer restarts with it.
    void setSyncInterval(int ms);

signals:
    void signal_peridNotify();

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    int m_syncTimerId = 0;
    int m_syncIntervalMs = SyncIntervalMs;
};
