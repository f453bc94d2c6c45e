/*
 * Remembers whose audio has been heard in one map behind a mutex. The first quality callback for a
 * user inserts the id and reports it; later ones return early until a join or leave empties the
 * map. An id entered through markArrived counts as heard too, so it is not reported afterwards.
 */
#include "stream/audioarrivaltracker.h"

#include "report/reportcatalogue.h"

#include <QMutexLocker>

#include <atomic>

AudioArrivalTracker *AudioArrivalTracker::instance()
{
    static std::atomic<AudioArrivalTracker *> s_instance{nullptr};
    static QMutex s_mutex;
    if (AudioArrivalTracker *existing = s_instance.load(std::memory_order_acquire)) {
        return existing;
    }
    QMutexLocker locker(&s_mutex);
    // Checked again under the lock, since two first callers can both have seen null above.
    if (!s_instance.load(std::memory_order_relaxed)) {
        s_instance.store(new AudioArrivalTracker(), std::memory_order_release);
    }
    return s_instance.load(std::memory_order_relaxed);
}

void AudioArrivalTracker::joinClassRoom()
{
    QMutexLocker locker(&m_mutex);
    m_arrivedUsers.clear();
}

void AudioArrivalTracker::onAudioQuality(const QString &userId)
{
    {
        // Lookup and insertion share one lock, so one id cannot be reported twice; the scope ends
        // before the report is sent.
        QMutexLocker locker(&m_mutex);
        if (m_arrivedUsers.contains(userId)) {
            return;
        }
        m_arrivedUsers.insert(userId, true);
    }
    reportKeyTip(QStringLiteral("media"), QStringLiteral("1007"), QStringLiteral("user-audio-come:") + userId);
}

void AudioArrivalTracker::leaveClassRoom()
{
    QMutexLocker locker(&m_mutex);
    m_arrivedUsers.clear();
}

bool AudioArrivalTracker::hasArrived(const QString &userId) const
{
    QMutexLocker locker(&m_mutex);
    return m_arrivedUsers.value(userId, false);
}

void AudioArrivalTracker::markArrived(const QString &userId)
{
    QMutexLocker locker(&m_mutex);
    m_arrivedUsers.insert(userId, true);
}
