#pragma once

#include <QFrame>
#include <QPointer>

class PreviewFrame;

// The native window a video stream is drawn into, kept under its tile (the
// buddy). It has the dynamic property "painted": false until its first
// paint, true from then on, so that a stream service hands the window to its
// library only once it really exists on screen. A double-click on the video
// counts as one on the tile. The buddy is held weakly: a canvas outlives its
// tile until the layer window's deferred deletion runs.
class VideoCanvas : public QFrame
{
    Q_OBJECT

public:
    explicit VideoCanvas(PreviewFrame *buddy = nullptr, QWidget *parent = nullptr);
    ~VideoCanvas() override;

    PreviewFrame *buddy() const;
    void clearBuddy();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QPointer<PreviewFrame> m_buddy;
};
