/*
 * Drives one live player of the media library and turns its events into signals, play reports and
 * retries. The callback object receives events on the library's threads: errors and statuses cross
 * to onError and onStatus as signals, while statistics and volume are copied under m_statsMutex
 * for the ticks that read them. An address has to be set before playStream does anything; doPlay
 * then resets the counters and starts the player. The flag playing records the wish to play, and
 * both the retry and the statistics depend on it.
 */
#include "stream/vm/vmplayeradapter.h"

#include "report/playstateholder.h"
#include "stream/streamcontextsignal.h"
#include "stream/vm/vmstreamcontext.h"

#include <QDebug>
#include <QTimer>
#include <QWidget>

#include <cstring>

namespace {

const QString ServiceName = QStringLiteral("vm");

} // namespace

VmPlayerCallback::VmPlayerCallback(VmPlayerAdapter *adapter)
    : m_adapter(adapter)
{}

void VmPlayerCallback::OnPlayError(int code)
{
    // The connection made in the adapter's constructor is automatic, so an error raised on a
    // library thread is queued and onError runs in the adapter's own thread.
    qInfo().noquote() << QStringLiteral("VmPlayerCallback::OnPlayError:") + QString::number(code);
    emit m_adapter->signal_error(code);
}

void VmPlayerCallback::OnPlayStatus(int status, int detail)
{
    Q_UNUSED(detail)
    emit m_adapter->signal_playerStatusChanged(m_adapter, status);
    // A first frame is handled twice: here, on the calling thread, to announce the stream address,
    // and in onStatus, which reports the play state "started".
    if (status == VedraMediaSdk::PlayFirstVideoFrame) {
        m_adapter->firstVideoFrameDecoded();
    }
}

void VmPlayerCallback::OnPlayStatistics(const VedraMediaSdk::PlayerStatistics *statistics)
{
    // A null record is skipped, so the previously stored statistics stay in place.
    if (statistics) {
        m_adapter->storeStatistics(*statistics);
    }
}

void VmPlayerCallback::OnPlayVolume(int volume)
{
    m_adapter->storeVolume(volume);
}

VmPlayerAdapter::VmPlayerAdapter(VmStreamContext *context, int index)
    : owner(context)
    , m_index(index)
{
    // Queued delivery copies arguments through the meta type system, so the pointer type carried
    // by the status signal has to be known there.
    qRegisterMetaType<const PlayerAdapter *>("const PlayerAdapter*");
    connect(this, &VmPlayerAdapter::signal_error, this, &VmPlayerAdapter::onError);
    connect(this, &PlayerAdapter::signal_playerStatusChanged, this, &VmPlayerAdapter::onStatus);
    player = VedraMediaSdk::CreateLivePlayer(0, 0, 0, 0, 0);
    player->setTimeout(3000);
    // The callback is attached after both connections are made, so even the first event of the
    // player finds its slots connected.
    callback = std::make_unique<VmPlayerCallback>(this);
    player->setCallback(callback.get());
}

VmPlayerAdapter::~VmPlayerAdapter()
{
    // stopStream has no check for playing, so a stop is reported and signalled even for a player
    // that never started.
    stopStream();
    // No callback runs once release returns, so the receiver can go after it.
    player->release();
    player = nullptr;
    callback.reset();
    // The owner is null once the context has called forgetOwner in its own destructor; calling
    // back then would reach a destroyed table.
    if (owner) {
        owner->playerRemoved(m_index);
    }
}

void VmPlayerAdapter::setStreamUrl(const QString &url, int types)
{
    if (url.isEmpty()) {
        return;
    }
    // The library's thread reads the address when a first frame arrives;
    // a stopped player decodes nothing, so the address changes only then.
    if (playing) {
        player->stop();
    }
    streamUrl = url;
    streamTypes = types;
    // The flag stays true throughout the change, so listeners get a stop followed by the start
    // from doPlay, and play resumes on the new address.
    if (playing) {
        emit signal_playerStop(this);
        doPlay();
    }
}

