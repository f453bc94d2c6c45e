#pragma once

#include "stream/defaultstreamsession.h"

// The stream session of the Agora service: the shared stream messages, and
// an assistant who enters the stream room joins the channel without local
// video and with local audio muted, for the life of the context.
class AgoraStreamSession : public DefaultStreamSession
{
    Q_OBJECT

public:
    using DefaultStreamSession::DefaultStreamSession;

    void enterStreamRoom(const QString &roomId) override;
};
