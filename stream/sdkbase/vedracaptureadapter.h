#pragma once

#include "platform/vedramedia/vedramediasdk.h"
#include "stream/captureadapter.h"

#include <memory>

// The publish side shared by the capture adapters over the VedraMedia
// library (rtc and vm): the publish address, the send switch and the order
// in which a library capture is let go. The library's rtc and live captures
// share no interface, so the subclass holds its capture and makes the
// library calls through the hooks below. GUI thread only.
class VedraCaptureAdapter : public CaptureAdapter
{
    Q_OBJECT

public:
    ~VedraCaptureAdapter() override;

    // An empty address is stored and sends nothing.
    void setPublishStream(const QString &url) override;
    void removePublishStream(const QString &url) override;
    void clearPublishStreams() override;
    bool isPublishStream(const QString &url) override;
    void stop() override;
    bool isStopped() override { return stopped; }
    void release() override { stop(); }
    int captureStatus() override { return 0; }
    void resetDevices() override;

    // Starts sending to the publish address.
    virtual void startPublish() = 0;
    virtual bool hasCapture() const = 0;
    // The library's input level, 0 without a capture.
    int audioLevel();
    // The library's figures while running, else all zeros.
    const VedraMediaSdk::CaptureStatistics &statistics();
    // False without a capture.
    bool isMicrophoneMuted();
    void setMicrophoneMuted(bool muted);

public slots:
    void enableSendStream(bool enabled) override;

protected:
    // captureName is how the send switch's warning names a missing capture.
    VedraCaptureAdapter(const char *captureName, QObject *parent);

    // The library calls, made only while the subclass holds a capture.
    virtual void endLibraryPublish() = 0;
    // Sending ends because its address went away.
    virtual void dropLibraryPublish() { endLibraryPublish(); }
    // Stops, ends sending, releases and forgets the capture.
    virtual void releaseLibraryCapture() = 0;
    virtual int libraryAudioLevel() = 0;
    virtual void readLibraryStatistics(VedraMediaSdk::CaptureStatistics *into) = 0;
    virtual void readMicrophoneVolume(bool &muted, int &volume) = 0;
    virtual void writeMicrophoneVolume(bool muted, int volume) = 0;

    // Ends a subclass's start(): sends when an address is set and sending is
    // on, and marks the adapter running.
    void finishStart();

    // The receiver of the current capture's events; it stays alive until
    // after that capture's release.
    void setEventReceiver(std::unique_ptr<VedraMediaSdk::ICaptureCallback> receiver);
    VedraMediaSdk::ICaptureCallback *eventReceiver() const { return m_eventReceiver.get(); }

    QString publishUrl;
    VedraMediaSdk::CaptureStatistics m_statistics{};

private:
    const char *m_captureName;
    std::unique_ptr<VedraMediaSdk::ICaptureCallback> m_eventReceiver;
};
