#pragma once

#include "model/streamtypes.h"

#include <QObject>
#include <QPointer>
#include <QString>

class UserState;

// Measures how long the local student speaks, from the volume levels of the
// student's own stream, and hands the seconds spoken to the class's plugin
// context every 20 seconds. The receiver sets the student's total from each
// value: runs closed since the last hand-over count whole, and a run still
// open counts from its own start in every hand-over (a student speaking
// without pause hands over 20, 40, 60 ... seconds). Time is whole seconds of
// the process clock. GUI thread only.
class SpeakingTimeHandler : public QObject
{
    Q_OBJECT

public:
    explicit SpeakingTimeHandler(QObject *parent = nullptr);
    ~SpeakingTimeHandler() override;

    // Idempotent.
    void start();
    // The seconds not yet handed over stay for the first tick after the next start.
    void stop();

    bool isStarted() const { return m_started; }
    // The hand-over period (20000 ms); takes effect at the next start.
    void setIntervalMs(int ms) { m_intervalMs = ms; }

    // Levels above 2 open a run of speaking, the others close it.
    static constexpr StreamVolumeLevel SilentLevelMax = 2;

public slots:
    void slot_streamVolumedChanged(const QString &userId, StreamVolumeLevel level);

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    void reset();
    void startSpeaking();
    void stopSpeaking();
    static qint64 currentSecond();

    int m_timerId = 0;
    int m_periodSum = 0;
    bool m_started = false;
    qint64 m_runStart = 0; // 0 while silent
    int m_intervalMs = 20000;
    QPointer<UserState> m_connectedState;
};
