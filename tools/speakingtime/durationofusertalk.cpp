/*
 * Adds up seconds of talk in a nested map and moves that map to and from a file. Changes stay in
 * memory until save() is called. Loading an existing file replaces the whole map, so
 * ensureLoaded() belongs before the first change.
 */
#include "tools/speakingtime/durationofusertalk.h"

#include "foundation/fileutils.h"

#include <QDataStream>
#include <QFile>
#include <QSaveFile>
#include <QtDebug>

DurationOfUserTalk *DurationOfUserTalk::instance()
{
    static DurationOfUserTalk *const talk = new DurationOfUserTalk();
    return talk;
}

QString DurationOfUserTalk::filePath()
{
    return utility::applicationDirPath() + QStringLiteral("/raw.data");
}

void DurationOfUserTalk::ensureLoaded()
{
    if (!m_loaded) {
        load();
        // Set whatever load() achieved, so a missing or unreadable file is not tried again.
        m_loaded = true;
    }
}

void DurationOfUserTalk::load()
{
    QFile file(filePath());
    if (!file.exists()) {
        return;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        m_record.clear();
        return;
    }
    deserialize(file.readAll());
}

bool DurationOfUserTalk::save()
{
    if (m_record.isEmpty()) {
        qInfo() << "delete local raw data";
        // A failed remove still counts as success when there is no file left to delete.
        return QFile::remove(filePath()) || !QFile::exists(filePath());
    }
    // Written beside the old file and renamed over it once complete, so that
    // a crash during the write never loses the records already kept.
    QSaveFile file(filePath());
    if (!file.open(QIODevice::WriteOnly)) {
        qWarning() << "DurationOfUserTalk::save: cannot write" << filePath();
        return false;
    }
    file.write(serialize());
    // commit() also reports an earlier failed write, so the result of write() needs no check of
    // its own.
    return file.commit();
}

void DurationOfUserTalk::addDuration(const QString &uid, int secs, const QString &key)
{
    const QString effective = keyOrCurrent(key);
    QMap<QString, qint32> &users = m_record[effective];
    // With 30 seconds stored, adding 12 stores 42, and the signal carries the 42, not the 12.
    const qint32 total = users.contains(uid) ? users.value(uid) + secs : secs;
    users.insert(uid, total);
    if (effective == m_currentKey) {
        emit sigDurationOfSpeekingTimeChanged(uid, total);
    }
}

void DurationOfUserTalk::removeKey(const QString &key)
{
    m_record.remove(keyOrCurrent(key));
}

void DurationOfUserTalk::removeUser(const QString &uid, const QString &key)
{
    // find() does not create an unknown key, as operator[] would. The key stays when its last user
    // goes, so save() then still writes a file.
    auto users = m_record.find(keyOrCurrent(key));
    if (users != m_record.end()) {
        users->remove(uid);
    }
}

QByteArray DurationOfUserTalk::serialize() const
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    // Has to match the version in deserialize(), or stored files may not read back.
    stream.setVersion(QDataStream::Qt_5_4);
    stream << m_record;
    return bytes;
}

void DurationOfUserTalk::deserialize(const QByteArray &bytes)
{
    m_record.clear();
    QDataStream stream(bytes);
    stream.setVersion(QDataStream::Qt_5_4);
    // Read into a local first, so a stream that breaks off halfway leaves no partial record
    // behind.
    Record read;
    stream >> read;
    if (stream.status() == QDataStream::Ok) {
        m_record = read;
    }
}
