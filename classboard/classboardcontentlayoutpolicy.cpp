/*
 * Turns the size of the board's content frame into fixed pixel sizes for the slide and, on a full
 * layout, the core video. updateLayout picks or computes the sizes for the class type, while
 * updateWorkingspace refits just the slide to a media size. Both paths end in apply, which hands
 * the result to the board and does nothing until the content frame has a width. Sizes are read
 * afresh on each call, so a policy has to be called again after the frame is resized.
 */
#include "classboard/classboardcontentlayoutpolicy.h"

#include "model/classentry.h"
#include "model/clientcontext.h"
#include "classboard/classboard.h"
#include "classboard/student/studentclassboard.h"
#include "model/currentcontext.h"
#include "model/user.h"
#include "preview/actorssmallclassmultipagepreviewframe.h"
#include "preview/actorssmallclasspreviewframeflexible.h"
#include "preview/actorssmallclasspreviewframestudentflexible.h"
#include "preview/mainwindowpreviewframe.h"

#include <QtDebug>

#include <cmath>
#include <cstdlib>

ClassBoardContentLayoutPolicy::ClassBoardContentLayoutPolicy(ClassBoard *board)
    : QObject(board)
    , m_board(board)
{
}

void ClassBoardContentLayoutPolicy::updateWorkingspace(int, int) {}

QSize ClassBoardContentLayoutPolicy::fitWorkingspace(const QSize &area, const QSize &media)
{
    const int w = area.width();
    const int h = area.height();
    if (media == area || w <= 0 || h <= 0 || media.width() <= 0 || media.height() <= 0) {
        return area;
    }
    const float a = float(w) / float(h);
    const float m = float(media.width()) / float(media.height());
    // The media is narrower than the area, so height is the limit: 1024 x 768 in an area of 1600 x
    // 900 gives 1200 x 900. Otherwise width is the limit and the height is derived further down.
    if (m < a) {
        int slideWidth = int(float(h) * m);
        // Truncating to int can lose a pixel; without the snap a slide of 1919 in an area of 1920
        // would leave a one-pixel strip.
        if (std::abs(slideWidth - w) < 2) {
            slideWidth = w;
        }
        return QSize(slideWidth, h);
    }
    int slideHeight = int(float(w) / m);
    if (std::abs(slideHeight - h) < 2) {
        slideHeight = h;
    }
    return QSize(w, slideHeight);
}

QSize ClassBoardContentLayoutPolicy::contentSize() const
{
    const QFrame *frame = m_board ? m_board->contentFrame() : nullptr;
    return frame ? frame->size() : QSize();
}

int ClassBoardContentLayoutPolicy::actorsRowAllowance() const
{
    if (!m_board || !m_board->hasActorsRow()) {
        return 0;
    }
    // Class mode 2 gives up 109 pixels and any other mode 145, so a content height of 900 leaves
    // 791 or 755.
    return currentContextClassMode(0) == 2 ? 109 : 145;
}

void ClassBoardContentLayoutPolicy::apply(const QSize &video, const QSize &slide, bool applyVideo)
{
    // A missing content frame is caught here too: contentSize then returns an invalid QSize, whose
    // width is -1.
    if (!m_board || contentSize().width() <= 0) {
        return;
    }
    if (applyVideo) {
        qInfo().nospace() << "fullscreen video: width=" << video.width() << ",height=" << video.height();
    }
    qInfo().nospace() << "fullscreen slide: width=" << slide.width() << ",height=" << slide.height();
    m_board->setSlideSize(slide.width(), slide.height());
    if (applyVideo) {
        m_board->setCoreVideoSize(video.width(), video.height());
        if (QWidget *core = m_board->coreVideoFrame()) {
            // Qt widgets take no negative size, hence the clamp to 0.
            core->setFixedSize(qMax(0, video.width()), qMax(0, video.height()));
        }
    }
}

