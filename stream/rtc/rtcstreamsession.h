#pragma once

#include "stream/defaultstreamsession.h"

// The stream session of the rtc service: the common stream signalling plus
// two messages of its own about a member's publishing. GUI thread only.
class RtcStreamSession : public DefaultStreamSession
{
    Q_OBJECT

public:
    explicit RtcStreamSession(QObject *parent = nullptr);
    ~RtcStreamSession() override;

    // "rtc_resumePublishStream" and "rtc_stopPublishStream" become the two
    // signals below; every other message goes to the common dispatcher.
    void onParsedMessage(const QString &message, const QJsonObject &object) override;

signals:
    void signal_streamPublished(const QString &streamUrl);
    void signal_streamStopped(const QString &streamUrl);
};
