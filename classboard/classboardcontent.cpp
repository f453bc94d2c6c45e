// The content area of the board: masks, the flip between core video and
// slide, full screen and the geometry of the parts placed by hand.

#include "classboard/classboard.h"

#include "model/classentry.h"
#include "model/clientcontext.h"
#include "model/currentcontext.h"
#include "widgets/mainwindowbase.h"
#include "classboard/classboardcontentlayoutpolicy.h"
#include "model/classcontroller.h"
#include "model/user.h"
#include "classboard/classboardactionframe.h"
#include "widgets/classendtips.h"
#include "classboard/classboardsidebar.h"
#include "preview/qyfloatpreviewframe.h"
#include "preview/floatpreviewautoadjustmgr.h"
#include "store/profile.h"
#include "documents/scribble/scribbleframe.h"
#include "classboard/classboardheaderbar.h"
#include "preview/qypreviewstatusbar.h"
#include "documents/scribble/scribbleroom.h"
#include "documents/scribble/whiteboardpanel.h"
#include "preview/actorspreviewframe.h"
#include "preview/mainwindowpreviewframe.h"
#include "preview/primaryviewcontrolbar.h"
#include "preview/videoholder.h"
#include "recording/recorders/recordadapter.h"
#include "recording/replay/replayer.h"
#include "stream/captureadapter.h"
#include "stream/playeradapter.h"
#include "widgets/toasttipmanager.h"
#include "widgets/uiresourcemanager.h"

#include <QEvent>
#include <QLabel>
#include <QResizeEvent>
#include <QVBoxLayout>
#include <QtDebug>

namespace {

QString uiString(const QString &key)
{
    return UiResourceManager::instance()->getString(key);
}

} // namespace

// Lengths count UTF-16 units and a negative limit means no limit. The dots come on top of the
// limit: 60 units cut at 50 give 53, or 52 if the 50th is the first half of a surrogate pair. With
// a limit of 0, non-empty text becomes just the dots.
QString ClassBoard::cutText(const QString &text, int maxLength)
{
    if (maxLength < 0 || text.size() <= maxLength) {
        return text;
    }
    int cut = maxLength;
    // Never end on the first half of a surrogate pair.
    if (cut > 0 && text.at(cut - 1).isHighSurrogate()) {
        --cut;
    }
    return text.left(cut) + QStringLiteral("...");
}

