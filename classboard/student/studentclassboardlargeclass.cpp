// The student's board in the large class (class mode 3): the 16:9 box with
// its side panel, the masks over the teacher's line, line changes and play
// errors, the teacher's presence and the sign-in.
#include "classboard/student/largeclasssignin.h"
#include "classboard/student/studentclassboard.h"

#include "documents/scribble/scribbleroom.h"
#include "preview/floatpreviewframe.h"
#include "stream/captureadapter.h"

#include "model/classcontroller.h"
#include "model/classentry.h"
#include "model/clientcontext.h"
#include "model/currentcontext.h"
#include "model/user.h"
#include "preview/mainwindowpreviewframe.h"
#include "recording/replay/replayer.h"
#include "report/reportcatalogue.h"
#include "stream/largeclasslinemanager.h"
#include "stream/playeradapter.h"
#include "widgets/mainwindowbase.h"
#include "widgets/toasttipmanager.h"
#include "widgets/uiresourcemanager.h"

#include <QLabel>
#include <QtDebug>

namespace {

bool isLargeClass()
{
    return currentContextClassMode(0) == 3;
}

// Takes the key of a string resource, not the text itself.
int toast(const QString &key, int ms)
{
    return ::showToast(0, UiResourceManager::instance()->getString(key), ms);
}

} // namespace

QRect StudentClassBoard::largeClassVideoRect(const QSize &boardSize)
{
    return LargeClassFrame::videoRect(boardSize);
}

// Fits everything to the 16:9 box for the board's current size. The box is laid out first because
// the companion, mask and replay steps at the end measure against it or the explore frame. Without
// a frame, or with an empty box, nothing moves.
void StudentClassBoard::layoutLargeClass()
{
    if (!mLargeClass.frame())
        return;
    const QRect box = largeClassVideoRect(size());
    if (box.isEmpty())
        return;
    mLargeClass.layOut(box, mExploreFrame);
    const int w = box.width();
    const int h = box.height();
    const bool onStage = mClassController && mClassController->hasStreamTalker();
    const int sideWidth = LargeClassFrame::sideWidth(w);
    if (mCoreVideoFrame) {
        // The box is in board coordinates while move() expects those of the parent. mapFrom needs
        // the board to be that parent or one of its ancestors.
        mCoreVideoFrame->move(mCoreVideoFrame->parentWidget()
                                  ? mCoreVideoFrame->parentWidget()->mapFrom(this, box.topLeft())
                                  : box.topLeft());
        // While someone is talking on stream the video gives up the side width: a box of 1280 with
        // a side of 320 leaves 960. Otherwise it fills the box.
        mCoreVideoFrame->setFixedSize(onStage ? w - sideWidth : w, h);
    }
    if (mSliderFrame)
        mSliderFrame->setFixedSize(int(w * 0.75 + 2 * box.left()), h);
    // Half the side width to the left centres toasts on the picture and not on the whole box: with
    // 1280 and 320 the centre moves from 640 to 480, the middle of the remaining 960.
    ToastTipManager::instance()->setHorizontalOffset(-sideWidth / 2);
    resizeExploreCompanion();
    resizeMaskFrame();
    // The layout puts the side panel back into the box: a replay takes it
    // again.
    resizeReplayFrame();
}

void StudentClassBoard::resizeExploreCompanion()
{
    if (!isLargeClass() || !mExploreCompanion || !mLargeClass.frame())
        return;
    const int exploreWidth = mExploreFrame ? mExploreFrame->width() : 0;
    // Three quarters of the explore frame's width, in 4:3: a frame of 320 gives 240 x 180. The
    // position below is global, at the box's top left corner.
    const int width = int(exploreWidth * 0.75);
    mExploreCompanion->setFixedSize(width, int(width * 0.75));
    mExploreCompanion->move(mLargeClass.frame()->mapToGlobal(QPoint(0, 0)));
}

void StudentClassBoard::resizeMaskFrame()
{
    if (!isLargeClass()) {
        ClassBoard::resizeMaskFrame();
        return;
    }
    if (!mLargeClass.frame() || !mMaskFrame)
        return;
    // The mask may sit in a child of the board, so its rectangle is mapped into that parent's
    // coordinates when the parent is not the board itself.
    const QWidget *parent = mMaskFrame->parentWidget();
    // The box as the current size makes it, laid out or not yet.
    const QRect frame = largeClassVideoRect(size());
    mMaskFrame->setGeometry(parent && parent != this ? QRect(parent->mapFrom(this, frame.topLeft()), frame.size())
                                                     : frame);
    if (auto *header = mMaskFrame->findChild<QFrame *>(QStringLiteral("teacherHeaderMaskFrame"))) {
        // Without an explore frame a quarter of the box stands in for its width: 1280 gives a
        // header of 320 x 240.
        const int width = mExploreFrame ? mExploreFrame->width() : int(frame.width() * 0.25);
        header->setFixedSize(width, int(width * 0.75));
    }
}

