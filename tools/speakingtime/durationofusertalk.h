#pragma once

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QString>

// How many seconds each user has spoken, per class (or any other grouping
// key), kept across a restart in the file "raw.data" beside the program.
// Changes under the current key are announced. One process-wide instance,
// made on first use and never destroyed. GUI thread only.
class DurationOfUserTalk : public QObject
{
    Q_OBJECT

public:
    // key -> user id -> seconds
    using Record = QMap<QString, QMap<QString, qint32>>;

    static DurationOfUserTalk *instance();

    // Reads the file the first time only.
    void ensureLoaded();
    // Replaces the record by the file's; a missing or damaged file leaves it
    // empty.
    void load();
    // Writes the record, or deletes the file when the record is empty. The
    // file is replaced whole: a save cut short leaves the previous one.
    bool save();

    // An empty key means the current key.
    void addDuration(const QString &uid, int secs, const QString &key = QString());
    void removeKey(const QString &key = QString());
    void removeUser(const QString &uid, const QString &key = QString());

    void setCurrentKey(const QString &key) { m_currentKey = key; }
    QString currentKey() const { return m_currentKey; }
    Record record() const { return m_record; }

    QByteArray serialize() const;
    // Clears the record, then reads it from the bytes; a stream error leaves
    // it empty.
    void deserialize(const QByteArray &bytes);

    static QString filePath();

signals:
    // The user's seconds under the current key are now secs.
    void sigDurationOfSpeekingTimeChanged(const QString &uid, int secs);

private:
    DurationOfUserTalk() = default;
    QString keyOrCurrent(const QString &key) const { return key.isEmpty() ? m_currentKey : key; }

    bool m_loaded = false;
    Record m_record;
    QString m_currentKey;
};
