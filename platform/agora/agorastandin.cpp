/*
 * Plays an RTC engine in memory: calls are written to a log, answered with a result code that can
 * be set per operation name, and followed by callbacks from two worker threads. Join, user, error
 * and device-state events come from the channel thread; leave, volume, statistics and frames come
 * from the media thread. Process-wide settings sit in one script record under its own mutex, while
 * each engine guards its state with another; handler calls are made with neither held. A
 * generation counter ties a scheduled join to the request that made it. release() ends an engine:
 * it takes the handler away, stops both threads and deletes the object.
 */
#include "platform/agora/agorastandin.h"

#include "nativewindowpainter.h"

#include <map>
#include <vector>

#include <QHash>
#include <QMap>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QVector>

#include <cstring>
#include <functional>
#include <memory>

namespace agora {
namespace standin {
namespace {

// Settings and bookkeeping shared by all engines of the process. Code that touches a field holds
// the mutex while it does.
struct Script
{
    QMutex mutex;
    // Result codes by operation name; a name without an entry succeeds with 0.
    QHash<QString, int> results;
    bool managersAvailable = true;
    // The engine made last, not owned; null again once that engine is released.
    Engine *current = nullptr;
    // Engines made and not yet released.
    int live = 0;
    // The devices a new engine finds on the machine, by device type.
    QHash<int, QList<Device>> machineDevices;
};

Script &script()
{
    // Built on first use, and the language guarantees that this happens once even when several
    // threads arrive together.
    static Script s;
    return s;
}

// The name must match the one given to setResult() letter for letter. Takes the script mutex,
// which is not recursive, so the caller must not hold it. Callers treat every non-zero code,
// negative ones included, as a failure and return it.
int resultOf(const char *operation)
{
    QMutexLocker lock(&script().mutex);
    return script().results.value(QString::fromLatin1(operation), 0);
}

// Keeps a null argument distinguishable from an empty one in the logs.
QString text(const char *value)
{
    return value ? QString::fromUtf8(value) : QStringLiteral("(null)");
}

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// The target must have room for MAX_DEVICE_ID_LENGTH bytes. At most 511 bytes are copied, which
// leaves one for the closing zero: a text of 600 bytes keeps its first 511. The cut counts bytes,
// not characters.
void copyCut(char *target, const QString &value)
{
    const QByteArray bytes = value.toUtf8().left(int(rtc::MAX_DEVICE_ID_LENGTH) - 1);
    std::memcpy(target, bytes.constData(), std::size_t(bytes.size()));
    target[bytes.size()] = '\0';
}

// One engine thread: runs callbacks in its own event loop.
class Worker
{
public:
    explicit Worker(const char *name)
    {
        // Set before the start, since Qt takes the native thread's name from it at that moment.
        thread.setObjectName(QString::fromLatin1(name));
        context = new QObject;
        // Whatever is invoked on the context, and every timer made under it, now runs in the
        // worker's event loop.
        context->moveToThread(&thread);
        // The context and its timers end on their own thread, as it finishes;
        // jobs still queued then are dropped with them.
        QObject::connect(&thread, &QThread::finished, context, &QObject::deleteLater);
        // Everything the thread did is handed to whoever waits for its end
        // (the engine's release) through this lock, visible to checkers that
        // cannot see inside QThread::wait.
        QObject::connect(
            &thread, &QThread::finished, &thread, [this]() { QMutexLocker ended(&endLock); }, Qt::DirectConnection);
        // Started last, so both finished connections are in place before the thread can end.
        thread.start();
    }
    // A job that is running is allowed to finish, then the loop ends. Must be called from another
    // thread, because a thread cannot wait for itself.
    ~Worker()
    {
        thread.quit();
        thread.wait();
        QMutexLocker ended(&endLock);
    }
    // Works in two hops: the queued call brings the job to the worker thread, and the timer is
    // started there, where an event loop serves it. The delay therefore counts from the arrival on
    // that thread, and the caller never blocks.
    void post(int delayMs, std::function<void()> job)
    {
        QObject *target = context;
        QMetaObject::invokeMethod(
            context, [target, delayMs, job]() { QTimer::singleShot(delayMs, target, job); }, Qt::QueuedConnection);
    }
    QObject *context = nullptr;
    QMutex endLock;
    QThread thread;
};

// A snapshot of one device list: plugging or unplugging afterwards does not change it. The mute
// flag and the log belong to the engine, so a collection must not be used after the engine's
// release.
class Collection final : public rtc::IDeviceCollection
{
public:
    Collection(QList<Device> devices, std::function<void(QString)> log, bool *appMute)
        : devices(std::move(devices))
        , log(std::move(log))
        , appMute(appMute)
    {}
    int getCount() override { return devices.size(); }
    int getDevice(int index, char *deviceName, char *deviceId) override
    {
        // A bad index is answered before either buffer is written.
        if (index < 0 || index >= devices.size())
            return -2;
        copyCut(deviceName, devices.at(index).name);
        copyCut(deviceId, devices.at(index).id);
        return 0;
    }
    int setApplicationMute(bool mute) override
    {
        // Logged before the result is looked up, so a call set to fail still shows in the log.
        log(QStringLiteral("setApplicationMute ") + boolText(mute));
        if (int r = resultOf("setApplicationMute"))
            return r;
        *appMute = mute;
        return 0;
    }
    int getApplicationMute(bool &mute) override
    {
        if (int r = resultOf("getApplicationMute"))
            return r;
        mute = *appMute;
        return 0;
    }
    // Collections are made with new by the enumerate methods; the pointer is dead after this call.
    void release() override { delete this; }

private:
    QList<Device> devices;
    std::function<void(QString)> log;
    bool *appMute;
};

// The managers need only a pointer here. The engine holds them by value, so their methods are
// defined after it, where its members are known.
class StandInEngine;

// Holds nothing but the way back to its engine. Selection, volume and mute flags live in the
// engine, where the test API reads and sets some of the same fields.
class AudioManager final : public rtc::IAudioDeviceManager
{
public:
    explicit AudioManager(StandInEngine *engine)
        : engine(engine)
    {}
    rtc::IDeviceCollection *enumeratePlaybackDevices() override;
    rtc::IDeviceCollection *enumerateRecordingDevices() override;
    int setPlaybackDevice(const char *deviceId) override;
    int getPlaybackDevice(char *deviceId) override;
    int setPlaybackDeviceVolume(int volume) override;
    int getPlaybackDeviceVolume(int *volume) override;
    int setRecordingDevice(const char *deviceId) override;
    int setPlaybackDeviceMute(bool mute) override;
    int getPlaybackDeviceMute(bool *mute) override;
    int setRecordingDeviceMute(bool mute) override;
    int getRecordingDeviceMute(bool *mute) override;
    int startPlaybackDeviceTest(const char *audioFileName) override;
    int stopPlaybackDeviceTest() override;
    int startRecordingDeviceTest(int indicationInterval) override;
    int stopRecordingDeviceTest() override;
    // Does nothing because the manager is a member of the engine: callers release it after each
    // operation and get the same object again next time.
    void release() override {}

private:
    StandInEngine *engine;
};

// The camera counterpart of AudioManager, built the same way.
class VideoManager final : public rtc::IVideoDeviceManager
{
public:
    explicit VideoManager(StandInEngine *engine)
        : engine(engine)
    {}
    rtc::IDeviceCollection *enumerateVideoDevices() override;
    int setDevice(const char *deviceId) override;
    int startDeviceTest(void *hwnd) override;
    int stopDeviceTest() override;
    void release() override {}

private:
    StandInEngine *engine;
};

// Passes settings to the engine's logs. Only setInt() also stores its value, for getInt() to read
// back.
class Parameters final : public rtc::IRtcEngineParameter
{
public:
    explicit Parameters(StandInEngine *engine)
        : engine(engine)
    {}
    int setInt(const char *key, int value) override;
    int getInt(const char *key, int &value) override;
    int setBool(const char *key, bool value) override;
    int setString(const char *key, const char *value) override;
    int setObject(const char *key, const char *value) override;
    int setParameters(const char *parameters) override;
    int convertPath(const char *filePath, char *buffer, std::size_t bufferSize) override;

private:
    StandInEngine *engine;
};

// One engine with its two threads. Public calls take the mutex for short stretches to change the
// state, then post the matching callbacks to a worker. It must be made with new, as release()
// deletes it.
class StandInEngine final : public Engine
{
public:
    StandInEngine()
        : audio(this)
        , video(this)
        , params(this)
    {}
    ~StandInEngine() override = default;

