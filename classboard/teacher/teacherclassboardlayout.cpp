// The teacher board's tool buttons, the placement of its floating windows
// (start-class view, page-control frame, courseware strip, replay) and
// minor events.
#include "classboard/teacher/teacherclassboard.h"

#include "documents/bars/coursewarepreviewframe.h"
#include "documents/model/doccontainer.h"
#include "documents/model/docitem.h"
#include "documents/model/mutidocmanager.h"
#include "documents/model/slideadapter.h"
#include "documents/scribble/scribbleroom.h"
#include "documents/scribble/whiteboardpanel.h"
#include "foundation/fileutils.h"
#include "model/classcontroller.h"
#include "model/classentry.h"
#include "model/classruntimeinfo.h"
#include "model/clientcontext.h"
#include "model/currentcontext.h"
#include "model/user.h"
#include "preview/actorspreviewframe.h"
#include "preview/classreward.h"
#include "preview/mainwindowpreviewframe.h"
#include "recording/replay/replayer.h"
#include "stream/captureadapter.h"
#include "stream/streamsession.h"
#include "tools/dice/dicedialogmanager.h"
#include "tools/responder/respondercontroller.h"
#include "tools/signin/signinview.h"
#include "tools/startclass/startclasscenterview.h"
#include "widgets/mainwindowbase.h"
#include "widgets/toasttipmanager.h"
#include "widgets/uiresourcemanager.h"

#include <QDateTime>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QtDebug>

void TeacherClassBoard::onStreamServiceChangeNotify(const QString &serviceName, const QString &fromActorId)
{
    qInfo().nospace().noquote() << "TeacherClassBoard::onStreamServiceChangeNotify:" << serviceName
                                << ", from=" << fromActorId;
    ClientContext *context = ClientContext::instance();
    const QString current = context ? context->streamService() : QString();
    // Being notified of the service already in use ends here, with no acknowledgement and no
    // second switch.
    if (serviceName == current) {
        qInfo() << "-- has changed to the notified stream service";
        return;
    }
    // The acknowledgement goes out through the session that is current before the switch begins.
    // Without a session the switch still takes place.
    if (StreamSession *session = StreamSession::current()) {
        session->notifyChangeStreamServiceAck(serviceName, fromActorId);
    }
    onChangeStreamSdk(current, serviceName);
}

// Whatever the code, a capture error ends the screen share; code and message are only logged.
void TeacherClassBoard::onScreenCaptureError(int errorCode, const QString &message)
{
    qInfo() << "ClassBoard::exceptToCapture:";
    qInfo().nospace() << ",code=" << errorCode;
    qInfo().nospace().noquote() << ",message=" << message;
    unshareScreen();
}

void TeacherClassBoard::webpptOpenedResult(bool result)
{
    Q_UNUSED(result)
    // Drawing waits for the page either way: a failed page still shows its
    // backup or its error, and the teacher may write over it.
    if (mScribbleRoom) {
        mScribbleRoom->setDrawEnabled(true);
    }
}

void TeacherClassBoard::refreshDocuments()
{
    if (m_docManager) {
        m_docManager->reopenCurrentDoc();
    }
}

bool TeacherClassBoard::eventFilter(QObject *watched, QEvent *event)
{
    // The slide area has no size of its own and is stretched over the slide frame on each resize.
    // rect() starts at 0,0, so the geometry is in the frame's own coordinates.
    if (m_slideArea && watched == mSliderFrame && event->type() == QEvent::Resize) {
        m_slideArea->setGeometry(mSliderFrame->rect());
    }
    // The base's verdict is kept and returned at the end, so what is done for the strip below
    // never swallows an event.
    const bool handled = ClassBoard::eventFilter(watched, event);
    followDocRecordArea(watched, event);
    if (m_coursewarePreviewFrame && watched == m_coursewarePreviewFrame && mContentFrame) {
        // The button brings a hidden strip back.
        if (event->type() == QEvent::Hide && m_openCoursewareStripButton &&
            !m_coursewarePreviewFrame->cards().isEmpty()) {
            // A button of 70 x 30 at the lower left of the content frame. It is offered only while
            // the strip has cards, since an empty strip is not worth bringing back.
            m_openCoursewareStripButton->setGeometry(10, mContentFrame->height() - 30, 70, 30);
            m_openCoursewareStripButton->show();
            m_openCoursewareStripButton->raise();
        } else if (event->type() == QEvent::Show && m_openCoursewareStripButton) {
            m_openCoursewareStripButton->hide();
        } else if (event->type() == QEvent::WindowDeactivate) {
            // Hiding the strip raises a Hide event that passes through this filter again, and that
            // second pass is what shows the button.
            m_coursewarePreviewFrame->hide();
        }
    }
    return handled;
}

