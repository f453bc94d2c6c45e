/*
 * Creates the camera and screen captures that the class controller permits and steers their size,
 * encoding, publishing and running. create() comes first; a capture that was not created stays
 * null, and the methods then skip it. The resolution functions only work out sizes from the class
 * configuration, and the caller passes them on, for instance to showCamera(). Class mode 3 and the
 * backup mix change sizes, bitrate and what is published. stop() keeps the captures, release()
 * deletes them.
 */
#include "classboard/localcaptures.h"

#include "devices/devicecontroller.h"
#include "foundation/fileutils.h"
#include "model/classcontroller.h"
#include "model/clientcontext.h"
#include "model/currentcontext.h"
#include "model/user.h"
#include "stream/captureadapter.h"
#include "stream/sdkbase/vmmixstreamprovider.h"
#include "stream/sdkbase/windowsnapshotprovider.h"
#include "stream/streamcontext.h"

#include <QFile>
#include <QStringList>
#include <QWidget>
#include <QtDebug>

namespace {

bool backupMix()
{
    // Only the exact text "true" switches it on; an unset value or "True" counts as off.
    return currentContextConfig(QStringLiteral("backupMixStream")) == QLatin1String("true");
}

// A width*height text: exactly two base-10 parts, both above 0.
QSize parseSize(const QString &text)
{
    // "640*480" gives 640 by 480. "640x480", "640*" and "640*0" give an invalid size, which
    // callers treat as not configured.
    const QStringList parts = text.split(QLatin1Char('*'));
    if (parts.size() != 2) {
        return QSize();
    }
    bool okWidth = false;
    bool okHeight = false;
    const int width = parts.at(0).toInt(&okWidth, 10);
    const int height = parts.at(1).toInt(&okHeight, 10);
    if (!okWidth || !okHeight || width <= 0 || height <= 0) {
        return QSize();
    }
    return QSize(width, height);
}

// Publishes the capture under the stream id alone, or nothing when only the
// backup mix is sent.
void publish(CaptureAdapter *capture, const QString &streamId, bool onlyBackupMix)
{
    if (!capture) {
        return;
    }
    capture->clearPublishStreams();
    if (onlyBackupMix) {
        return;
    }
    capture->setPublishStream(streamId);
}

} // namespace

LocalCaptures::~LocalCaptures()
{
    release();
}

void LocalCaptures::create(const ClassController *controller)
{
    if (controller && controller->canPublishCamera()) {
        m_camera = StreamContext::createCameraCaptureAdapter();
        if (m_camera) {
            m_camera->enablePreview(true);
            // The adapter need not implement ICameraCapture; without it the effect is skipped and
            // the capture is still used.
            auto *camera = dynamic_cast<ICameraCapture *>(m_camera.data());
            if (camera && currentContextConfig(QStringLiteral("enableCameraEffect")) == QLatin1String("true")) {
                camera->setCameraEffect(cameraEffectParams());
            }
        }
    }
    if (controller && controller->canShareScreen() && StreamContext::supportsScreenCapture()) {
        m_screen = StreamContext::createScreenCaptureAdapter();
        if (m_screen) {
            m_screen->enablePreview(false);
        }
    }
}

CaptureAdapter *LocalCaptures::camera() const
{
    return m_camera.data();
}

CaptureAdapter *LocalCaptures::screen() const
{
    return m_screen.data();
}

void LocalCaptures::release()
{
    for (CaptureAdapter *capture : {m_camera.data(), m_screen.data()}) {
        if (capture) {
            capture->release();
            delete capture;
        }
    }
}

QSize LocalCaptures::cameraResolution(const QWidget *coreVideoFrame)
{
    QSize size = parseSize(currentContextConfig(QStringLiteral("encodedResolution")));
    const int mode = currentContextClassMode(0);
    if (!size.isValid()) {
        size = QSize(640, 480);
        // Tests for a frame wider than 4:3. 1280x720 gives 240 < 320 and takes 640x360; 800x600
        // gives 200 < 200, which fails, and keeps 640x480.
        if (StreamContext::supportsEncodedResolution() && coreVideoFrame &&
            coreVideoFrame->height() / 3 < coreVideoFrame->width() / 4) {
            size = QSize(640, 360);
        }
    }
    if (mode == 3) {
        // Tested on the configured width before the 4:3 step, so 1280*720 with the backup mix
        // gives 640x480 and not 960x720.
        if (backupMix() && size.width() > 640) {
            return QSize(640, 480);
        }
        // Keeps the height and makes the width 4:3, so 640x360 becomes 480x360. The division comes
        // first and rounds down: a height of 500 gives 664.
        size.setWidth(size.height() / 3 * 4);
    }
    return size;
}