QSize FixedApsect4x3ClassBoardContentLayoutPolicy::fixedAspectSize(const QSize &content, int unitWidth,
                                                                 int unitHeight, int widthMargin)
{
    // The height bounds the unit from the start, so the loop below tests just the width and the
    // caps. For 1280 x 800 at 4:3, 800 / 3 gives 266 and the result is 1064 x 798.
    int unit = content.height() / unitHeight;
    // With an even unit both sides come out even, also for the odd factors 3 and 9.
    if (unit % 2 != 0) {
        unit -= 1;
    }
    const int width = content.width() - widthMargin;
    // The unit stays even and never goes below 0, where every test holds.
    while (unit > 0 && !(width >= unit * unitWidth && unit * unitWidth <= 1600 && unit * unitHeight <= 1200)) {
        unit -= 2;
    }
    unit = qMax(0, unit);
    return QSize(unit * unitWidth, unit * unitHeight);
}

void FixedApsect4x3ClassBoardContentLayoutPolicy::updateLayout(bool fullscreen)
{
    if (fullscreen) {
        layoutFullscreen();
    } else {
        // layoutNormal is empty in this class, so leaving fullscreen keeps the sizes applied last
        // unless a subclass overrides it.
        layoutNormal();
    }
}

void FixedApsect4x3ClassBoardContentLayoutPolicy::layoutFullscreen()
{
    const QSize size = fixedAspectSize(contentSize(), 4, 3);
    apply(size, size);
}

void FixedApsect4x3ClassBoardContentLayoutPolicy::layoutNormal() {}

void FixedApsect16x9ClassBoardContentLayoutPolicy::updateLayout(bool fullscreen)
{
    if (fullscreen) {
        layoutFullscreen();
    } else {
        layoutNormal();
    }
}

void FixedApsect16x9ClassBoardContentLayoutPolicy::layoutFullscreen()
{
    // A teacher's width is cut by 100 before the fit: a content frame of 1280 x 720 gives 1152 x
    // 648 for a teacher and the full 1280 x 720 for anyone else.
    const QSize size = FixedApsect4x3ClassBoardContentLayoutPolicy::fixedAspectSize(
        contentSize(), 16, 9, currentContextUserIsTeacher() ? 100 : 0);
    apply(size, size);
}

void FixedApsect16x9ClassBoardContentLayoutPolicy::layoutNormal() {}

QSize FixedApsectSmallGroupClassBoardContentLayoutPolicy::fit16x9(int width, int height)
{
    if (width <= 0) {
        return QSize(0, 0);
    }
    // 0.5625 is 9 / 16. A taller area is bound by its width (1000 x 800 gives 1000 x 562), a
    // flatter one by its height (1600 x 600 gives 1066 x 600).
    if (double(height) / double(width) > 0.5625) {
        return QSize(width, int(width * 0.5625));
    }
    return QSize(int(height / 0.5625), height);
}

Actors1vsNPreviewFrame *FixedApsectSmallGroupClassBoardContentLayoutPolicy::seatFrame() const
{
    if (currentContextClassMode(0) != 4 || !m_board) {
        return nullptr;
    }
    ActorsPreviewFrame *frame = m_board->actorsPreviewFrame();
    // The board hands out the base type, so each supported frame class is tried in turn. Any other
    // frame ends as null, which layoutFullscreen takes as having no seat row.
    if (auto *flexible = qobject_cast<ActorsSmallClassPreviewFrameFlexible *>(frame)) {
        return flexible;
    }
    if (auto *student = qobject_cast<ActorsSmallClassPreviewFrameStudentFlexible *>(frame)) {
        return student;
    }
    return qobject_cast<ActorsSmallClassMultiPagePreviewFrame *>(frame);
}