// Builds the mask on first use and afterwards only changes its texts and visibility. The frame
// found here may also be the one showWaitingMask built; that one has a title label of the same
// name but no class info part, so each child is looked up and checked before use.
void ClassBoard::maskContentFrame(const QString &key, bool showClassInfo)
{
    qInfo().noquote() << "ClassBoard::maskContentFrame:" + key;
    if (!mContentFrame) {
        return;
    }
    // showWaitingMask reads this key later to choose its artwork, so it is recorded even when the
    // mask already exists.
    mMaskKey = key;
    if (!mMaskFrame) {
        mMaskFrame = new QFrame(mContentFrame);
        mMaskFrame->setAttribute(Qt::WA_TranslucentBackground, true);
        auto *layout = new QVBoxLayout(mMaskFrame);
        layout->addSpacing(185);
        layout->addSpacing(20);
        auto *title = new QLabel(mMaskFrame);
        title->setObjectName(QStringLiteral("classRoomMaskTitleLabel"));
        title->setTextFormat(Qt::PlainText);
        title->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        layout->addWidget(title, 0, Qt::AlignHCenter);
        layout->addSpacing(20);
        auto *info = new QWidget(mMaskFrame);
        info->setObjectName(QStringLiteral("classRoomMaskClassInfoFrame"));
        info->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        auto *infoLayout = new QVBoxLayout(info);
        infoLayout->setContentsMargins(0, 0, 0, 0);
        infoLayout->setSpacing(0);
        for (const char *name : {"classRoomMaskClassTitleLabel", "classRoomMaskClassTimeLabel"}) {
            auto *label = new QLabel(info);
            label->setObjectName(QLatin1String(name));
            // A class title is outside data; as plain text, one with angle brackets in it is shown
            // literally and not read as markup.
            label->setTextFormat(Qt::PlainText);
            label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
            label->setAlignment(Qt::AlignCenter);
            infoLayout->addWidget(label);
        }
        layout->addWidget(info, 0, Qt::AlignHCenter);
        layout->addStretch(1);
        // The large class sits on a dark backdrop, the others on a light one.
        mMaskFrame->setStyleSheet(currentContextClassMode(0) == 3
                                      ? QStringLiteral("QLabel { color: #f2f4f7; font-size: 18px; }")
                                      : QStringLiteral("QLabel { color: #333a44; font-size: 18px; }"));
    }
    if (auto *title = mMaskFrame->findChild<QLabel *>(QStringLiteral("classRoomMaskTitleLabel"))) {
        title->setText(uiString(key));
        title->adjustSize();
    }
    if (auto *info = mMaskFrame->findChild<QWidget *>(QStringLiteral("classRoomMaskClassInfoFrame"))) {
        if (mCurrentClass) {
            if (auto *label = info->findChild<QLabel *>(QStringLiteral("classRoomMaskClassTitleLabel"))) {
                // Long titles are limited to 50 units plus dots, so the label cannot stretch the
                // mask without bound.
                label->setText(cutText(mCurrentClass->title(), 50));
            }
            if (auto *label = info->findChild<QLabel *>(QStringLiteral("classRoomMaskClassTimeLabel"))) {
                label->setText(mCurrentClass->timeRangeText());
            }
            info->adjustSize();
        }
        info->setVisible(showClassInfo);
    }
    // No layout manages the mask inside the content frame, so its geometry has to be set by hand
    // before it is shown. Raising it afterwards puts it over the siblings that it should cover.
    resizeMaskFrame();
    mMaskFrame->show();
    mMaskFrame->raise();
}

// The frame is kept for the next mask, not deleted. Without a mask the call does nothing.
void ClassBoard::unmaskContentFrame()
{
    if (!mMaskFrame) {
        return;
    }
    qInfo() << "ClassBoard::unmaskContentFrame";
    mMaskFrame->hide();
    mMaskFrame->lower();
}

