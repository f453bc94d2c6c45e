// The teacher board's tools around the content area: the start-class view,
// the page-control frame and courseware strip placement, screen sharing, the
// class timer, rewards, the online test and blackboard saving. Where the
// board adds nothing yet to the base behaviour, the base runs.
#include "classboard/teacher/teacherclassboard.h"

#include "app/classentry.h"
#include "app/clientcontext.h"
#include "app/mainwindow.h"
#include "classboard/classcontroller.h"
#include "docs/bars/coursewarepreviewframe.h"
#include "docs/model/doccontainer.h"
#include "docs/model/docitem.h"
#include "docs/model/mutidocmanager.h"
#include "docs/model/slideadapter.h"
#include "foundation/fileutils.h"
#include "preview/actorspreviewframe.h"
#include "preview/mainwindowpreviewframe.h"
#include "stream/captureadapter.h"
#include "tools/dice/dicedialogmanager.h"
#include "tools/responder/respondercontroller.h"
#include "tools/startclasscenterview.h"
#include "widgets/toasttipmanager.h"

#include <QDateTime>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QPushButton>
#include <QtDebug>

namespace {

int classMode()
{
    ClientContext *context = ClientContext::instance();
    return context ? context->classMode() : 1;
}

} // namespace

bool TeacherClassBoard::eventFilter(QObject *watched, QEvent *event)
{
    if (m_slideArea && watched == mSliderFrame && event->type() == QEvent::Resize) {
        m_slideArea->setGeometry(mSliderFrame->rect());
    }
    if (m_coursewarePreviewFrame && watched == m_coursewarePreviewFrame && mContentFrame) {
        if (event->type() == QEvent::Show && m_openCoursewareStripButton) {
            m_openCoursewareStripButton->setGeometry(10, mContentFrame->height() - 30, 70, 30);
            m_openCoursewareStripButton->show();
        } else if (event->type() == QEvent::Hide && m_openCoursewareStripButton) {
            m_openCoursewareStripButton->hide();
        } else if (event->type() == QEvent::WindowDeactivate) {
            m_coursewarePreviewFrame->hide();
        }
    }
    return ClassBoard::eventFilter(watched, event);
}

