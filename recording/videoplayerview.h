#pragma once

#include "documents/media/avplayerbaseview.h"

// The window of a video document: the base's title, position, slider and
// buttons around a content window that the core player draws into. It can be
// put full screen; its normal size is 640 x 360. GUI thread only.
class VideoPlayerView : public AVPlayerBaseView
{
    Q_OBJECT

public:
    VideoPlayerView(QWidget *parent, bool master);
    ~VideoPlayerView() override;

    void setupUi() override;
    void setFullScreen(bool fullScreen) override;
    bool isViewFullScreen() override { return m_fullScreen; }

public slots:
    // The core's 32-bit frames (format 4) go to the board's capture, which
    // draws them over the slide area it sends.
    void onVideoDataOutput(const char *data, int width, int height, int format) override;

protected:
    void attachCanvas() override;
    void updatePlayButton() override;

private:
    bool m_fullScreen = false;
    QRect m_geometryBeforeFullScreen;
};
