/*
 * Copies a widget's picture out of its window's backing store on a timer and passes the copies to
 * whoever calls image(). start() builds the pool and the timer, a paint event marks the picture
 * dirty, and the next tick runs capture(), which queues a pooled frame and signals it. image()
 * takes frames from that queue under the mutex and can lay a player's picture over them. The mutex
 * is not recursive, so the virtual init(), uninit() and setOverlayFrame(), which run with it held,
 * must not lock it.
 */
#include "stream/sdkbase/windowsnapshotprovider.h"

#include "stream/databuffer.h"
#include "stream/databufferpool.h"

#include <QBackingStore>
#include <QDebug>
#include <QEvent>
#include <QImage>
#include <QTimerEvent>
#include <mutex>

#include <libyuv/scale_argb.h>

#include <cstring>

namespace {
// A repaint is picked up at the next tick, which limits new pictures to roughly 16 a second.
constexpr int CaptureIntervalMs = 60;
constexpr int PoolCapacity = 10;
// With three frames waiting, a fourth pushes out the oldest, so a slow consumer loses old pictures
// instead of building up a backlog.
constexpr int MaxReadyFrames = 3;
} // namespace

WindowSnapShotProvider::WindowSnapShotProvider(QObject *parent)
    : QObject(parent)
{}

WindowSnapShotProvider::~WindowSnapShotProvider()
{
    // Virtual calls made from a destructor stay in this class, so this uninit() empties the pool,
    // whatever a subclass overrides.
    stop();
}

void WindowSnapShotProvider::setSourceWidget(QWidget *widget)
{
    // The same widget may be passed again: capture() does so after a geometry change, to refresh
    // the rectangles without touching the event filter.
    if (widget != sourceWidget) {
        if (sourceWidget) {
            sourceWidget->removeEventFilter(this);
        }
        sourceWidget = widget;
        if (widget) {
            widget->installEventFilter(this);
        }
    }
    if (sourceWidget) {
        captureRect = sourceWidget->geometry();
        const int w = captureRect.width();
        const int h = captureRect.height();
        // Both sides are rounded down to a multiple of 4: a widget of 1022 × 767 is captured as
        // 1020 × 764, without its last columns and rows.
        targetRect = QRect(0, 0, w - w % 4, h - h % 4);
    }
}

void WindowSnapShotProvider::start()
{
    if (running || !sourceWidget) {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        init();
    }
    // Lets the first tick capture without waiting for a repaint.
    dirty = true;
    timerId = startTimer(CaptureIntervalMs, Qt::CoarseTimer);
    running = true;
}

void WindowSnapShotProvider::stop()
{
    if (!running) {
        return;
    }
    killTimer(timerId);
    timerId = -1;
    {
        std::lock_guard<std::mutex> lock(mutex);
        uninit();
    }
    running = false;
}

void WindowSnapShotProvider::init()
{
    qInfo("WindowSnapShotProvider::init");
    framePool = std::make_unique<DataBufferPool>(
        this,
        [](void *owner) -> DataBuffer * {
            auto *self = static_cast<WindowSnapShotProvider *>(owner);
            // The size is read when the pool asks for a buffer, so capture() stores lastWidth and
            // lastHeight before it calls acquire().
            auto *buffer = new DataBuffer(self->lastWidth, self->lastHeight, 32);
            if (buffer->allocationFailed()) {
                delete buffer;
                return nullptr;
            }
            return buffer;
        },
        [](void *, DataBuffer *buffer) { delete buffer; }, PoolCapacity);
}

void WindowSnapShotProvider::uninit()
{
    for (DataBuffer *frame : qAsConst(readyFrames)) {
        releaseToPool(frame);
    }
    readyFrames.clear();
    // A current frame that is not detached is still listed in readyFrames and was released by the
    // loop above. Releasing it here as well would give the same buffer back twice.
    if (currentFrameDetached) {
        releaseToPool(currentFrame);
    }
    framePool.reset();
    currentFrame = nullptr;
    currentFrameDetached = false;
}

void WindowSnapShotProvider::releaseToPool(DataBuffer *frame)
{
    if (framePool) {
        framePool->release(frame);
    } else {
        delete frame;
    }
}