    // Engine calls and parameter texts land here; the caller holds no lock.
    void logCall(const QString &call)
    {
        QMutexLocker lock(&mutex);
        callLog << call;
    }
    // Goes into both logs: one holds the settings alone, the other shows them in sequence with the
    // other calls.
    void logParameter(const QString &entry)
    {
        QMutexLocker lock(&mutex);
        parameterLog << entry;
        callLog << entry;
    }
    // A key that was never stored reads as 0.
    int storedInt(const QString &key)
    {
        QMutexLocker lock(&mutex);
        return ints.value(key, 0);
    }
    void storeInt(const QString &key, int value)
    {
        QMutexLocker lock(&mutex);
        ints.insert(key, value);
    }

    // IRtcEngine
    int initialize(const rtc::RtcEngineContext &context) override
    {
        logCall(QStringLiteral("initialize ") + text(context.appId));
        if (int r = resultOf("initialize"))
            return r;
        // Reached only on success. After a scripted failure no handler is kept, so later events
        // find nobody to call.
        QMutexLocker lock(&mutex);
        handler = context.eventHandler;
        return 0;
    }
    int setChannelProfile(int profile) override { return simple("setChannelProfile", QString::number(profile)); }
    int enableVideo() override { return simple("enableVideo", QString()); }
    int setVideoProfile(int profile, bool swap) override
    {
        return simple("setVideoProfile", QString::number(profile) + QLatin1Char(' ') + boolText(swap));
    }
    int joinChannel(const char *key, const char *channel, const char *info, rtc::uid_t uid) override
    {
        logCall(QStringLiteral("joinChannel ") + text(key) + QLatin1Char(' ') + text(channel) + QLatin1Char(' ') +
                text(info) + QLatin1Char(' ') + QString::number(uid));
        if (int r = resultOf("joinChannel"))
            return r;
        int delay;
        {
            // The delay is copied under the lock and used after it, because scheduleJoin() takes
            // the same mutex.
            QMutexLocker lock(&mutex);
            channelName = QString::fromUtf8(channel);
            localUid = uid;
            delay = joinDelay;
            // Outdates a join that is still waiting: of two calls in quick succession only the
            // second reports success.
            ++generation;
        }
        scheduleJoin(delay, false);
        return 0;
    }
    int leaveChannel() override
    {
        logCall(QStringLiteral("leaveChannel"));
        if (int r = resultOf("leaveChannel"))
            return r;
        int delay;
        {
            QMutexLocker lock(&mutex);
            // Takes effect at once, while onLeaveChannel() follows after the delay. The statistics
            // timer sees the flag on its next tick and stops.
            joined = false;
            // A join still waiting for its delay finds another number and gives up without a
            // callback.
            ++generation;
            delay = leaveDelay;
        }
        // Leave completion comes from the media thread, join success from the channel thread.
        media.post(delay, [this]() {
            // Handlers are looked up when a job runs, not when it is posted, so a job that runs
            // after release() has cleared the handler calls nobody.
            if (rtc::IRtcEngineEventHandler *h = currentHandler())
                h->onLeaveChannel();
        });
        return 0;
    }
    int startEchoTest() override { return simple("startEchoTest", QString()); }
    int stopEchoTest() override { return simple("stopEchoTest", QString()); }
    int startPreview() override
    {
        if (int r = simple("startPreview", QString()))
            return r;
        {
            // The flag must be up before the frame timer starts, since drawFrames() stops the
            // timer when there is neither a preview nor a channel.
            QMutexLocker lock(&mutex);
            previewing = true;
        }
        media.post(0, [this]() { startFrames(); });
        return 0;
    }
    int stopPreview() override
    {
        {
            // Cleared before the result is looked up, so the preview ends even when the call is
            // set to fail. The timer stops itself on its next tick unless a channel is joined.
            QMutexLocker lock(&mutex);
            previewing = false;
        }
        return simple("stopPreview", QString());
    }
    int setupLocalVideo(const rtc::VideoCanvas &c) override
    {
        if (int r = simple("setupLocalVideo", canvasText(c)))
            return r;
        localPainter.setWindow(reinterpret_cast<uintptr_t>(c.view));
        return 0;
    }
    int setupRemoteVideo(const rtc::VideoCanvas &c) override
    {
        if (int r = simple("setupRemoteVideo", canvasText(c)))
            return r;
        // Held to the end, because the media thread walks the same map while drawing.
        QMutexLocker lock(&mutex);
        // A null view ends drawing for this user and frees the painter.
        if (!c.view) {
            remotePainters.erase(c.uid);
            return 0;
        }
        // The lookup makes an empty slot for a new uid, which is filled below; a known uid keeps
        // its painter and only changes the window.
        auto &painter = remotePainters[c.uid];
        if (!painter)
            painter = std::make_unique<platform::video::NativeWindowPainter>();
        painter->setWindow(reinterpret_cast<uintptr_t>(c.view));
        return 0;
    }
    rtc::IRtcEngineParameter *parameters() override { return &params; }
    rtc::IAudioDeviceManager *audioDeviceManager() override { return managersAvailable() ? &audio : nullptr; }
    rtc::IVideoDeviceManager *videoDeviceManager() override { return managersAvailable() ? &video : nullptr; }
    void release() override
    {
        logCall(QStringLiteral("release"));
        {
            // Done first, so currentEngine() stops handing out this engine before it is taken
            // apart.
            QMutexLocker lock(&script().mutex);
            // A newer engine may have taken the place already and must stay.
            if (script().current == this)
                script().current = nullptr;
            --script().live;
        }
        {
            QMutexLocker lock(&mutex);
            // Jobs that start between here and the end of their thread find no handler and do
            // nothing.
            handler = nullptr;
        }
        // Stopping both threads ends every pending callback before the handler may go.
        channelThread.reset();
        // Second on purpose: a join job on the channel thread posts to the media worker, which
        // must therefore outlive that thread.
        mediaThread.reset();
        // Nothing may use the engine after this. As the threads were waited for above, release()
        // must not be called from inside a handler callback.
        delete this;
    }

