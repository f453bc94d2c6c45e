/*
 * Lays out one or two video tiles in a row and keeps their sizes, the frame's height and the hover
 * control frame in step with the holder list inherited from the base class. The base edits that
 * list when a stream is added, removed or detached; the new count then decides whether the frame
 * hides or its tiles are sized again. Sizes derive from frameWidth, which the full-screen calls
 * set for a teacher and resize events set for anyone else. The control frame has to let go of a
 * holder before the base gets to delete it.
 */
#include "preview/actorslargeclasspreviewframe.h"

#include "widgets/mainwindowbase.h"
#include "model/user.h"
#include "preview/qypreviewcontrolframe.h"
#include "preview/qypreviewstatusbar.h"
#include "preview/classroomlinks.h"
#include "preview/controlbarvariants.h"
#include "preview/previewframe.h"
#include "preview/videoholder.h"
#include "store/profile.h"
#include "stream/playeradapter.h"

#include <QHBoxLayout>
#include <QTimer>
#include <QtDebug>

ActorsLargeClassPreviewFrame::ActorsLargeClassPreviewFrame()
{
    controlFrame = new QyPreviewControlFrame(MainWindowBase::instance());
    controlFrame->resize(210, 34);
    controlFrame->hide();
}

ActorsLargeClassPreviewFrame::~ActorsLargeClassPreviewFrame()
{
    // The control frame belongs to the main window, which may outlive us.
    delete controlFrame;
}

PreviewVideoHolder *ActorsLargeClassPreviewFrame::addStream(User *user, QObject *source, int sourceType,
                                                            StreamType streamTypes)
{
    if (holders.size() >= 2) {
        qInfo().noquote() << "ActorsLargeClassPreviewFrame::addActorPreview: outof preview num";
        return nullptr;
    }
    PreviewVideoHolder *holder = ActorsPreviewFrame::addStream(user, source, sourceType, streamTypes);
    resizeTiles();
    show();
    emit signal_previewNumChanged(holders.size());
    return holder;
}

void ActorsLargeClassPreviewFrame::removeStream(const QString &userId, StreamType streamTypes)
{
    // The base only empties a seat and leaves it in the list, so an unchanged count means the
    // tiles can keep their sizes.
    const int before = holders.size();
    if (PreviewVideoHolder *holder = findVideoHolder(userId, streamTypes)) {
        controlFrame->detach(holder);
    }
    ActorsPreviewFrame::removeStream(userId, streamTypes);
    if (holders.size() != before) {
        if (holders.isEmpty()) {
            hide();
        } else {
            resizeTiles();
        }
    }
    emit signal_previewNumChanged(holders.size());
}

void ActorsLargeClassPreviewFrame::reset()
{
    controlFrame->reset();
    ActorsPreviewFrame::reset();
    hide();
}

void ActorsLargeClassPreviewFrame::setupLayout()
{
    // A widget holds a single layout, so a repeated call keeps the first one and the tiles in it.
    if (boxLayout) {
        return;
    }
    boxLayout = new QHBoxLayout;
    boxLayout->setSpacing(0);
    boxLayout->setContentsMargins(0, 0, 0, 0);
    setLayout(boxLayout);
}

void ActorsLargeClassPreviewFrame::showFullScreen()
{
    qInfo().noquote() << "ActorsLargeClassPreviewFrame::showFullScreen";
    if (classroomlinks::currentUserIsTeacher()) {
        // A width of 320 gives a height of 240 at 4:3 or 180 at 16:9, and two tiles of 160 each.
        frameWidth = 320;
        resizeTiles();
    }
}

void ActorsLargeClassPreviewFrame::showNormal()
{
    qInfo().noquote() << "ActorsLargeClassPreviewFrame::showNormal";
    if (classroomlinks::currentUserIsTeacher()) {
        // A width of 240 gives a height of 180 or 135, and two tiles of 120 each.
        frameWidth = 240;
        resizeTiles();
    }
}

void ActorsLargeClassPreviewFrame::onEnterPreviewFrame(PreviewFrame *frame)
{
    PreviewVideoHolder *holder = findVideoHolderByFrame(frame);
    if (controlFrame && holder && holder->source()) {
        controlFrame->requestDetach(nullptr);
        controlFrame->attach(holder);
    }
}

void ActorsLargeClassPreviewFrame::onLeftPreviewFrame(PreviewFrame *frame)
{
    PreviewVideoHolder *holder = findVideoHolderByFrame(frame);
    if (controlFrame && holder) {
        controlFrame->requestDetach(holder);
    }
}

