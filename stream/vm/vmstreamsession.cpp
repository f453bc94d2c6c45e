/*
 * Sends and receives the two publish notices as small JSON messages over the IM session. The
 * senders build the text with an "api" name and the stream address; onParsedMessage() recognises
 * the same names on the receiving side and emits the matching signal. The names have to stay equal
 * in both places.
 */
#include "stream/vm/vmstreamsession.h"

#include "foundation/jsonreader.h"
#include "foundation/textutils.h"
#include "im/defaultimsession.h"

#include <QDebug>

namespace {

void sendToRoom(const QString &message)
{
    // Logged even when there is no IM session; the message is then dropped, not queued.
    qDebug().noquote() << QStringLiteral("VmStreamSession::send:") + message;
    if (DefaultImSession *im = DefaultImSession::instance()) {
        im->sendToUser(message, QString(), true);
    }
}

} // namespace

VmStreamSession::VmStreamSession(QObject *parent)
    : DefaultStreamSession(parent)
{}

VmStreamSession::~VmStreamSession() = default;

void VmStreamSession::sendResumePublishStream(const QString &streamUrl)
{
    // Escaping keeps a quote or backslash in the address from ending the JSON string early.
    sendToRoom(QStringLiteral("{\"api\":\"vm_resumePublishStream\", \"streamUrl\": \"%1\"}")
                   .arg(utility::escapeJson(streamUrl)));
}

void VmStreamSession::sendStopPublishStream(const QString &streamUrl)
{
    sendToRoom(QStringLiteral("{\"api\":\"vm_stopPublishStream\", \"streamUrl\": \"%1\"}")
                   .arg(utility::escapeJson(streamUrl)));
}

void VmStreamSession::onParsedMessage(const QString &message, const QJsonObject &object)
{
    JsonReader reader(object);
    const QString api = reader.getString(QStringLiteral("api"));
    if (api == QLatin1String("vm_resumePublishStream")) {
        emit signal_streamPublished(reader.getString(QStringLiteral("streamUrl")));
    } else if (api == QLatin1String("vm_stopPublishStream")) {
        emit signal_streamStopped(reader.getString(QStringLiteral("streamUrl")));
    } else {
        DefaultStreamSession::onParsedMessage(message, object);
    }
}
