#pragma once

#include "documents/media/avplayerbaseview.h"

#include <QImage>
#include <memory>

class NinePatch;

// The 353 x 60 panel of an audio document: title, position and duration,
// play button and slider, change-engine button and minimise (teacher) or
// refresh (student). The teacher drags it inside the class board and seeks
// with the slider and the arrow keys. GUI thread only.
class AudioPlayerView : public AVPlayerBaseView
{
    Q_OBJECT

public:
    AudioPlayerView(QWidget *parent, bool master);
    ~AudioPlayerView() override;

    bool eventFilter(QObject *watched, QEvent *event) override;
    void setupView() override;
    void showHint(const QString &hintKey, bool canRetry) override;
    void onRetry() override;
    void loaded() override;
    void adjustNormalSize() override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void updatePlayButton() override;
    QFrame *setupHint(QWidget *parent) override;

private:
    QWidget *createTopBar();
    QWidget *createControlBar();

    QImage m_background;
    std::unique_ptr<NinePatch> m_backgroundPainter;
};
