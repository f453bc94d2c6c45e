#pragma once

#include "platform/vedramedia/vedramediasdk.h"
#include "stream/playeradapter.h"

#include <QPointer>

#include <memory>

class RtcPlayerCallback;
class RtcStreamContext;

// Plays one remote stream of the rtc service with a library player into a
// view widget. The library player lives as long as the adapter; its events
// arrive on the library's threads and are handled here on the GUI thread,
// where they become play-state reports. Made by RtcStreamContext, which
// keeps it in one of its 32 slots until it is destroyed.
class RtcPlayerAdapter : public PlayerAdapter
{
    Q_OBJECT

public:
    RtcPlayerAdapter(RtcStreamContext *context, int index, QObject *parent = nullptr);
    ~RtcPlayerAdapter() override;

    // An empty url is ignored; a new one restarts a playing stream.
    void setStreamUrl(const QString &url, int streamTypes) override;
    void setVideoFrame(QWidget *frame) override;
    // Once per play: a second call while playing does nothing.
    void playStream() override;
    void stopStream() override;
    void pause(bool paused) override { Q_UNUSED(paused) }
    bool isPlaying() override { return player && playing; }
    bool isPaused() override { return false; }
    int playStatus() override { return 0; }
    void updateVideoGeometry() override;
    void setPlayMedia(int mask) override;
    // Non-zero: the library's render mode 0; zero: mode 1.
    void setViewMode(const int &mode) override;

    int index() const { return slotIndex; }
    // The library's output level while playing, else 0.
    int audioLevel();
    // The library's figures while playing, else all zeros.
    VedraMediaSdk::PlayerStatistics readStatistics();

signals:
    void signal_error(int errorCode);
    void signal_statuschanged(int statuscode);

public slots:
    void setVolume(int val);
    void onError(int errorCode);
    void onStatusChanged(int statuscode);
    void doPlay();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void applyView();

    VedraMediaSdk::IRtcPlayer *player = nullptr;
    QPointer<RtcStreamContext> context;
    int slotIndex = -1;
    bool playing = false;
    VedraMediaSdk::PlayerStatistics statistics{};
    // Released only after the library player, which may call it until then.
    std::unique_ptr<RtcPlayerCallback> callback;
};

// The library player's event receiver; runs on the library's threads and
// only emits the adapter's signals.
class RtcPlayerCallback final : public VedraMediaSdk::IPlayerCallback
{
public:
    explicit RtcPlayerCallback(RtcPlayerAdapter *adapter)
        : m_adapter(adapter)
    {}

    // 1000 (data flowing) is no error and is not passed on.
    void OnPlayError(int code) override;
    void OnPlayStatus(int status, int detail) override;

private:
    RtcPlayerAdapter *m_adapter;
};