    // Engine test API
    void setJoinDelay(int ms) override
    {
        // Read when a join or a connection loss is requested, so a join already scheduled keeps
        // its old delay.
        QMutexLocker lock(&mutex);
        joinDelay = ms;
    }
    void setLeaveDelay(int ms) override
    {
        QMutexLocker lock(&mutex);
        leaveDelay = ms;
    }
    QStringList parameterTexts() const override
    {
        QMutexLocker lock(&mutex);
        return parameterLog;
    }
    QStringList calls() const override
    {
        QMutexLocker lock(&mutex);
        return callLog;
    }
    bool channelJoined() const override
    {
        // Turns true just before the success callback, so a handler that asks from inside it gets
        // true.
        QMutexLocker lock(&mutex);
        return joined;
    }
    void setLocalVideoStats(int bitrate, int frameRate) override
    {
        // Sent with the next statistics report, not at once.
        QMutexLocker lock(&mutex);
        localStats = {bitrate, frameRate};
    }
    void setLocalVolume(unsigned int volume) override
    {
        QMutexLocker lock(&mutex);
        localVolume = volume;
    }
    void addRemoteUser(const RemoteUser &user) override
    {
        bool announce;
        {
            // Storing the user and reading the flag under one lock gets each added user announced
            // once. If the join job has not run yet, its snapshot contains the user; if it has,
            // the flag is up and the announcement is posted here.
            QMutexLocker lock(&mutex);
            remotes.insert(user.uid, user);
            announce = joined;
        }
        if (announce)
            channel.post(0, [this, user]() { announceUser(user); });
    }
    void removeRemoteUser(rtc::uid_t uid, int reason) override
    {
        {
            QMutexLocker lock(&mutex);
            // The canvas of this user stays, but drawFrames() skips it while the user is absent.
            // The offline callback follows even for a uid that was not present.
            remotes.remove(uid);
        }
        channel.post(0, [this, uid, reason]() {
            if (rtc::IRtcEngineEventHandler *h = currentHandler())
                h->onUserOffline(uid, reason);
        });
    }
    void raiseError(int err, const QString &msg) override
    {
        channel.post(0, [this, err, msg]() {
            // The temporary UTF-8 bytes live until the call returns, which is as long as the
            // handler may use them.
            if (rtc::IRtcEngineEventHandler *h = currentHandler())
                h->onError(err, msg.toUtf8().constData());
        });
    }
    void raiseWarning(int warn, const QString &msg) override
    {
        channel.post(0, [this, warn, msg]() {
            if (rtc::IRtcEngineEventHandler *h = currentHandler())
                h->onWarning(warn, msg.toUtf8().constData());
        });
    }
    void loseConnection(bool rejoin) override
    {
        int delay;
        {
            // Statistics pause while joined is down, and the raised generation cancels a join that
            // was still pending.
            QMutexLocker lock(&mutex);
            joined = false;
            ++generation;
            delay = joinDelay;
        }
        channel.post(0, [this]() {
            if (rtc::IRtcEngineEventHandler *h = currentHandler())
                h->onConnectionLost();
        });
        // The generation was raised before, so only a later join, leave or loss cancels this
        // rejoin. When it runs, all remote users are announced again.
        if (rejoin)
            scheduleJoin(delay, true);
    }
    // Replaces the list of this engine silently; plugDevice() and unplugDevice() are the ones that
    // also tell the handler.
    void setDevices(rtc::MEDIA_DEVICE_TYPE type, const QList<Device> &list) override
    {
        QMutexLocker lock(&mutex);
        devices.insert(type, list);
    }
    QString selectedDevice(rtc::MEDIA_DEVICE_TYPE type) const override
    {
        QMutexLocker lock(&mutex);
        // Empty when nothing was chosen or when the choice was a null id.
        return selected.value(type);
    }
    void setPlaybackVolume(int volume) override
    {
        QMutexLocker lock(&mutex);
        playbackVolume = volume;
    }
    void raiseDeviceStateChanged(rtc::MEDIA_DEVICE_TYPE type, const QString &deviceId, int state) override
    {
        channel.post(0, [this, type, deviceId, state]() {
            rtc::IRtcEngineEventHandler *h = currentHandler();
            if (!h)
                return;
            // A named copy keeps the id's bytes alive during the callback.
            const QByteArray id = deviceId.toUtf8();
            // Every type that is not a video one goes to the audio callback, including the unknown
            // type of -1 that reloadDeviceLists() uses.
            if (type == rtc::VIDEO_CAPTURE_DEVICE || type == rtc::VIDEO_RENDER_DEVICE)
                h->onVideoDeviceStateChanged(id.constData(), type, state);
            else
                h->onAudioDeviceStateChanged(id.constData(), type, state);
        });
    }
    void plugDevice(rtc::MEDIA_DEVICE_TYPE type, const Device &device) override
    {
        {
            QMutexLocker lock(&mutex);
            QList<Device> &list = devices[type];
            // An id already in the list adds no second entry and raises no event.
            for (const Device &known : list) {
                if (known.id == device.id)
                    return;
            }
            list.append(device);
        }
        // Posted after the list has changed, so a handler that enumerates in response finds the
        // new device.
        raiseDeviceStateChanged(type, device.id, rtc::MEDIA_DEVICE_STATE_ACTIVE);
    }
    void unplugDevice(rtc::MEDIA_DEVICE_TYPE type, const QString &deviceId) override
    {
        {
            // Only the list changes: a selection of this device stays as it was. The event is
            // raised even when the id is not found.
            QMutexLocker lock(&mutex);
            QList<Device> &list = devices[type];
            for (int i = 0; i < list.size(); ++i) {
                if (list.at(i).id == deviceId) {
                    list.removeAt(i);
                    break;
                }
            }
        }
        raiseDeviceStateChanged(type, deviceId, rtc::MEDIA_DEVICE_STATE_UNPLUGGED);
    }
    // The device stays in the list; only its state is reported.
    void failDevice(rtc::MEDIA_DEVICE_TYPE type, const QString &deviceId) override
    {
        raiseDeviceStateChanged(type, deviceId, rtc::MEDIA_DEVICE_STATE_DISABLED);
    }
    void reloadDeviceLists() override
    {
        // No list is changed; the handler just gets an event of unknown type with state 0.
        raiseDeviceStateChanged(rtc::UNKNOWN_AUDIO_DEVICE, QStringLiteral("General-device-guid"), 0);
    }
    // Raises the event only and leaves the stored playback volume alone. It comes from the media
    // thread, unlike the device-state events.
    void raiseAudioDeviceVolumeChanged(rtc::MEDIA_DEVICE_TYPE type, int volume, bool muted) override
    {
        media.post(0, [this, type, volume, muted]() {
            if (rtc::IRtcEngineEventHandler *h = currentHandler())
                h->onAudioDeviceVolumeChanged(type, volume, muted);
        });
    }

