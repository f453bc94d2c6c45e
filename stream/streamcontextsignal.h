#pragma once

#include "model/streamtypes.h"

#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

// The stream layer's signal hub: the services announce here what happens in
// the engine (life cycle, devices, quality, volumes, first frames, mixing).
// One instance for the whole run, made before main and never deleted; it
// lives on the GUI thread. Some services emit from their library's threads,
// so listeners connect with automatic or queued connections; the hub
// registers the value types those queued deliveries need.
class StreamContextSignal : public QObject
{
    Q_OBJECT

public:
    static StreamContextSignal *instance();

    // Registers the stream value types under their own names; idempotent.
    static void registerMetaTypes();

signals:
    void signal_initializeSuccessed();
    void signal_initializeFailed();
    void signal_uninitialized();
    void signal_deviceRefreshed(bool);
    void signal_streamQualityChanged(StreamQuality quality);
    void signal_remoteStreamQualityChanged(const QString &streamUrl, StreamQuality quality);
    void signal_streamVolumedChanged(const QMap<QObject *, StreamVolumeLevel> &levels);
    void signal_deviceError(int errorCode, const QString &errorString);
    void signal_streamQosUpdated(const QString &streamUrl, const QString &qosJson);
    void signal_playErrorOfLargeClass(int errorCode);
    void signal_deviceChanged(StreamDeviceType type, const QString &deviceId, StreamDeviceWorkingState state);
    void signal_speakerMuteChanged(bool muted);
    void signal_applicationMuteChanged(bool muted);
    void signal_microphoneMuteChanged(bool muted);
    void signal_speakerVolumeChanged(int volume);
    void signal_firstVideoFrameDecoded(const QString &streamUrl);
    void signal_streamPlayStopped(const QString &streamUrl, bool causedByError);
    void signal_mixStreamResult(int code, const QStringList &errorStreams);
    void signal_vmCaptureAdapterNetworkError();
    void signal_vmCaptureAdapterNetworkResume();
    void signal_averror_report(int unifiedErrorCode, int originalCode, const QString &errorString);

private:
    StreamContextSignal();
};
