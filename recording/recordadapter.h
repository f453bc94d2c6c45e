#pragma once

#include <QMap>
#include <QObject>
#include <QString>

// The recorder of the class: one process-wide adapter, an OBSRecordAdapter
// (the OBS-based recorder program) until it is replaced by a VMRecordAdapter
// (the media SDK's recorder). GUI thread only.
class RecordAdapter : public QObject
{
    Q_OBJECT

public:
    // Made on first use as an OBSRecordAdapter.
    static RecordAdapter *instance();
    // Replaces the adapter (taking ownership); the old one is deleted later.
    static void setInstance(RecordAdapter *adapter);
    // True when an adapter exists and it is not the OBS recorder's.
    static bool isVmRecorderInUse();
    // Puts the media SDK's recorder (a VMRecordAdapter, initialised) in the
    // place of the OBS-based one. False when the media SDK's recorder is
    // already in use (nothing is left to switch to) or it cannot start.
    static bool switchToVmRecorder();

    virtual bool initialize() = 0;
    virtual void uninitialize() = 0;
    // Stops a recording under way; force stops without waiting for the recorder.
    virtual void stopRecord(bool force) = 0;
    // The window the recorder captures changed its size.
    virtual void targetWindowResized() {}
    // The recorder's configuration (server, bitrates, window name).
    virtual void config(const QMap<QString, QString> &values);
    virtual void setRecordMicrophone(const QString &deviceId);
    virtual void setRecordSpeaker(const QString &deviceId);
    virtual void enableMicRecord(bool enabled);
    // Records under the stream id; serverRecord asks the server to keep it.
    // Nothing happens before the recorder is initialised.
    virtual void startRecord(const QString &recordStreamId, bool serverRecord);

    QMap<QString, QString> configuration() const { return m_config; }
    QString recordMicrophone() const { return m_microphoneId; }
    QString recordSpeaker() const { return m_speakerId; }
    bool isMicRecordEnabled() const { return m_micRecord; }
    QString recordStreamId() const { return m_recordStreamId; }

    bool isInitialized() const { return m_initialized; }
    bool isRecording() const { return m_recording; }

protected:
    explicit RecordAdapter(QObject *parent = nullptr);

    bool m_initialized = false;
    bool m_recording = false;
    QMap<QString, QString> m_config;
    QString m_microphoneId;
    QString m_speakerId;
    bool m_micRecord = false;
    QString m_recordStreamId;
    bool m_serverRecord = false;
};

// The recorders' failures, whichever adapter or recorder runs. One
// process-wide instance, made on first use. GUI thread only.
class RecordAdapterSignal : public QObject
{
    Q_OBJECT

public:
    static RecordAdapterSignal *instance();

signals:
    void signal_exception(int code, const QString &message);
    // mode is the class controller's record mode.
    void signal_recordStarted(int mode);
    void signal_recordStopped(int mode);
    void signal_recordSeverChanged(const QString &url);

private:
    RecordAdapterSignal() = default;
};
