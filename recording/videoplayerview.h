#pragma once

#include "docs/media/avplayerbaseview.h"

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

protected:
    void attachCanvas() override;
    void updatePlayButton() override;

private:
    bool m_fullScreen = false;
    QRect m_geometryBeforeFullScreen;
};