void WindowSnapShotProvider::recycle(DataBuffer *frame)
{
    // Say image() handed out the only ready frame A and left it listed. Three captures later the
    // queue holds A, B and C, and A is taken out to make room while its pixels may still be in
    // use.
    if (frame == currentFrame && !currentFrameDetached) {
        currentFrameDetached = true;
        return;
    }
    releaseToPool(frame);
}

bool WindowSnapShotProvider::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == sourceWidget && event->type() == QEvent::Paint) {
        dirty = true;
    }
    return QObject::eventFilter(watched, event);
}

void WindowSnapShotProvider::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != timerId || !sourceWidget) {
        return;
    }
    if (dirty) {
        capture();
        return;
    }
    // Nothing was repainted, but the last frame stays listed, so a still picture is signalled
    // again on each tick. The lock is dropped before the signal because a directly connected slot
    // that calls image() would block on it.
    bool ready;
    {
        std::lock_guard<std::mutex> lock(mutex);
        ready = !readyFrames.isEmpty();
    }
    if (ready) {
        emit signal_imageAvailable();
    }
}

void WindowSnapShotProvider::capture()
{
    // geometry() includes the position, so moving the widget rebuilds the pool just as resizing
    // does.
    if (sourceWidget->geometry() != captureRect) {
        std::lock_guard<std::mutex> lock(mutex);
        uninit();
        setSourceWidget(sourceWidget);
        init();
    }
    QWidget *window = sourceWidget->window();
    QBackingStore *store = window->backingStore();
    if (!store || targetRect.width() == 0 || targetRect.height() == 0) {
        return;
    }
    auto *image = dynamic_cast<QImage *>(store->paintDevice());
    // Frames are packed 32-bit rows, as a 32-bit backing store's always are.
    if (!image || image->isNull() || image->depth() != 32 || image->bytesPerLine() != image->width() * 4) {
        return;
    }
    // A child's geometry is relative to its parent, so its corner maps back to its own (0, 0), and
    // mapTo() then gives its place in the window. A top-level widget's geometry is in screen
    // coordinates and skips that step.
    const QPoint inWidget =
        sourceWidget->isWindow() ? QPoint(0, 0) : sourceWidget->mapFromParent(captureRect.topLeft());
    const QPoint origin = sourceWidget->mapTo(window, inWidget);

    lastWidth = targetRect.width();
    lastHeight = targetRect.height();
    DataBuffer *frame = framePool ? framePool->acquire() : nullptr;
    if (!frame) {
        qWarning("VedraRecorder: new DataBuffer is Fail,have any memery leak?");
        return;
    }
    const DataBuffer windowImage(image->bits(), image->width(), image->height(), 32);
    if (!frame->copyRegion(windowImage, QRect(origin, QSize(lastWidth, lastHeight)))) {
        std::lock_guard<std::mutex> lock(mutex);
        releaseToPool(frame);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (readyFrames.size() >= MaxReadyFrames) {
            recycle(readyFrames.takeFirst());
        }
        readyFrames.append(frame);
    }
    // Cleared only once a frame is queued: the early returns above leave it set, so the next tick
    // tries again.
    dirty = false;
    emit signal_imageAvailable();
}

// With A, B and C ready, the calls give A, B, C and then C again. A and B leave the list and are
// released by the call that follows each; C stays listed. When D arrives, C is given once more and
// then D.
bool WindowSnapShotProvider::takeReadyFrame()
{
    if (readyFrames.isEmpty()) {
        return false;
    }
    if (currentFrameDetached) {
        releaseToPool(currentFrame);
        currentFrameDetached = false;
    }
    currentFrame = readyFrames.first();
    // The last ready frame stays listed so that it can be handed out again.
    if (readyFrames.size() > 1) {
        readyFrames.removeFirst();
        currentFrameDetached = true;
    }
    return true;
}

