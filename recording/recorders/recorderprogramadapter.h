#pragma once

#include "platform/os/startedprogram.h"
#include "recording/recorders/recordadapter.h"

#include <QPair>
#include <QPointer>

class ClockTimer;
class RecorderProgramAdapter;

namespace platform::os {
struct NativeMessage;
}

// A one-shot watchdog of a recorder adapter: made with its delay, it runs
// track once the delay has passed on the clock. Cancelling or deleting it
// ends it. The adapter owns it (as its child).
class RecorderWatchdog : public QObject
{
    Q_OBJECT

public:
    void cancel();

public slots:
    virtual void track() = 0;

protected:
    RecorderWatchdog(RecorderProgramAdapter *adapter, qint64 delayMs);
    RecorderProgramAdapter *adapter() const { return m_adapter; }

private:
    RecorderProgramAdapter *m_adapter;
    ClockTimer *m_timer;
};

// Watchdog for a recorder window that does not show: a recorder of this
// adapter's start that no longer runs failed to start; one that runs without
// a window is ended and started once more by the next heartbeat. Recorders
// this adapter did not start (another client's) are never looked at.
class RecorderStartTracker : public RecorderWatchdog
{
    Q_OBJECT

public:
    RecorderStartTracker(RecorderProgramAdapter *adapter, qint64 delayMs);

public slots:
    void track() override;
};

// The life cycle both recorder programs share: the adapter finds the
// client's host window and the recorder's window, starts the program when
// its window is missing, keeps the recording alive with a heartbeat every
// 5 s that restarts a recorder gone away, watches a start with a 60 s
// tracker, moves to the next record server after three connect failures,
// restarts the recorder twice for microphone errors and resumes when the
// message channel is back. A subclass names its program, finds its window,
// starts it, builds the record message and reads the recorder's statuses.
// GUI thread only; a copy-data command blocks for up to 6 s.
class RecorderProgramAdapter : public RecordAdapter
{
    Q_OBJECT

public:
    void initialize() override;
    void uninitialize() override;
    void startRecord(const QString &recordStreamId, bool serverRecord) override;
    void stopRecord(bool closeRecorder) override;
    bool isReady() override;
    void enableMicRecord(bool enable) override;
    void targetWindowResized() override;

    bool isInitialized() const { return m_initialized; }

    // The texts and names by which one recorder program differs from the
    // other in reports, failures and log lines.
    struct Names
    {
        const char *adapter;        // the adapter's name in most log lines
        const char *alias;          // its name in initialize's and the server switch's log lines
        const char *word;           // "obs": in log texts ("-- obs not found")
        const char *slotWord;       // "Obs": in the slots' names ("pingObs")
        const char *messageSlot;    // the slot that hears the recorder's messages, in its log line
        const char *programMissing; // logged when the program is not beside the client
        const char *hostMissing;    // logged when the host window is missing
        const char *processWord;    // the process in the tracker's log lines
        const char *tracker;        // the start tracker's name in its log lines
        const char *tipCodes[3];    // key tips: initialize, initialized, found
        const char *tipTexts[3];
        const char *startRefused;     // code 6 message of a start before initialize
        const char *notStarted;       // code 6 message of the 60 s tracker
        const char *serversFailedKey; // UI string of code 4
        bool *foundReported;          // the process-wide flag: the found tip went out in this run
    };

public slots:
    void onNetworkReconnected();
    void tryAnotherRecordServer();

protected:
    // The window messages both programs take, and their status message.
    enum Message : unsigned {
        TargetResized = 1035,
        Record = 1036,
        Stop = 1037,
        Quit = 1040,
        Status = 1041,
        ServerRecord = 1042,
        MicRecord = 1043,
    };

    static constexpr int kRecordMode = 4;

    RecorderProgramAdapter(const Names &names, QObject *parent);

