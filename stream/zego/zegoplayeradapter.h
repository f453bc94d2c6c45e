#pragma once

#include "stream/playeradapter.h"

#include <QPointer>

class ZegoStreamContext;

// Plays one remote stream of the "zego" service on one SDK play channel,
// held from construction to destruction, into a video canvas's native
// window (bound once the canvas has painted). A failed play is retried after
// 1 s each time, without a limit, while the player is not stopped; state 3 is
// reported and never retried. Made by ZegoStreamContext, owned by its caller.
// GUI thread only.
class ZegoPlayerAdapter : public PlayerAdapter
{
    Q_OBJECT

public:
    ZegoPlayerAdapter(ZegoStreamContext *context, int channelIndex);
    ~ZegoPlayerAdapter() override;

    void setStreamUrl(const QString &url, int streamTypes) override;
    void setVideoFrame(QWidget *frame) override;
    void playStream() override;
    void stopStream() override;
    void pause(bool paused) override;
    bool isPlaying() override { return !playStopped; }
    bool isPaused() override { return playStopped; }
    int playStatus() override { return 0; }
    void updateVideoGeometry() override {}
    void setPlayMedia(int mask) override;
    void setViewMode(const int &mode) override;

    int channel() const { return channelIndex; }
    int streamMask() const { return streamTypes; }

public slots:
    void onPlayStateUpdated(const QString &channelId, const QString &streamId, int state);
    // Stops any outstanding request and plays streamUrl again (also on a
    // received announcement of the stream).
    void doPlay();
    void stopPlayStream(const QString &streamId);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void applyViewMode();
    void bindView(QWidget *widget);

    QPointer<ZegoStreamContext> context;
    int channelIndex;
    bool playStopped = true;
    bool streamPlaying = false;
    int viewMode = 0;
};

// A seat of a class with 30 or more seats: it borrows a ZegoPlayerAdapter
// (and with it a play channel) only while it plays, so that many seats share
// the 29 channels. Its signals carry itself, never the borrowed adapter.
class ZegoPlayerAdapterEx : public PlayerAdapter
{
    Q_OBJECT

public:
    explicit ZegoPlayerAdapterEx(ZegoStreamContext *context);
    ~ZegoPlayerAdapterEx() override;

    void setStreamUrl(const QString &url, int streamTypes) override;
    void setVideoFrame(QWidget *frame) override;
    void playStream() override;
    // Gives the channel back.
    void stopStream() override;
    void pause(bool paused) override;
    bool isPlaying() override;
    bool isPaused() override { return !isPlaying(); }
    int playStatus() override { return 0; }
    void updateVideoGeometry() override {}
    void setPlayMedia(int mask) override;
    void setViewMode(const int &mode) override;

    // The borrowed adapter's play channel; -1 while idle.
    int channel() const;

private:
    QPointer<ZegoStreamContext> context;
    // Owned while held; null once the context ended it.
    QPointer<ZegoPlayerAdapter> inner;
    int viewMode = 0;
};
