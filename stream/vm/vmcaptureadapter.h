#pragma once

#include "platform/vedramedia/vedramediasdk.h"
#include "stream/sdkbase/vedracaptureadapter.h"

class VmStreamContext;

// Receives the events of one vm live capture on the library's threads and
// turns four of them into signals of the stream hub: camera and microphone
// failures, and the publishing network failing and coming back.
class VmCaptureCallback : public VedraMediaSdk::ICaptureCallback
{
public:
    explicit VmCaptureCallback(VmStreamContext *owner);

    void OnCaptureEvent(int event, int param1, int param2, int param3) override;

private:
    VmStreamContext *m_owner; // kept, not used
};

// The common base of the vm service's camera and screen capture adapters:
// it publishes one stream through one live capture of the library. The
// capture exists only while the adapter runs; settings made while stopped
// are stored and applied by the next start. GUI thread only; the library's
// events arrive through VmCaptureCallback.
class VmCaptureAdapter : public VedraCaptureAdapter
{
    Q_OBJECT

public:
    ~VmCaptureAdapter() override;

    void setDeviceId(const QString &videoDeviceId, const QString &audioDeviceId) override;
    void setVideoEncodeParams(int bitrate, int frameRate) override;
    void setCaptureSize(const QSize &size) override;
    void enablePreview(bool enabled) override;
    void enableVideo(bool enabled) override;
    void enableAudio(bool enabled) override;

    virtual void stopPublish();
    // Hands the capture and encode formats to the library.
    virtual void applyVideoFormat() = 0;

    // The receiver of decoded local frames, registered with the capture at start.
    void setMediaCallback(VedraMediaSdk::IMediaCallBack *callback);
    VedraMediaSdk::IMediaCallBack *mediaCallback() const { return m_mediaCallback; }
    QString publishStream() const { return publishUrl; }
    bool hasCapture() const override { return capture != nullptr; }

signals:
    void signal_audioEnabled(bool enabled);
    void signal_speakerMixed(bool mixed);
    void signal_audioDeviceChanged(const QString &deviceId);

protected:
    explicit VmCaptureAdapter(VmStreamContext *owner);

    // Gives the capture a fresh event receiver, which lives until the
    // capture has been released.
    void attachCallback(VedraMediaSdk::ILiveCapture *target);
    // Makes the live capture for start(); false while running (quietly) and
    // when a capture exists (with a warning).
    bool createCaptureForStart();
    // The settings every new capture takes: the event receiver, the bitrate
    // and the microphone.
    void applyCommonSettings();
    // Readies the capture to send to the address afresh, video muted as
    // set; false (with a warning) without a capture.
    bool preparePublish();
    // Sends the stream id and size of the published video to the room.
    void reportVideoSize(int width, int height);
    // Tells the stream context this capture goes. A subclass calls it from
    // its own destructor, while the context can still see it as what it is.
    void leaveOwner();

    void endLibraryPublish() override;
    // The live capture also forgets the address.
    void dropLibraryPublish() override;
    void releaseLibraryCapture() override;
    int libraryAudioLevel() override;
    void readLibraryStatistics(VedraMediaSdk::CaptureStatistics *into) override;
    void readMicrophoneVolume(bool &muted, int &volume) override;
    void writeMicrophoneVolume(bool muted, int volume) override;

    VedraMediaSdk::ILiveCapture *capture = nullptr;
    VmStreamContext *owner;

private:
    VedraMediaSdk::IMediaCallBack *m_mediaCallback = nullptr;
};
