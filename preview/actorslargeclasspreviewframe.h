#pragma once

#include "preview/actorspreviewframe.h"

class QyPreviewControlFrame;

// The actors frame of the large class: at most two tiles side by side, the
// teacher first, sharing the frame's width; hidden while empty. A teacher's
// frame takes its width from the full-screen state, anyone else's follows
// its own width.
class ActorsLargeClassPreviewFrame : public ActorsPreviewFrame
{
    Q_OBJECT

public:
    ActorsLargeClassPreviewFrame();
    ~ActorsLargeClassPreviewFrame() override;

    // Null past two tiles, with a log line.
    PreviewVideoHolder *addStream(User *user, QObject *source, int sourceType, StreamType streamTypes) override;
    void removeStream(const QString &userId, StreamType streamTypes) override;
    void reset() override;
    void setupLayout() override;
    void showFullScreen() override;
    void showNormal() override;

    int sharedWidth() const { return frameWidth; }
    QyPreviewControlFrame *hoverControlFrame() const { return controlFrame; }

public slots:
    void onEnterPreviewFrame(PreviewFrame *frame) override;
    void onLeftPreviewFrame(PreviewFrame *frame) override;
    void resizePreviewFrame();

protected:
    void resizeEvent(QResizeEvent *event) override;
    PreviewControlBar *createControlBar(PreviewVideoHolder *holder) override;
    PreviewStatusBar *createStatusBar(PreviewVideoHolder *holder) override;
    void detachVideoHolder(PreviewVideoHolder *holder, bool deleteHolder) override;
    QWidget *floatArea() const override;
    void sortTiles(PreviewVideoHolder *holder) override;

private:
    void resizeTiles();

    int frameWidth = 320;
    QyPreviewControlFrame *controlFrame = nullptr;
};
