#pragma once

#include "foundation/safesingleton.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class NonBlockLocalClient;
class UploadPara;

// The classroom client's side of the crash and log reporter. It starts the
// reporter program beside the client with the upload parameters on its
// command line, pings it over the local socket, restarts it when sends keep
// failing, tells it when the user or the class changes, and before each start
// gathers the logs into a fresh folder and rewrites the upload-info file.
// GUI thread only; the socket work runs on the sender's own thread.
class LogReporterProxy : public QObject, public ns_utils::SafeSingleton<LogReporterProxy>
{
    Q_OBJECT
    friend class ns_utils::SafeSingleton<LogReporterProxy>;

public:
    // The occasions of an upload.
    enum UploadType {
        ClientStart = 0,   // logs of an earlier run, moved
        LeaveRoom = 1,     // a class left after more than ten minutes, moved
        ClientExit = 2,    // moved
        ReporterCrash = 4, // the reporter restarted after failed sends, moved
        Help = 5,          // the user asked for help, copied
        ClassSet = 6       // the current class was set; no reporter is started, copied
    };

    // Prepares an upload of the type and starts the reporter for it; starts
    // the ping timer unless it runs.
    void launchProxy(int type);

    // Keeps the launch of the type for later: it runs at launchHeld(), or
    // first thing when the proxy is asked for any other upload or record,
    // so that the records and the reporter's starts keep their order. The
    // start page's request need not wait for the packing of an earlier
    // run's logs. Fresh parameters (updateReporterInfo()) wait with it and
    // follow it: a start page that signs its user in from its load handler
    // need not wait for the packing either before its next request.
    void holdLaunch(int type);
    // Runs the held launch; nothing when none is held.
    void launchHeld();

    // Prepares an upload (collects the logs, rewrites the upload-info file)
    // and returns the reporter's argument list; empty on failure.
    QStringList startProxy(int type);

    // Fills the record from the client's state; false (and a critical line)
    // without a business server URL.
    bool generateUploadPara(UploadPara &para);

    // Sends the reporter fresh parameters and rewrites the upload-info file;
    // nothing after stopProxy. While a launch is held, once that launch has
    // run (with the client's state of then).
    void updateReporterInfo();

    // Ends the sender for good and stops the ping timer.
    void stopProxy();

    // The reporter is restarted once more than this many sends in a row failed.
    static constexpr int RestartThreshold = 5;
    static constexpr int PingIntervalMs = 10000;
    // Tests shorten the ping period; it takes effect when the timer starts.
    void setPingIntervalMs(int ms) { m_pingIntervalMs = ms; }

    // "Ripcord", started from the program's folder and ended by this name.
    QString programName() const { return m_programName; }
    // Tests run a stand-in under a name of its own, so that ending it by name
    // never touches a reporter of another run on the machine.
    void setProgramName(const QString &name) { m_programName = name; }
    QString serverName() const { return m_serverName; }

    // Used for "--reporturl" when no report server is configured.
    static QString defaultReportServerUrl();

public slots:
    void slot_OnSendResult(const QString &data, int code);
    // The current class was set: the upload-info file gets its parameters.
    void slot_onUpdateReportFilePara();

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    LogReporterProxy();
    ~LogReporterProxy() override;

    QStringList argumentList(const UploadPara &para) const;

    std::unique_ptr<NonBlockLocalClient> m_client;
    QString m_programName;
    const QString m_serverName;
    int m_pingTimerId = 0;
    int m_failedSends = 0;
    int m_pingIntervalMs = PingIntervalMs;
    // The type of the held launch; NoLaunchHeld when none is held.
    static constexpr int NoLaunchHeld = -1;
    int m_heldLaunch = NoLaunchHeld;
    // Fresh parameters were asked for while the launch was held.
    bool m_updateHeld = false;
};
