#pragma once

#include "preview/actorspreviewframe.h"

class QFrame;
class QyPreviewControlFrame;

// The actors frame of a one-to-one class: a fixed-width column with exactly
// two seats, the teacher's on top and the student's below. The seats live as
// long as the frame; a hover control frame follows the tile under the mouse.
// No tile of this layout floats or goes to the primary view by double-click.
class Actors1vs1PreviewFrame : public ActorsPreviewFrame
{
    Q_OBJECT

public:
    Actors1vs1PreviewFrame();
    ~Actors1vs1PreviewFrame() override;

    PreviewVideoHolder *addStream(User *user, QObject *source, int sourceType, StreamType streamTypes) override;
    // The stream-type mask is not compared.
    void removeStream(const QString &userId, StreamType streamTypes) override;
    PreviewFrame *activePreviewFrame(const QString &userId) override;
    // Empties both seats; they and their tiles stay.
    void reset() override;
    void setupLayout() override;
    void showFullScreen() override;
    void showNormal() override;
    FloatPreviewFrame *moveToPlatform(const QString &userId, StreamType streamTypes) override;
    void showShareScreenOnTeacher(const QString &sharerName) override;
    void hideShareScreenOnTeacher() override;

    PreviewVideoHolder *teacherSeatHolder() const { return teacherSeat; }
    PreviewVideoHolder *studentSeatHolder() const { return studentSeat; }
    PreviewFrame *teacherPreviewTile() const { return teacherTile; }
    PreviewFrame *studentPreviewTile() const { return studentTile; }
    QyPreviewControlFrame *hoverControlFrame() const;

public slots:
    void doubleClickedPreview(const PreviewFrame *frame) override;
    void onEnterPreviewFrame(PreviewFrame *frame) override;
    void onLeftPreviewFrame(PreviewFrame *frame) override;
    void resizePreviewFrames();

protected:
    virtual PreviewVideoHolder *createSeatHolder();
    PreviewControlBar *createControlBar(PreviewVideoHolder *holder) override;
    PreviewStatusBar *createStatusBar(PreviewVideoHolder *holder) override;
    // The flag is ignored: seats are never deleted.
    void detachVideoHolder(PreviewVideoHolder *holder, bool deleteHolder) override;

    // The column's inner widget; the Cobalt look adds its bar strips to it.
    QWidget *innerWidget = nullptr;
    PreviewVideoHolder *teacherSeat = nullptr;
    PreviewVideoHolder *studentSeat = nullptr;
    PreviewFrame *teacherTile = nullptr;
    PreviewFrame *studentTile = nullptr;
    // Belongs to the main window, which may go first.
    QPointer<QyPreviewControlFrame> controlFrame;

private:
    void connectTileHover(PreviewFrame *tile);
    void disconnectTileHover(PreviewFrame *tile);
};

// The one-to-one frame of the Cobalt classroom line: each tile's control bar
// sits in a white strip under the tile, with an award-star button.
class CobaltActors1vs1PreviewFrame : public Actors1vs1PreviewFrame
{
    Q_OBJECT

public:
    CobaltActors1vs1PreviewFrame();

    void setupLayout() override;

signals:
    void signalAwardStarPreviewFrame();

public slots:
    void awardStar();

protected:
    void buildTile(PreviewFrame *tile, PreviewVideoHolder *holder) override;
    PreviewControlBar *createControlBar(PreviewVideoHolder *holder) override;
    PreviewStatusBar *createStatusBar(PreviewVideoHolder *holder) override;

    QFrame *teacherBar = nullptr;
    QFrame *studentBar = nullptr;
};
