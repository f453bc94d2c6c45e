/*
 * Keeps the floated previews as a list keyed by user id and stream type together, so a user
 * floating two streams has two entries and appears twice in seats().
 */
#include "classboard/teacher/floatlayout.h"

#include <QStringList>

// The pointer leads into the list: add(), remove() or clear() may leave it dangling, so use it
// before the list changes.
FloatLayout::Preview *FloatLayout::find(const QString &userId, StreamType streamType)
{
    for (Preview &preview : m_previews) {
        if (preview.userId == userId && preview.streamType == streamType) {
            return &preview;
        }
    }
    return nullptr;
}

bool FloatLayout::add(const QString &userId, StreamType streamType)
{
    if (find(userId, streamType)) {
        return false;
    }
    m_previews.append(Preview{userId, streamType, QRect(), QSize()});
    return true;
}

void FloatLayout::remove(const QString &userId, StreamType streamType)
{
    for (int i = 0; i < m_previews.size(); ++i) {
        if (m_previews.at(i).userId == userId && m_previews.at(i).streamType == streamType) {
            m_previews.removeAt(i);
            return;
        }
    }
}

QString FloatLayout::seats() const
{
    QStringList seats;
    for (const Preview &preview : m_previews) {
        seats << preview.userId;
    }
    return seats.join(QLatin1Char(';'));
}
