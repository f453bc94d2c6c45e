/*
 * Judges the client's own network by counting samples between timer ticks. Delay samples arrive
 * through countDelaySample, upstream frame rate and loss through onStreamQosUpdated, and
 * timerEvent turns the counts into one level, emits it and empties the counters. start arms the
 * timer and the subscription to the stream hub, and stop undoes both. m_timerId, which is -1 while
 * idle, tells the two states apart.
 */
#include "stream/defaultnetworkqualitypolicy.h"

#include "model/clientcontext.h"
#include "model/currentcontext.h"
#include "model/notificationcenter.h"
#include "foundation/jsonreader.h"
#include "stream/streamcontext.h"
#include "stream/streamcontextsignal.h"

#include <QDebug>
#include <QNetworkConfigurationManager>
#include <QTimerEvent>

#include <algorithm>

// Qt 5.15 marks the bearer manager deprecated, yet it is Qt 5's only source
// of the system's online state.
QT_WARNING_PUSH
QT_WARNING_DISABLE_DEPRECATED
DefaultNetworkQualityPolicy::DefaultNetworkQualityPolicy(QObject *parent)
    : NetworkQualityPolicy(parent)
    , m_configManager(new QNetworkConfigurationManager(this))
{
    // Connected here and not in start, so that stop, which cuts the hub's signal alone, leaves the
    // online notices flowing.
    connect(m_configManager, &QNetworkConfigurationManager::onlineStateChanged, this,
            &DefaultNetworkQualityPolicy::onNetworkStateChanged);
}
QT_WARNING_POP

DefaultNetworkQualityPolicy::~DefaultNetworkQualityPolicy() = default;

void DefaultNetworkQualityPolicy::start()
{
    // A repeated start changes nothing: a second timer would overwrite the first one's id, which
    // stop needs to kill it, and a second connection would count each report twice.
    if (m_timerId == -1) {
        m_timerId = startTimer(m_intervalMs, Qt::CoarseTimer);
    }
    // The hub may emit from a service's thread: the slot runs queued then.
    connect(StreamContextSignal::instance(), &StreamContextSignal::signal_streamQosUpdated, this,
            &DefaultNetworkQualityPolicy::onStreamQosUpdated, Qt::UniqueConnection);
}

void DefaultNetworkQualityPolicy::stop()
{
    disconnect(StreamContextSignal::instance(), &StreamContextSignal::signal_streamQosUpdated, this,
               &DefaultNetworkQualityPolicy::onStreamQosUpdated);
    if (m_timerId != -1) {
        killTimer(m_timerId);
        m_timerId = -1;
    }
    clearCounters();
}

void DefaultNetworkQualityPolicy::countDelaySample(int delayMs)
{
    // Samples that come while the policy is stopped are dropped, so they cannot leak into the
    // first window after a start. With the default limit a delay of 1500 is still good and 1501 is
    // bad.
    if (m_timerId == -1) {
        return;
    }
    ++m_delaySamples;
    if (delayMs > m_badDelay) {
        ++m_delayBadCount;
    }
}

void DefaultNetworkQualityPolicy::loadThresholds()
{
    // A text that is not a number reads as 0 before the limits apply.
    const QString badDelay = currentContextConfig("badDelay");
    if (!badDelay.isEmpty()) {
        // An unset text leaves the current limit alone; "9000" becomes 5000, and "10" becomes 50.
        m_badDelay = std::clamp(badDelay.toInt(), 50, 5000);
    }
    const QString badFpsRatio = currentContextConfig("badFpsRatio");
    if (!badFpsRatio.isEmpty()) {
        m_badFpsRatio = std::min(badFpsRatio.toFloat(), 1.0f);
    }
    const QString badLostRate = currentContextConfig("badLostRate");
    if (!badLostRate.isEmpty()) {
        const int value = badLostRate.toInt();
        // A configured 0 or less becomes 1, so a loss of 1 is still a good sample and 2 is a bad
        // one.
        m_badLostRate = value <= 0 ? 1 : value;
    }
    const QString badDelayRatio = currentContextConfig("badDelayRatio");
    if (!badDelayRatio.isEmpty()) {
        m_badDelayRatio = std::min(badDelayRatio.toFloat(), 1.0f);
    }
    const QString badLostRateRatio = currentContextConfig("badLostRateRatio");
    if (!badLostRateRatio.isEmpty()) {
        m_badLostRateRatio = std::min(badLostRateRatio.toFloat(), 1.0f);
    }
}

void DefaultNetworkQualityPolicy::timerEvent(QTimerEvent *event)
{
    // Qt delivers the events of other timers of this object here too; those must not close the
    // window.
    if (event->timerId() != m_timerId) {
        return;
    }
    const bool fpsIsBad =
        m_fpsSamples > 0 && m_expectedFpsSum > 0 && m_badFpsRatio > static_cast<double>(m_fpsSum) / m_expectedFpsSum;
    // The sample check comes first because the division needs a divisor above zero. The share must
    // exceed the ratio: with 0.3, 3 bad samples of 10 pass and 4 of 10 do not.
    const bool delayIsBad =
        m_delaySamples > 0 && m_badDelayRatio < static_cast<double>(m_delayBadCount) / m_delaySamples;
    const bool lostRateIsBad =
        m_lostSamples > 0 && m_badLostRateRatio < static_cast<double>(m_lostBadCount) / m_lostSamples;
    NetworkQuality level = 0;
    if (delayIsBad || lostRateIsBad) {
        qDebug().nospace() << "DefaultNetworkQualityPolicy::timerEvent: delayIsBad=" << delayIsBad
                           << ", fpsIsBad=" << fpsIsBad << ", lostRateIsBad=" << lostRateIsBad;
        level = 3;
    }
    emit signal_qualityUpdated(level);
    // Each window is judged on its own samples; without this, an old bad spell would weigh on
    // later levels.
    clearCounters();
}

void DefaultNetworkQualityPolicy::clearCounters()
{
    m_delayBadCount = 0;
    m_delaySamples = 0;
    m_fpsSum = 0;
    m_fpsSamples = 0;
    m_expectedFpsSum = 0;
    m_lostBadCount = 0;
    m_lostSamples = 0;
}

void DefaultNetworkQualityPolicy::onStreamQosUpdated(const QString &streamUrl, const QString &qosJson)
{
    // The hub also carries the statistics peers report of their own streams
    // (for their tiles): only this client's publications judge its network.
    if (!StreamContext::isOwnPublishStream(streamUrl)) {
        return;
    }
    // The text search spares parsing a report that lacks the key.
    if (qosJson.contains(QLatin1String("upFps"))) {
        JsonReader reader(qosJson);
        const int upFps = reader.getInt(QStringLiteral("upFps"), 0);
        if (upFps > 0) {
            m_fpsSum += upFps;
            ++m_fpsSamples;
            m_expectedFpsSum += StreamContext::getStreamDelay(streamUrl);
        }
    }
    if (qosJson.contains(QLatin1String("upLostRate"))) {
        JsonReader reader(qosJson);
        const int lostRate = reader.getInt(QStringLiteral("upLostRate"), 0);
        // A loss of 0 counts as a good sample, whereas a frame rate of 0 above is no sample.
        ++m_lostSamples;
        if (lostRate > m_badLostRate) {
            ++m_lostBadCount;
        }
    }
}

void DefaultNetworkQualityPolicy::onNetworkStateChanged(bool connected)
{
    qDebug() << "DefaultNetworkQualityPolicy::onNetworkStateChanged: connected=" << connected;
    emit NotificationCenter::instance()->signal_networkStateChanged(connected);
}