void TeacherClassBoard::contentFrameResized()
{
    ClassBoard::contentFrameResized();
    // The slide is fitted after the base has handled the resize, and the page control is placed
    // last because its position comes from the content frame's size.
    if (m_activeSlideAdapter) {
        m_activeSlideAdapter->fitToContainer(0);
    }
    placePageControlFrame();
}

void TeacherClassBoard::placePageControlFrame()
{
    if (!m_pageControlFrame || !mContentFrame) {
        return;
    }
    // Centred, 30 pixels high and 5 above the lower edge: in a frame of 1000 x 700 it covers x
    // from 390 to 610 and y from 665 to 695.
    QPoint topLeft((mContentFrame->width() - 220) / 2, mContentFrame->height() - 35);
    // In class mode 3 the frame is positioned on the screen rather than inside the content frame,
    // so the point has to be mapped.
    if (currentContextClassMode(1) == 3) {
        topLeft = mContentFrame->mapToGlobal(topLeft);
    }
    m_pageControlFrame->setGeometry(QRect(topLeft, QSize(220, 30)));
    m_pageControlFrame->raise();
}

void TeacherClassBoard::onCoursewarePreviewsLoaded()
{
    if (!m_coursewarePreviewFrame || !mContentFrame) {
        return;
    }
    // The strip keeps its own height and takes the full width along the lower edge. Showing it
    // raises the Show event on which eventFilter() hides the button that would reopen it.
    const int height = m_coursewarePreviewFrame->height();
    m_coursewarePreviewFrame->setGeometry(0, mContentFrame->height() - height, mContentFrame->width(), height);
    m_coursewarePreviewFrame->show();
    m_coursewarePreviewFrame->raise();
}

void TeacherClassBoard::resizeSlideFrame()
{
    ClassBoard::resizeSlideFrame();
    // The start view is centred on the slide frame, so it is placed again once the base has given
    // the frame its new size.
    showStartClassCenterView();
}

void TeacherClassBoard::resizeReplayFrame()
{
    if (!mReplayer) {
        return;
    }
    // The 16:9 placement below is for class mode 3 with record mode 4. Other replays use the
    // base's placement, and in mode 3 the core video frame is hidden as well.
    if (currentContextClassMode(1) != 3 || !mCurrentClass || mCurrentClass->recordMode() != 4) {
        ClassBoard::resizeReplayFrame();
        if (currentContextClassMode(1) == 3 && mCoreVideoFrame) {
            mCoreVideoFrame->hide();
        }
        return;
    }
    // The largest 16:9 area whose height is a multiple of 9.
    int h = height() / 9 * 9;
    // For a board of 1000 x 700, h starts at 693, which would need a width of 1232. It shrinks in
    // steps of 9 to 558, where the width is 992, and the replay lands at x = 4, y = 71.
    while (h > 0 && h / 9 * 16 > width()) {
        h -= 9;
    }
    // Exact, with no rounding, because h is a multiple of 9.
    const int w = h / 9 * 16;
    mReplayer->setGeometry((width() - w) / 2, (height() - h) / 2, w, h);
    if (mExploreFrame) {
        ClientContext *context = ClientContext::instance();
        const User *user = context ? context->currentUser() : nullptr;
        // The toasts are offset by half of what the side column returns, negated: a value of 300
        // gives -150.
        const int side = showReplaySideColumn(user ? user->name() : QString());
        ToastTipManager::instance()->setHorizontalOffset(-side / 2);
    }
    // The replay takes the place of the live surfaces, so slide, core video and whiteboard are
    // hidden whether or not there is an explore frame.
    if (mSliderFrame) {
        mSliderFrame->hide();
    }
    if (mCoreVideoFrame) {
        mCoreVideoFrame->hide();
    }
    if (mWhiteBoardPanel) {
        mWhiteBoardPanel->hide();
    }
}

void TeacherClassBoard::showStartClassCenterView()
{
    // The view belongs to a class that is still waiting to start. Every resize of the slide frame
    // comes through here, so without the status test a resize would bring it back during the
    // class.
    if (!m_startClassView || currentClassStatus() != ClassEntry::StatusWaiting || !mSliderFrame) {
        return;
    }
    // Sized first: the start animation leaves it small.
    m_startClassView->showView();
    const int x = (mSliderFrame->width() - m_startClassView->width()) / 2;
    const int y = (mSliderFrame->height() - m_startClassView->height()) / 2;
    // The view's parent (the main window) need not hold the board: placed
    // through screen coordinates.
    QPoint place = mSliderFrame->mapToGlobal(QPoint(x, y));
    // A child widget is moved in its parent's coordinates, a window without a parent in those of
    // the screen. The mapped point is right for both.
    if (QWidget *parent = m_startClassView->parentWidget()) {
        place = parent->mapFromGlobal(place);
    }
    qInfo().nospace() << "TeacherClassBoard::showStartClassCenterView slider x:" << x << " y:" << y
                      << " center view pos:" << place;
    m_startClassView->move(place);
}

