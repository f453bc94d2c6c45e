#pragma once

#include <QMap>
#include <QMutex>
#include <QString>

// Reports, once per class room visit, when the first audio of each remote
// user arrived. Process-wide, created on first use (under a mutex), never
// deleted. The operations run on the GUI thread; the map keeps its own lock
// because the older helpers below may be called from elsewhere.
class AudioArrivalTracker
{
public:
    static AudioArrivalTracker *instance();

    // Forget every arrived user: a class room was joined or left.
    void joinClassRoom();
    void leaveClassRoom();
    // The first call per user and visit reports "user-audio-come:<id>".
    void onAudioQuality(const QString &userId);

    bool hasArrived(const QString &userId) const;
    void markArrived(const QString &userId);

private:
    AudioArrivalTracker() = default;

    mutable QMutex m_mutex;
    QMap<QString, bool> m_arrivedUsers;
};
