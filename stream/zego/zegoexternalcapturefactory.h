#pragma once

#include "platform/zego/zegoavkit.h"

#include <QMutex>
#include <QObject>

class ZegoExternalCaptureDevice;

// The capture factory installed for the SDK's auxiliary (screen) channel. The
// SDK creates, starts, stops and destroys the device on its own threads while
// the screen share pushes frames from the capture module's thread or the GUI
// thread; one mutex covers the device, its client and its capturing flag, so a
// push never reaches a device or client that is being torn down.
class ZegoExternalCaptureFactory : public QObject, public AVE::VideoCaptureFactory
{
    Q_OBJECT

public:
    explicit ZegoExternalCaptureFactory(QObject *parent = nullptr);
    ~ZegoExternalCaptureFactory() override;

    AVE::VideoCaptureDevice *Create(const char *deviceId) override;
    // Deletes the stored device, whichever device the SDK names.
    void Destroy(AVE::VideoCaptureDevice *device) override;

    // Hands a frame to the SDK; false (and dropped) unless a device exists, the
    // SDK is capturing and a client is attached. Any thread.
    bool pushFrame(const char *data, int length, const AVE::VideoCaptureFormat &format, quint64 referenceTime,
                   uint timeScale);
    // A 32-bit image of width x height pixels, stamped with the tick count in ms.
    bool pushWindowImage(const uchar *data, int width, int height);

    bool hasDevice() const;

signals:
    void sigDeviceCreated();
    void sigDeviceDestroyed();

private:
    mutable QMutex mutex;
    ZegoExternalCaptureDevice *device = nullptr;
};

// The device the SDK drives; its state is guarded by the factory's mutex.
class ZegoExternalCaptureDevice : public QObject, public AVE::VideoCaptureDevice
{
    Q_OBJECT

public:
    explicit ZegoExternalCaptureDevice(QMutex &guard);

    void AllocateAndStart(AVE::VideoCaptureClient *client) override;
    void StopAndDeAllocate() override;
    int StartCapture() override;
    int StopCapture() override;

    int SetFrameRate(int) override { return 0; }
    int SetResolution(int, int) override { return 0; }
    int SetFrontCam(int) override { return 0; }
    int SetView(void *) override { return 0; }
    int SetViewMode(int) override { return 0; }
    int SetViewRotation(int) override { return 0; }
    int SetCaptureRotation(int) override { return 0; }
    int StartPreview() override { return 0; }
    int StopPreview() override { return 0; }
    int EnableTorch(bool) override { return 0; }
    int TakeSnapshot() override { return 0; }

private:
    friend class ZegoExternalCaptureFactory;
    // Called with the guard held.
    bool deliver(const char *data, int length, const AVE::VideoCaptureFormat &format, quint64 referenceTime,
                 uint timeScale);

    QMutex &guard;
    AVE::VideoCaptureClient *client = nullptr;
    bool capturing = false;
};
