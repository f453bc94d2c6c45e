#pragma once

#include <QObject>
#include <QString>

class QWidget;

// Records the class board's document area as a live stream. One process-wide
// recorder, reached through instance(); GUI thread only.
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

    // Set-up before start(); a recorder that has no use for a setting keeps
    // the base's empty one.
    virtual void setMicrophone(const QString &deviceId);
    virtual void setSpeaker(const QString &deviceId);
    // target: the widget whose top-level window is copied and whose paints
    // mark a new frame; area: the widget whose region is recorded (the
    // target's own when null).
    virtual void setCaptureWidget(QWidget *target, QWidget *area);
    // servers is ";"-separated; preferred is taken when the list holds it.
    virtual void setRecordServers(const QString &servers, const QString &preferred);
    // Frames per second and the video bitrate in bit/s.
    virtual void setFrameRateAndBitrate(int fps, int bitrate);
    // Publishes the area as streamName on the current server.
    virtual void start(const QString &streamName);
    virtual void stop() = 0;
    virtual bool isRecording() const = 0;
    virtual void enableMicRecord(bool enable);

signals:
    // mode is the class controller's record mode (2 for document recording).
    void signal_recordStarted(int mode);
    void signal_recordStopped(int mode);
    // code 1: the last record server is unreachable; 2: the microphone or the
    // speaker could not be opened. errorMsg is the UI text shown for it.
    void signal_recordError(int code, const QString &errorMsg);
    void signal_recordSeverChanged(const QString &url);

protected:
    DocRecorder() = default;
};