    // The program lies beside the client.
    virtual bool programPresent() const = 0;
    // Readies what the program reads before it starts; the host window is
    // known then.
    virtual void prepareProgram() {}
    // The recorder's window, 0 when it does not show.
    virtual quintptr lookUpRecorderWindow() const = 0;
    // Starts the program detached through startRecorderProcess; true when it
    // started.
    virtual bool startProgram() = 0;
    // The record message's payload for the stream id set.
    virtual QByteArray recordPayload() = 0;
    // The recorder's window sent a message above 1024 (only messages from
    // the known recorder window arrive).
    virtual void recorderMessage(const platform::os::NativeMessage &message) = 0;
    // Whether the recorder sends messages of this number; others are not
    // logged.
    virtual bool readsMessage(unsigned message) const { return message == Status; }

    // Points of the recording's life, empty in the base: startRecord took a
    // stream id; it handed the start to a known recorder window; the
    // heartbeat handed the record message on; the heartbeat found the
    // recorder failed or gone; the recording ended (stop or uninitialize).
    virtual void recordRequested() {}
    virtual void recordStartSent() {}
    virtual void heartbeatSent() {}
    virtual void recorderLost() {}
    virtual void recordEnded() {}

    // The steps the subclasses' slots name after their program.
    void findRecorderWindow();
    void recorderFound();
    void startRecorder();
    void sendRecordMessage();
    void pingRecorder();
    void restartRecorderForMicError();
    void waitRecorderClosedToRestart();
    void recorderNotStarted();

    // A record-server connect failure the recorder reported; the recorder's
    // word for it decides nothing else.
    void recordServerConnectFailed();
    // Raises the failure; false when a listener uninitialised the adapter
    // meanwhile, so that the operation under way must end.
    bool raise(int code, const QString &message);
    void postToRecorder(unsigned message, qintptr lParam = 0) const;
    // Copy data to the recorder: the text with one closing zero byte, as
    // every copy-data text of the recorders' protocol goes.
    void sendToRecorder(unsigned command, const QByteArray &payload) const;
    // Starts the recorder program detached and keeps its process as the
    // recorder this adapter started.
    bool startRecorderProcess(const QString &program, const QStringList &arguments, const QString &folder);
    void schedulePing();
    QString logName(const char *method) const;
    static QString uiString(const char *key);

    // A value of the configuration or its default.
    static QString configValue(const RecordConfig &values, const char *key, const char *fallback);
    // Two keys taken only together: both present, or both defaults.
    static QPair<QString, QString> configPair(const RecordConfig &values, const char *first, const char *second,
                                              const char *firstDefault, const char *secondDefault);

    const Names &m_names;
    quintptr m_recorderWnd = 0;
    quintptr m_hostWnd = 0;
    QString m_recordStreamId;
    bool m_initialized = false;
    bool m_failed = false;
    bool m_serverRecord = false;
    RecordConfig m_storedConfig;

private:
    friend class RecorderStartTracker;

    void onNativeMessage(const platform::os::NativeMessage &message);
    void scheduleFindRecorderWindow();
    void createStartTracker();
    // Posts quit to the known window and forgets it.
    void quitRecorder();
    // The recorder this adapter started and has not seen a window of cannot
    // be told to quit: it is ended, so that it does not run on alone.
    void endRecorderWithoutWindow();

    int m_connectFailures = 0;
    int m_micRestarts = 0;
    bool m_pingPending = false;
    bool m_findPending = false;
    // Deleted later: the tracker may be ended from inside its own expiry.
    QPointer<RecorderStartTracker> m_startTracker;
    ClockTimer *m_pingTimer;
    // The recorder process this adapter started last: the only one it waits
    // for, ends or counts as its own.
    platform::os::StartedProgram m_program;
};

// Drops a watchdog: cancelled now, deleted later, since it may be the one
// whose expiry runs.
template<class Watchdog> void dropWatchdog(QPointer<Watchdog> &watchdog)
{
    if (watchdog) {
        watchdog->cancel();
        watchdog->deleteLater();
    }
    watchdog = nullptr;
}
