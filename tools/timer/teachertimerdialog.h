#pragma once

#include "tools/timer/timerdialog.h"

// The teacher's countdown window: the digit boxes' arrows set up to 59:59,
// and start, pause/continue, reset and restart buttons. Each action goes to
// the class as a timer command through the timer session; a running or
// paused timer is kept in the local data (see TimerDialog::saveTimerState).
// In a large class a sync timer, started by the start button, raises
// signal_peridNotify every 15 s until reset, restart or the window's end, so
// that the board re-sends the state. GUI thread only.
class TeacherTimerDialog final : public TimerDialog
{
    Q_OBJECT

public:
    static constexpr int SyncIntervalMs = 15000;

    explicit TeacherTimerDialog(QWidget *parent = nullptr);
    ~TeacherTimerDialog() override;

    void initFrame() override;

    bool startCountdown() override;
    void pauseCountdown() override;
    void stopCountdown() override;
    void resetCountdown() override;

    // Starts the sync timer unless one runs.
    void startSyncTimer();
    void stopSyncTimer();
    bool isSyncTimerRunning() const { return m_syncTimerId != 0; }

    QPushButton *startButton() const { return m_startButton; }
    QPushButton *pauseContinueButton() const { return m_pauseButton; }
    QPushButton *resetButton() const { return m_resetButton; }
    QPushButton *restartButton() const { return m_restartButton; }

public slots:
    void onStartButtonClicked(bool checked);
    void onPauseContinueButtonClicked(bool checked);
    void onResetButtonClicked(bool checked);
    void onRestartButtonClicked(bool checked);

protected:
    // Stops (clearing the saved state) and tells the class the timer closed.
    void beforeClose() override;
    void timerEvent(QTimerEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    enum class Buttons { Stopped, Running, Paused };
    void showButtons(Buttons buttons);

    int m_syncTimerId = 0;
};