// Shows a mask with a whiteboard picture and a seat picture beside it. It shares mMaskFrame with
// maskContentFrame, and the child named whiteboardMaskFrame tells which kind is present: if it is
// there, only the title changes, otherwise the plain mask is deleted and this one built in its
// place.
void ClassBoard::showWaitingMask(const QString &key)
{
    // This one key is replaced by the large class text; any other key is shown as given. The
    // replaced key is also the one sent with the signal at the end.
    const QString shown = key == QLatin1String("welcomeToClassRoom") ? QStringLiteral("waitingForLargeClass") : key;
    qInfo().noquote() << "ClassBoard::showWaitingMask:" + shown;
    if (!mContentFrame) {
        return;
    }
    if (mMaskFrame && mMaskFrame->findChild<QFrame *>(QStringLiteral("whiteboardMaskFrame"))) {
        if (auto *title = mMaskFrame->findChild<QLabel *>(QStringLiteral("classRoomMaskTitleLabel"))) {
            title->setText(uiString(shown));
            title->adjustSize();
        }
    } else {
        delete mMaskFrame;
        // The choice depends on the key last given to maskContentFrame, not on the key of this
        // call, and it is made only while building.
        const bool lianMai = mMaskKey == QLatin1String("waitingForLianMai");
        mMaskFrame = new QFrame(mContentFrame);
        mMaskFrame->setAttribute(Qt::WA_TranslucentBackground, true);
        auto *layout = new QHBoxLayout(mMaskFrame);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        auto *whiteboard = new QFrame(mMaskFrame);
        whiteboard->setObjectName(QStringLiteral("whiteboardMaskFrame"));
        whiteboard->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        whiteboard->setStyleSheet(
            lianMai ? QStringLiteral("#whiteboardMaskFrame{border-image: url(':/bkg/images/bg_large_class_lianmain_whiteboard');}")
                    : QStringLiteral("#whiteboardMaskFrame{border-image: url(':/bkg/images/bg_large_class_whiteboard');}"));
        auto *whiteboardLayout = new QVBoxLayout(whiteboard);
        auto *title = new QLabel(whiteboard);
        title->setObjectName(QStringLiteral("classRoomMaskTitleLabel"));
        title->setTextFormat(Qt::PlainText);
        title->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        title->setText(uiString(shown));
        whiteboardLayout->addWidget(title, 0, Qt::AlignHCenter);
        layout->addWidget(whiteboard);
        auto *seat = new QFrame(mMaskFrame);
        seat->setObjectName(QStringLiteral("teacherHeaderMaskFrame"));
        seat->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        seat->setStyleSheet(
            lianMai ? QStringLiteral("#teacherHeaderMaskFrame{border-image: url(':/bkg/images/bg_large_class_lianmai_seat');}")
                    : QStringLiteral("#teacherHeaderMaskFrame{border-image: url(':/bkg/images/bg_large_class_seat');}"));
        layout->addWidget(seat, 0, Qt::AlignTop);
    }
    resizeMaskFrame();
    mMaskFrame->show();
    mMaskFrame->raise();
    // Sent once the mask is up, also when only the title was changed. Without a content frame the
    // method has already returned and nothing is sent.
    emit NotificationCenter::instance()->signal_largeClassMask(shown);
}

// Mode 1 of mContentMode is the core video, mode 2 the slide. A repeated call changes nothing, and
// the action bar hears of the change before the mode is set.
void ClassBoard::flipContentToVideo()
{
    if (mContentMode == 1) {
        return;
    }
    if (mActionFrame) {
        mActionFrame->onContentVideo();
    }
    mContentMode = 1;
    hideWhiteBoardPanel();
    if (mPrimaryViewControlBar) {
        // The control bar stays hidden in class mode 3 even while the core video is the content.
        mPrimaryViewControlBar->setVisible(currentContextClassMode(0) != 3);
    }
    if (mCoreVideoStatusBar) {
        mCoreVideoStatusBar->show();
    }
    qInfo() << "ClassBoard.flipContentToVideo";
}

void ClassBoard::flipContentToSlide()
{
    // Comes before the mode check on purpose of effect: a repeated call still shows the whiteboard
    // panel and fits it to the current geometry, although the rest is skipped.
    showWhiteBoardPanel();
    if (mContentMode == 2) {
        return;
    }
    if (mActionFrame) {
        mActionFrame->onContentSlide();
    }
    mContentMode = 2;
    if (mPrimaryViewControlBar) {
        mPrimaryViewControlBar->hide();
    }
    if (mCoreVideoStatusBar) {
        mCoreVideoStatusBar->hide();
    }
    qInfo() << "ClassBoard.flipContentToSlide";
}

// Only asks for the change; whoever handles the signal switches the window.
void ClassBoard::toggleFullScreen()
{
    qInfo() << "ClassBoard::toggleFullscreen";
    emit signal_fullScreenToggleRequested();
}

// Does not change the window itself. It tells the recorder that its target window has a new size,
// and only while the class is ongoing.
void ClassBoard::showFullscreen()
{
    qInfo() << "ClassBoard::showFullscreen";
    if (mCurrentClass && mCurrentClass->status() == ClassEntry::StatusOngoing) {
        RecordAdapter::instance()->targetWindowResized();
    }
}

