#pragma once

#include "stream/sdkbase/windowsnapshotprovider.h"

#include <QBasicTimer>
#include <QList>
#include <QPointer>

// Composes the picture of the vm service's mixed stream at a fixed output
// size: a background image, the main picture (the captured window, or pushed
// screen frames while the window capture is suspended) scaled into the main
// region, and a player's frame scaled into the side region as the overlay.
// Co-hosts' pictures, grabbed from the windows their players draw into, fill
// their own regions over everything else.
// image() always draws into the caller's buffer.
class VmMixStreamProvider : public WindowSnapShotProvider
{
    Q_OBJECT

public:
    explicit VmMixStreamProvider(QObject *parent = nullptr);
    ~VmMixStreamProvider() override;

    void setMixLayout(QSize outputSize, QRect mainRect, QRect sideRect);
    // One co-host's region, in output coordinates, and the widget whose
    // native window shows that co-host's played stream.
    struct CoHostInput
    {
        QPointer<QWidget> source;
        QRect rect;
    };
    // Replaces the co-host inputs, in drawing order; GUI thread. An empty list
    // stops grabbing.
    void setCoHostInputs(const QList<CoHostInput> &inputs);
    int coHostInputCount();
    // A decoded 32-bit screen frame; the main picture while the window capture is suspended.
    void pushScreenFrame(const void *data, int width, int height);

    // The side region, in output coordinates.
    void setOverlayGeometry(QRect rect) override;
    void setOverlayEnabled(bool on) override;
    QSize frameSize() const override;
    void setBackgroundImage(const QString &path) override;
    void setWindowCaptureSuspended(bool on) override;
    void init() override;
    // Scales frame to exactly the side region (the aspect ratio is not kept).
    void setOverlayFrame(const DataBuffer &frame) override;

    // *data must be a buffer of *width × *height pixels, at least the output
    // size; false (and nothing drawn) otherwise.
    bool image(void **data, int *width, int *height) override;

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    // With the mutex held.
    void loadBackground();
    // GUI thread: the co-hosts' windows as they look now, scaled to their regions.
    void grabCoHosts();

    struct CoHostPicture
    {
        QPointer<QWidget> source;
        QRect rect;
        std::unique_ptr<DataBuffer> frame;
    };

    std::unique_ptr<DataBuffer> backgroundFrame;
    std::unique_ptr<DataBuffer> mainFrame;
    QPoint mainPosition;
    QSize mainSize;
    QSize outputSize;
    bool windowCaptureSuspended = false;
    // Pushed screen frames are kept apart from the pooled window frames, so
    // a push can never overwrite or free a frame the pool owns.
    std::unique_ptr<DataBuffer> screenFrame;
    QString loadedBackgroundPath;
    // Guarded by the mutex: image() reads the frames on the capture's thread.
    std::vector<CoHostPicture> coHosts;
    QBasicTimer coHostTimer;
};