void StudentClassBoard::resizeReplayFrame()
{
    if (!isLargeClass()) {
        ClassBoard::resizeReplayFrame();
        return;
    }
    QFrame *box = mLargeClass.frame();
    if (!mReplayer || !box) {
        return;
    }
    // A server recording of the large class (record mode 4) holds the
    // whole 16:9 picture: the replay takes the box and the side panel lies
    // over its right quarter; a client recording holds the left three
    // quarters only, beside the panel.
    const QRect frame(box->mapTo(this, QPoint(0, 0)), box->size());
    const int W = frame.width();
    const int left = int(W * 0.75);
    // With no current class the recording is treated as a client one and takes the left part only:
    // 960 of a box 1280 wide.
    if (mCurrentClass && mCurrentClass->recordMode() == 4) {
        mReplayer->setGeometry(frame);
        // The teacher's name over the panel, as the live class shows it.
        showReplaySideColumn(mCurrentClass->teacherName());
    } else {
        mReplayer->setGeometry(QRect(frame.topLeft(), QSize(left, frame.height())));
        mReplayer->setLayoutMargins(0, 0, 0, 0);
    }
    if (mCoreVideoFrame) {
        // The live video occupies the same place as the replay, so it is hidden each time the
        // replay is laid out.
        mCoreVideoFrame->hide();
    }
}

// Puts the waiting mask for this key over the box. The key is remembered in mMaskKey, which later
// decides whether a returning teacher or a recovered stream may change the mask.
void StudentClassBoard::showLargeClassMask(const QString &key)
{
    qInfo().noquote() << "StudentClassBoard::showLargeClassMask:" + key;
    mMaskKey = key;
    showWaitingMask(key);
    // Set again so that the key holds whatever showWaitingMask did to it.
    mMaskKey = key;
    resizeMaskFrame();
    if (mMaskFrame) {
        mMaskFrame->show();
        mMaskFrame->raise();
    }
    emit NotificationCenter::instance()->signal_largeClassMask(key);
}

// A decoded frame shows that the stream plays, so both error toasts go and the mask comes off
// whatever its key was. The new key keeps the checks for the other keys from matching afterwards.
void StudentClassBoard::onFirstVideoFrameDecoded(const QString &streamUrl)
{
    qInfo().noquote() << "StudentClassBoard::onFirstVideoFrameDecoded:" + streamUrl;
    if (!isLargeClass())
        return;
    setPersistentToast(QStringLiteral("largeClassPlayError_Network"), false);
    setPersistentToast(QStringLiteral("largeClassPlayError_NoStream"), false);
    mMaskKey = QStringLiteral("firstVideoFrameDecoded");
    unmaskContentFrame();
}

void StudentClassBoard::onLargeClassPlayError(int code)
{
    qInfo() << "StudentClassBoard::onLargeClassPlayError:" << code;
    // Codes 1 and 2 each put up a toast that stays until code 0 or a first decoded frame. Neither
    // removes the other's, so both can be up together.
    switch (code) {
    case 1:
        setPersistentToast(QStringLiteral("largeClassPlayError_Network"), true);
        break;
    case 2:
        setPersistentToast(QStringLiteral("largeClassPlayError_NoStream"), true);
        break;
    case 0:
        setPersistentToast(QStringLiteral("largeClassPlayError_Network"), false);
        setPersistentToast(QStringLiteral("largeClassPlayError_NoStream"), false);
        // Only a mask waiting for the stream comes off here. One with another key, such as
        // "teacherOutofClassRoom", stays although playing has recovered.
        if (mMaskKey == QLatin1String("largeClassStreamAdded")) {
            mMaskKey = QStringLiteral("firstVideoFrameDecoded");
            unmaskContentFrame();
        }
        break;
    default:
        break;
    }
}

