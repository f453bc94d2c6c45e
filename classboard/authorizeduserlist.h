#pragma once

#include <QList>
#include <QString>

// The ids of the users authorised in one room, kept in the client context's
// local data under "authusers" as {"room": …, "users": [ids in order]} and
// written to disk on every change. Only the list of one room is kept: loading
// another room's list starts it empty. GUI thread only.
class AuthorizedUserList
{
public:
    // Reads the room's list from local data; writes nothing.
    void load(const QString &room);

    QString room() const { return m_room; }
    QList<QString> users() const { return m_users; }
    bool contains(const QString &id) const { return m_users.contains(id); }

    // Each change saves; add and remove save only when the list changed.
    void add(const QString &id);
    void remove(const QString &id);
    void clear();

    // Sets "authusers" (empty text for an empty room or list) and writes the
    // local data; false when the local data could not be written.
    bool save() const;

private:
    QString m_room;
    QList<QString> m_users;
};
