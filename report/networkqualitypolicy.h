#pragma once

#include <QObject>

// The network quality level a policy judges once per period: 0 not bad, 3 bad.
// Registered as the meta-type "NetworkQuality" by its users before it crosses
// threads; passed by value and forwarded unchanged.
using NetworkQuality = int;

// Judges the class's network from channel delays and stream statistics and
// emits one level per evaluation period. GUI thread only.
class NetworkQualityPolicy : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

public slots:
    virtual void start() = 0;
    // Disconnects, stops the evaluation timer and clears every counter.
    virtual void stop() = 0;
    // Counts one channel delay sample (ms); ignored while stopped.
    virtual void countDelaySample(int delayMs) = 0;
    // Reads the thresholds from the client configuration.
    virtual void loadThresholds() = 0;

signals:
    void signal_qualityUpdated(NetworkQuality level);
};
