/*
 * Turns the JSON answers of the business API into typed records. Each derived fromJson calls
 * parseEnvelope, which reads the shared status, message and time from the top level, and then
 * passes the "data" object to its own fromMap; the room member count reads the top level instead.
 * If the text cannot be parsed, the record's own fields keep their former values and the status
 * becomes Refused.
 */
#include "business/resultstatus.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

namespace {

const QString TimeFormat = QStringLiteral("yyyy-MM-dd hh:mm:ss");

QDateTime readTime(const QVariantMap &map, const QString &key)
{
    // A missing or differently formatted text gives an invalid QDateTime, which callers can test
    // with isValid.
    return QDateTime::fromString(map.value(key).toString(), TimeFormat);
}

// A missing member reads as 0; a text member as its decimal number.
int readInt(const QVariantMap &map, const QString &key)
{
    return map.value(key).toInt();
}

bool parseObject(const QString &json, QVariantMap &top)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json.toUtf8(), &error);
    // A valid JSON array is refused too, and top is left untouched on failure.
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return false;
    }
    top = document.object().toVariantMap();
    return true;
}

} // namespace

void ResultStatus::fromMap(const QVariantMap &map)
{
    // The comparison is exact, so "OK" or a missing status counts as refused. The message is
    // written in the refused case alone; on success it keeps what it held.
    if (map.value(QStringLiteral("status")).toString() == QLatin1String("ok")) {
        status = Ok;
    } else {
        status = Refused;
        message = map.value(QStringLiteral("message")).toString();
    }
    time = readTime(map, QStringLiteral("time"));
}

void ResultStatus::fromJson(const QString &json)
{
    // The derived records do not pass through this test: for them an empty text is a parse error
    // and gives Refused.
    if (json.isEmpty()) {
        return;
    }
    QVariantMap top;
    if (!parseObject(json, top)) {
        status = Refused;
        message = QStringLiteral("parse error");
        return;
    }
    fromMap(top);
}

bool ResultStatus::parseEnvelope(const QString &json, QVariantMap &top)
{
    if (!parseObject(json, top)) {
        status = Refused;
        message = QStringLiteral("parse error");
        return false;
    }
    // The qualified name is needed because fromMap is virtual. A plain call would run the derived
    // override on the top level and leave status, message and time unset.
    ResultStatus::fromMap(top);
    // True means that the text was readable, not that the server said "ok". Callers therefore fill
    // their fields from "data" for refused answers as well.
    return true;
}

void ClassStatusResult::fromMap(const QVariantMap &data)
{
    id = data.value(QStringLiteral("id")).toString();
    appId = data.value(QStringLiteral("app_id")).toString();
    roomId = data.value(QStringLiteral("room_id")).toString();
    type = data.value(QStringLiteral("type")).toString();
    category = data.value(QStringLiteral("category")).toString();
    teacherName = data.value(QStringLiteral("teacher_name")).toString();
    teacherId = data.value(QStringLiteral("teacher_id")).toString();
    // This is the class's numeric code inside "data", separate from the envelope's text member of
    // the same name. A code of 1 is stored as 2.
    classStatus = toClassStatus(readInt(data, QStringLiteral("status")));
    startTime = readTime(data, QStringLiteral("start_time"));
    endTime = readTime(data, QStringLiteral("end_time"));
    actualStartTime = readTime(data, QStringLiteral("actual_start_time"));
    actualEndTime = readTime(data, QStringLiteral("actual_end_time"));
    // The key is "sdktype" here but "sdk_type" in the light-weight answer, so the two readers
    // cannot share one key.
    sdkType = data.value(QStringLiteral("sdktype")).toString();
    institutionId = readInt(data, QStringLiteral("institution_id"));
    supervisorStatus = readInt(data, QStringLiteral("supervisor_status"));
    supervisorResolve = readInt(data, QStringLiteral("supervisor_resolve"));
    recordMode = readInt(data, QStringLiteral("record_mode"));
}