QSize LocalCaptures::previewResolution(const QSize &widgetSize)
{
    QSize size = parseSize(currentContextConfig(QStringLiteral("previewResolution")));
    if (!size.isValid()) {
        size = QSize(320, 240);
        if (StreamContext::supportsEncodedResolution() && widgetSize.height() / 3 < widgetSize.width() / 4) {
            size = QSize(320, 180);
        }
    }
    // Applies to the defaults as well, so the wide 320x180 becomes 240x180.
    if (currentContextClassMode(0) == 3) {
        size.setWidth(size.height() / 3 * 4);
    }
    return size;
}

QSize LocalCaptures::screenResolution()
{
    // Here the configured size is used as it stands, without the 4:3 step of cameraResolution().
    if (currentContextClassMode(0) == 3) {
        const QSize size = parseSize(currentContextConfig(QStringLiteral("encodedResolution")));
        return size.isValid() ? size : QSize(640, 480);
    }
    const QString text = currentContextConfig(QStringLiteral("screenMaxEncodedResolution"));
    if (text.isEmpty()) {
        return QSize(0, 720);
    }
    bool ok = false;
    const int height = text.toInt(&ok, 10);
    // Only the height is set; the width stays 0. "900" gives 900, "2000" gives 1080, and both
    // "200" and text that is not a number give 360, unlike an unset value, which gives 720.
    return QSize(0, ok ? qBound(360, height, 1080) : 360);
}

void LocalCaptures::setCameraParameters(const ClassController *controller, bool large)
{
    qInfo() << "ClassBoard::setCameraCaptureParameters:";
    if (!controller) {
        return;
    }
    int bitrate = large ? controller->captureBitrate() : controller->previewCaptureBitrate();
    const int fps = large ? controller->captureFps() : controller->previewCaptureFps();
    // The cap holds for the large picture only: 800000 becomes 500000, while the preview bitrate
    // is left as the controller gives it.
    if (currentContextClassMode(0) == 3 && backupMix() && large && bitrate > 500000) {
        bitrate = 500000;
    }
    if (m_camera) {
        m_camera->setVideoEncodeParams(bitrate, fps);
    }
    qInfo() << "--camera capture bitrate:" << bitrate;
    qInfo() << "--camera capture fps:" << fps;
}

void LocalCaptures::setScreenParameters(const ClassController *controller)
{
    qInfo() << "ClassBoard::setScreenCaptureParameters:";
    if (!controller) {
        return;
    }
    const int bitrate = controller->screenShareBitrate();
    const int fps = controller->screenCaptureFps();
    if (m_screen) {
        m_screen->setVideoEncodeParams(bitrate, fps);
    }
    qInfo() << "--screen capture bitrate:" << bitrate;
    qInfo() << "--screen capture fps:" << fps;
}

bool LocalCaptures::publishesOnlyBackupMix()
{
    // All three conditions must hold. Unless the setting reads exactly "disabled", the single
    // streams are published too.
    return currentContextClassMode(0) == 3 && backupMix() &&
           currentContextConfig(QStringLiteral("largeClassSingleStream")) == QLatin1String("disabled");
}

void LocalCaptures::publishCamera(const QString &streamId)
{
    publish(m_camera.data(), streamId, publishesOnlyBackupMix());
}

void LocalCaptures::publishScreen(const QString &streamId)
{
    publish(m_screen.data(), streamId, publishesOnlyBackupMix());
}

void LocalCaptures::startCamera(const ClassController *controller)
{
    ClientContext *context = ClientContext::instance();
    // Starts with the preview bitrate and frame rate; showCamera() sets them again for the size
    // shown.
    setCameraParameters(controller, false);
    if (!m_camera) {
        return;
    }
    const QSize size = context && context->streamService() == QLatin1String("vm") ? QSize(320, 240) : QSize(320, 180);
    DeviceController *devices = controller ? controller->deviceController() : nullptr;
    // Without a chosen camera only picture and preview are switched off. The capture may still
    // start below.
    if (devices && devices->currentCameraId().isEmpty()) {
        m_camera->enablePreview(false);
        m_camera->enableVideo(false);
    }
    m_camera->setCaptureSize(size);
    const User *user = currentContextUser();
    // In class mode 3 anyone but the teacher just has sending switched off and is not started
    // here; showCamera() can start the capture later. In other modes everyone but an assistant
    // starts at once. Without a user nothing starts.
    if (user && !user->isTeacher() && currentContextClassMode(0) == 3) {
        m_camera->enableSendStream(false);
    } else if (user && !user->isAssistant()) {
        m_camera->start();
    }
}