// The counterpart for leaving full screen: the target's size changes again, so an ongoing class's
// recorder is told here too.
void ClassBoard::showNormal()
{
    qInfo() << "ClassBoard::showNormal";
    if (mCurrentClass && mCurrentClass->status() == ClassEntry::StatusOngoing) {
        RecordAdapter::instance()->targetWindowResized();
    }
}

void ClassBoard::windowStateChanged(Qt::WindowStates states)
{
    // A replay that arrived while the window was minimized is loaded once
    // the window is back, in whichever state it returns.
    if (!(states & Qt::WindowMinimized) && mReplay.isLoadDeferred()) {
        loadReplayVideo(mReplay.urls());
    }
    // The comparison is exact: maximized combined with another flag, such as full screen, does not
    // match.
    if (states == Qt::WindowMaximized) {
        restoreChildWindow();
    }
}

// Keeps the hand-placed parts in step with the frames they depend on. It sees only objects it has
// been installed on, and it passes each event on to the base class, so the watched widgets still
// handle their own events.
bool ClassBoard::eventFilter(QObject *watched, QEvent *event)
{
    if (mContentFrame && watched == mContentFrame && event->type() == QEvent::Resize) {
        contentFrameResized();
    } else if (mSliderFrame && watched == mSliderFrame && event->type() == QEvent::Move) {
        // A move matters because resizeSlideFrame gives the capture area in screen coordinates and
        // the whiteboard panel is fitted to the slide's geometry.
        resizeSlideFrame();
    } else if (mActorsPreviewFrame && watched == mActorsPreviewFrame.data() && event->type() == QEvent::Resize) {
        reAdjustFloatingFrames();
    } else if (mActorsPreviewFrame && watched == mActorsPreviewFrame.data() &&
               event->type() == QEvent::MouseButtonRelease) {
        // The seat strip lies over the top of the core video, where its
        // status bar is: a click there reaches the strip, not the bar.
        if (mCoreVideoStatusBar) {
            mCoreVideoStatusBar->forwardMouseRelease(event);
        }
    } else if (mScribbleFrame && watched == mScribbleFrame.data() && event->type() == QEvent::Resize) {
        // The bar's own size enters into its centred and right-aligned positions.
        // resizeScribbleFrame only moves the bar, so it does not trigger another resize event from
        // here.
        resizeScribbleFrame();
    }
    return QFrame::eventFilter(watched, event);
}

// Class modes 1 and 3 give the core video its own stored size; in other modes it fills the content
// frame.
void ClassBoard::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    const int mode = currentContextClassMode(0);
    if (mCoreVideoFrame && (mode == 1 || mode == 3)) {
        // qMax keeps a negative stored size from reaching setFixedSize, which expects sizes of
        // zero or more.
        mCoreVideoFrame->setFixedSize(qMax(0, mCoreVideoWidth), qMax(0, mCoreVideoHeight));
    } else if (mCoreVideoFrame && mContentFrame) {
        mCoreVideoFrame->setFixedSize(mContentFrame->size());
    }
}

// The shorter counterpart of contentFrameResized for a change in the seat strip's height. The
// mask, the tool bar, the toast offset and the room for floating previews all depend on that
// height; the slide, the core video and the replay are left alone.
void ClassBoard::reAdjustFloatingFrames()
{
    resizeMaskFrame();
    resizeScribbleFrame();
    resizeClassEndTipsFrame();
    reAdjustToastTips();
    reAdjustFloatPreviewFrame();
}

void ClassBoard::contentFrameResized()
{
    qInfo() << "ClassBoard::contentFrameResized";
    // The layout policy goes first, because the steps after it read the frames' current geometry.
    if (mLayoutPolicy) {
        mLayoutPolicy->updateLayout(true);
    }
    resizeSlideFrame();
    resizeCoreVideoFrame();
    resizeMaskFrame();
    resizeReplayFrame();
    resizeClassEndTipsFrame();
    resizeScribbleFrame();
    reAdjustToastTips();
    reAdjustFloatPreviewFrame();
}

