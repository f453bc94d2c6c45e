#pragma once

#include "platform/vedramedia/vedramediasdk.h"
#include "stream/playeradapter.h"

#include <memory>
#include <mutex>

class VmPlayerAdapter;
class VmStreamContext;

// Receives the events of one vm live player on the library's threads and
// hands them to its adapter: errors and statuses as the adapter's signals,
// statistics and volumes into the adapter's guarded copies.
class VmPlayerCallback : public VedraMediaSdk::IPlayerCallback
{
public:
    explicit VmPlayerCallback(VmPlayerAdapter *adapter);

    void OnPlayError(int code) override;
    void OnPlayStatus(int status, int detail) override;
    void OnPlayStatistics(const VedraMediaSdk::PlayerStatistics *statistics) override;
    void OnPlayVolume(int volume) override;

private:
    VmPlayerAdapter *m_adapter;
};

// Plays one remote stream of the vm service into a widget's native window
// through a live player of the library. While it is meant to play, errors
// other than the ones the large class switches lines on are retried every
// 2 s. The owner's table holds it under a fixed index; GUI thread only,
// except what VmPlayerCallback writes.
class VmPlayerAdapter : public PlayerAdapter
{
    Q_OBJECT

public:
    // Codes of signal_error; 1000 means data flows (again).
    enum { DataFlowing = 1000, EndOfStream = 1006 };
    static constexpr int RetryDelayMs = 2000;

    VmPlayerAdapter(VmStreamContext *owner, int index);
    ~VmPlayerAdapter() override;

    void setStreamUrl(const QString &url, int streamTypes) override;
    void setVideoFrame(QWidget *frame) override;
    void playStream() override;
    void stopStream() override;
    void pause(bool paused) override { Q_UNUSED(paused) }
    bool isPlaying() override { return playing; }
    bool isPaused() override { return false; }
    int playStatus() override { return 0; }
    void updateVideoGeometry() override;
    int receiveBitrate() override;

    int index() const { return m_index; }
    // The owner ends before the player: the player keeps playing on its own.
    void forgetOwner() { owner = nullptr; }
    // The quality tick's copy of the statistics: zeros while not playing;
    // data in the record tells the large class that data flows (code 0),
    // none counts a silent tick.
    VedraMediaSdk::PlayerStatistics playStatistics();
    // Buffering events since the previous call.
    int bufferingDelta();
    int lastError() const { return m_lastError; }
    int silentTicks() const { return m_silentTicks; }
    void firstVideoFrameDecoded();

    // From VmPlayerCallback, on the library's threads.
    void storeStatistics(const VedraMediaSdk::PlayerStatistics &statistics);
    void storeVolume(int volume);

    // The sum of the record's two bitrate figures.
    static int bitrateOf(const VedraMediaSdk::PlayerStatistics &statistics);

public slots:
    void setVolume(int val);
    int getRealTimeVolume();
    void onError(int errorCode);
    void onStatus(const PlayerAdapter *player, int status_code);
    void retryPlay();
    void doPlay();

signals:
    void signal_error(int errorCode);

private:
    VedraMediaSdk::ILivePlayer *player = nullptr;
    VmStreamContext *owner;
    const int m_index;
    bool playing = false;
    // Guards statistics and realtimeVolume, which the library's threads
    // write while the GUI thread's quality and volume ticks read them.
    std::mutex m_statsMutex;
    VedraMediaSdk::PlayerStatistics statistics{};
    int realtimeVolume = 0;
    qint64 lastBufferingCount = 0;
    qint64 bufferingCount = 0;
    int m_lastError = DataFlowing;
    int m_silentTicks = 0;
    std::unique_ptr<VmPlayerCallback> callback;
};
