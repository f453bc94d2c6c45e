#pragma once

#include "stream/sdkbase/icapureimage.h"

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>
#include <mutex>

#include <memory>

class DataBuffer;
class DataBufferPool;

// Turns what a widget shows into video frames: every 60 ms after a repaint it
// copies the widget's area out of its top-level window's backing store into a
// pooled frame, and hands the newest frames to consumers through
// ICapureImage. It can draw one overlay picture (a player's video frame) into
// the frames it hands out.
//
// Capture, start/stop, the source and the overlay geometry belong to the GUI
// thread; image() and pushVideoFrame() may be called from any thread.
class WindowSnapShotProvider : public QObject, public ICapureImage
{
    Q_OBJECT

public:
    explicit WindowSnapShotProvider(QObject *parent = nullptr);
    ~WindowSnapShotProvider() override;

    virtual void setOverlayGeometry(QRect globalRect);
    virtual void setOverlayEnabled(bool on);
    // The size of the frames being captured.
    virtual QSize frameSize() const;
    virtual void setBackgroundImage(const QString &path);
    virtual void setWindowCaptureSuspended(bool on);
    // Creates and releases the frame pool; called with the mutex held.
    virtual void init();
    virtual void uninit();
    // Copies src (rect's size, bytesPerPixel each) into dst at rect's
    // position, clipped to dst.
    virtual void drawImage(unsigned char *dst, int dstWidth, int dstHeight, const unsigned char *src, QRect rect,
                           int bytesPerPixel);
    // Fits frame into the overlay area keeping its aspect ratio, centred.
    // Called with the mutex held.
    virtual void setOverlayFrame(const DataBuffer &frame);

    bool image(void **data, int *width, int *height) override;

    void setSourceWidget(QWidget *widget);
    QWidget *currentSourceWidget() const { return sourceWidget.data(); }
    void start();
    void stop();
    bool isRunning() const { return running; }
    // 1 = the player feeding overlays is playing.
    void setPlayerState(int state);
    // A player's 32-bit frame (width × 4-byte rows), drawn as the overlay.
    void pushVideoFrame(const void *data, int width, int height);

signals:
    void signal_imageAvailable();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void timerEvent(QTimerEvent *event) override;

    // With the mutex held: moves the oldest ready frame into currentFrame.
    // False when none is ready.
    bool takeReadyFrame();
    // With the mutex held: a pool frame that is no longer wanted. A frame a
    // consumer may still be reading is only marked, and goes back at the
    // next hand-over.
    void recycle(DataBuffer *frame);
    void releaseToPool(DataBuffer *frame);
    // With the mutex held: dst := src's pixels, re-created at src's size when it differs.
    static void copyFrame(std::unique_ptr<DataBuffer> &dst, const DataBuffer &src);
    // With the mutex held: dst := src scaled to size (no filtering), re-created when its size differs.
    static void scaleFrame(std::unique_ptr<DataBuffer> &dst, const DataBuffer &src, QSize size);

    int lastWidth = 0;
    int lastHeight = 0;
    QPointer<QWidget> sourceWidget;
    QRect captureRect;
    QRect targetRect;
    std::unique_ptr<DataBufferPool> framePool;
    QList<DataBuffer *> readyFrames;
    DataBuffer *currentFrame = nullptr;
    bool currentFrameDetached = false;
    bool running = false;
    int timerId = -1;
    bool dirty = false;
    // Guards readyFrames, currentFrame, the overlay state and the pushed
    // frame. A standard mutex, so that thread checkers see the hand-over.
    std::mutex mutex;
    bool overlayEnabled = false;
    std::unique_ptr<DataBuffer> pushedFrame;
    std::unique_ptr<DataBuffer> overlayFrame;
    std::unique_ptr<DataBuffer> outputFrame;
    int playerState = 0;
    QPoint overlayPosition;
    QPoint overlayAreaPosition;
    QSize overlayAreaSize{0, 0};
    QString backgroundImagePath;

    // With the mutex held: puts the player's newest frame into the overlay
    // when it should follow the player, then draws the overlay into dst.
    void drawOverlay(unsigned char *dst, int dstWidth, int dstHeight);

private:
    void capture();
};
