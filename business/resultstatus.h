#pragma once

#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariantMap>

#include <memory>

// Typed results of business API answers. Every record starts as "not
// answered" (status 3) and fills itself from the answer text with fromJson;
// the request frame writes 3 for a network error and 4 for no reply.
class ResultStatus
{
public:
    enum Status { Ok = 1, Refused = 2, NetworkError = 3, NoReply = 4 };

    virtual ~ResultStatus() = default;

    // The envelope: "status" (the text "ok" exactly means success), "message"
    // and "time" ("yyyy-MM-dd hh:mm:ss").
    virtual void fromMap(const QVariantMap &map);
    // An empty text changes nothing; a text that is not a JSON object gives
    // status 2 with message "parse error".
    virtual void fromJson(const QString &json);

    bool isOk() const { return status == Ok; }

    int status = NetworkError;
    QString message;
    QDateTime time;

protected:
    // The derived records' parse: the envelope from the top level, then the
    // record's own fields from "data" (empty map when missing) through fromMap.
    // False (status 2, "parse error") when the text is not a JSON object.
    bool parseEnvelope(const QString &json, QVariantMap &top);
};

// Class join and class status answers.
class ClassStatusResult : public ResultStatus
{
public:
    void fromMap(const QVariantMap &data) override;
    void fromJson(const QString &json) override;

    QString action; // set by the operation: "join", "status"
    QString id;
    QString appId;
    QString roomId;
    QString type = QStringLiteral("1");
    QString category = QStringLiteral("0");
    QString teacherName;
    QString teacherId;
    int classStatus = 0;
    QDateTime startTime;
    QDateTime endTime;
    QDateTime actualStartTime;
    QDateTime actualEndTime;
    QString sdkType;
    int institutionId = 0;
    int supervisorStatus = 0;
    int supervisorResolve = 0;
    QList<QVariantMap> students; // the answer's top-level "students"
    int recordMode = 0;
    // The answer's "data" was an object; a join without one has no class to enter.
    bool hasClassRecord = false;
};

// Class start and class end answers.
class ClassActionResult : public ResultStatus
{
public:
    void fromMap(const QVariantMap &data) override;
    void fromJson(const QString &json) override;

    QString action; // "start" or "end"
    QString appId;
    QString roomId;
    int classStatus = 0;
};

// Light-weight (institution) class join.
class LightWeightClassStatusResult : public ResultStatus
{
public:
    void fromMap(const QVariantMap &data) override;
    void fromJson(const QString &json) override;

    int institutionId = 0;
    int lessonType = 0;
    QString sdkType;
};

// Institution information.
class InstitutionInfoResult : public ResultStatus
{
public:
    void fromMap(const QVariantMap &data) override;
    void fromJson(const QString &json) override;

    int id = 0;
    int joinMode = 0; // 1 when "join_mode" is 1 (number or text), else 2
};

// Picture upload. The upload operation itself reports 0 for "started".
class UploadPicResult : public ResultStatus
{
public:
    void fromMap(const QVariantMap &data) override;
    void fromJson(const QString &json) override;

    QString name;
    QString oss; // the picture's address
};

// Room member count: the top-level "data" is the number.
class RoomMemberCountResult : public ResultStatus
{
public:
    void fromMap(const QVariantMap &top) override;
    void fromJson(const QString &json) override;

    int count = 0;
};

// The server's class status code (0..3) as the client's class status:
// 1 waiting, 2 ongoing, 3 finished, 4 expired; 0 for any other code.
int toClassStatus(int serverCode);

Q_DECLARE_METATYPE(ResultStatus)
Q_DECLARE_METATYPE(ClassStatusResult)
Q_DECLARE_METATYPE(ClassActionResult)
Q_DECLARE_METATYPE(std::shared_ptr<RoomMemberCountResult>)
