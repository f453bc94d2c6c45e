/*
 * Composes the mixed picture a capture pulls through image(): background, main picture, overlay,
 * then co-host windows, later layers covering earlier ones. Co-host windows are grabbed on a 60 ms
 * timer and scaled ahead of time, so image() only has to draw them. The main picture comes from
 * the base class's window capture or, while that is suspended, from frames handed to
 * pushScreenFrame. Layout changes, grabs and image() share state under one mutex, which is let go
 * for window-system calls and for starting or stopping the capture.
 */
#include "stream/sdkbase/vmmixstreamprovider.h"

#include "stream/databuffer.h"

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTimerEvent>
#include <mutex>

#include <libyuv/scale_argb.h>

#include <cstring>

VmMixStreamProvider::VmMixStreamProvider(QObject *parent)
    : WindowSnapShotProvider(parent)
{
    setMixLayout(QSize(1280, 720), QRect(0, 0, 960, 720), QRect(960, 0, 320, 240));
}

VmMixStreamProvider::~VmMixStreamProvider()
{
    stop();
}

void VmMixStreamProvider::setMixLayout(QSize size, QRect mainRect, QRect sideRect)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (size == outputSize && mainRect == QRect(mainPosition, mainSize) &&
        sideRect == QRect(overlayAreaPosition, overlayAreaSize)) {
        return;
    }
    outputSize = size;
    mainPosition = mainRect.topLeft();
    mainSize = mainRect.size();
    overlayAreaSize = sideRect.size();
    overlayAreaPosition = sideRect.topLeft();
    overlayPosition = sideRect.topLeft();
    loadBackground();
}

void VmMixStreamProvider::setCoHostInputs(const QList<CoHostInput> &inputs)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<CoHostPicture> pictures;
        for (const CoHostInput &input : inputs) {
            if (input.rect.width() <= 0 || input.rect.height() <= 0) {
                continue;
            }
            CoHostPicture picture;
            picture.source = input.source;
            picture.rect = input.rect;
            // A co-host already shown keeps its last picture until the next grab.
            for (CoHostPicture &old : coHosts) {
                // Only the size must match: a co-host moved from (960, 240) to (960, 480) at
                // 320x240 keeps its picture, one resized to 160x120 waits for a new grab. Moving
                // the frame out leaves the old entry without one, so no second input can take it.
                if (old.frame && old.source == input.source && old.rect.size() == input.rect.size()) {
                    picture.frame = std::move(old.frame);
                    break;
                }
            }
            pictures.push_back(std::move(picture));
        }
        coHosts = std::move(pictures);
        if (coHosts.empty()) {
            coHostTimer.stop();
            return;
        }
    }
    // The window-capture pace: the mix capture pulls a picture every 60 ms.
    coHostTimer.start(60, this);
    // The first grab does not wait for the timer. It comes after the locked block because
    // grabCoHosts takes the same non-recursive mutex.
    grabCoHosts();
}

int VmMixStreamProvider::coHostInputCount()
{
    std::lock_guard<std::mutex> lock(mutex);
    return int(coHosts.size());
}

void VmMixStreamProvider::timerEvent(QTimerEvent *event)
{
    if (event->timerId() == coHostTimer.timerId()) {
        grabCoHosts();
        return;
    }
    WindowSnapShotProvider::timerEvent(event);
}

