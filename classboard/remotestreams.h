#pragma once

#include "model/streamtypes.h"

#include <QList>
#include <QPointer>
#include <QString>

class PlayerAdapter;
class User;

// What a remote stream is shown as: 0 not shown, 1 the core video or the
// screen-share view, 2 a seat or a floating tile, 3 played without a view.
using StreamPlayMode = int;

// One remote stream the board shows, in order of arrival. It owns its
// player; its member is owned by the user registry, which may delete it
// (a removed member or a cleared registry), so the member reads as null then
// and the stream counts as one of an unknown member.
class PlayerEntry
{
public:
    PlayerEntry(const QString &roomId, User *user, const QString &streamUrl, PlayerAdapter *player,
                StreamType streamType, StreamPlayMode playMode);
    ~PlayerEntry();
    PlayerEntry(const PlayerEntry &) = delete;
    PlayerEntry &operator=(const PlayerEntry &) = delete;

    QString roomId() const { return m_roomId; }
    // Null once the registry dropped the member.
    User *user() const;
    QString userId() const;
    QString streamUrl() const { return m_streamUrl; }
    // Null once the player is gone; owned by the entry.
    PlayerAdapter *player() const;
    // Deletes the player now (deleteLater when it may be inside a signal).
    void deletePlayer();
    StreamType streamType() const { return m_streamType; }
    void setStreamType(StreamType type) { m_streamType = type; }
    StreamPlayMode playMode() const { return m_playMode; }
    void setPlayMode(StreamPlayMode mode) { m_playMode = mode; }

private:
    QString m_roomId;
    QPointer<User> m_user;
    QString m_streamUrl;
    QPointer<PlayerAdapter> m_player;
    StreamType m_streamType = 0;
    StreamPlayMode m_playMode = 0;
};

// A stream room's message about one stream (added, resumed, changed or
// removed); absent fields read as empty or 0.
struct StreamMessage
{
    QString roomId;
    QString actorId;
    QString actorName;
    QString actorType;
    QString streamUrl;
    StreamType streamType = 0;
    StreamPlayMode playMode = 0;
    QString streamService;

    static StreamMessage read(const QString &json);
};

// The remote streams the board plays, in order of arrival; it owns their
// entries and deletes what it drops.
class RemoteStreams
{
public:
    RemoteStreams() = default;
    ~RemoteStreams();
    RemoteStreams(const RemoteStreams &) = delete;
    RemoteStreams &operator=(const RemoteStreams &) = delete;

    const QList<PlayerEntry *> &entries() const { return m_entries; }
    bool isEmpty() const { return m_entries.isEmpty(); }
    int size() const { return m_entries.size(); }
    bool contains(const PlayerEntry *entry) const;
    // Null when no stream has that URL.
    PlayerEntry *find(const QString &streamUrl) const;

    void add(PlayerEntry *entry);
    // Drops and deletes the entry.
    void remove(PlayerEntry *entry);
    // Drops and deletes the first entry.
    void removeFirst();
    void clear();

private:
    QList<PlayerEntry *> m_entries;
};
