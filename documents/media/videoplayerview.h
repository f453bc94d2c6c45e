#pragma once

#include "documents/media/avplayerbaseview.h"

// The window of a video document: the base's title, position, slider and
// buttons around a content window that the core player draws into. It can be
// put full screen; its normal size is 640 x 360. GUI thread only.
class VideoPlayerView : public AVPlayerBaseView
{
    Q_OBJECT

public:
    // Where a point of the floating window acts, with the window-system's
    // numbers: the 5 px border resizes, every other free point drags.
    enum HitArea { HitDefault = 0, HitCaption = 2, HitLeft = 10, HitRight = 11, HitTop = 12, HitBottom = 15 };

    // pos in the view's coordinates; onChild: a child widget is there, which
    // keeps its own handling (HitDefault). Corners resolve to the side
    // tested last (left over top over bottom over right).
    static HitArea hitTest(const QPoint &pos, const QSize &size, bool onChild);
    // The geometry a drag of one edge to the cursor gives: at least 368 x 207,
    // the 16:9 shape kept, inside bounds (screen coordinates; without a
    // container 0, 0 to 65536, 65536).
    static QRect constrainSizing(HitArea edge, const QPoint &cursor, const QRect &current, const QRect &bounds);
    // The largest 16:9 rectangle centred in a container of that size.
    static QRect fullScreenGeometry(const QSize &container);

    VideoPlayerView(QWidget *parent, bool master);
    ~VideoPlayerView() override;

    void setupView() override;
    void setFullScreen(bool fullScreen) override;
    bool isViewFullScreen() override { return m_fullScreen; }

public slots:
    // Switches between the window's normal place and the largest 16:9
    // rectangle inside the container; nothing without a container.
    void toggleFullScreen();

    // The core's 32-bit frames (format 4) go to the board's capture, which
    // draws them over the slide area it sends.
    void onVideoDataOutput(const char *data, int width, int height, int format) override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void attachCanvas() override;
    void updatePlayButton() override;

private:
    bool m_fullScreen = false;
    void notifyGeometry();

    QPoint m_normalPosition;
    QSize m_normalSize;
};
