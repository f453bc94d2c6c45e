#pragma once

#include "httpfake.h"

#include <QJsonDocument>
#include <QJsonObject>

// The business server's configuration answers that let a test make a user and
// a class current: the user's configuration keeps the business and report
// servers, the class's configuration carries the channel's addresses.
inline void serveChannelConfig(HttpFake &business, const QString &reportServerUrl, const QJsonObject &classParams)
{
    const QJsonObject user{
        {"status", 1},
        {"data", QJsonObject{{"businessServerUrl", business.baseUrl()}, {"reportServerUrl", reportServerUrl}}}};
    const QJsonObject klass{{"status", 1}, {"data", classParams}};
    business.setReply(QStringLiteral("POST"), QStringLiteral("/service/ini/user"),
                      HttpFakeReply::json(QJsonDocument(user).toJson(QJsonDocument::Compact)));
    business.setReply(QStringLiteral("POST"), QStringLiteral("/service/ini/class"),
                      HttpFakeReply::json(QJsonDocument(klass).toJson(QJsonDocument::Compact)));
}
