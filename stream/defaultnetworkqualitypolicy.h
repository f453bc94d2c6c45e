#pragma once

#include "report/networkqualitypolicy.h"

class QNetworkConfigurationManager;

// The one network quality policy: every evaluation period (30000 ms) it emits 3
// when the share of bad channel delays or of bad upstream loss samples exceeds
// its ratio, else 0. It also passes the operating system's online changes on
// to the classroom (NotificationCenter::signal_networkStateChanged), started
// or not.
class DefaultNetworkQualityPolicy : public NetworkQualityPolicy
{
    Q_OBJECT

public:
    explicit DefaultNetworkQualityPolicy(QObject *parent = nullptr);
    ~DefaultNetworkQualityPolicy() override;

    void start() override;
    void stop() override;
    void countDelaySample(int delayMs) override;
    void loadThresholds() override;

    // The evaluation period; takes effect at the next start.
    void setEvaluationIntervalMs(int ms) { m_intervalMs = ms; }
    bool isRunning() const { return m_timerId != -1; }

    int badDelay() const { return m_badDelay; }
    int badLostRate() const { return m_badLostRate; }
    float badFpsRatio() const { return m_badFpsRatio; }
    float badDelayRatio() const { return m_badDelayRatio; }
    float badLostRateRatio() const { return m_badLostRateRatio; }

public slots:
    // One stream's statistics from the stream hub: "upFps" and "upLostRate".
    void onStreamQosUpdated(const QString &streamUrl, const QString &qosJson);
    void onNetworkStateChanged(bool connected);

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    void clearCounters();

    QNetworkConfigurationManager *m_configManager = nullptr;
    int m_intervalMs = 30000;
    int m_timerId = -1;
    int m_badDelay = 1500;
    int m_delayBadCount = 0;
    int m_delaySamples = 0;
    int m_fpsSum = 0;
    int m_fpsSamples = 0;
    int m_expectedFpsSum = 0;
    int m_lostBadCount = 0;
    int m_lostSamples = 0;
    int m_badLostRate = 20;
    float m_badFpsRatio = 0.25f;
    float m_badDelayRatio = 0.3f;
    float m_badLostRateRatio = 0.3f;
};