// *data chooses the mode. Null asks for a pointer into this object's memory, good only until the
// next image() call or uninit(). Otherwise *width and *height hold the size of the caller's buffer
// on entry and the frame's size on return.
bool WindowSnapShotProvider::image(void **data, int *width, int *height)
{
    if (!data || !width || !height) {
        return false;
    }
    std::lock_guard<std::mutex> lock(mutex);
    if (!takeReadyFrame()) {
        return false;
    }
    const int frameWidth = currentFrame->width();
    const int frameHeight = currentFrame->height();
    unsigned char *pixels;
    if (!*data) {
        pixels = currentFrame->data();
        if (overlayEnabled) {
            // The overlay goes onto a copy, because a frame that stays listed is handed out again
            // and must keep its own pixels.
            copyFrame(outputFrame, *currentFrame);
            if (!outputFrame->data()) {
                return false;
            }
            pixels = outputFrame->data();
        }
        *data = pixels;
    } else {
        const bool fits = frameWidth <= *width && frameHeight <= *height;
        if (!fits) {
            *width = frameWidth;
            *height = frameHeight;
            return false;
        }
        pixels = static_cast<unsigned char *>(*data);
        // Rows are packed at the frame's width, not the buffer's: a 640 × 360 frame in an 800 ×
        // 600 buffer has rows 2560 bytes apart, so the caller must read it by the returned *width.
        std::memcpy(pixels, currentFrame->data(), size_t(currentFrame->length()));
    }
    *width = frameWidth;
    *height = frameHeight;
    if (overlayEnabled) {
        drawOverlay(pixels, frameWidth, frameHeight);
    }
    return true;
}

void WindowSnapShotProvider::drawOverlay(unsigned char *dst, int dstWidth, int dstHeight)
{
    // In state 1 the newest pushed frame is scaled again for each picture. In other states the
    // last overlay stays, and a pushed frame is used only when there is no overlay yet.
    if ((playerState == 1 || !overlayFrame) && pushedFrame) {
        setOverlayFrame(*pushedFrame);
    }
    if (overlayFrame && overlayFrame->data()) {
        drawImage(dst, dstWidth, dstHeight, overlayFrame->data(),
                  QRect(overlayPosition, QSize(overlayFrame->width(), overlayFrame->height())),
                  overlayFrame->bytesPerPixel());
    }
}

void WindowSnapShotProvider::drawImage(unsigned char *dst, int dstWidth, int dstHeight, const unsigned char *src,
                                       QRect rect, int bytesPerPixel)
{
    if (!dst || !src || bytesPerPixel <= 0) {
        return;
    }
    const QRect visible = rect.intersected(QRect(0, 0, dstWidth, dstHeight));
    if (visible.isEmpty()) {
        return;
    }
    // The part of src to skip when rect starts outside dst: a 100 × 50 picture at (-10, 5) shows
    // 90 columns from x = 0, read from source column 10.
    const int srcX = visible.x() - rect.x();
    const int srcY = visible.y() - rect.y();
    const qint64 srcStride = qint64(rect.width()) * bytesPerPixel;
    const qint64 dstStride = qint64(dstWidth) * bytesPerPixel;
    const size_t rowBytes = size_t(visible.width()) * bytesPerPixel;
    for (int row = 0; row < visible.height(); ++row) {
        std::memcpy(dst + (visible.y() + row) * dstStride + qint64(visible.x()) * bytesPerPixel,
                    src + (srcY + row) * srcStride + qint64(srcX) * bytesPerPixel, rowBytes);
    }
}

void WindowSnapShotProvider::copyFrame(std::unique_ptr<DataBuffer> &dst, const DataBuffer &src)
{
    if (!dst || dst->width() != src.width() || dst->height() != src.height() ||
        dst->bitsPerPixel() != src.bitsPerPixel()) {
        dst = std::make_unique<DataBuffer>(src.width(), src.height(), src.bitsPerPixel());
    }
    if (dst->data() && src.data()) {
        std::memcpy(dst->data(), src.data(), size_t(src.length()));
    }
}

void WindowSnapShotProvider::scaleFrame(std::unique_ptr<DataBuffer> &dst, const DataBuffer &src, QSize size)
{
    if (size == QSize(src.width(), src.height())) {
        copyFrame(dst, src);
        return;
    }
    if (!dst || dst->width() != size.width() || dst->height() != size.height() ||
        dst->bitsPerPixel() != src.bitsPerPixel()) {
        dst = std::make_unique<DataBuffer>(size.width(), size.height(), src.bitsPerPixel());
    }
    if (dst->data() && src.data()) {
        // Both strides are width × 4, so this path needs 32-bit frames.
        libyuv::ARGBScale(src.data(), src.width() * 4, src.width(), src.height(), dst->data(), dst->width() * 4,
                          dst->width(), dst->height(), libyuv::kFilterNone);
    }
}

