#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtGlobal>

// Argument records of the business service's operations: plain values the
// caller fills and passes by const reference.

// The user of the start command line who logs in.
struct LoginParams
{
    QString appId;
    QString userId;
    QString userName; // not sent
    QString userType; // not sent
    QString token;
    QString expiresIn;
};

// The class to join (also the light-weight join's argument).
struct JoinClassParams
{
    QString appId;
    QString classEntryId; // sent as "id" (the lesson id)
    QString roomId;
    QString roomName;
    QString roomType; // empty is sent as "1"
    QString userId;
    QString userType;
    QString startTime; // "yyyy-MM-dd hh:mm:ss"
    QString endTime;
    QString token; // the bearer token
};

// The lesson whose institution's join mode is asked for.
struct InstitutionLessonParams
{
    int institutionId = 0;
    QString userId;
    int lessonId = 0;
    int lessonType = 0;
    QString thirdToken;
};

// Where the asynchronous room member count answers: the receiver's slot
// signature as a string-based connect takes it (SLOT(...)), with the request id
// handed back.
struct RoomMemberCountCallback
{
    QPointer<QObject> receiver;
    QString member;
    qint64 requestId = -1;
};

// A picture to upload; width, height, name and tag are echoed in the signals.
struct UploadPicInfo
{
    int width = 0;
    int height = 0;
    QString fileName;
    QString localPath;
    QString senderTag;
};