// Does nothing until the board has handled its ready state. A hidden slide skips its own layout
// and the capture area, but the whiteboard panel and the floating tiles are still updated.
void ClassBoard::resizeSlideFrame()
{
    if (!mReadyHandled || !mSliderFrame) {
        return;
    }
    if (mSliderFrame->isVisible()) {
        mSliderFrame->updateLayout();
        // The cast gives null both for no capture and for one that cannot take a screen area, so a
        // non-null result also makes the isStopped() call below valid.
        auto *screen = dynamic_cast<IScreenCapture *>(screenCapture());
        // The capture follows the slide only while it is needed and running. While a screen share
        // is shown, its area must not be replaced by the slide's.
        if (isScreenCaptureNeeded() && !mScreenShareShown && screen && !screenCapture()->isStopped()) {
            screen->updateCaptureScreen(mSliderFrame->mapToGlobal(QPoint(0, 0)), mSliderFrame->size());
        }
    }
    resizeWhiteboardPanel();
    // The floating tiles' cells follow the slide area they are arranged over.
    FloatPreviewAutoAdjustMgr::instance()->updateSeatPositions();
}

void ClassBoard::resizeCoreVideoFrame()
{
    if (!mReadyHandled || !mCoreVideoFrame || !mCoreVideoFrame->isVisible()) {
        return;
    }
    mCoreVideoFrame->updateLayout();
    // Only a player has a video area to refit; other source types need no extra step after the
    // frame's layout.
    if (mCoreVideoHolder->sourceType() == VideoHolder::PlayerSource) {
        if (auto *player = qobject_cast<PlayerAdapter *>(mCoreVideoHolder->source())) {
            player->updateVideoGeometry();
        }
    }
}

// Returns 0 unless both the strip and its layout exist, so callers can add the result without
// checking for a strip themselves.
int ClassBoard::actorsRowHeight() const
{
    return mActorsPreviewFrameLayout && mActorsPreviewFrame ? mActorsPreviewFrame->height() : 0;
}

// Leaves the seat strip uncovered, with a gap of 10. With a strip of 120 over an 800 by 600
// content frame, the mask starts at 130 and is 470 high; without a strip it covers the whole
// frame.
void ClassBoard::resizeMaskFrame()
{
    if (!mMaskFrame || !mContentFrame) {
        return;
    }
    const int strip = actorsRowHeight();
    const int top = strip > 0 ? strip + 10 : 0;
    mMaskFrame->setGeometry(0, top, mContentFrame->width(), mContentFrame->height() - top);
}

// The replay window is the board's child, as the content frame is: the same
// geometry covers the content area.
void ClassBoard::resizeReplayFrame()
{
    if (mReplayer && mContentFrame) {
        mReplayer->setGeometry(mContentFrame->geometry());
    }
}

