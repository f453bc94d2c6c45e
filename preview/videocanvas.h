#pragma once

#include <QWidget>

// The frame a video stream is drawn into. It has a native window of its own,
// which the stream SDKs render into, and the dynamic property "painted":
// false until its first paint event, true from then on, so that an SDK view
// is bound only once the window really exists on screen.
class VideoCanvas : public QWidget
{
    Q_OBJECT

public:
    explicit VideoCanvas(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};
