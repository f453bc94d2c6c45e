/*
 * Keeps the teacher's tile and holder, builds tiles and holders for the students' seats and
 * chooses the picture a seat shows. attachTeacher makes its holder once and reuses it; a student's
 * seat takes two steps, newSeatTile and then newSeatHolder on that tile. The page arrows are made
 * with the frame, and their clicks go to page slots that the derived frame must implement.
 */
#include "preview/smallclassseatframe.h"

#include "model/clientcontext.h"
#include "model/user.h"
#include "preview/floatpreviewframe.h"
#include "preview/previewcontrolbar.h"
#include "preview/previewframe.h"
#include "preview/previewpagewidget.h"
#include "preview/qypreviewcontrolframe.h"
#include "preview/seatinfo.h"
#include "preview/videoholder.h"
#include "widgets/mainwindowbase.h"

#include <QtDebug>

SmallClassSeatFrame::SmallClassSeatFrame(const QString &seatUpText)
    : seatUpImage(QStringLiteral(":/bkg/images/preview/up_platform"))
    , seatImage(QStringLiteral(":/bkg/qy_images/bg_student_seat_large"))
    , seatUpText(seatUpText)
{
    prevPageButton = new PreviewPageWidget(MainWindowBase::instance());
    prevPageButton->initButton(true);
    nextPageButtonWidget = new PreviewPageWidget(MainWindowBase::instance());
    nextPageButtonWidget->initButton(false);
    connect(prevPageButton, &PreviewPageWidget::signal_pageClick, this, &SmallClassSeatFrame::onPrePreviewPageClick);
    connect(nextPageButtonWidget, &PreviewPageWidget::signal_pageClick, this,
            &SmallClassSeatFrame::onNextPreviewPageClick);
}

SmallClassSeatFrame::~SmallClassSeatFrame()
{
    // The arrows belong to the main window, which may outlive this frame.
    delete prevPageButton;
    delete nextPageButtonWidget;
}

int SmallClassSeatFrame::maxStudents(int fallback)
{
    ClientContext *context = ClientContext::instance();
    return context ? context->smallClassMaxStudent() : fallback;
}

PreviewVideoHolder *SmallClassSeatFrame::attachTeacher(User *user, QObject *source, int sourceType,
                                                       StreamType streamTypes)
{
    // An existing holder is only given the user below: the source, its type and the stream types
    // of a later call are not applied here.
    if (!teacherHolder) {
        teacherHolder = new PreviewVideoHolder(user, sourceType, source, nullptr, unsigned(streamTypes), true);
        holders.append(teacherHolder);
    }
    teacherHolder->setUser(user);
    // The tile is built on the first call, and again only if the holder has lost its tile since,
    // as after a reset.
    if (!teacherHolder->previewFrame()) {
        buildTile(teacherTile, teacherHolder);
        teacherHolder->setPreviewFrame(teacherTile);
    }
    teacherTile->hideSeat();
    setTileBarsVisible(teacherTile, true);
    return teacherHolder;
}

void SmallClassSeatFrame::showTeacherUp()
{
    // The teacher tile must exist by now; attachTeacher hides this picture again when her stream
    // comes.
    teacherTile->showSeat();
    teacherTile->setSeatImage(seatUpImage);
    teacherTile->setSeatText(seatUpText);
}

void SmallClassSeatFrame::showSeatPicture(PreviewFrame *tile, int state) const
{
    if (state == SeatInfo::Up) {
        tile->setSeatImage(seatUpImage);
        tile->setSeatText(seatUpText);
    } else {
        // Empty and InSeat look the same; the blank text clears what an earlier Up state wrote.
        tile->setSeatImage(seatImage);
        tile->setSeatText(QString());
    }
}

PreviewFrame *SmallClassSeatFrame::newSeatTile(const QSize &size)
{
    PreviewFrame *tile = createPreviewFrame();
    tile->setFixedSize(size);
    tile->showSeat();
    return tile;
}

PreviewVideoHolder *SmallClassSeatFrame::newSeatHolder(User *user, PreviewFrame *tile)
{
    // The holder starts with a null source and stream mask 0, so onRendered below plays nothing:
    // it lays out the tile and marks the holder rendered.
    auto *holder = new PreviewVideoHolder(user, 0, nullptr, tile, 0, true);
    holder->setPreviewFrame(tile);
    buildTile(tile, holder);
    holder->onRendered();
    holders.append(holder);
    return holder;
}

int SmallClassSeatFrame::upSeatCount() const
{
    int up = 0;
    for (const SeatInfo *seat : seats) {
        // Counts seats on every page, whether or not they are shown.
        up += seat->state == SeatInfo::Up ? 1 : 0;
    }
    return up;
}

void SmallClassSeatFrame::hidePageButtons()
{
    prevPageButton->hide();
    nextPageButtonWidget->hide();
}

void SmallClassSeatFrame::showShareScreenOnTeacher(const QString &sharerName)
{
    if (teacherTile) {
        teacherTile->showShareScreenOnSeat(sharerName);
    }
}

void SmallClassSeatFrame::hideShareScreenOnTeacher()
{
    if (teacherTile) {
        teacherTile->hideSeat();
    }
}

// Moves no tile, just as sortTiles below ignores its holder; a layout call that ends here changes
// nothing.
void SmallClassSeatFrame::layoutTiles() {}

void SmallClassSeatFrame::onDoubleClickFloatPreviewFrame(const FloatPreviewFrame *frame)
{
    // The control frame is detached from the holder before the base class acts on the
    // double-click. A null frame, or one without a holder, skips this step but still reaches the
    // base class.
    if (frame && frame->videoHolder()) {
        controlFrame->detach(frame->videoHolder().data());
    }
    Actors1vsNPreviewFrame::onDoubleClickFloatPreviewFrame(frame);
}

PreviewControlBar *SmallClassSeatFrame::createControlBar(PreviewVideoHolder *holder)
{
    PreviewControlBar *bar = Actors1vsNPreviewFrame::createControlBar(holder);
    if (bar) {
        bar->setFixedHeight(24);
    }
    return bar;
}

void SmallClassSeatFrame::sortTiles(PreviewVideoHolder *holder)
{
    Q_UNUSED(holder)
}