void LocalCaptures::showCamera(QWidget *widget, const QSize &size, bool large, const ClassController *controller)
{
    // The cast also yields null for a missing camera, so m_camera can be used below without
    // another test.
    auto *camera = dynamic_cast<ICameraCapture *>(m_camera.data());
    if (!camera) {
        return;
    }
    if (currentContextClassMode(0) == 3 && backupMix()) {
        camera->setCameraSize(size);
    }
    // An invalid size leaves the current one in place, and an equal one is not set again.
    if (size.isValid() && m_camera->size() != size) {
        m_camera->setCaptureSize(size);
    }
    setCameraParameters(controller, large);
    if (camera->previewWidget() != widget) {
        camera->setPreviewFrame(widget);
    }
    // Comes last, so a stopped capture starts with its size, encoding and preview frame already
    // set.
    if (m_camera->isStopped()) {
        m_camera->start();
    }
}

void LocalCaptures::captureArea(QWidget *area, WindowSnapShotProvider *provider)
{
    auto *screen = dynamic_cast<IScreenCapture *>(m_screen.data());
    if (!screen || !area) {
        return;
    }
    if (provider) {
        // The provider gets its source widget before the capture gets the provider, so it is never
        // handed over without one.
        provider->setSourceWidget(area);
        screen->setExternalScreenProvider(provider);
    }
    const QPoint topLeft = area->mapToGlobal(QPoint(0, 0));
    // A stopped capture needs its whole content before start(). A running one is only given the
    // new area, so a moved or resized widget causes no restart.
    if (m_screen->isStopped()) {
        ScreenCaptureContent content;
        content.screenPosition = topLeft;
        content.screenSize = area->size();
        content.screenIndex = 0;
        screen->setCaptureContent(content);
        m_screen->start();
    } else {
        screen->updateCaptureScreen(topLeft, area->size());
    }
}

bool LocalCaptures::cameraUses(const QString &deviceId) const
{
    return m_camera && m_camera->videoDevice() == deviceId;
}

bool LocalCaptures::microphoneUses(const QString &deviceId) const
{
    return (m_camera && m_camera->audioDevice() == deviceId) || (m_screen && m_screen->audioDevice() == deviceId);
}

void LocalCaptures::reopenCamera()
{
    if (!m_camera) {
        return;
    }
    // Both are switched off before either is switched on again. Both end up on, even if one was
    // off before the call.
    m_camera->enablePreview(false);
    m_camera->enableVideo(false);
    m_camera->enablePreview(true);
    m_camera->enableVideo(true);
}

void LocalCaptures::enableAudio(bool enabled)
{
    for (CaptureAdapter *capture : {m_camera.data(), m_screen.data()}) {
        if (capture) {
            capture->enableAudio(enabled);
        }
    }
}

void LocalCaptures::setVoiceWatch(bool on)
{
    m_voiceWatch = on;
    if (!m_camera) {
        return;
    }
    // Voice watching uses the microphone alone, so picture and preview go off in both directions.
    // Ending the watch does not bring them back; reopenCamera() does.
    m_camera->enableAudio(on);
    m_camera->enableVideo(false);
    m_camera->enablePreview(false);
    if (on && m_camera->isStopped()) {
        m_camera->start();
    } else if (!on && !m_camera->isStopped()) {
        m_camera->stop();
    }
}

void LocalCaptures::stop()
{
    // While the stream context is not initialized, neither the captures nor the volume indication
    // are touched.
    if (!StreamContext::isInitialized()) {
        return;
    }
    for (CaptureAdapter *capture : {m_camera.data(), m_screen.data()}) {
        if (capture) {
            capture->stop();
            capture->resetDevices();
        }
    }
    if (streamSupportsVolumeIndication()) {
        StreamContext::enableVolumeIndication(false);
    }
}

QString LocalCaptures::cameraEffectParams()
{
    static const QString fallback = QStringLiteral("{ \"whiteFaceParam\": 0.8,   \"thinFaceParam\": 0.9}");
    QFile file(utility::applicationDirPath() + QStringLiteral("/camera_effect.dat"));
    if (!file.open(QIODevice::ReadOnly)) {
        return fallback;
    }
    // Two numbers fit in far less; a larger file is not a parameter file.
    constexpr qint64 maxBytes = 64 * 1024;
    // The extra byte tells a file of exactly 65536 bytes, which is accepted, from a larger one,
    // without reading the rest of it.
    const QByteArray text = file.read(maxBytes + 1);
    if (text.size() > maxBytes) {
        qWarning() << "ClassBoard::cameraEffectParams: camera_effect.dat is larger than" << maxBytes << "bytes";
        return fallback;
    }
    // A blank file counts as missing. Other text is passed on as read, not trimmed.
    return text.trimmed().isEmpty() ? fallback : QString::fromUtf8(text);
}

VmMixStreamProvider *LocalCaptures::makeBackupMixProvider()
{
    qInfo() << "ClassBoard::setupBackupMixStreamForLargeClass";
    // No member keeps this pointer, so the provider belongs to the caller.
    auto *provider = new VmMixStreamProvider;
    // The first rectangle fills the whole 960x720 picture and the second is empty.
    provider->setMixLayout(QSize(960, 720), QRect(0, 0, 960, 720), QRect(0, 0, 0, 0));
    return provider;
}
