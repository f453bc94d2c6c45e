#pragma once

#include <QMap>
#include <QMutex>
#include <QString>

// Remembers, per class room visit, whose audio has arrived. Process-wide,
// created on first use, never deleted.
class AudioArrivalTracker
{
public:
    static AudioArrivalTracker *instance();

    // Forgets every arrived user (the class room was left).
    void leaveClassRoom();
    bool hasArrived(const QString &userId) const;
    void markArrived(const QString &userId);

private:
    AudioArrivalTracker() = default;

    mutable QMutex m_mutex;
    QMap<QString, bool> m_arrivedUsers;
};
