/*
 * Dispatches a parsed message by its "api" text: the two rtc names each emit a signal with the
 * message's "streamUrl", and the rest goes on to the base class.
 */
#include "stream/rtc/rtcstreamsession.h"

#include <QJsonObject>

RtcStreamSession::RtcStreamSession(QObject *parent)
    : DefaultStreamSession(parent)
{}

RtcStreamSession::~RtcStreamSession() = default;

void RtcStreamSession::onParsedMessage(const QString &message, const QJsonObject &object)
{
    // A missing or non-text value reads as an empty string, matches neither name and so reaches
    // the base class.
    const QString api = object.value(QStringLiteral("api")).toString();
    if (api == QLatin1String("rtc_resumePublishStream")) {
        emit signal_streamPublished(object.value(QStringLiteral("streamUrl")).toString());
    } else if (api == QLatin1String("rtc_stopPublishStream")) {
        emit signal_streamStopped(object.value(QStringLiteral("streamUrl")).toString());
    } else {
        DefaultStreamSession::onParsedMessage(message, object);
    }
}
