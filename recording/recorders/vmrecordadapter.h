#pragma once

#include "foundation/jsonwriter.h"
#include "recording/recorders/recorderprogramadapter.h"

// The VM adapter's watchdog for a recorder window that does not show.
using VMTracker = RecorderStartTracker;

// The adapter of the media SDK's recorder program "vmrecorder" beside the
// client. It writes no files: the capture settings travel as a JSON text
// inside every record message (1036, or 1042 while the record server keeps
// the recording), which doubles as the heartbeat every 5 s; device changes
// go as their own messages. The recorder's window is titled "VMRMainWindow",
// the client's "HuxWindow".
class VMRecordAdapter : public RecorderProgramAdapter
{
    Q_OBJECT

public:
    explicit VMRecordAdapter(QObject *parent = nullptr);

    void config(const RecordConfig &values) override;
    void setRecordMicrophone(const QString &deviceId) override;
    void setRecordSpeaker(const QString &deviceId) override;

    // The configuration as the next record message carries it, without the
    // stream id; empty before the first config with the recorder's window.
    QString jsonText() const { return m_jsonText; }

public slots:
    void findVMWindow() { findRecorderWindow(); }
    void vmFound() { recorderFound(); }
    void startVM() { startRecorder(); }
    void sendRecordMessage() { RecorderProgramAdapter::sendRecordMessage(); }
    void sendUpdateMicMessage(const QString &micId);
    void sendUpdateSpeakerMessage(const QString &speakerId);
    void pingVM() { pingRecorder(); }
    void restartVMForMicError() { restartRecorderForMicError(); }
    void waitVMClosedToRestart() { waitRecorderClosedToRestart(); }
    // Start tracker expiry.
    void vmNotStarted() { recorderNotStarted(); }

protected:
    bool programPresent() const override;
    quintptr lookUpRecorderWindow() const override;
    bool startProgram() override;
    QByteArray recordPayload() override;
    void recorderMessage(const platform::os::NativeMessage &message) override;
    // A start is announced once the recorder window took it.
    void recordRequested() override { m_startPending = true; }
    void recordStartSent() override;
    void heartbeatSent() override;
    void recorderLost() override { m_startPending = true; }
    void recordEnded() override { m_startPending = false; }

private:
    bool m_startPending = false;
    JsonWriter m_json;
    QString m_jsonText;
};
