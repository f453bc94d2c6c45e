#pragma once

#include "report/loopperiodfilter.h"

#include <QString>

// The publish state of one stream of one stream service: reports each start
// and stop of a publish once, the SDK's publish-started events behind a loop
// filter, and every publish error. Obtained from
// StreamStateRegistry::publishHolder. GUI thread only.
class PublishStateHolder
{
public:
    PublishStateHolder(const QString &service, const QString &streamId);

    void startPublish();
    void stopPublish();
    void onStartPublish();
    void onPublishError(int code);

    // Clears the flag and the stream id.
    void reset();

    bool isPublishing() const { return m_publishing; }

private:
    bool m_publishing = false;
    QString m_service;
    QString m_streamId;
    LoopPeriodFilterGroup m_loopFilter;
};
