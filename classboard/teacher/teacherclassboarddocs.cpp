// The teacher board's documents and whiteboards: opening through the
// document manager, the page and scroll commands of the shown document, the
// reaction to an opened document and the strokes of the shown page in the
// local store.
#include "classboard/teacher/teacherclassboard.h"

#include "model/classentry.h"
#include "model/clientcontext.h"
#include "model/classcontroller.h"
#include "documents/bars/qypagecontrolbar.h"
#include "documents/bars/coursewarepreviewframe.h"
#include "documents/bars/scrollbarframe.h"
#include "documents/media/avdocitem.h"
#include "documents/media/avplayerbaseview.h"
#include "documents/model/doccontainer.h"
#include "documents/model/docitem.h"
#include "documents/model/mutidocmanager.h"
#include "documents/model/slideadapter.h"
#include "documents/scribble/scribblecontext.h"
#include "documents/scribble/scribbleroom.h"
#include "documents/scribble/whiteboardpanel.h"
#include "foundation/fileutils.h"
#include "im/onlinedocsession.h"
#include "preview/mainwindowpreviewframe.h"
#include "store/serializationcenter.h"
#include "widgets/confirmdialog.h"

#include <QBuffer>
#include <QDataStream>
#include <QPushButton>
#include <QTimer>
#include <QtDebug>

namespace {

// A null controller counts as not being a host, so the page commands below test for null
// separately before they send.
bool isLargeClassHost(const ClassController *controller)
{
    return controller && controller->isLargeClassTeacher();
}

} // namespace

QWidget *TeacherClassBoard::sliderFrameWidget()
{
    return m_slideArea;
}

QWidget *TeacherClassBoard::pageControlBarHost()
{
    return m_pageControlFrame;
}

ScrollBarFrame *TeacherClassBoard::scrollBarFrame()
{
    return m_scrollBarFrame;
}

WhiteBoardPanel *TeacherClassBoard::whiteBoardPanel()
{
    return ClassBoard::whiteBoardPanel();
}

ScribbleRoom *TeacherClassBoard::scribbleRoom()
{
    return mScribbleRoom.get();
}

const ClassEntry *TeacherClassBoard::currentClass()
{
    return ClassBoard::currentClass();
}

SlideAdapter *TeacherClassBoard::activeSlideAdapter() const
{
    return m_activeSlideAdapter.data();
}

QyPageControlBar *TeacherClassBoard::activePageBar() const
{
    return m_activePageBar.data();
}

// Adapter and page bar are set as a pair, so that the courseware preview frame works with the bar
// of the same document.
void TeacherClassBoard::setActiveSlideAdapter(SlideAdapter *adapter, QyPageControlBar *pageBar)
{
    m_activeSlideAdapter = adapter;
    m_activePageBar = pageBar;
    if (m_coursewarePreviewFrame) {
        m_coursewarePreviewFrame->setPageBar(pageBar);
    }
}

void TeacherClassBoard::openDoc(const QString &fileName, const QString &docName, const QStringList &backupList)
{
    if (!m_docManager) {
        return;
    }
    const int type = utility::docTypeOfFile(fileName);
    // Types 7 and 8 are refused in content mode 1, before the document manager hears of them.
    if (contentMode() == 1 && (type == 7 || type == 8)) {
        popTipDialogWithKey(QStringLiteral("videoModeCannotOpenAV"), false, this);
        return;
    }
    const bool ret = m_docManager->openDoc(fileName, docName, backupList);
    qInfo().noquote().nospace() << "TeacherClassboard::openDoc:" << fileName << ",ret:" << ret;
}

void TeacherClassBoard::newWhiteBoard()
{
    // Raised before use: a count of 0 gives 1.blank and leaves 0.blank to the default whiteboard.
    ++m_whiteboardCount;
    openDoc(QString::number(m_whiteboardCount) + QStringLiteral(".blank"));
}

void TeacherClassBoard::newDefaultWhiteBoard()
{
    openDoc(QStringLiteral("0.blank"));
}

// The save reads the manager's current document, so this has to run while the document being left
// is still the current one.
void TeacherClassBoard::slot_docManagerOpenNewDoc()
{
    saveBlackBoardToCache();
}

// Page number and picture come from what is shown at this moment, so the call must precede the
// page change.
void TeacherClassBoard::slot_beforeChangeDocPage()
{
    saveBlackBoardToCache();
}

// The whiteboard panel follows in every case; the session is told only of valid positions and not
// by a large class teacher. Page 2 with step -1 shows page 2 on the panel and sends nothing.
void TeacherClassBoard::slidePageFlipped(const QString &docID, int pageindex, int stepIndex)
{
    if (mWhiteBoardPanel) {
        mWhiteBoardPanel->showPage(docID, pageindex);
    }
    if (!mClassController || isLargeClassHost(mClassController) || pageindex < 0 || stepIndex < 0) {
        return;
    }
    if (OnlineDocSession *docs = OnlineDocSession::instance()) {
        docs->gotoDocPage(docID, pageindex, stepIndex, QString());
    }
}