void VmMixStreamProvider::grabCoHosts()
{
    // Snapshot the sources first: grabbing talks to the window system and
    // must not hold up the capture's thread.
    std::vector<std::pair<QPointer<QWidget>, QSize>> sources;
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (const CoHostPicture &picture : coHosts) {
            sources.emplace_back(picture.source, picture.rect.size());
        }
    }
    std::vector<QImage> grabs;
    for (const auto &source : sources) {
        QWidget *widget = source.first.data();
        QImage image;
        // A player draws into the widget's native window, which the widget's
        // own backing store never sees: read the window itself.
        if (widget && widget->isVisible() && widget->internalWinId()) {
            QScreen *screen = widget->screen() ? widget->screen() : QGuiApplication::primaryScreen();
            if (screen) {
                image = screen->grabWindow(widget->internalWinId()).toImage();
            }
        }
        // Scaled below with libyuv, as the background is: QImage's smooth
        // scaling hands large pictures to Qt's own thread pool.
        if (!image.isNull() && image.format() != QImage::Format_RGB32 && image.format() != QImage::Format_ARGB32) {
            image = image.convertToFormat(QImage::Format_ARGB32);
        }
        // Pushed even when null, so that index i means the same input in sources, grabs and, if
        // the list has not changed, coHosts.
        grabs.push_back(image);
    }
    std::lock_guard<std::mutex> lock(mutex);
    for (size_t i = 0; i < grabs.size() && i < coHosts.size(); ++i) {
        CoHostPicture &picture = coHosts[i];
        const QImage &image = grabs[i];
        const QSize size = sources[i].second;
        // The list may have been replaced while the mutex was free, so source and size are checked
        // again; on a mismatch or a failed grab the entry keeps the picture it has.
        if (image.isNull() || picture.source != sources[i].first || size != picture.rect.size()) {
            continue;
        }
        if (!picture.frame || picture.frame->width() != size.width() || picture.frame->height() != size.height()) {
            picture.frame = std::make_unique<DataBuffer>(size.width(), size.height(), 32);
        }
        if (!picture.frame->data()) {
            picture.frame.reset();
            continue;
        }
        // The target has no padding between rows, hence width times 4 as its stride: 1280 bytes
        // for a 320 wide picture. The source uses its own bytesPerLine, which may include padding.
        libyuv::ARGBScale(image.constBits(), image.bytesPerLine(), image.width(), image.height(),
                          picture.frame->data(), size.width() * 4, size.width(), size.height(), libyuv::kFilterBox);
    }
}

// Takes no lock itself: setMixLayout and setBackgroundImage call it with the mutex held, and
// locking again here would deadlock.
void VmMixStreamProvider::loadBackground()
{
    if (backgroundImagePath.isEmpty()) {
        backgroundFrame.reset();
        loadedBackgroundPath.clear();
        return;
    }
    if (backgroundFrame && QSize(backgroundFrame->width(), backgroundFrame->height()) == outputSize &&
        loadedBackgroundPath == backgroundImagePath) {
        return;
    }
    QImage picture(backgroundImagePath);
    if (!picture.isNull() && picture.depth() != 32) {
        picture = picture.convertToFormat(QImage::Format_ARGB32);
    }
    if (picture.isNull() || outputSize.isEmpty()) {
        qWarning("VmMixStreamProvider::init: failed to load background image");
        backgroundFrame.reset();
        loadedBackgroundPath.clear();
        return;
    }
    if (!backgroundFrame || QSize(backgroundFrame->width(), backgroundFrame->height()) != outputSize) {
        backgroundFrame = std::make_unique<DataBuffer>(outputSize.width(), outputSize.height(), 32);
    }
    if (!backgroundFrame->data()) {
        backgroundFrame.reset();
        return;
    }
    const uchar *pixels = picture.constBits();
    // One copy is right only when the size matches and rows have no padding; any other picture
    // goes through the scaler, which takes the two strides separately.
    if (picture.size() == outputSize && picture.bytesPerLine() == outputSize.width() * 4) {
        std::memcpy(backgroundFrame->data(), pixels, size_t(backgroundFrame->length()));
    } else {
        libyuv::ARGBScale(pixels, picture.bytesPerLine(), picture.width(), picture.height(), backgroundFrame->data(),
                          outputSize.width() * 4, outputSize.width(), outputSize.height(), libyuv::kFilterNone);
    }
    loadedBackgroundPath = backgroundImagePath;
}

void VmMixStreamProvider::pushScreenFrame(const void *data, int width, int height)
{
    if (!data || width <= 0 || height <= 0) {
        return;
    }
    std::lock_guard<std::mutex> lock(mutex);
    // The buffer is reused while the size stays the same, so steady frames need no new allocation.
    // The data must be 32 bits per pixel with unpadded rows, because it is copied in one piece.
    if (!screenFrame || screenFrame->width() != width || screenFrame->height() != height) {
        screenFrame = std::make_unique<DataBuffer>(width, height, 32);
    }
    if (screenFrame->data()) {
        std::memcpy(screenFrame->data(), data, size_t(screenFrame->length()));
    }
}

