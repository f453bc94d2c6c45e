#pragma once

#include <QDateTime>
#include <QImage>
#include <QWidget>

class QLabel;

// The end-of-class tip: a countdown to the scheduled end of the class, which
// then tells the user with a five-second toast ("classendtips"). The class
// board makes one per board while "control.endClassHint" is "enabled". The
// widget itself is a small frameless window that hides itself five seconds
// after it is shown. GUI thread only.
class ClassEndTips : public QWidget
{
    Q_OBJECT

public:
    explicit ClassEndTips(QWidget *parent = nullptr);

    // Schedules the toast at the end time, replacing a pending one; a time
    // that has passed schedules nothing.
    void setClassEndTime(const QDateTime &endTime);
    // The former name of setClassEndTime, kept for callers that still use it.
    void setClassEnd(const QDateTime &endTime) { setClassEndTime(endTime); }
    // Cancels the countdown and the auto-hide.
    void stopTimer();
    bool isCounting() const { return showTimerId != 0; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void timerEvent(QTimerEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    // Starts the countdown to endTime; false when it has passed.
    bool startCountdown();

    QImage background;
    QLabel *iconLabel = nullptr;
    QLabel *textLabel = nullptr;
    int hideTimerId = 0;
    int showTimerId = 0;
    QDateTime endTime;
    // The countdown was cut to the longest Qt timer and must go on when it fires.
    bool countdownCut = false;
};