void ActorsLargeClassPreviewFrame::resizePreviewFrame()
{
    for (PreviewVideoHolder *holder : qAsConst(holders)) {
        if (PreviewFrame *tile = holder->previewFrame()) {
            tile->updateLayout();
            if (holder->sourceType() == VideoHolder::PlayerSource) {
                if (auto *player = qobject_cast<PlayerAdapter *>(holder->source())) {
                    player->updateVideoGeometry();
                }
            }
        }
    }
}

void ActorsLargeClassPreviewFrame::resizeEvent(QResizeEvent *event)
{
    Q_UNUSED(event)
    if (classroomlinks::currentUserIsTeacher()) {
        return;
    }
    // resizeTiles() fixes the height, which can raise a second resize event. That event brings the
    // same width and so the same height, and the chain ends there.
    frameWidth = width();
    resizeTiles();
}

PreviewControlBar *ActorsLargeClassPreviewFrame::createControlBar(PreviewVideoHolder *holder)
{
    if (!holder) {
        return nullptr;
    }
    auto *bar = new SimplePreviewControlBar(this, holder);
    bar->setupUi();
    // The base class looks the bar up by this name when it shows or hides the bars of a tile.
    bar->setObjectName(QStringLiteral("simplePreviewControlBar"));
    bar->setFixedHeight(40);
    return bar;
}

PreviewStatusBar *ActorsLargeClassPreviewFrame::createStatusBar(PreviewVideoHolder *holder)
{
    if (!holder) {
        return nullptr;
    }
    auto *bar = new QyPreviewStatusBar(this, holder);
    bar->setupUi();
    return bar;
}

void ActorsLargeClassPreviewFrame::detachVideoHolder(PreviewVideoHolder *holder, bool deleteHolder)
{
    // The count stays the same when the holder is a seat or was in a floating window; the tiles
    // are then left alone and no count is signalled.
    const int before = holders.size();
    if (holder) {
        controlFrame->detach(holder);
    }
    ActorsPreviewFrame::detachVideoHolder(holder, deleteHolder);
    controlFrame->hide();
    if (holders.size() != before) {
        if (holders.isEmpty()) {
            hide();
        } else {
            resizeTiles();
        }
        emit signal_previewNumChanged(holders.size());
    }
}

QWidget *ActorsLargeClassPreviewFrame::floatArea() const
{
    return classroomlinks::sliderFrame();
}

void ActorsLargeClassPreviewFrame::sortTiles(PreviewVideoHolder *holder)
{
    if (!holder || !boxLayout) {
        return;
    }
    PreviewFrame *tile = holder->previewFrame();
    if (!tile) {
        return;
    }
    // Taking the tile out first turns the insert into a move. With a teacher's tile in place, a
    // student's goes to min(2 - 1, 1) = 1, the right-hand side; a teacher who comes second is put
    // at 0 and pushes the student to 1. Only the layout changes, not the order of the holder list.
    boxLayout->removeWidget(tile);
    if (holder->user() && holder->user()->isTeacher()) {
        boxLayout->insertWidget(0, tile);
    } else if (!holders.isEmpty()) {
        boxLayout->insertWidget(qMin(holders.size() - 1, boxLayout->count()), tile);
    }
}

void ActorsLargeClassPreviewFrame::resizeTiles()
{
    const bool wide = Profile::instance()->stringValue(QStringLiteral("ui.preview.aspectRatio"), QStringLiteral("4:3"))
                      == QLatin1String("16:9");
    const int height = wide ? int(frameWidth * 0.5625) : int(frameWidth * 0.75);
    setFixedHeight(height);
    if (holders.isEmpty()) {
        return;
    }
    // Integer division: 321 shared by two gives 160 each and leaves one pixel over.
    const int tileWidth = frameWidth / holders.size();
    for (PreviewVideoHolder *holder : qAsConst(holders)) {
        if (PreviewFrame *tile = holder->previewFrame()) {
            tile->setFixedSize(tileWidth, height);
        }
    }
    // The layout applies the new sizes once control is back in the event loop, so the tiles'
    // contents are adjusted a moment later. With this frame as the context, the call lapses if the
    // frame is destroyed first.
    QTimer::singleShot(1, this, &ActorsLargeClassPreviewFrame::resizePreviewFrame);
}