// The tool bar is a window of its own: it follows the board's content in
// screen coordinates, under the seat strip or the header bar.
void ClassBoard::resizeScribbleFrame()
{
    if (!mScribbleFrame || !mContentFrame) {
        return;
    }
    const Profile *profile = Profile::instance();
    // Any value other than "vertical" means a horizontal bar and any alignment other than "right"
    // means left. A vertical bar ignores the alignment.
    const bool vertical = profile->stringValue(QStringLiteral("ui.scribble.layout")) == QLatin1String("vertical");
    const bool right = profile->stringValue(QStringLiteral("ui.scribble.alignment")) == QLatin1String("right");
    const int contentWidth = mContentFrame->width();
    const int contentHeight = mContentFrame->height();
    const QSize bar = mScribbleFrame->size();
    // With a seat row, or without a header bar, positions are measured from the content frame;
    // otherwise they are measured from the header bar further down.
    if (hasActorsRow() || !mHeaderBar) {
        const QPoint origin = mContentFrame->mapToGlobal(QPoint(0, 0));
        const int top = mActorsPreviewFrame ? actorsRowHeight() + 12 : 0;
        if (vertical) {
            // Centres the bar in the height left under the strip. A strip of 100 gives a top of
            // 112; with 700 of content and a bar of 300 the offset is 112 + (588 - 300) / 2 = 256.
            mScribbleFrame->move(origin.x(), origin.y() + top + ((contentHeight - top) - bar.height()) / 2);
        } else if (right) {
            mScribbleFrame->move(origin.x() + contentWidth - bar.width() - 80, origin.y() + top + 10);
        } else {
            mScribbleFrame->move(origin.x() + 5, origin.y() + top + 10);
        }
        return;
    }
    const QPoint origin = mHeaderBar->mapToGlobal(QPoint(0, 0));
    const int h = mHeaderBar->height();
    if (vertical) {
        // Here the whole content height counts, since no strip takes part of it. A header of 48,
        // content of 700 and a bar of 300 give an offset of 48 + 200 = 248.
        mScribbleFrame->move(origin.x(), origin.y() + h + (contentHeight - bar.height()) / 2);
    } else if (right) {
        mScribbleFrame->move(origin.x() + contentWidth - bar.width() - 80, origin.y() + h + 10);
    } else {
        mScribbleFrame->move(origin.x(), origin.y() + h + 20);
    }
}

// Without a strip frame the toast manager keeps the offset it had.
void ClassBoard::reAdjustToastTips()
{
    if (!mActorsPreviewFrame) {
        return;
    }
    const ClientContext *context = ClientContext::instance();
    const ClassEntry *entry = context ? context->currentClass() : nullptr;
    int offset = 20;
    // Only these two class types push toasts below the strip: a strip of 100 gives an offset of
    // 120, every other type stays at 20. The class comes from the client context, not from
    // mCurrentClass.
    if (entry && (entry->classType() == 3 || entry->classType() == 7)) {
        offset += mActorsPreviewFrame->height();
    }
    ToastTipManager::instance()->setTopOffset(offset);
}

// The extra 56 is added only when there is a strip: a strip of 100 gives 156, no strip gives 0 and
// not 56.
int ClassBoard::floatPreviewSpaceHeight() const
{
    const int strip = actorsRowHeight();
    return mActorsPreviewFrameLayout && mActorsPreviewFrame ? strip + 56 : 0;
}

void ClassBoard::hideWhiteBoardPanel()
{
    if (mWhiteBoardPanel) {
        mWhiteBoardPanel->hidePanel();
    }
}

void ClassBoard::showWhiteBoardPanel()
{
    if (!mWhiteBoardPanel || !mContentFrame) {
        return;
    }
    mWhiteBoardPanel->showPanel();
    // The panel is fitted on each showing, so changes made while it was hidden are caught up here.
    resizeWhiteboardPanel();
}

void ClassBoard::resizeWhiteboardPanel()
{
    if (!mWhiteBoardPanel || !mContentFrame) {
        return;
    }
    // The visible slide is the reference for the panel, otherwise the core video. With neither
    // frame, the panel receives an empty rectangle.
    const QRect reference = mSliderFrame && mSliderFrame->isVisible()
                                ? mSliderFrame->geometry()
                                : (mCoreVideoFrame ? mCoreVideoFrame->geometry() : QRect());
    mWhiteBoardPanel->resize(mContentFrame->width(), mContentFrame->height(), reference);
}

// The hint counts as enabled when the profile has no entry; any value other than "enabled" turns
// it off. The frame is created once and starts hidden, while the end time is set on each call, so
// calling again after a class change brings it up to date.
void ClassBoard::setupClassEndTips()
{
    if (Profile::instance()->stringValue(QStringLiteral("control.endClassHint"), QStringLiteral("enabled")) !=
        QLatin1String("enabled")) {
        return;
    }
    if (!mClassEndTips && mContentFrame) {
        mClassEndTips = new ClassEndTips(mContentFrame);
        mClassEndTips->hide();
    }
    if (mClassEndTips && mCurrentClass) {
        mClassEndTips->setClassEnd(mCurrentClass->endTime());
    }
}

