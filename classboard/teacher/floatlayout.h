#pragma once

#include "model/streamtypes.h"

#include <QList>
#include <QRect>
#include <QSize>
#include <QString>

// The teacher's previews floated over the slide frame, in the order they were
// floated, with the geometry the students were told, and whether the students
// follow the automatic layout of them. GUI thread only.
class FloatLayout
{
public:
    // One preview floated over the content area, as the students are told.
    struct Preview
    {
        QString userId;
        StreamType streamType = 0;
        QRect geometry;
        // The slide frame's size when the geometry was taken; null before.
        QSize contentSize;
    };

    const QList<Preview> &previews() const { return m_previews; }
    bool isEmpty() const { return m_previews.isEmpty(); }
    // Null when that stream of the user does not float.
    Preview *find(const QString &userId, StreamType streamType);
    // Adds the stream at the end, without geometry; false when it floats
    // already.
    bool add(const QString &userId, StreamType streamType);
    void remove(const QString &userId, StreamType streamType);
    void clear() { m_previews.clear(); }
    // The floated users in floating order, ";"-separated: the seats of the
    // automatic layout.
    QString seats() const;

    // 1 while the students follow the automatic layout, else 0.
    int mode() const { return m_mode; }
    void setMode(int mode) { m_mode = mode; }
    bool isAutomatic() const { return m_mode == 1; }

private:
    QList<Preview> m_previews;
    int m_mode = 0;
};
