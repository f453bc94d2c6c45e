/*
 * Keeps the list of remote streams with their players and reads the messages that describe a
 * stream. RemoteStreams owns its entries, and deleting an entry stops its player, so dropping a
 * stream from the list also ends its playback. Entries are looked up by stream URL or by address.
 */
#include "classboard/remotestreams.h"

#include "foundation/jsonreader.h"
#include "model/user.h"
#include "stream/playeradapter.h"

// ---------------------------------------------------------------------------
// PlayerEntry

PlayerEntry::PlayerEntry(const QString &roomId, User *user, const QString &streamUrl, PlayerAdapter *player,
                         StreamType streamType, StreamPlayMode playMode)
    : m_roomId(roomId)
    , m_user(user)
    , m_streamUrl(streamUrl)
    , m_player(player)
    , m_streamType(streamType)
    , m_playMode(playMode)
{
}

PlayerEntry::~PlayerEntry()
{
    deletePlayer();
}

User *PlayerEntry::user() const
{
    return m_user.data();
}

QString PlayerEntry::userId() const
{
    // A member that is gone gives an empty id, so callers need no null check of their own.
    return m_user ? m_user->id() : QString();
}

PlayerAdapter *PlayerEntry::player() const
{
    return m_player.data();
}

void PlayerEntry::deletePlayer()
{
    if (m_player) {
        // A player may be the sender of the signal being handled.
        m_player->stopStream();
        // Deletion waits for the event loop, but the pointer is cleared at once: player() is null
        // from now on and a second call does nothing.
        m_player->deleteLater();
        m_player = nullptr;
    }
}

// ---------------------------------------------------------------------------
// StreamMessage

StreamMessage StreamMessage::read(const QString &json)
{
    JsonReader reader(json);
    StreamMessage message;
    message.roomId = reader.getString(QStringLiteral("roomId"));
    message.actorId = reader.getString(QStringLiteral("actorId"));
    message.actorName = reader.getString(QStringLiteral("actorName"));
    message.actorType = reader.getString(QStringLiteral("actorType"));
    message.streamUrl = reader.getString(QStringLiteral("streamUrl"));
    message.streamType = reader.getInt(QStringLiteral("streamType"), 0);
    message.playMode = reader.getInt(QStringLiteral("playMode"), 0);
    message.streamService = reader.getString(QStringLiteral("streamService"));
    return message;
}

// ---------------------------------------------------------------------------
// RemoteStreams

RemoteStreams::~RemoteStreams()
{
    clear();
}

bool RemoteStreams::contains(const PlayerEntry *entry) const
{
    // The entry is compared by address and not dereferenced, so a pointer kept from earlier can be
    // checked here. The cast only fits the list's element type.
    return m_entries.contains(const_cast<PlayerEntry *>(entry));
}

PlayerEntry *RemoteStreams::find(const QString &streamUrl) const
{
    // With duplicate URLs the earliest added entry wins.
    for (PlayerEntry *entry : m_entries) {
        if (entry->streamUrl() == streamUrl) {
            return entry;
        }
    }
    return nullptr;
}

void RemoteStreams::add(PlayerEntry *entry)
{
    // The list takes ownership here, so an entry must be added only once; a second copy would be
    // deleted twice by clear().
    m_entries.append(entry);
}

void RemoteStreams::remove(PlayerEntry *entry)
{
    // Deletes only what was really in the list; a pointer that is not there is left alone.
    if (m_entries.removeOne(entry)) {
        delete entry;
    }
}

void RemoteStreams::removeFirst()
{
    // The list must not be empty, so check isEmpty() before calling.
    delete m_entries.takeFirst();
}

void RemoteStreams::clear()
{
    // The list is emptied before the entries are destroyed, since that stops players. Code that
    // runs meanwhile and looks at the list finds no half-deleted entries.
    const QList<PlayerEntry *> entries = m_entries;
    m_entries.clear();
    qDeleteAll(entries);
}