void StudentClassBoard::onLargeClassPlayStatus(int statusCode, int currentLineIndex)
{
    qInfo() << "StudentClassBoard::onLargeClassPlayStatus:" << statusCode << currentLineIndex;
    // Several codes work in pairs: 1 starts the line change notice and 8 ends it, 3 puts up the
    // lasting toast and 7 removes it, 5 shows the tip and 6 closes it. The line index is only
    // logged.
    switch (statusCode) {
    case 1:
        mLineNotices.changeStarted(QStringLiteral("autoChangeLineStart"));
        break;
    case 2:
        toast(QStringLiteral("seriousBuffer"), 3000);
        break;
    case 3:
        setPersistentToast(QStringLiteral("changeLineOverTimes"), true);
        break;
    case 5:
        mLineNotices.showTip();
        break;
    case 6:
        mLineNotices.closeTip();
        break;
    case 7:
        setPersistentToast(QStringLiteral("changeLineOverTimes"), false);
        break;
    case 8:
        mLineNotices.changeEnded();
        break;
    default:
        break;
    }
}

void StudentClassBoard::onChangeStreamCDN(const QString &previousUrl, const QString &cdnUrl)
{
    qInfo().noquote() << "StudentClassBoard::onChangeStreamCDN:" + previousUrl.left(512) + "," + cdnUrl.left(512);
    // The mask goes up before the line is switched, so the picture is covered during the change.
    showLargeClassMask(QStringLiteral("chaningStreamServiceHint"));
    LargeClassLineManager *lines = LargeClassLineManager::instance();
    if (lines)
        lines->changeToLine(cdnUrl);
    // The chosen line is stored even when there is no line manager; the report below then gives 0
    // for both suppliers.
    ClientContext::instance()->setLocalData(QStringLiteral("lastPlayCdnForLargeClass"), cdnUrl);
    reportLiveChangeLine(QString::number(lines ? lines->lineSupplier(previousUrl) : 0),
                         QString::number(lines ? lines->lineSupplier(cdnUrl) : 0));
    mLineNotices.changeStarted(QStringLiteral("changeLineStart"));
}

// Acts only in a large class that is under way. The mask is up before the stream stops, and a
// missing player entry just means there is nothing to stop.
void StudentClassBoard::onTeacherOffline()
{
    if (!isLargeClass() || currentClassStatus() != ClassEntry::StatusOngoing)
        return;
    qInfo() << "StudentClassBoard::onTeacherOffline";
    showLargeClassMask(QStringLiteral("teacherOutofClassRoom"));
    if (PlayerEntry *entry = playerEntry(mTeacherStream.mixedUrl())) {
        if (entry->player())
            entry->player()->stopStream();
    }
}

void StudentClassBoard::onTeacherOnline()
{
    if (!isLargeClass() || currentClassStatus() != ClassEntry::StatusOngoing)
        return;
    qInfo() << "StudentClassBoard::onTeacherOnline";
    // The teacher must already be marked present in mTeacher when this is called, otherwise the
    // mask and the player stay as they are.
    if (!mTeacher.isPresent())
        return;
    // Renamed before the stream starts, so that play code 0 finds the key it looks for in
    // onLargeClassPlayError and moves it on to "firstVideoFrameDecoded". Masks with other keys
    // keep theirs.
    if (mMaskKey == QLatin1String("teacherOutofClassRoom"))
        mMaskKey = QStringLiteral("largeClassStreamAdded");
    if (PlayerEntry *entry = playerEntry(mTeacherStream.mixedUrl())) {
        if (entry->player())
            entry->player()->playStream();
    }
    unmaskContentFrame();
}

void StudentClassBoard::onLargeClassStreamRepushed(const QString &streamUrl)
{
    qInfo().noquote() << "StudentClassBoard::onLargeClassStreamRepushed:" + streamUrl;
    if (PlayerEntry *entry = playerEntry(streamUrl)) {
        if (PlayerAdapter *player = entry->player()) {
            // Stopped first so that the player starts afresh on the same address. An address
            // without a player entry is ignored.
            player->stopStream();
            player->playStream();
        }
    }
}

void StudentClassBoard::onLargeClassSignIn(const QString &command, const QString &)
{
    qInfo().noquote() << "StudentClassBoard::onLargeClassSignIn cmdinfo = " + command.left(2048);
    const User *user = ClientContext::instance()->currentUser();
    // Sign-in concerns students only; for a teacher or a missing user the command ends here.
    // mSignIn gets the whole command, while the log above is cut at 2048 characters.
    if (!user || !user->isStudent())
        return;
    mSignIn->receive(command);
}
