#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

// A recorder stand-in's journal ("huxobs-journal.txt" or
// "vmrecorder-journal.txt" in its data folder): one entry per message it
// received, oldest first, written as
//   <ms since the epoch> post <message> <wParam> <lParam>
//   <ms since the epoch> copydata <dwData> <sender> <payload in hex, or "-">
struct RecorderJournalEntry
{
    qint64 ms = 0;
    QByteArray kind;     // "post" or "copydata"
    quint64 message = 0; // the message, or the copy data's dwData
    quint64 sender = 0;  // wParam, or the copy data's sender
    QByteArray payload;  // the copy data's bytes, or lParam as text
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
        RecorderJournalEntry entry{fields.at(0).toLongLong(), fields.at(1), fields.at(2).toULongLong(),
                                   fields.at(3).toULongLong(), fields.at(4)};
        if (entry.kind == "copydata") {
            entry.payload = entry.payload == "-" ? QByteArray() : QByteArray::fromHex(entry.payload);
        }
        entries.append(entry);
    }
    return entries;
}
