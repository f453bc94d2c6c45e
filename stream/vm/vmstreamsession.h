#pragma once

#include "stream/defaultstreamsession.h"

// The stream session of the vm service: the common stream signalling plus
// two messages by which a vm publisher tells that it resumed or stopped
// publishing an address. GUI thread only.
class VmStreamSession : public DefaultStreamSession
{
    Q_OBJECT

public:
    explicit VmStreamSession(QObject *parent = nullptr);
    ~VmStreamSession() override;

    // Tell the whole class room; nothing is sent without an IM session.
    void sendResumePublishStream(const QString &streamUrl);
    void sendStopPublishStream(const QString &streamUrl);

    // The two vm messages become signals; every other message goes to the
    // common dispatcher unchanged.
    void onParsedMessage(const QString &message, const QJsonObject &object) override;

signals:
    void signal_streamPublished(const QString &streamUrl);
    void signal_streamStopped(const QString &streamUrl);
};