void VmPlayerAdapter::setVideoFrame(QWidget *frame)
{
    // Setting the same widget again does nothing, even if its size has changed;
    // updateVideoGeometry passes a new size on.
    if (frame == videoFrame) {
        return;
    }
    videoFrame = frame;
    if (!frame) {
        player->setView(0, 0, 0, 0, 0);
    } else {
        // winId() creates the native window if the widget has none yet, which the player needs to
        // draw into.
        player->setView(uintptr_t(frame->winId()), 0, 0, frame->width(), frame->height());
    }
}

void VmPlayerAdapter::playStream()
{
    if (streamUrl.isEmpty() || playing) {
        return;
    }
    // Set before doPlay, so listeners of signal_playerStart already see isPlaying() return true.
    playing = true;
    doPlay();
}

void VmPlayerAdapter::stopStream()
{
    player->stop();
    // Clearing the flag also disarms a retry that is still waiting, because retryPlay checks it
    // first.
    playing = false;
    reportPlayState(QStringLiteral("stop"), ServiceName, streamUrl, 0);
    emit signal_playerStop(this);
}

void VmPlayerAdapter::updateVideoGeometry()
{
    QWidget *frame = videoFrame.data();
    // internalWinId() returns 0 instead of creating a window, so a geometry update never forces a
    // native window into being.
    if (frame && frame->internalWinId()) {
        player->setView(uintptr_t(frame->internalWinId()), 0, 0, frame->width(), frame->height());
    }
}

int VmPlayerAdapter::bitrateOf(const VedraMediaSdk::PlayerStatistics &record)
{
    // The figures are floats at byte offsets 4 and 64, so the record must span at least 68 bytes
    // and the offsets must follow its layout. The sum is cut, not rounded: 48.5 and 500.25 give
    // 548.
    float first = 0;
    float second = 0;
    const auto *bytes = reinterpret_cast<const unsigned char *>(&record);
    std::memcpy(&first, bytes + 4, sizeof(float));
    std::memcpy(&second, bytes + 64, sizeof(float));
    return int(first + second);
}

int VmPlayerAdapter::receiveBitrate()
{
    VedraMediaSdk::PlayerStatistics record;
    // Zeroed first, so a record the library leaves unfilled yields a bitrate of 0.
    std::memset(&record, 0, sizeof(record));
    player->getStatistics(&record);
    return bitrateOf(record);
}

// Does not set playing itself: playStream sets it beforehand, and setStreamUrl calls this only
// while it is true.
void VmPlayerAdapter::doPlay()
{
    {
        // The lock ends before the player is called, since the player's callbacks take the same
        // mutex.
        std::lock_guard<std::mutex> lock(m_statsMutex);
        std::memset(&statistics, 0, sizeof(statistics));
    }
    lastBufferingCount = 0;
    bufferingCount = 0;
    m_silentTicks = 0;
    qInfo().noquote() << QStringLiteral("VmPlayerAdapter::doPlay:") + streamUrl;
    player->setUrl(streamUrl.toUtf8().constData());
    player->play();
    reportPlayState(QStringLiteral("start"), ServiceName, streamUrl, 0);
    emit signal_playerStart(this);
}

void VmPlayerAdapter::firstVideoFrameDecoded()
{
    qInfo("VmPlayerAdapter::firstVideoFrameDecoded");
    // The address is only changed on the GUI thread while no frame can be
    // decoded for the old one being reported here.
    if (!streamUrl.isEmpty()) {
        emit StreamContextSignal::instance()->signal_firstVideoFrameDecoded(streamUrl);
    }
}

void VmPlayerAdapter::storeStatistics(const VedraMediaSdk::PlayerStatistics &record)
{
    std::lock_guard<std::mutex> lock(m_statsMutex);
    statistics = record;
}

void VmPlayerAdapter::storeVolume(int volume)
{
    std::lock_guard<std::mutex> lock(m_statsMutex);
    realtimeVolume = volume;
}

