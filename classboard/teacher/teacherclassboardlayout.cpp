// The teacher board's tool buttons, the placement of its floating windows
// (start-class view, page-control frame, courseware strip, replay) and
// minor events.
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

void TeacherClassBoard::onStreamServiceChangeNotify(const QString &serviceName, const QString &fromActorId)
{
    onChangeStreamSdk(serviceName, fromActorId);
}

void TeacherClassBoard::onScreenCaptureError(int errorCode, const QString &message)
{
    qInfo() << "ClassBoard::exceptToCapture:" << errorCode << message;
    unshareScreen();
}

void TeacherClassBoard::refreshDocuments()
{
    if (m_docManager) {
        m_docManager->reopenCurrentDoc();
    }
}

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