void TeacherClassBoard::slidePageScrolled(const QString &docID, int pageindex, double rate)
{
    if (!mClassController || isLargeClassHost(mClassController) || pageindex < 0) {
        return;
    }
    if (OnlineDocSession *docs = OnlineDocSession::instance()) {
        docs->scrollPage(docID, pageindex, rate, QString());
    }
}

void TeacherClassBoard::onScribbleStatusChanged(bool on)
{
    Q_UNUSED(on)
}

void TeacherClassBoard::onDocOpened(DocItem *item)
{
    if (!item) {
        return;
    }
    qInfo().noquote() << "TeacherClassBoard:onDocOpened:" << item->docId();
    // A film the teacher plays goes into the frames the board captures of its
    // slide area, since its window floats outside that area.
    if (item->docType() == 7 && mScreenSnapshotProvider) {
        if (auto *media = dynamic_cast<AVDocItem *>(item); media && media->playerView()) {
            media->playerView()->setVideoDataOutput(mScreenSnapshotProvider);
        }
    }
    // A floating document leaves the slide area alone: it is centred and the method ends, without
    // changing page bar, scroll bar or preview.
    if (item->isFloating() && !item->isFullScreen()) {
        QWidget *window = item->floatingWidget();
        if (window && !window->property("hasPosition").toBool() && mContentFrame) {
            const QPoint centre = mContentFrame->mapToGlobal(mContentFrame->rect().center());
            // With the centre at (800, 500), a window of 400 by 300 goes to (600, 350). The
            // property set below limits this to the first opening, so a window moved since then
            // keeps its place.
            window->move(centre - QPoint(window->width() / 2, window->height() / 2));
            window->setProperty("hasPosition", true);
        }
        return;
    }
    if (m_openCoursewareStripButton) {
        m_openCoursewareStripButton->hide();
    }
    const int type = item->docType();
    // Type 10 hides the strip button and changes nothing else.
    if (type == 10) {
        return;
    }
    // If the core video is on show, the content returns to the slide so that the opened document
    // can be seen.
    if (mCoreVideoFrame && mCoreVideoFrame->isVisible()) {
        flipContentToSlide();
    }
    if (m_pageControlFrame) {
        m_pageControlFrame->setVisible(type == 1 || type == 5);
    }
    SlideAdapter *adapter = item->adapter();
    if (type == 5 && adapter) {
        const int subType = adapter->docSubType();
        if (m_scrollBarFrame) {
            // Only sub types 2 and 12 get the scroll bar, whose step is then adjusted to the newly
            // opened document.
            if (subType == 2 || subType == 12) {
                m_scrollBarFrame->show();
                m_scrollBarFrame->adjustSingleStepLen();
            } else {
                m_scrollBarFrame->hide();
            }
        }
        if (m_coursewarePreviewFrame) {
            m_coursewarePreviewFrame->setSlideAdapter(adapter);
        }
        // The same adapter can come through here again. Without the unique connection each opening
        // would add another call of webpptOpenedResult per signal.
        connect(adapter, &SlideAdapter::signal_slideOpened, this, &TeacherClassBoard::webpptOpenedResult,
                Qt::UniqueConnection);
    } else {
        if (m_scrollBarFrame) {
            m_scrollBarFrame->hide();
        }
        if (m_coursewarePreviewFrame) {
            m_coursewarePreviewFrame->hide();
        }
    }
    // Deferred to the event loop, so the resize comes after this method has finished showing and
    // hiding the bars.
    QTimer::singleShot(1, this, &TeacherClassBoard::resizeSlideFrame);
}

void TeacherClassBoard::closeIsolatedDocs()
{
    if (!m_docManager) {
        return;
    }
    OnlineDocSession *docs = OnlineDocSession::instance();
    for (DocContainer *container : m_docManager->docContainers()) {
        // Holding the shared_ptr keeps the item alive while its view is hidden and the session
        // removes the document. The view is hidden even without a session.
        const std::shared_ptr<DocItem> item = container->docItem();
        if (item && item->isFloating()) {
            item->hideView();
            if (docs) {
                docs->removeDoc(container->key(), QString());
            }
        }
    }
}

// Asks the manager's current container, whereas activeSlideAdapter returns what
// setActiveSlideAdapter last stored. Null is a normal answer when no document is open.
SlideAdapter *TeacherClassBoard::currentCoursewareAdapter()
{
    if (!m_docManager) {
        return nullptr;
    }
    DocContainer *container = m_docManager->currentDocContainer();
    if (!container || !container->docItem()) {
        return nullptr;
    }
    return container->docItem()->adapter();
}
