#pragma once

#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

// The stream session's text of a member's "updateStreamDeviceStatus", as the
// device controller receives it (DeviceController::onStreamDeviceStatusUpdated).
inline QString deviceStatusMessage(const QString &actorId, int streamType, int status)
{
    return QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("actorId"), actorId},
                                                       {QStringLiteral("streamType"), streamType},
                                                       {QStringLiteral("status"), status}})
                                 .toJson(QJsonDocument::Compact));
}
