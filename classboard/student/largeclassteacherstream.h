#pragma once

#include <QJsonObject>
#include <QString>

// The teacher's stream in the large class as the student last heard it
// announced: the announcement of the mix every student plays and, for a
// student on stage, the teacher's own camera and screen streams that replace
// the mix. Empty before the teacher's first announcement and after the mix is
// removed or the teacher (re)joins.
class LargeClassTeacherStream
{
public:
    bool isEmpty() const { return mMessage.isEmpty(); }
    // The announcement ("streamAdded") as received, empty if none.
    QString message() const { return mMessage; }
    QJsonObject announcement() const;
    // The announced mix's address.
    QString mixedUrl() const;
    // The teacher's camera and screen streams of the last announcement.
    QString teacherUrl() const { return mTeacherUrl; }
    QString screenUrl() const { return mScreenUrl; }
    // Whether a removed stream is the announced mix; an empty address never is.
    bool isMix(const QString &streamUrl) const;

    void announce(const QString &message);
    void clear();

private:
    QString mMessage;
    QString mTeacherUrl;
    QString mScreenUrl;
};