    // Shared with the managers.
    mutable QMutex mutex;
    // Keyed by MEDIA_DEVICE_TYPE, as is the selection below.
    QHash<int, QList<Device>> devices;
    QHash<int, QString> selected;
    int playbackVolume = 0;
    bool playbackMute = false;
    bool recordingMute = false;
    // One flag for all collections of the engine: a mute set through one is seen through the
    // others.
    bool appMute = false;

private:
    // The common path of calls that need only a log line and a result. The arguments appear in the
    // log but not in the lookup: a code set for "setChannelProfile" applies to every profile.
    int simple(const char *operation, const QString &arguments)
    {
        logCall(arguments.isEmpty() ? QString::fromLatin1(operation)
                                    : QString::fromLatin1(operation) + QLatin1Char(' ') + arguments);
        return resultOf(operation);
    }
    // Window handle, render mode and uid as decimal numbers: no window, mode 1 and uid 7 give "0 1
    // 7".
    static QString canvasText(const rtc::VideoCanvas &c)
    {
        return QString::number(quintptr(c.view)) + QLatin1Char(' ') + QString::number(c.renderMode) + QLatin1Char(' ') +
               QString::number(c.uid);
    }
    static bool managersAvailable()
    {
        QMutexLocker lock(&script().mutex);
        return script().managersAvailable;
    }
    // Gives the lock back before the caller uses the pointer. A handler may thus call engine
    // methods that take the mutex without blocking itself.
    rtc::IRtcEngineEventHandler *currentHandler() const
    {
        QMutexLocker lock(&mutex);
        return handler;
    }

