/*
 * Carries captured frames from the application to the SDK. The SDK obtains a device from the
 * factory, attaches a client and starts capturing; pushWindowImage wraps a plain image and joins
 * pushFrame, which passes the frame through the device to that client. Factory and device lock the
 * same mutex, which the device borrows by reference.
 */
#include "zegoexternalcapturefactory.h"

#include <QElapsedTimer>
#include <limits>

ZegoExternalCaptureFactory::ZegoExternalCaptureFactory(QObject *parent)
    : QObject(parent)
{}

ZegoExternalCaptureFactory::~ZegoExternalCaptureFactory()
{
    QMutexLocker lock(&mutex);
    delete device;
    device = nullptr;
}

AVE::VideoCaptureDevice *ZegoExternalCaptureFactory::Create(const char *)
{
    auto *created = new ZegoExternalCaptureDevice(mutex);
    {
        // Replaces a device left from an earlier Create, so one at most exists. The signal follows
        // after the lock is released, because a directly connected slot that calls hasDevice()
        // would otherwise deadlock.
        QMutexLocker lock(&mutex);
        delete device;
        device = created;
    }
    emit sigDeviceCreated();
    return created;
}

void ZegoExternalCaptureFactory::Destroy(AVE::VideoCaptureDevice *)
{
    {
        QMutexLocker lock(&mutex);
        delete device;
        device = nullptr;
    }
    emit sigDeviceDestroyed();
}

bool ZegoExternalCaptureFactory::pushFrame(const char *data, int length, const AVE::VideoCaptureFormat &format,
                                           quint64 referenceTime, uint timeScale)
{
    if (!data || length <= 0)
        return false;
    QMutexLocker lock(&mutex);
    return device && device->deliver(data, length, format, referenceTime, timeScale);
}

bool ZegoExternalCaptureFactory::pushWindowImage(const uchar *data, int width, int height)
{
    if (!data || width <= 0 || height <= 0)
        return false;
    AVE::VideoCaptureFormat format;
    format.width = width;
    format.height = height;
    format.strides[0] = width * 4;
    format.rotation = 0;
    format.pixel_format = 4;
    // Multiplied in 64 bits, since the product can pass the int range: 32768 x 16384 x 4 is
    // 2147483648, one more than an int holds, and is refused.
    const qint64 length = qint64(width) * height * 4;
    if (length > std::numeric_limits<int>::max())
        return false;
    static QElapsedTimer ticks = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return pushFrame(reinterpret_cast<const char *>(data), int(length), format, quint64(ticks.msecsSinceReference()),
                     1000);
}

bool ZegoExternalCaptureFactory::hasDevice() const
{
    QMutexLocker lock(&mutex);
    return device != nullptr;
}

ZegoExternalCaptureDevice::ZegoExternalCaptureDevice(QMutex &guard)
    : guard(guard)
{}

void ZegoExternalCaptureDevice::AllocateAndStart(AVE::VideoCaptureClient *newClient)
{
    QMutexLocker lock(&guard);
    client = newClient;
    if (client)
        client->SetFillMode(0);
}

void ZegoExternalCaptureDevice::StopAndDeAllocate()
{
    QMutexLocker lock(&guard);
    if (client)
        client->Destroy();
    client = nullptr;
    capturing = false;
}

int ZegoExternalCaptureDevice::StartCapture()
{
    QMutexLocker lock(&guard);
    capturing = true;
    return 0;
}

int ZegoExternalCaptureDevice::StopCapture()
{
    QMutexLocker lock(&guard);
    capturing = false;
    return 0;
}

bool ZegoExternalCaptureDevice::deliver(const char *data, int length, const AVE::VideoCaptureFormat &format,
                                        quint64 referenceTime, uint timeScale)
{
    // pushFrame already holds the guard here; locking the non-recursive mutex again would
    // deadlock.
    if (!capturing || !client)
        return false;
    client->OnIncomingCapturedData(data, length, format, referenceTime, timeScale);
    return true;
}
