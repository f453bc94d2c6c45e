#pragma once

#include "foundation/jsonwriter.h"
#include "recording/recorders/recordadapter.h"

#include <QPointer>

class ClockTimer;
class VMRecordAdapter;

namespace platform::os {
struct NativeMessage;
}

// Watchdog for a recorder window that does not show: a recorder without a
// process failed to start; one that runs without a window is ended and
// started once more. Made with its delay; deleting it cancels it. The
// adapter owns it (as its child).
class VMTracker : public QObject
{
    Q_OBJECT

public:
    VMTracker(VMRecordAdapter *adapter, qint64 delayMs);
    void cancel();

public slots:
    void track();

private:
    VMRecordAdapter *m_adapter;
    ClockTimer *m_timer;
};

// The adapter of the media SDK's recorder program "vmrecorder" beside the
// client. It writes no files: the capture settings travel as a JSON text
// inside every record message (1036, or 1042 while the record server keeps
// the recording), which doubles as the heartbeat every 5 s; device changes
// go as their own messages. The recorder's window is titled "VMRMainWindow",
// the client's "HuxWindow". GUI thread only; a copy-data command blocks for
// up to 6 s.
class VMRecordAdapter : public RecordAdapter
{
    Q_OBJECT

public:
    explicit VMRecordAdapter(QObject *parent = nullptr);

    void initialize() override;
    void uninitialize() override;
    void config(const RecordConfig &values) override;
    void setRecordMicrophone(const QString &deviceId) override;
    void setRecordSpeaker(const QString &deviceId) override;
    void startRecord(const QString &recordStreamId, bool serverRecord) override;
    void stopRecord(bool closeRecorder) override;
    bool isReady() override;
    void enableMicRecord(bool enable) override;
    void targetWindowResized() override;

    bool isInitialized() const { return m_initialized; }
    // The configuration as the next record message carries it, without the
    // stream id; empty before the first config with the recorder's window.
    QString jsonText() const { return m_jsonText; }

public slots:
    void findVMWindow();
    void vmFound();
    void startVM();
    void sendRecordMessage();
    void sendUpdateMicMessage(const QString &micId);
    void sendUpdateSpeakerMessage(const QString &speakerId);
    void pingVM();
    void onNativeMessage(const platform::os::NativeMessage &msg);
    void onNetworkReconnected();
    void tryAnotherRecordServer();
    void restartVMForMicError();
    void waitVMClosedToRestart();
    // Start tracker expiry.
    void vmNotStarted();

private:
    friend class VMTracker;

    void scheduleFindVMWindow();
    void schedulePing();
    void createStartTracker();
    void dropStartTracker();
    // Raises the failure; false when a listener uninitialised the adapter
    // meanwhile, so that the operation under way must end.
    bool raise(int code, const QString &message);
    void postToVM(unsigned message, qintptr lParam = 0) const;
    void sendToVM(unsigned command, const QByteArray &payload) const;

    quintptr m_vmWnd = 0;
    quintptr m_hostWnd = 0;
    QString m_recordStreamId;
    bool m_initialized = false;
    bool m_failed = false;
    bool m_serverRecord = false;
    bool m_startPending = false;
    bool m_pingPending = false;
    bool m_findPending = false;
    int m_connectFailures = 0;
    int m_micRestarts = 0;
    RecordConfig m_storedConfig;
    JsonWriter m_json;
    QString m_jsonText;
    // Deleted later: the tracker may be ended from inside its own expiry.
    QPointer<VMTracker> m_startTracker;
    ClockTimer *m_pingTimer;
};