    // A join (or rejoin) that a leave or connection loss in between cancels.
    void scheduleJoin(int delay, bool rejoin)
    {
        // The number is noted now and compared when the job runs. A first join raises it from 0 to
        // 1 and expects 1; a leave before the delay is over makes it 2, and the job ends without a
        // callback.
        int expected;
        {
            QMutexLocker lock(&mutex);
            expected = generation;
        }
        channel.post(delay, [this, expected, rejoin]() {
            QByteArray name;
            rtc::uid_t uid;
            QList<RemoteUser> present;
            {
                QMutexLocker lock(&mutex);
                if (generation != expected)
                    return;
                // Set together with the snapshot of users under one lock, which addRemoteUser()
                // depends on.
                joined = true;
                name = channelName.toUtf8();
                uid = localUid;
                present = remotes.values();
            }
            rtc::IRtcEngineEventHandler *h = currentHandler();
            if (!h)
                return;
            if (rejoin)
                h->onRejoinChannelSuccess(name.constData(), uid, 0);
            else
                h->onJoinChannelSuccess(name.constData(), uid, 0);
            // Users already present are announced after the join success, before the first
            // statistics are started.
            for (const RemoteUser &user : present)
                announceUser(user);
            // Both timers belong to the media thread, so they must be started from there.
            media.post(0, [this]() {
                startStatistics();
                startFrames();
            });
        });
    }
    void announceUser(const RemoteUser &user)
    {
        rtc::IRtcEngineEventHandler *h = currentHandler();
        if (!h)
            return;
        h->onUserJoined(user.uid, 0);
        // A user whose video does not decode joins without a first frame, and drawFrames() leaves
        // its canvas alone as well.
        if (user.decodesFirstFrame)
            h->onFirstRemoteVideoDecoded(user.uid, 640, 480, 0);
    }
    // Runs on the media thread.
    void startStatistics()
    {
        // Made on first use, because a timer belongs to the thread that creates it. Its parent,
        // the context, deletes it on that same thread.
        if (!statsTimer) {
            statsTimer = new QTimer(media.context);
            statsTimer->setInterval(500);
            QObject::connect(statsTimer, &QTimer::timeout, media.context, [this]() { reportStatistics(); });
        }
        // After a quick leave and join the timer may still be running; it then keeps its rhythm
        // instead of starting over.
        if (!statsTimer->isActive())
            statsTimer->start();
    }
    void reportStatistics()
    {
        QList<RemoteUser> present;
        rtc::LocalVideoStats local;
        unsigned int ownVolume;
        {
            QMutexLocker lock(&mutex);
            // A leave or loss does not touch the timer from its own thread; the first tick that
            // finds the channel gone stops it, and the next join starts it again.
            if (!joined) {
                statsTimer->stop();
                return;
            }
            present = remotes.values();
            local = localStats;
            ownVolume = localVolume;
        }
        rtc::IRtcEngineEventHandler *h = currentHandler();
        if (!h)
            return;
        QVector<rtc::AudioVolumeInfo> volumes;
        // The local user comes first, under uid 0.
        volumes.append({0, ownVolume});
        unsigned int total = ownVolume;
        for (const RemoteUser &user : present) {
            h->onAudioQuality(user.uid, user.audioQuality, user.audioDelay, user.audioLost);
            volumes.append({user.uid, user.volume});
            // The total is the loudest single volume, not a sum: an own volume of 40 with remote
            // users at 90 and 60 gives 90.
            total = qMax(total, user.volume);
        }
        h->onAudioVolumeIndication(volumes.constData(), unsigned(volumes.size()), int(total));
        h->onLocalVideoStats(local);
        for (const RemoteUser &user : present)
            h->onRemoteVideoStats({user.uid, user.receivedBitrate, user.receivedFrameRate});
    }

