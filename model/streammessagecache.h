#pragma once

#include <QHash>
#include <QString>

// What this client published and received on the stream signalling channel,
// kept so that members who join later can be told again: there is no server
// memory of stream messages. One process-wide record, made before main and
// never deleted; GUI thread only.
struct StreamMessageCache
{
    // The record, or null only while static initialisation is still running.
    static StreamMessageCache *instance();

    // Empties every hash and clears both flags.
    void clear();
    // Drops every device status cached for the stream (keys "_<url>...").
    void removeStream(const QString &url);
    bool hasOwnStream(const QString &url) const { return ownStreams.contains(url); }

    // Last "addStream" message per stream this client announced.
    QHash<QString, QString> ownStreams;
    // Last "addStream" message per remote stream, updated by "changeStream".
    QHash<QString, QString> receivedStreams;
    // Last "updateStreamDeviceStatus" sent per "_<url>_<type>" whose status
    // was not 1.
    QHash<QString, QString> deviceStatus;
    // The muted value this client last sent to each actor.
    QHash<QString, bool> audioMutedUsers;
    QHash<QString, bool> videoMutedUsers;
    // The last mute addressed to the local actor said muted.
    bool selfAudioMuted = false;
    bool selfVideoMuted = false;

    // Key of a device status entry.
    static QString deviceStatusKey(const QString &url, int streamType);
};
