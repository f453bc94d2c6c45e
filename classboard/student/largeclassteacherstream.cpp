/*
 * Keeps the teacher's last stream announcement as raw JSON text plus the two addresses read from
 * it. The mix's address is parsed from the text on demand, so after clear it is empty and isMix is
 * false for every address.
 */
#include "classboard/student/largeclassteacherstream.h"

#include <QJsonDocument>

namespace {

QJsonObject objectOf(const QString &json)
{
    return QJsonDocument::fromJson(json.toUtf8()).object();
}

} // namespace

QJsonObject LargeClassTeacherStream::announcement() const
{
    return objectOf(mMessage);
}

QString LargeClassTeacherStream::mixedUrl() const
{
    return announcement().value(QStringLiteral("streamUrl")).toString();
}

bool LargeClassTeacherStream::isMix(const QString &streamUrl) const
{
    return !streamUrl.isEmpty() && streamUrl == mixedUrl();
}

void LargeClassTeacherStream::announce(const QString &message)
{
    // Text that is not a JSON object gives an empty object, so both addresses become empty while
    // the text is still kept.
    const QJsonObject object = objectOf(message);
    mTeacherUrl = object.value(QStringLiteral("teacherStreamUrl")).toString();
    mScreenUrl = object.value(QStringLiteral("screenStreamUrl")).toString();
    mMessage = message;
}

void LargeClassTeacherStream::clear()
{
    mMessage.clear();
    mTeacherUrl.clear();
    mScreenUrl.clear();
}