    // The fields declared further down would be destroyed before these workers, though their jobs
    // use them. That is why release() resets both workers itself before it deletes the engine.
    std::unique_ptr<Worker> channelThread = std::make_unique<Worker>("agora-channel");
    std::unique_ptr<Worker> mediaThread = std::make_unique<Worker>("agora-media");
    // Short names for the two workers, valid until release() resets the pointers above.
    Worker &channel = *channelThread;
    Worker &media = *mediaThread;
    QTimer *statsTimer = nullptr; // child of the media thread's context
    QTimer *frameTimer = nullptr; // likewise

    // Runs on the media thread: synthetic frames at 15 per second into the
    // local canvas while previewing and into the canvases of the remote users
    // whose video decodes while joined; stops when neither remains.
    void startFrames()
    {
        if (!frameTimer) {
            frameTimer = new QTimer(media.context);
            // Integer division gives 66 ms.
            frameTimer->setInterval(1000 / 15);
            QObject::connect(frameTimer, &QTimer::timeout, media.context, [this]() { drawFrames(); });
        }
        if (!frameTimer->isActive())
            frameTimer->start();
    }
    void drawFrames()
    {
        // Held for the whole drawing, so setupRemoteVideo() cannot free a painter in use. Engine
        // calls that need the mutex wait that long.
        QMutexLocker lock(&mutex);
        if (!previewing && !joined) {
            frameTimer->stop();
            return;
        }
        // One picture per tick, shared by all canvases; the buffer is kept between ticks.
        platform::video::fillSyntheticFrame(frameBuffer, kFrameWidth, kFrameHeight, frameNumber++);
        const uint8_t *y = frameBuffer.data();
        const int luma = kFrameWidth * kFrameHeight;
        // The planes lie one after another: 320 x 180 = 57600 bytes of Y, then U and V with 160 x
        // 90 = 14400 bytes each. U thus starts at 57600 and V at 72000.
        const int chroma = (kFrameWidth / 2) * (kFrameHeight / 2);
        const auto draw = [&](platform::video::NativeWindowPainter &painter) {
            painter.drawI420(y, kFrameWidth, y + luma, kFrameWidth / 2, y + luma + chroma, kFrameWidth / 2, kFrameWidth,
                             kFrameHeight);
        };
        if (previewing)
            draw(localPainter);
        if (!joined)
            return;
        for (auto &entry : remotePainters) {
            // A canvas may be set for a uid that is not present; it gets no frames until such a
            // user is added.
            auto user = remotes.constFind(entry.first);
            if (user != remotes.constEnd() && user->decodesFirstFrame)
                draw(*entry.second);
        }
    }
    // Width and height must stay even, as the chroma planes have exactly half of each.
    static constexpr int kFrameWidth = 320;
    static constexpr int kFrameHeight = 180;
    std::vector<uint8_t> frameBuffer;
    uint64_t frameNumber = 0;
    bool previewing = false;
    platform::video::NativeWindowPainter localPainter;
    std::map<rtc::uid_t, std::unique_ptr<platform::video::NativeWindowPainter>> remotePainters;

    AudioManager audio;
    VideoManager video;
    Parameters params;