void TeacherClassBoard::contentFrameResized()
{
    ClassBoard::contentFrameResized();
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
    QPoint topLeft((mContentFrame->width() - 220) / 2, mContentFrame->height() - 35);
    if (classMode() == 3) {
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
    const int height = m_coursewarePreviewFrame->height();
    m_coursewarePreviewFrame->setGeometry(0, mContentFrame->height() - height, mContentFrame->width(), height);
    m_coursewarePreviewFrame->show();
    m_coursewarePreviewFrame->raise();
}

void TeacherClassBoard::resizeSlideFrame()
{
    ClassBoard::resizeSlideFrame();
    showStartClassCenterView();
}

void TeacherClassBoard::resizeReplayFrame()
{
    ClassBoard::resizeReplayFrame();
}

void TeacherClassBoard::showStartClassCenterView()
{
    if (!m_startClassView || currentClassStatus() != ClassEntry::StatusWaiting || !mSliderFrame) {
        return;
    }
    // The view's parent (the main window) need not hold the board: place it
    // through screen coordinates.
    const QPoint centre = mSliderFrame->mapToGlobal(mSliderFrame->rect().center());
    QPoint place = centre - QPoint(m_startClassView->width() / 2, m_startClassView->height() / 2);
    if (QWidget *parent = m_startClassView->parentWidget()) {
        place = parent->mapFromGlobal(place);
    }
    m_startClassView->move(place);
    m_startClassView->show();
    m_startClassView->raise();
}

void TeacherClassBoard::restoreChildWindow()
{
    ClassBoard::restoreChildWindow();
}

void TeacherClassBoard::onLargeClassSignIn() {}

// ---------------------------------------------------------------------------
// Screen sharing

void TeacherClassBoard::shareScreen()
{
    qInfo() << "TeacherClassBoard::shareScreen";
    if (mClassController && mClassController->isSharingScreen()) {
        return;
    }
    if (mClassController) {
        mClassController->setSharingScreen(true);
    }
    closeIsolatedDocs();
    emit signal_revokeAuthorizeAllUsers();
    if (ActorsPreviewFrame *frame = actorsPreviewFrame()) {
        frame->resetFloatPreviews();
    }
    showShareScreenOnTeacher();
}

void TeacherClassBoard::unshareScreen()
{
    qInfo() << "TeacherClassBoard::unshareScreen";
    if (!mClassController || !mClassController->isSharingScreen()) {
        return;
    }
    mClassController->setSharingScreen(false);
    hideShareScreenOnTeacher();
    if (isExiting()) {
        return;
    }
    emit signal_unShareScreen();
    flipContentToSlide();
}

void TeacherClassBoard::onShareScreen()
{
    shareScreen();
}

void TeacherClassBoard::onSharedScreenUpdated(int x, int y, int width, int height)
{
    qInfo().nospace() << "TeacherClassBoard::onSharedScreenUpdated: x=" << x << ",y=" << y << ",width=" << width
                      << ",height=" << height;
    mSharedScreenRect = QRect(x, y, width, height);
    captureSharedScreen();
}

void TeacherClassBoard::onSharedScreenCancelled()
{
    unshareScreen();
}

void TeacherClassBoard::onSetAudioSpeakerCapture(bool capture, bool tootip)
{
    Q_UNUSED(capture)
    Q_UNUSED(tootip)
}

void TeacherClassBoard::captureSharedScreen()
{
    if (mSharedScreenRect.width() < 1 || mSharedScreenRect.height() < 1 || !mScreenCapture) {
        return;
    }
    qInfo() << "TeacherClassBoard::captureSharedScreen";
}

void TeacherClassBoard::adjustScreenCapture()
{
    if (mClassController && mClassController->isSharingScreen()) {
        captureSharedScreen();
        return;
    }
    ClassBoard::adjustScreenCapture();
}

// ---------------------------------------------------------------------------
// Timer, responder, dice, rewards and the online test

void TeacherClassBoard::restoreTimer()
{
    qInfo() << "TeacherClassBoard::restoreTimer";
}

void TeacherClassBoard::syncTimerToUser(const QString &userId)
{
    Q_UNUSED(userId)
}

void TeacherClassBoard::slot_timeToSyncTimerState()
{
    syncTimerToUser(QString());
}

void TeacherClassBoard::slot_onClickResponder()
{
    if (!m_responder) {
        m_responder = new ResponderController(this, this);
    }
    m_responder->openResponder();
}

void TeacherClassBoard::slot_onClickTimer()
{
    qInfo() << "TeacherClassBoard::slot_onClickTimer";
}

void TeacherClassBoard::slot_onClickDice()
{
    if (!mDiceDialogManager) {
        mDiceDialogManager = new DiceDialogManager(this);
        mDiceDialogManager->setHostWidget(this);
    }
}

void TeacherClassBoard::openOnlineTest()
{
    qInfo() << "TeacherClassBoard::openOnlineTest";
}

void TeacherClassBoard::playClassReward(const QList<QString> &targetUserIds, int count)
{
    Q_UNUSED(targetUserIds)
    Q_UNUSED(count)
}

void TeacherClassBoard::onSendClassRewardFailed(int code)
{
    Q_UNUSED(code)
}

// ---------------------------------------------------------------------------
// Blackboard saving

void TeacherClassBoard::slot_saveBlackBoard()
{
    if (!m_docManager) {
        return;
    }
    DocContainer *container = m_docManager->currentDocContainer();
    if (!container || !container->docItem()) {
        showToast(QStringLiteral("coursewareNotVisible"), 3000);
        return;
    }
    ClassBoard::slot_saveBlackBoard();
}

void TeacherClassBoard::saveBlackBoardToCache()
{
    // Runs before every page turn: the page images of the cache come with
    // the blackboard saving.
}

void TeacherClassBoard::slot_saveAllBlackBoard()
{
    qInfo() << "TeacherClassBoard::slot_saveAllBlackBoard";
}

void TeacherClassBoard::slot_BlackboardwritingCommandDone(const QByteArray &data, bool isOK)
{
    qInfo().noquote() << "TeacherClassBoard::slot_BlackboardwritingCommandDone data = " << QString::fromUtf8(data)
                      << " isOK = " << isOK;
}

void TeacherClassBoard::createBlackboardWritingCacheDir(const QString &fileName, const QString &docName)
{
    Q_UNUSED(fileName)
    Q_UNUSED(docName)
}

QString TeacherClassBoard::chooseSaveFolder(const QString &docId, bool &ok)
{
    Q_UNUSED(docId)
    ok = false;
    return QString();
}

QString TeacherClassBoard::blackboardPdfPath(const QString &dir, bool withTime) const
{
    Q_UNUSED(withTime)
    return dir + QLatin1Char('/');
}

void TeacherClassBoard::showSaveBlackBoardWritingRetryDlg()
{
    qInfo() << "TeacherClassBoard::showSaveBlackBoardWritingRetryDlg";
}