FixedApsectSmallGroupClassBoardContentLayoutPolicy::SeatRow
FixedApsectSmallGroupClassBoardContentLayoutPolicy::seatRow(int width, int height, bool singleRow, int seatCount,
                                                             int spacing)
{
    SeatRow row;
    if (singleRow) {
        const int n = seatCount;
        row.tileHeight = int(height * 0.1616);
        // The row holds one tile more than seatCount. Height 1000, 6 seats and spacing 8 give
        // tiles 161 high and 286 wide, a row of 2050. In a width of 1920 it is cut to 1920 and the
        // tiles to 150.
        row.width = (row.tileHeight * 16 / 9) * (n + 1) + spacing * n;
        if (row.width > width) {
            row.width = width;
            row.tileHeight = (width - spacing * n) / (n + 1) * 9 / 16;
        }
        row.margin = 10;
        row.slideHeight = height - row.tileHeight - 2 * spacing - 10;
    } else {
        row.tileHeight = int(height * 0.2238);
        // This form has a fixed five tiles and ignores seatCount. The slide height is taken after
        // any shrinking, so smaller tiles leave more room for the slide.
        row.width = (row.tileHeight * 16 / 9) * 5 + spacing * 8;
        if (row.width > width) {
            row.width = width;
            row.tileHeight = (width - 8 * spacing) / 5 * 9 / 16;
        }
        row.margin = 6;
        row.slideHeight = height - row.tileHeight - 22;
    }
    return row;
}

void FixedApsectSmallGroupClassBoardContentLayoutPolicy::layoutFullscreen()
{
    const QSize content = contentSize();
    const int height = content.height() - actorsRowAllowance();
    QSize slide = fit16x9(content.width(), height);
    if (Actors1vsNPreviewFrame *frame = seatFrame()) {
        const SeatRow row = seatRow(content.width(), content.height(), frame->isSingleRow(),
                                    frame->singleRowSeatCount(), frame->seatSpacing());
        m_board->setActorsRowMargins(0, row.margin, 0, row.margin);
        // Seats take their size only around a class that is waiting or
        // running: before and after it the strip keeps what it had.
        const ClientContext *context = ClientContext::instance();
        const ClassEntry *entry = context ? context->currentClass() : nullptr;
        if (entry && entry->isActive()) {
            frame->setTileHeight(row.width, row.tileHeight);
        }
        // The seat row replaces the slide computed above. The height it leaves sets the width, and
        // if that is wider than the content, the width sets the height instead.
        slide = QSize(int(row.slideHeight / 0.5625), row.slideHeight);
        if (slide.width() > content.width()) {
            slide = QSize(content.width(), int(content.width() * 0.5625));
        }
    }
    apply(content, slide);
}

void FixedApsectSmallGroupClassBoardContentLayoutPolicy::updateWorkingspace(int width, int height)
{
    const QSize content = contentSize();
    // In class mode 4 the seat row has already shaped the slide, so the board's slide height is
    // the bound here instead of the content height less the allowance.
    const int areaHeight =
        currentContextClassMode(0) == 4 && m_board ? m_board->slideHeight() : content.height() - actorsRowAllowance();
    const QSize slide = fitWorkingspace(QSize(content.width(), areaHeight), QSize(width, height));
    qInfo().nospace() << metaObject()->className() << "::updateWorkingspace: width=" << slide.width()
                      << ",height=" << slide.height();
    // With applyVideo false the empty video size is never used and the core video stays as it is.
    apply(QSize(), slide, false);
}

void FitAspectClassBoardContentLayoutPolicy::updateLayout(bool)
{
    const QSize content = contentSize();
    const QSize area(content.width(), content.height() - actorsRowAllowance());
    QSize slide = area;
    const auto *student = qobject_cast<const StudentClassBoard *>(m_board);
    // A student's board remembers the announced workspace, so a later relayout fits to it again.
    // Teachers, and students without a workspace, get the whole area.
    if (!currentContextUserIsTeacher() && student && !student->workingspace().isNull()) {
        slide = fitWorkingspace(area, student->workingspace());
    }
    apply(content, slide);
}

void FitAspectClassBoardContentLayoutPolicy::updateWorkingspace(int width, int height)
{
    const QSize content = contentSize();
    const QSize area(content.width(), content.height() - actorsRowAllowance());
    const QSize slide = fitWorkingspace(area, QSize(width, height));
    qInfo().nospace() << metaObject()->className() << "::updateWorkingspace: width=" << slide.width()
                      << ",height=" << slide.height();
    apply(QSize(), slide, false);
}