void WindowSnapShotProvider::setOverlayFrame(const DataBuffer &frame)
{
    if (frame.width() <= 0 || frame.height() <= 0 || overlayAreaSize.isEmpty()) {
        return;
    }
    QSize size = overlayAreaSize;
    if (QSize(frame.width(), frame.height()) == overlayAreaSize) {
        overlayPosition = overlayAreaPosition;
    } else {
        int width = overlayAreaSize.width();
        // Tries the full width first, then the full height. In an area of 320 × 180 a 640 × 480
        // frame would be 240 high, so it becomes 240 × 180 and sits 40 pixels in from the left.
        int height = int(double(overlayAreaSize.width()) * frame.height() / frame.width());
        if (height > overlayAreaSize.height()) {
            height = overlayAreaSize.height();
            width = int(double(overlayAreaSize.height()) * frame.width() / frame.height());
        }
        size = QSize(width, height);
        overlayPosition = overlayAreaPosition +
                          QPoint((overlayAreaSize.width() - width) >> 1, (overlayAreaSize.height() - height) >> 1);
    }
    // A very flat or narrow frame can round to nothing: 1000 × 1 in a 320 × 180 area gets height
    // 0, and the previous overlay picture is kept.
    if (size.isEmpty()) {
        return;
    }
    scaleFrame(overlayFrame, frame, size);
}

void WindowSnapShotProvider::setOverlayGeometry(QRect globalRect)
{
    if (!sourceWidget) {
        return;
    }
    const QPoint position = sourceWidget->mapFromGlobal(globalRect.topLeft());
    std::lock_guard<std::mutex> lock(mutex);
    if (globalRect.size() != overlayAreaSize) {
        overlayAreaPosition = position;
        overlayAreaSize = globalRect.size();
        if (overlayFrame) {
            // setOverlayFrame() writes to overlayFrame and may replace it, so it cannot read from
            // the same buffer.
            std::unique_ptr<DataBuffer> copy;
            copyFrame(copy, *overlayFrame);
            setOverlayFrame(*copy);
        }
    } else if (position != overlayAreaPosition) {
        // overlayPosition includes the centring offset; shifting it by the same distance keeps
        // that offset without scaling again.
        overlayPosition += position - overlayAreaPosition;
        overlayAreaPosition = position;
    }
}

void WindowSnapShotProvider::setOverlayEnabled(bool on)
{
    std::lock_guard<std::mutex> lock(mutex);
    overlayEnabled = on;
    if (!on) {
        // Dropped so that switching the overlay on again does not bring back an old picture.
        overlayFrame.reset();
        pushedFrame.reset();
    }
}

QSize WindowSnapShotProvider::frameSize() const
{
    return QSize(lastWidth, lastHeight);
}

void WindowSnapShotProvider::setBackgroundImage(const QString &path)
{
    // Only stored: this class draws no background itself.
    backgroundImagePath = path;
}

void WindowSnapShotProvider::setWindowCaptureSuspended(bool) {}

void WindowSnapShotProvider::setPlayerState(int state)
{
    std::lock_guard<std::mutex> lock(mutex);
    playerState = state;
}

void WindowSnapShotProvider::pushVideoFrame(const void *data, int width, int height)
{
    if (!data || width <= 0 || height <= 0) {
        return;
    }
    std::lock_guard<std::mutex> lock(mutex);
    // Outside state 1 new frames are ignored, so pushedFrame keeps the last one accepted.
    if (playerState != 1 || !overlayEnabled) {
        return;
    }
    if (!pushedFrame || pushedFrame->width() != width || pushedFrame->height() != height) {
        pushedFrame = std::make_unique<DataBuffer>(width, height, 32);
    }
    if (pushedFrame->data()) {
        // data must hold width × height × 4 bytes. They are copied, so the caller may reuse its
        // buffer on return.
        std::memcpy(pushedFrame->data(), data, size_t(pushedFrame->length()));
    }
}
