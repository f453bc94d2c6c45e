#pragma once

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>

// The helper programs of the tests answer with one JSON object a line: takes
// the complete lines from the front of what was read so far, leaving a cut
// last line for the next read.
inline QList<QJsonObject> takeJsonLines(QByteArray &pending)
{
    QList<QJsonObject> lines;
    int end;
    while ((end = pending.indexOf('\n')) >= 0) {
        lines.append(QJsonDocument::fromJson(pending.left(end)).object());
        pending.remove(0, end + 1);
    }
    return lines;
}
