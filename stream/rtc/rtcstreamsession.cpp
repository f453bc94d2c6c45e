#include "stream/rtc/rtcstreamsession.h"

#include <QJsonDocument>
#include <QJsonObject>

RtcStreamSession::RtcStreamSession(QObject *parent)
    : DefaultStreamSession(parent)
{}

RtcStreamSession::~RtcStreamSession() = default;

void RtcStreamSession::onMessage(const QString &message)
{
    const QJsonObject object = QJsonDocument::fromJson(message.toUtf8()).object();
    const QString api = object.value(QStringLiteral("api")).toString();
    if (api == QLatin1String("rtc_resumePublishStream")) {
        emit signal_streamPublished(object.value(QStringLiteral("streamUrl")).toString());
    } else if (api == QLatin1String("rtc_stopPublishStream")) {
        emit signal_streamStopped(object.value(QStringLiteral("streamUrl")).toString());
    } else {
        DefaultStreamSession::onMessage(message);
    }
}
