#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

// The recorder stand-in's journal ("huxobs-journal.txt" in its data folder):
// one entry per message it received, oldest first.
struct RecorderJournalEntry
{
    qint64 ms = 0;
    QByteArray kind; // "post" or "copydata"
    quint64 message = 0;
    QByteArray payload; // copy data only
};

// Empty while the journal does not exist.
inline QList<RecorderJournalEntry> readRecorderJournal(const QString &path)
{
    QList<RecorderJournalEntry> entries;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return entries;
    }
    for (const QByteArray &line : file.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() < 5) {
            continue;
        }
        RecorderJournalEntry entry{fields.at(0).toLongLong(), fields.at(1), fields.at(2).toULongLong(), {}};
        if (entry.kind == "copydata") {
            entry.payload = QByteArray::fromHex(fields.at(4));
        }
        entries.append(entry);
    }
    return entries;
}
