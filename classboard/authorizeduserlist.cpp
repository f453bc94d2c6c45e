/*
 * Holds one room's user ids in memory and mirrors them as JSON text in the client context's local
 * data. load() picks the room and fills the list; add(), remove() and clear() change the memory
 * first and then call save(), which writes the whole list again under the room that load() set.
 * load() has to come first, because with an empty room save() stores empty text.
 */
#include "classboard/authorizeduserlist.h"

#include "model/clientcontext.h"
#include "foundation/jsonwriter.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtDebug>

namespace {

const QString kKey = QStringLiteral("authusers");

} // namespace

void AuthorizedUserList::load(const QString &room)
{
    // Set before the stored room is compared: after a mismatch the list stays empty, and the next
    // save goes under the new room and replaces the other room's entry.
    m_room = room;
    m_users.clear();
    const ClientContext *context = ClientContext::instance();
    const QString text = context ? context->localData(kKey) : QString();
    if (text.isEmpty()) {
        return;
    }
    const QJsonObject stored = QJsonDocument::fromJson(text.toUtf8()).object();
    if (stored.value(QStringLiteral("room")).toString() != room) {
        return;
    }
    for (const QJsonValue &user : stored.value(QStringLiteral("users")).toArray()) {
        // Ids stored as JSON numbers are accepted too: 42 is read as "42".
        m_users.append(user.isString() ? user.toString() : user.toVariant().toString());
    }
}

void AuthorizedUserList::add(const QString &id)
{
    if (m_users.contains(id)) {
        return;
    }
    m_users.append(id);
    save();
}

void AuthorizedUserList::remove(const QString &id)
{
    if (m_users.removeOne(id)) {
        save();
    }
}

void AuthorizedUserList::clear()
{
    m_users.clear();
    save();
}

bool AuthorizedUserList::save() const
{
    ClientContext *context = ClientContext::instance();
    if (!context) {
        return false;
    }
    // Written by a JSON writer, so that ids holding quotes, backslashes or
    // line breaks cannot make the stored text unreadable; plain values give
    // {"room":"r1","users":["u1","u2"]}.
    QString text;
    if (!m_room.isEmpty() && !m_users.isEmpty()) {
        JsonWriter writer;
        writer.setString(QStringLiteral("room"), m_room);
        writer.setStringArray(QStringLiteral("users"), m_users);
        text = writer.toJsonString();
    }
    context->setLocalData(kKey, text);
    if (!context->saveLocalData()) {
        qWarning() << "AuthorizedUserList::save: the local data could not be written";
        return false;
    }
    return true;
}