void TeacherClassBoard::restoreChildWindow()
{
    ClassBoard::restoreChildWindow();
}

// True means the tool must not open, and the user has already been told by a toast. A missing
// context or runtime counts as offline.
bool TeacherClassBoard::refuseToolWhileOffline()
{
    ClientContext *context = ClientContext::instance();
    ClassRuntimeInfo *runtime = context ? context->runtimeInfo() : nullptr;
    if (runtime && runtime->isChannelOnline()) {
        return false;
    }
    ::showToast(0, UiResourceManager::instance()->getString(QStringLiteral("memberlistoffline")), 5000);
    return true;
}

void TeacherClassBoard::onLargeClassSignIn()
{
    auto *view = new SignInView(MainWindowBase::instance());
    view->setup(394, 269);
    ClientContext *context = ClientContext::instance();
    // The page is opened in English for "en" and in Chinese for every other language, including an
    // unknown one.
    const QString language = context ? context->language() : QString();
    // The two texts are filled in by one arg() call, so a percent sign inside the configured
    // address is not taken for the second placeholder. The number follows in a call of its own.
    const QString url = QStringLiteral("%1?lang=%2&duration=%3")
                            .arg(context ? context->configParam(QStringLiteral("largeClassSignIn")) : QString(),
                                 language == QLatin1String("en") ? QStringLiteral("en") : QStringLiteral("zh"))
                            .arg(view->duration());
    view->openUrl(url);
    view->show();
    view->raise();
    // The size is fixed after the page is opened and the view shown, and the centring below counts
    // with these same 395 x 270 pixels rather than with those given to setup().
    view->setFixedSize(395, 270);
    if (mSliderFrame) {
        view->move(
            mSliderFrame->mapToGlobal(QPoint((mSliderFrame->width() - 395) / 2, (mSliderFrame->height() - 270) / 2)));
    }
}

void TeacherClassBoard::slot_onClickResponder()
{
    qInfo() << "TeacherClassBoard::slot_onClickResponder";
    if (refuseToolWhileOffline()) {
        return;
    }
    // Created on the first click and kept, so later clicks reach the same controller. The board is
    // its parent and its anchor.
    if (!m_responder) {
        m_responder = new ResponderController(this);
        m_responder->setAnchorWidget(this);
    }
    m_responder->onClickResponder();
}

void TeacherClassBoard::slot_onClickTimer()
{
    qInfo() << "TeacherClassBoard::slot_onClickTimer";
    if (refuseToolWhileOffline()) {
        return;
    }
    // An open countdown keeps its time, place and index.
    if (!mTimerDialog) {
        openTimerDialog();
    }
}

DiceDialogManager *TeacherClassBoard::diceDialogManager() const
{
    return mDiceDialogManager.data();
}

void TeacherClassBoard::slot_onClickDice()
{
    if (refuseToolWhileOffline()) {
        return;
    }
    // Created on the first click and then reused, like the responder, but anchored to the content
    // frame instead of the whole board.
    if (!mDiceDialogManager) {
        mDiceDialogManager = new DiceDialogManager(this);
        mDiceDialogManager->setAnchorWidget(mContentFrame);
    }
    mDiceDialogManager->onClickDice();
}

void TeacherClassBoard::onClickClassRewardButton(const QList<QString> &targetUserIds, int count)
{
    if (targetUserIds.isEmpty()) {
        return;
    }
    // Kept before the checks and the sending, so the last targets and number stay stored even if
    // the reward cannot be sent.
    mRewardUserIds = targetUserIds;
    mRewardNumber = count;
    ClientContext *context = ClientContext::instance();
    const QSharedPointer<ClassReward> reward = context ? context->classReward() : nullptr;
    // A reward object can only have come from a context, so once the first test has passed, the
    // context may be used without a test of its own.
    if (!reward || !context->currentClass() || !context->currentUser() || !context->businessService()) {
        return;
    }
    // A failure is logged and not shown to the teacher.
    const int result = reward->sendReward(targetUserIds, count, true);
    if (result != ClassReward::NoError) {
        qWarning() << "--[ERROR] onClickClassRewardButton:" << result;
    }
}
