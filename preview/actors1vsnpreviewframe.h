#pragma once

#include "preview/actorspreviewframe.h"

#include <QPointer>
#include <QHBoxLayout>

class Actors1vsNPreviewFrame;
class QyPreviewControlFrame;

// The strip's layout: a horizontal box that tells its frame when its width
// changes, so that the tiles lay themselves out once per width change.
class PreviewBoxLayout : public QHBoxLayout
{
public:
    explicit PreviewBoxLayout(Actors1vsNPreviewFrame *owner);

    void setGeometry(const QRect &rect) override;
    int lastWidth() const { return m_lastWidth; }

private:
    Actors1vsNPreviewFrame *m_owner;
    int m_lastWidth = 0;
};

// The actors frame of a one-to-many class (and the base of the small-class
// frames): one centred strip of 176 x 99 tiles with the teacher in the middle
// and the students fanning out to both sides by numeric id. Tiles come and go
// with the streams; a hover control frame follows the tile under the mouse;
// lifted tiles float in windows of the Qy look over the class board's slide
// area.
class Actors1vsNPreviewFrame : public ActorsPreviewFrame
{
    Q_OBJECT

public:
    Actors1vsNPreviewFrame();
    ~Actors1vsNPreviewFrame() override;

    PreviewVideoHolder *addStream(User *user, QObject *source, int sourceType, StreamType streamTypes) override;
    void removeStream(const QString &userId, StreamType streamTypes) override;
    PreviewFrame *activePreviewFrame(const QString &userId) override;
    void reset() override;
    void setupLayout() override;
    void showFullScreen() override;
    void showNormal() override;
    FloatPreviewFrame *moveToPlatform(const QString &userId, StreamType streamTypes) override;
    void moveFromPlatform(const QString &userId, StreamType streamTypes) override;
    void onPreviewFromPrimary(PreviewVideoHolder *holder) override;

    // Read by the small-group content layout policy.
    virtual int seatSpacing() const;
    virtual void setTileHeight(int width, int height);
    virtual bool isSingleRow() const;
    virtual int singleRowSeatCount() const;
    // Sizes the tiles and the strip.
    virtual void layoutTiles();
    // Every tile lays itself out again; the layout calls it on each width
    // change.
    virtual void relayoutTiles();

    QyPreviewControlFrame *hoverControlFrame() const;
    // The tiles in strip order.
    const QList<QWidget *> &placedTileWidgets() const { return placedTiles; }

public slots:
    void doubleClickedPreview(const PreviewFrame *frame) override;
    void onEnterPreviewFrame(PreviewFrame *frame) override;
    void onLeftPreviewFrame(PreviewFrame *frame) override;
    void onFloatPreviewFrameDetachPreview(PreviewVideoHolder *holder);
    void onFloatPreviewFrameDraging(const FloatPreviewFrame *frame);

protected:
    PreviewFrame *createPreviewFrame() override;
    PreviewControlBar *createControlBar(PreviewVideoHolder *holder) override;
    PreviewStatusBar *createStatusBar(PreviewVideoHolder *holder) override;
    FloatPreviewFrame *createFloatPreviewFrame(QWidget *anchor, const QList<QWidget *> &dropTargets) override;
    void detachVideoHolder(PreviewVideoHolder *holder, bool deleteHolder) override;
    // The class board's slide area.
    QWidget *floatArea() const override;
    // Teacher in the middle, roster students alternating left and right.
    void sortTiles(PreviewVideoHolder *holder) override;

    // Belongs to the main window, which may go first.
    QPointer<QyPreviewControlFrame> controlFrame;
    QList<QWidget *> placedTiles;

private:
    // Drops the tiles that are no longer shown by a holder of the strip.
    void prunePlacedTiles();
};