void VmPlayerAdapter::onStatus(const PlayerAdapter *source, int status)
{
    if (source != this) {
        return;
    }
    switch (status) {
    case VedraMediaSdk::PlayEndOfStream:
    // Code 2006 takes the same path as the end of stream: signal_error carries 1006, and onError
    // sends 2 to the large class without arming a retry.
    case 2006:
        qInfo().noquote() << QStringLiteral("VmPlayerCallback::OnPlayStatus: endOfStream") + QString::number(status);
        emit signal_error(EndOfStream);
        break;
    case VedraMediaSdk::PlayBuffering:
        ++bufferingCount;
        reportPlayState(QStringLiteral("buffering"), ServiceName, streamUrl, 0);
        break;
    case VedraMediaSdk::PlayBuffered:
        reportPlayState(QStringLiteral("buffered"), ServiceName, streamUrl, 0);
        break;
    case VedraMediaSdk::PlayFirstVideoFrame:
        reportPlayState(QStringLiteral("started"), ServiceName, streamUrl, 0);
        break;
    default:
        reportPlayState(QStringLiteral("update"), ServiceName, streamUrl, status);
        break;
    }
}

void VmPlayerAdapter::onError(int code)
{
    // Stored before the early return, so lastError() goes back to 1000 as soon as data flows.
    m_lastError = code;
    StreamContextSignal *hub = StreamContextSignal::instance();
    if (code == DataFlowing) {
        emit hub->signal_playErrorOfLargeClass(0);
        return;
    }
    emit signal_playerError(this, code, QString());
    switch (code) {
    case 1001:
    case 1007:
        emit hub->signal_playErrorOfLargeClass(1);
        break;
    case 1002:
        emit hub->signal_playErrorOfLargeClass(3);
        break;
    case EndOfStream:
        emit hub->signal_playErrorOfLargeClass(2);
        break;
    default:
        if (isPlaying()) {
            // The adapter is the timer's context object, so a pending retry is dropped if the
            // adapter is destroyed within the delay.
            QTimer::singleShot(RetryDelayMs, this, &VmPlayerAdapter::retryPlay);
        }
        break;
    }
    reportPlayState(QStringLiteral("error"), ServiceName, streamUrl, code);
}

void VmPlayerAdapter::retryPlay()
{
    // stopStream may have run during the delay, and a stopped stream must not come back.
    if (!isPlaying()) {
        return;
    }
    qInfo("VmPlayerAdapter::retryPlay");
    m_silentTicks = 0;
    player->stop();
    emit signal_playerStop(this);
    // The address set in doPlay is used again. Buffering counts and stored statistics carry on;
    // only the silent ticks start over.
    player->play();
    emit signal_playerStart(this);
}

VedraMediaSdk::PlayerStatistics VmPlayerAdapter::playStatistics()
{
    VedraMediaSdk::PlayerStatistics record;
    std::memset(&record, 0, sizeof(record));
    if (!player || !playing) {
        std::lock_guard<std::mutex> lock(m_statsMutex);
        // The shared copy is cleared too, so figures of an ended play do not linger in it.
        statistics = record;
        return record;
    }
    {
        std::lock_guard<std::mutex> lock(m_statsMutex);
        record = statistics;
    }
    float check = 0;
    float frameRate = 0;
    const auto *bytes = reinterpret_cast<const unsigned char *>(&record);
    std::memcpy(&check, bytes, sizeof(float));
    std::memcpy(&frameRate, bytes + 60, sizeof(float));
    // The lock is already released here, because onError emits a signal whose listeners may call
    // back into the adapter.
    if (check > 0 || frameRate > 0) {
        onError(DataFlowing);
    } else {
        // Grows until doPlay or retryPlay clears it, so it is the total of ticks without data
        // since then, not an unbroken run.
        ++m_silentTicks;
    }
    return record;
}

int VmPlayerAdapter::bufferingDelta()
{
    if (!player || !playing) {
        bufferingCount = lastBufferingCount = 0;
        return 0;
    }
    // With 7 events counted and 5 at the previous call this gives 2; a further call with no new
    // event gives 0.
    const int delta = int(quint32(bufferingCount - lastBufferingCount));
    lastBufferingCount = bufferingCount;
    return delta;
}

void VmPlayerAdapter::setVolume(int val)
{
    qInfo().noquote() << QStringLiteral("VmPlayerAdapter.setVolume:") + QString::number(val);
    player->setVolume(val);
}

int VmPlayerAdapter::getRealTimeVolume()
{
    // The last volume stays stored after a stop, so the flag decides that a silent player reads as
    // 0.
    if (!playing) {
        return 0;
    }
    std::lock_guard<std::mutex> lock(m_statsMutex);
    return realtimeVolume;
}