void VmMixStreamProvider::setOverlayGeometry(QRect rect)
{
    std::lock_guard<std::mutex> lock(mutex);
    overlayAreaPosition = rect.topLeft();
    overlayAreaSize = rect.size();
}

void VmMixStreamProvider::setOverlayEnabled(bool on)
{
    WindowSnapShotProvider::setOverlayEnabled(on);
    setPlayerState(on ? 1 : 0);
}

QSize VmMixStreamProvider::frameSize() const
{
    return outputSize;
}

void VmMixStreamProvider::setBackgroundImage(const QString &path)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (path == backgroundImagePath) {
        return;
    }
    backgroundImagePath = path;
    loadBackground();
}

void VmMixStreamProvider::setWindowCaptureSuspended(bool on)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (on == windowCaptureSuspended) {
            return;
        }
        // Changed under the mutex, so one image() call sees the same state throughout: it decides
        // both whether a window frame is required and which source fills the main area.
        windowCaptureSuspended = on;
    }
    // start and stop take the mutex themselves.
    if (on) {
        stop();
    } else {
        start();
    }
}

void VmMixStreamProvider::init()
{
    WindowSnapShotProvider::init();
    loadBackground();
}

void VmMixStreamProvider::setOverlayFrame(const DataBuffer &frame)
{
    if (frame.width() <= 0 || frame.height() <= 0 || overlayAreaSize.isEmpty()) {
        return;
    }
    scaleFrame(overlayFrame, frame, overlayAreaSize);
}

bool VmMixStreamProvider::image(void **data, int *width, int *height)
{
    // The caller provides the buffer: *data must already point to it, and *width and *height give
    // its size and are not changed here.
    if (!data || !*data || !width || !height) {
        return false;
    }
    std::lock_guard<std::mutex> lock(mutex);
    // While window capture is suspended no ready frame is asked for, so the picture can still be
    // composed from the pushed screen frame, or without a main picture if none has come.
    if (!windowCaptureSuspended && !takeReadyFrame()) {
        return false;
    }
    const int bufferWidth = *width;
    const int bufferHeight = *height;
    if (bufferWidth < outputSize.width() || bufferHeight < outputSize.height()) {
        return false;
    }
    auto *buffer = static_cast<unsigned char *>(*data);
    if (backgroundFrame) {
        drawImage(buffer, bufferWidth, bufferHeight, backgroundFrame->data(),
                  QRect(0, 0, backgroundFrame->width(), backgroundFrame->height()), backgroundFrame->bytesPerPixel());
    } else {
        // Every byte 255 gives opaque white over the whole buffer; widening to size_t first keeps
        // the product from being computed in int.
        std::memset(buffer, 255, size_t(bufferWidth) * size_t(bufferHeight) * 4);
    }
    const DataBuffer *mainSource = windowCaptureSuspended ? screenFrame.get() : currentFrame;
    // A missing main picture is no failure: its area shows the background and image() still
    // returns true.
    if (mainSize.width() > 0 && mainSource && mainSource->data()) {
        scaleFrame(mainFrame, *mainSource, mainSize);
        if (mainFrame->data()) {
            drawImage(buffer, bufferWidth, bufferHeight, mainFrame->data(), QRect(mainPosition, mainSize),
                      mainFrame->bytesPerPixel());
        }
    }
    if (overlayEnabled) {
        drawOverlay(buffer, bufferWidth, bufferHeight);
    }
    // Later inputs are drawn over earlier ones: the co-hosts come last.
    for (const CoHostPicture &picture : coHosts) {
        // No scaling is needed, as each frame was made at its rectangle's size; an input not yet
        // grabbed is passed over.
        if (picture.frame && picture.frame->data()) {
            drawImage(buffer, bufferWidth, bufferHeight, picture.frame->data(), picture.rect,
                      picture.frame->bytesPerPixel());
        }
    }
    return true;
}
