#pragma once

#include <QMap>
#include <QObject>
#include <QString>

// The capture settings handed to a recorder: the keys "PlaybackDevice",
// "MicDevice", "RecordServerUrl", "RecordServerUrls" (";"-separated),
// "Monitor", "BaseX", "BaseY", "BaseWidth", "BaseHeight", "Downscale",
// "CaptureRegion", "CaptureRegionX", "CaptureRegionY", "RecordVideoBitrate"
// and "RecordFPS". Each adapter applies its own default to a missing key.
using RecordConfig = QMap<QString, QString>;

// The recorder of the class: an outside recorder program that the adapter
// starts, configures, keeps recording and replaces after failures. One
// process-wide adapter serves, an OBSRecordAdapter until a failure switches
// to a VMRecordAdapter. Adapters report failures only through
// RecordAdapterSignal. GUI thread only.
class RecordAdapter : public QObject
{
    Q_OBJECT

public:
    // The adapter in use; made (not initialised) as an OBSRecordAdapter when
    // there is none. Never null.
    static RecordAdapter *instance();
    // Puts a VMRecordAdapter, initialised, in the place of the OBS adapter
    // when this machine can run it. False when the adapter in use is not the
    // OBS adapter (nothing changes then), or when the machine is refused: the
    // OBS adapter is gone then and the next instance() makes a fresh one.
    static bool switchToVmRecorder();
    // True when an adapter exists and it is not the OBS adapter.
    static bool isVmRecorderInUse();

    // Finds or starts the recorder program.
    virtual void initialize() = 0;
    // Makes the recorder program quit and forgets it.
    virtual void uninitialize() = 0;
    // Remembers the capture settings and hands them to the recorder.
    virtual void config(const RecordConfig &values) = 0;
    virtual void setRecordMicrophone(const QString &deviceId);
    virtual void setRecordSpeaker(const QString &deviceId);
    // Records under the stream id; serverRecord asks the record server to
    // keep the recording. Code 6 when the adapter is not initialised.
    virtual void startRecord(const QString &recordStreamId, bool serverRecord) = 0;
    // Stops recording; closeRecorder also makes the recorder program quit.
    virtual void stopRecord(bool closeRecorder) = 0;
    // The recorder window is known and a record stream id is set.
    virtual bool isReady() = 0;
    virtual void enableMicRecord(bool enable) = 0;
    // The captured window changed its size.
    virtual void targetWindowResized() = 0;

    QString recordMicrophone() const { return m_recordMicrophone; }
    QString recordSpeaker() const { return m_recordSpeaker; }

protected:
    explicit RecordAdapter(QObject *parent = nullptr);

private:
    QString m_recordMicrophone;
    QString m_recordSpeaker;
};

// The recorders' events, whichever adapter raised them. One process-wide
// hub, made before main runs and never destroyed. GUI thread only.
class RecordAdapterSignal : public QObject
{
    Q_OBJECT

public:
    static RecordAdapterSignal *instance();

signals:
    // The recorder failed. Codes: 1 desktop audio, 2 DirectX 10, 4 every
    // record server failed, 5 microphone still failing after two restarts,
    // 6 not initialised or no recorder window, 7 not publishing, 8 capture
    // settings not written, 9 camera, 10 any other recorder status.
    void signal_exception(int code, const QString &message);
    // mode is the class controller's record mode (the adapters pass 4).
    void signal_recordStarted(int mode);
    void signal_recordStopped(int mode);
    // The adapter moved to another record server; url is its publish address.
    void signal_recordSeverChanged(const QString &url);
    // Declared for recorders to come; nothing raises or hears them yet.
    void signal_initialized();
    void signal_outOfDisk(const QString &disk);

private:
    RecordAdapterSignal() = default;
};
