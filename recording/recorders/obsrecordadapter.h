#pragma once

#include "recording/recorders/recordadapter.h"

#include <QPointer>

class ClockTimer;
class OBSRecordAdapter;

namespace platform::os {
struct NativeMessage;
}

// A one-shot watchdog of the OBS adapter: made with its delay, it runs track
// once the delay has passed on the clock. Cancelling or deleting it ends it.
// The adapter owns it (as its child).
class OBSWatchdog : public QObject
{
    Q_OBJECT

public:
    void cancel();

public slots:
    virtual void track() = 0;

protected:
    OBSWatchdog(OBSRecordAdapter *adapter, qint64 delayMs);
    OBSRecordAdapter *adapter() const { return m_adapter; }

private:
    OBSRecordAdapter *m_adapter;
    ClockTimer *m_timer;
};

// Watchdog for a recorder window that does not show: a recorder without a
// process failed to start; one that runs without a window is ended and
// started once more.
class OBSTracker : public OBSWatchdog
{
    Q_OBJECT

public:
    OBSTracker(OBSRecordAdapter *adapter, qint64 delayMs);

public slots:
    void track() override;
};

// Watchdog for a recorder that never confirms it publishes.
class OBSPublishTracker : public OBSWatchdog
{
    Q_OBJECT

public:
    OBSPublishTracker(OBSRecordAdapter *adapter, qint64 delayMs);

public slots:
    void track() override;
};

// The adapter of the OBS-based recorder program "obs/huxobs" beside the
// client. It prepares the recorder's data folder ("OBS" in the user's data
// folder, or the program's own folder when that cannot be had), starts the
// program, writes the capture settings into "dynamic.ini", keeps the
// recording alive with a heartbeat every 5 s and watches the recorder with
// two watchdogs. It talks to the recorder by window messages: the recorder's
// window has the class "HuxOBSWindowClass", the client's is "HuxWindow".
// GUI thread only; a copy-data command blocks for up to 6 s.
class OBSRecordAdapter : public RecordAdapter
{
    Q_OBJECT

public:
    explicit OBSRecordAdapter(QObject *parent = nullptr);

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

    // Where the recorder keeps its data and "dynamic.ini"; empty before the
    // first initialize.
    QString dataPath() const { return m_dataPath; }

public slots:
    void findObsWindow();
    void obsFound();
    void startObs();
    void notifyConfig();
    void sendRecordMessage();
    void pingObs();
    void nativeMessage(const platform::os::NativeMessage &msg);
    void onNetworkReconnected();
    void tryAnotherRecordServer();
    void restartObsForMicError();
    void waitObsClosedToRestart();
    // Watchdog expiries.
    void obsNotStarted();
    void obsNotPublished();

private:
    friend class OBSTracker;

    bool prepareDataPath();
    bool copyDataFiles(const QString &dataPath) const;
    bool writeDynamicIni(const RecordConfig &values) const;
    // Stores the device under key and hands it to the recorder, restarting a
    // recording under way.
    void changeRecordDevice(const QString &key, const QString &deviceId);
    void scheduleFindObsWindow();
    void schedulePing();
    void createStartTracker();
    // Raises the failure; false when a listener uninitialised the adapter
    // meanwhile, so that the operation under way must end.
    bool raise(int code, const QString &message);
    void postToObs(unsigned message, qintptr lParam = 0) const;
    quintptr obsWindow() const { return m_obsWnd; }

    quintptr m_obsWnd = 0;
    quintptr m_hostWnd = 0;
    QString m_recordStreamId;
    bool m_initialized = false;
    bool m_failed = false;
    bool m_serverRecord = false;
    int m_connectFailures = 0;
    int m_micRestarts = 0;
    bool m_pingPending = false;
    bool m_findPending = false;
    bool m_useAppData = false;
    QString m_dataPath;
    RecordConfig m_storedConfig;
    // Deleted later: a watchdog may be ended from inside its own expiry.
    QPointer<OBSTracker> m_startTracker;
    QPointer<OBSPublishTracker> m_publishTracker;
    ClockTimer *m_pingTimer;
};
