#pragma once

#include <QObject>
#include <QString>

class QWidget;

// Records the class board's document area. One process-wide recorder,
// reached through instance(); GUI thread only.
class DocRecorder : public QObject
{
    Q_OBJECT

public:
    // Made on first call (a VedraDocRecorder) and never deleted.
    static DocRecorder *instance();
    // Stops the recorder when one was made; nothing otherwise.
    static void stopInstance();
    // False when none was made.
    static bool isInstanceRecording();
    // Puts another recorder in the place of the process-wide one (a test's
    // recorder); null gives the place back. The caller keeps ownership and
    // gives the place back before deleting it.
    static void setInstance(DocRecorder *recorder);

    ~DocRecorder() override;

    virtual void stop() = 0;
    virtual bool isRecording() const = 0;

    // Set-up before start(), in the order the teacher's board calls them.
    // servers is ";"-separated.
    virtual void setRecordServers(const QString &servers, const QString &preferred);
    virtual void setMicrophone(const QString &deviceId);
    virtual void enableMicRecord(bool enable);
    virtual void setSpeaker(const QString &deviceId);
    // The content widget and the document area inside it that is recorded.
    virtual void setCaptureWidget(QWidget *content, QWidget *area);
    // The frame rate and the video bitrate in bit/s.
    virtual void setEncodeSize(int fps, int bitrate);
    virtual void start(const QString &streamId);

signals:
    // mode is the class controller's record mode.
    void signal_recordStarted(int mode);
    void signal_recordStopped(int mode);
    void signal_recordSeverChanged(const QString &url);
    void signal_recordError(int code, const QString &errorMsg);

protected:
    DocRecorder() = default;
};
