/*
 * Starts a one-shot timer on construction that emits the stored user id after ms milliseconds;
 * destroying the object earlier cancels it.
 */
#include "classboard/streamtalktracker.h"

#include <QTimer>

StreamTalkTracker::StreamTalkTracker(const QString &userId, int ms, QObject *parent)
    : QObject(parent)
    , m_userId(userId)
{
    QTimer::singleShot(ms, this, &StreamTalkTracker::track);
}

void StreamTalkTracker::track()
{
    emit signal_timeout(m_userId);
}
