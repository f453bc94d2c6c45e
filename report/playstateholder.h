#pragma once

#include "report/frozenfilter.h"

#include <QDateTime>
#include <QSharedPointer>
#include <QString>

// The play state of one stream of one stream service. Reports each start,
// first success and stop of a play once, and damps bursts of status changes
// and errors with its frozen filter (8 events in 10 s freeze it for 60 s).
// Obtained from StreamStateRegistry::playHolder. GUI thread only.
class PlayStateHolder
{
public:
    PlayStateHolder(const QString &service, const QString &streamId);

    void startPlay();
    void onPlaySuccess();
    void stopPlay();
    void onPlayStatus(int status);
    void onPlayError(int code);
    void onBuffering(const QString &url);
    void onBuffered(const QString &url);

    // Clears the flags and the stream id.
    void reset();

    bool isPlaying() const { return m_playing; }

private:
    QSharedPointer<FrozenFilter> m_frozenFilter;
    QDateTime m_bufferingStart;
    QString m_service;
    bool m_playing = false;
    bool m_successReported = false;
    int m_lastStatus = -1;
    QString m_streamId;
};

// The report operation of the players: routes an action ("start", "stop",
// "update", "error", "started", "buffering", "buffered"; exact words) to the
// play holder of the service and stream. Any other action does nothing.
void reportPlayState(const QString &action, const QString &sdkType, const QString &streamId, int code);
