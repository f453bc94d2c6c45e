#pragma once

#include "recording/recorders/recorderprogramadapter.h"

class OBSRecordAdapter;

// The OBS adapter's watchdog for a recorder window that does not show.
using OBSTracker = RecorderStartTracker;

// Watchdog for a recorder that never confirms it publishes.
class OBSPublishTracker : public RecorderWatchdog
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
// program, writes the capture settings into "dynamic.ini", and besides the
// shared start tracker watches for the recorder's publish confirmation. It
// talks to the recorder by window messages: the recorder's window has the
// class "HuxOBSWindowClass", the client's is "HuxWindow".
class OBSRecordAdapter : public RecorderProgramAdapter
{
    Q_OBJECT

public:
    explicit OBSRecordAdapter(QObject *parent = nullptr);

    void config(const RecordConfig &values) override;
    void setRecordMicrophone(const QString &deviceId) override;
    void setRecordSpeaker(const QString &deviceId) override;

    // Where the recorder keeps its data and "dynamic.ini"; empty before the
    // first initialize.
    QString dataPath() const { return m_dataPath; }

public slots:
    void findObsWindow() { findRecorderWindow(); }
    void obsFound() { recorderFound(); }
    void startObs() { startRecorder(); }
    void notifyConfig();
    void sendRecordMessage() { RecorderProgramAdapter::sendRecordMessage(); }
    void pingObs() { pingRecorder(); }
    void restartObsForMicError() { restartRecorderForMicError(); }
    void waitObsClosedToRestart() { waitRecorderClosedToRestart(); }
    // Watchdog expiries.
    void obsNotStarted() { recorderNotStarted(); }
    void obsNotPublished();

protected:
    bool programPresent() const override;
    void prepareProgram() override;
    quintptr lookUpRecorderWindow() const override;
    bool startProgram() override;
    QByteArray recordPayload() override;
    void recorderMessage(const platform::os::NativeMessage &message) override;
    bool readsMessage(unsigned message) const override;
    void recordStartSent() override;
    void recordEnded() override;

private:
    bool copyDataFiles(const QString &dataPath) const;
    bool writeDynamicIni(const RecordConfig &values) const;
    // Stores the device under key and hands it to the recorder, restarting a
    // recording under way.
    void changeRecordDevice(const QString &key, const QString &deviceId);

    bool m_useAppData = false;
    QString m_dataPath;
    QPointer<OBSPublishTracker> m_publishTracker;
};
