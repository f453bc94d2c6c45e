#pragma once

#include "stream/playeradapter.h"

#include <QPointer>

class AgoraStreamContext;

// Plays one remote stream of the Agora service. Every remote user's media
// arrive through the joined channel, so playing means binding a native
// window to the user's video and muting or unmuting the user's audio and
// video in the engine. A player knows its stream only by id (user id, "_",
// stream type) and learns the engine user once the context binds it. The
// caller owns it; the context deletes the players in its registry when its
// engine goes, and any other player (no id yet, or an id a later player
// took) outlives the context, so the context is held through a guarded
// pointer. GUI thread only.
class AgoraPlayerAdapter : public PlayerAdapter
{
    Q_OBJECT

public:
    explicit AgoraPlayerAdapter(AgoraStreamContext *context);
    ~AgoraPlayerAdapter() override;

    void setStreamUrl(const QString &url, int streamTypes) override;
    void setVideoFrame(QWidget *frame) override;
    void playStream() override;
    void stopStream() override;
    // Marks a playing player paused; nothing is stopped.
    void pause(bool) override;
    bool isPlaying() override { return !m_playStopped; }
    bool isPaused() override { return m_pauseMark; }
    int playStatus() override { return 0; }
    void updateVideoGeometry() override {}
    void setPlayMedia(int mask) override;

    // Called by the context once the user's first video frame was decoded
    // while sending is enabled.
    void bindRemoteUser(int uid);
    // 0 while not bound.
    int remoteUid() const { return m_remoteUid; }
    int types() const { return streamTypes; }

private:
    void setupRemoteView(int uid, void *window);
    void *nativeWindow() const;

    QPointer<AgoraStreamContext> m_context; // not owned; null once the context is gone
    int m_remoteUid = 0;
    bool m_playStopped = true;
    bool m_pauseMark = false;
};