void ClassBoard::resizeClassEndTipsFrame()
{
    if (Profile::instance()->stringValue(QStringLiteral("control.endClassHint"), QStringLiteral("enabled")) !=
            QLatin1String("enabled") ||
        mClassEndTips || !mContentFrame) {
        return;
    }
    mClassEndTips = new ClassEndTips(mContentFrame);
    mClassEndTips->hide();
}

void ClassBoard::reAdjustFloatPreviewFrame()
{
    // Only the floating explore frame keeps room for floating previews.
    if (auto *explore = dynamic_cast<ClassBoardSideBar *>(mExploreFrame.data())) {
        explore->setPreviewSpaceHeight(floatPreviewSpaceHeight());
    }
}

// Two holders are involved: mFloatVideoHolder is kept by the board as the source, and the window
// makes its own from it. The returned one is the window's, which may be null. For the member
// already held, the source and stream type passed in are not applied.
PreviewVideoHolder *ClassBoard::showFloatPreview(User *user, QObject *source, int sourceType, StreamType streamType)
{
    if (!user) {
        return nullptr;
    }
    auto *holder = static_cast<PreviewVideoHolder *>(mFloatVideoHolder);
    const bool otherUser = holder && holder->userId() != user->id();
    if (otherUser) {
        // The old member's state is cleared before the new user, stream type and source are set on
        // the reused holder.
        holder->reset();
        holder->setUser(user);
        holder->setStreamTypes(unsigned(streamType));
        holder->setSource(sourceType, source);
    } else if (!holder) {
        holder = new PreviewVideoHolder(user, sourceType, source, nullptr, unsigned(streamType), false, this);
        mFloatVideoHolder = holder;
    }
    if (!mFloatPreviewFrame) {
        QList<QWidget *> dropTargets;
        const User *own = currentContextUser();
        // Only a teacher may drop the floating preview on the slide. The targets are handed over
        // when the window is created, so they stay as they were for as long as that window is
        // reused.
        if (own && own->isTeacher() && mSliderFrame) {
            dropTargets << mSliderFrame;
        }
        mFloatPreviewFrame = new QyFloatPreviewFrame(MainWindowBase::instance(), dropTargets);
        placeFloatPreview();
    } else if (otherUser && mFloatPreviewFrame->videoHolder()) {
        // The window shows a holder of its own made from ours: a new member
        // needs a new one, in the same window.
        mFloatPreviewFrame->detachPreview();
    }
    // True for a new window, after the detach above and after hideFloatPreview; otherwise the
    // preview already attached stays.
    if (!mFloatPreviewFrame->videoHolder()) {
        mFloatPreviewFrame->attachPreview(holder);
    }
    return mFloatPreviewFrame->videoHolder().data();
}

// Keeps the window and the board's holder for the next showFloatPreview. The window's own holder
// is detached before ours is reset.
void ClassBoard::hideFloatPreview()
{
    if (mFloatPreviewFrame) {
        mFloatPreviewFrame->detachPreview();
        mFloatPreviewFrame->hide();
    }
    if (mFloatVideoHolder) {
        mFloatVideoHolder->reset();
    }
}

void ClassBoard::destroyFloatPreview()
{
    // Detaching comes first, so the window no longer shows a preview when the holder it was made
    // from is deleted.
    hideFloatPreview();
    delete mFloatVideoHolder;
    mFloatVideoHolder = nullptr;
    if (mFloatPreviewFrame) {
        // The window may be inside one of its own signals.
        mFloatPreviewFrame->deleteLater();
        // Cleared at once although the window lives on until the event loop runs, so that a
        // showFloatPreview in between builds a new window and does not reuse the dying one.
        mFloatPreviewFrame = nullptr;
    }
}

void ClassBoard::placeFloatPreview() {}