    rtc::IRtcEngineEventHandler *handler = nullptr;
    QStringList callLog;
    QStringList parameterLog;
    QHash<QString, int> ints;
    QString channelName;
    rtc::uid_t localUid = 0;
    bool joined = false;
    // Raised by each join, leave and connection loss; a pending join is valid only while it stays
    // the same.
    int generation = 0;
    // Both delays are in milliseconds.
    int joinDelay = 20;
    int leaveDelay = 20;
    rtc::LocalVideoStats localStats;
    unsigned int localVolume = 0;
    // An ordered map, so users are announced and reported by ascending uid.
    QMap<rtc::uid_t, RemoteUser> remotes;
};

// Device managers

rtc::IDeviceCollection *AudioManager::enumeratePlaybackDevices()
{
    // Logged before the lock is taken, as logCall() takes the same mutex.
    engine->logCall(QStringLiteral("enumeratePlaybackDevices"));
    QMutexLocker lock(&engine->mutex);
    // The collection gets a copy of the list, empty when no speakers were set.
    return new Collection(
        engine->devices.value(rtc::AUDIO_PLAYOUT_DEVICE), [e = engine](QString c) { e->logCall(c); }, &engine->appMute);
}
rtc::IDeviceCollection *AudioManager::enumerateRecordingDevices()
{
    engine->logCall(QStringLiteral("enumerateRecordingDevices"));
    QMutexLocker lock(&engine->mutex);
    return new Collection(
        engine->devices.value(rtc::AUDIO_RECORDING_DEVICE), [e = engine](QString c) { e->logCall(c); },
        &engine->appMute);
}
int AudioManager::setPlaybackDevice(const char *deviceId)
{
    engine->logCall(QStringLiteral("setPlaybackDevice ") + text(deviceId));
    // A failure leaves the former selection in place.
    if (int r = resultOf("setPlaybackDevice"))
        return r;
    QMutexLocker lock(&engine->mutex);
    // A null id is stored as an empty text, which getPlaybackDevice() reads as the default device.
    engine->selected.insert(rtc::AUDIO_PLAYOUT_DEVICE, deviceId ? QString::fromUtf8(deviceId) : QString());
    return 0;
}
int AudioManager::getPlaybackDevice(char *deviceId)
{
    if (int r = resultOf("getPlaybackDevice"))
        return r;
    QMutexLocker lock(&engine->mutex);
    QString id = engine->selected.value(rtc::AUDIO_PLAYOUT_DEVICE);
    const QList<Device> speakers = engine->devices.value(rtc::AUDIO_PLAYOUT_DEVICE);
    // Without a choice the first speaker counts: with A and B in the list the answer is A. With no
    // speakers at all it is an empty text, still with result 0.
    if (id.isEmpty() && !speakers.isEmpty())
        id = speakers.first().id; // the system's default device
    copyCut(deviceId, id);
    return 0;
}
int AudioManager::setPlaybackDeviceVolume(int volume)
{
    engine->logCall(QStringLiteral("setPlaybackDeviceVolume ") + QString::number(volume));
    if (int r = resultOf("setPlaybackDeviceVolume"))
        return r;
    QMutexLocker lock(&engine->mutex);
    engine->playbackVolume = volume;
    return 0;
}
int AudioManager::getPlaybackDeviceVolume(int *volume)
{
    // The getters of this manager write no log line; on a scripted failure the caller's variable
    // stays untouched.
    if (int r = resultOf("getPlaybackDeviceVolume"))
        return r;
    QMutexLocker lock(&engine->mutex);
    *volume = engine->playbackVolume;
    return 0;
}
int AudioManager::setRecordingDevice(const char *deviceId)
{
    engine->logCall(QStringLiteral("setRecordingDevice ") + text(deviceId));
    if (int r = resultOf("setRecordingDevice"))
        return r;
    QMutexLocker lock(&engine->mutex);
    engine->selected.insert(rtc::AUDIO_RECORDING_DEVICE, deviceId ? QString::fromUtf8(deviceId) : QString());
    return 0;
}
int AudioManager::setPlaybackDeviceMute(bool mute)
{
    engine->logCall(QStringLiteral("setPlaybackDeviceMute ") + boolText(mute));
    if (int r = resultOf("setPlaybackDeviceMute"))
        return r;
    QMutexLocker lock(&engine->mutex);
    engine->playbackMute = mute;
    return 0;
}
int AudioManager::getPlaybackDeviceMute(bool *mute)
{
    if (int r = resultOf("getPlaybackDeviceMute"))
        return r;
    QMutexLocker lock(&engine->mutex);
    *mute = engine->playbackMute;
    return 0;
}
int AudioManager::setRecordingDeviceMute(bool mute)
{
    engine->logCall(QStringLiteral("setRecordingDeviceMute ") + boolText(mute));
    if (int r = resultOf("setRecordingDeviceMute"))
        return r;
    QMutexLocker lock(&engine->mutex);
    engine->recordingMute = mute;
    return 0;
}
int AudioManager::getRecordingDeviceMute(bool *mute)
{
    if (int r = resultOf("getRecordingDeviceMute"))
        return r;
    QMutexLocker lock(&engine->mutex);
    *mute = engine->recordingMute;
    return 0;
}
int AudioManager::startPlaybackDeviceTest(const char *audioFileName)
{
    // The device tests play and record nothing: they are logged and answered with the code set for
    // them.
    engine->logCall(QStringLiteral("startPlaybackDeviceTest ") + text(audioFileName));
    return resultOf("startPlaybackDeviceTest");
}
int AudioManager::stopPlaybackDeviceTest()
{
    engine->logCall(QStringLiteral("stopPlaybackDeviceTest"));
    return resultOf("stopPlaybackDeviceTest");
}
int AudioManager::startRecordingDeviceTest(int interval)
{
    engine->logCall(QStringLiteral("startRecordingDeviceTest ") + QString::number(interval));
    return resultOf("startRecordingDeviceTest");
}
int AudioManager::stopRecordingDeviceTest()
{
    engine->logCall(QStringLiteral("stopRecordingDeviceTest"));
    return resultOf("stopRecordingDeviceTest");
}

rtc::IDeviceCollection *VideoManager::enumerateVideoDevices()
{
    engine->logCall(QStringLiteral("enumerateVideoDevices"));
    QMutexLocker lock(&engine->mutex);
    return new Collection(
        engine->devices.value(rtc::VIDEO_CAPTURE_DEVICE), [e = engine](QString c) { e->logCall(c); }, &engine->appMute);
}
int VideoManager::setDevice(const char *deviceId)
{
    // Log line and result use the name "setVideoDevice", not the method's own, so setResult() must
    // be given that one. The camera tests below have such names too.
    engine->logCall(QStringLiteral("setVideoDevice ") + text(deviceId));
    if (int r = resultOf("setVideoDevice"))
        return r;
    QMutexLocker lock(&engine->mutex);
    engine->selected.insert(rtc::VIDEO_CAPTURE_DEVICE, deviceId ? QString::fromUtf8(deviceId) : QString());
    return 0;
}
int VideoManager::startDeviceTest(void *hwnd)
{
    engine->logCall(QStringLiteral("startVideoDeviceTest ") + QString::number(quintptr(hwnd)));
    return resultOf("startVideoDeviceTest");
}
int VideoManager::stopDeviceTest()
{
    engine->logCall(QStringLiteral("stopVideoDeviceTest"));
    return resultOf("stopVideoDeviceTest");
}

// Parameters

int Parameters::setInt(const char *key, int value)
{
    engine->logParameter(QStringLiteral("setInt ") + text(key) + QLatin1Char(' ') + QString::number(value));
    if (int r = resultOf("setInt"))
        return r;
    // Stored only on success, so after a failure getInt() still gives the earlier value.
    engine->storeInt(text(key), value);
    return 0;
}
int Parameters::getInt(const char *key, int &value)
{
    engine->logParameter(QStringLiteral("getInt ") + text(key));
    if (int r = resultOf("getInt"))
        return r;
    // A key never set through setInt() gives 0 and still counts as success.
    value = engine->storedInt(text(key));
    return 0;
}
int Parameters::setBool(const char *key, bool value)
{
    engine->logParameter(QStringLiteral("setBool ") + text(key) + QLatin1Char(' ') + boolText(value));
    return resultOf("setBool");
}
int Parameters::setString(const char *key, const char *value)
{
    engine->logParameter(QStringLiteral("setString ") + text(key) + QLatin1Char(' ') + text(value));
    return resultOf("setString");
}
int Parameters::setObject(const char *key, const char *value)
{
    engine->logParameter(QStringLiteral("setObject ") + text(key) + QLatin1Char(' ') + text(value));
    // This one key is looked up under a name of its own, so a start of screen capture can be made
    // to fail while other objects are still accepted.
    return resultOf(text(key) == QLatin1String("che.video.start_screen_capture") ? "startScreenCapture" : "setObject");
}
int Parameters::setParameters(const char *parameters)
{
    engine->logParameter(QStringLiteral("setParameters ") + text(parameters));
    return resultOf("setParameters");
}
int Parameters::convertPath(const char *filePath, char *buffer, std::size_t bufferSize)
{
    if (int r = resultOf("convertPath"))
        return r;
    // The path is passed on unchanged; null counts as an empty path.
    const QByteArray path(filePath ? filePath : "");
    // The closing zero needs room too: a path of 9 bytes fits a buffer of 10 but not one of 9.
    // When it does not fit, nothing is written.
    if (std::size_t(path.size()) + 1 > bufferSize)
        return -2;
    std::memcpy(buffer, path.constData(), std::size_t(path.size()) + 1);
    return 0;
}

} // namespace

// Applies to all engines, existing ones included, until reset(). A code of 0 acts like no entry.
void setResult(const char *operation, int code)
{
    QMutexLocker lock(&script().mutex);
    script().results.insert(QString::fromLatin1(operation), code);
}

void setDeviceManagersAvailable(bool available)
{
    QMutexLocker lock(&script().mutex);
    script().managersAvailable = available;
}

// The current engine and the live count are left alone, since they describe engines that exist
// regardless of the settings.
void reset()
{
    QMutexLocker lock(&script().mutex);
    script().results.clear();
    script().managersAvailable = true;
    script().machineDevices.clear();
}

// Copied when an engine is made, so engines that already exist do not see it.
void setMachineDevices(rtc::MEDIA_DEVICE_TYPE type, const QList<Device> &devices)
{
    QMutexLocker lock(&script().mutex);
    script().machineDevices.insert(type, devices);
}

// The caller does not own the engine, and the pointer ends with the engine's release().
Engine *currentEngine()
{
    QMutexLocker lock(&script().mutex);
    return script().current;
}

// Raised by createAgoraRtcEngine() and lowered by release(), so anything above 0 means an engine
// was not released yet.
int liveEngines()
{
    QMutexLocker lock(&script().mutex);
    return script().live;
}

} // namespace standin
} // namespace agora

agora::rtc::IRtcEngine *createAgoraRtcEngine()
{
    auto *engine = new agora::standin::StandInEngine;
    QMutexLocker lock(&agora::standin::script().mutex);
    // Written without the engine's own mutex, as no other code knows the engine yet and its
    // threads have no jobs.
    engine->devices = agora::standin::script().machineDevices;
    agora::standin::script().current = engine;
    ++agora::standin::script().live;
    return engine;
}
