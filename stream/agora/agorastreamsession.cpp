/*
 * Turns local video and audio off for an assistant before the shared room entry runs; other users
 * go straight to it.
 */
#include "stream/agora/agorastreamsession.h"

#include "model/clientcontext.h"
#include "model/user.h"
#include "stream/agora/agorastreamcontext.h"

#include <QDebug>

void AgoraStreamSession::enterStreamRoom(const QString &roomId)
{
    qInfo().noquote() << "AgoraStreamSession::enterStreamRoom:" + roomId;
    const ClientContext *client = ClientContext::instance();
    const User *user = client ? client->currentUser() : nullptr;
    if (user && user->isAssistant()) {
        // The cast gives null for another service's context, and the room is then entered without
        // touching local media.
        if (auto *context = qobject_cast<AgoraStreamContext *>(StreamContext::current())) {
            context->setLocalVideoEnabled(false);
            context->setLocalAudioEnabled(false);
        }
    }
    DefaultStreamSession::enterStreamRoom(roomId);
}