void ClassStatusResult::fromJson(const QString &json)
{
    QVariantMap top;
    if (!parseEnvelope(json, top)) {
        return;
    }
    const QVariant data = top.value(QStringLiteral("data"));
    // Recorded separately because a missing or null "data" still reaches fromMap as an empty map,
    // and the blank fields alone would not show that there was no record.
    hasClassRecord = data.type() == QVariant::Map;
    fromMap(data.toMap());
    const auto studentList = top.constFind(QStringLiteral("students"));
    // The list sits beside "data", not in it, which is why fromMap does not read it. Entries are
    // appended, so parsing a second answer into the same record adds to the first one's students.
    if (studentList != top.constEnd()) {
        for (const QVariant &student : studentList->toList()) {
            students.append(student.toMap());
        }
    }
}

void ClassActionResult::fromMap(const QVariantMap &data)
{
    appId = data.value(QStringLiteral("app_id")).toString();
    roomId = data.value(QStringLiteral("room_id")).toString();
    classStatus = toClassStatus(readInt(data, QStringLiteral("status")));
}

void ClassActionResult::fromJson(const QString &json)
{
    QVariantMap top;
    if (parseEnvelope(json, top)) {
        fromMap(top.value(QStringLiteral("data")).toMap());
    }
}

void LightWeightClassStatusResult::fromMap(const QVariantMap &data)
{
    institutionId = readInt(data, QStringLiteral("institution_id"));
    lessonType = readInt(data, QStringLiteral("lesson_type"));
    sdkType = data.value(QStringLiteral("sdk_type")).toString();
}

void LightWeightClassStatusResult::fromJson(const QString &json)
{
    QVariantMap top;
    if (parseEnvelope(json, top)) {
        fromMap(top.value(QStringLiteral("data")).toMap());
    }
}

void InstitutionInfoResult::fromMap(const QVariantMap &data)
{
    id = readInt(data, QStringLiteral("id"));
    const QVariant mode = data.value(QStringLiteral("join_mode"));
    // Text has to be exactly "1", while a number is compared by value. So "1" and 1 give mode 1;
    // "01", 2 and a missing member give mode 2.
    const bool isOne = (mode.type() == QVariant::String) ? mode.toString() == QLatin1String("1")
                                                         : (mode.isValid() && mode.toDouble() == 1.0);
    joinMode = isOne ? 1 : 2;
}

void InstitutionInfoResult::fromJson(const QString &json)
{
    QVariantMap top;
    if (parseEnvelope(json, top)) {
        fromMap(top.value(QStringLiteral("data")).toMap());
    }
}

void UploadPicResult::fromMap(const QVariantMap &data)
{
    name = data.value(QStringLiteral("name")).toString();
    oss = data.value(QStringLiteral("oss")).toString();
}

void UploadPicResult::fromJson(const QString &json)
{
    QVariantMap top;
    if (parseEnvelope(json, top)) {
        fromMap(top.value(QStringLiteral("data")).toMap());
    }
}

void RoomMemberCountResult::fromMap(const QVariantMap &top)
{
    // The number is the "data" member itself, so this override expects the top-level map, unlike
    // the other derived records.
    count = readInt(top, QStringLiteral("data"));
}

void RoomMemberCountResult::fromJson(const QString &json)
{
    QVariantMap top;
    if (parseEnvelope(json, top)) {
        fromMap(top);
    }
}

int toClassStatus(int serverCode)
{
    // Codes are shifted up by one to keep 0 free for unknown ones: 3 becomes 4, and 7 becomes 0.
    // Since readInt gives 0 for a missing member, an absent code becomes 1.
    switch (serverCode) {
    case 0:
        return 1;
    case 1:
        return 2;
    case 2:
        return 3;
    case 3:
        return 4;
    default:
        return 0;
    }
}
