/*
 * Shows one participant's video in a group of three stacked windows: this one paints the frame, a
 * child window lies under the picture, and a translucent one on top carries the tile, bars and
 * resize handle. attachPreview() builds the group and must come before any placing;
 * detachPreview() takes it down. Events of the child windows come back through eventFilter() to
 * this window's handlers, and updateWindowGeometry() derives the other geometries from this
 * window's. A drop or placeOn() ends in placeFreely(), after which a timer keeps the window glued
 * to its target, or in placeOnSeat() while automatic arrangement is on.
 */
#include "preview/floatpreviewframe.h"

#include "model/clientcontext.h"
#include "model/currentcontext.h"
#include "widgets/mainwindowbase.h"
#include "model/notificationcenter.h"
#include "model/user.h"
#include "model/usermanager.h"
#include "preview/qypreviewstatusbar.h"
#include "preview/actorssmallclasspreviewframeflexible.h"
#include "preview/actorssmallclasspreviewframestudentflexible.h"
#include "preview/classroomlinks.h"
#include "preview/floatpreviewautoadjustmgr.h"
#include "preview/floatwindowpreviewframe.h"
#include "widgets/ninepatch.h"
#include "preview/previewcontrolbar.h"
#include "preview/previewstatusbar.h"
#include "preview/videocanvas.h"
#include "preview/videoholder.h"
#include "stream/captureadapter.h"
#include "stream/playeradapter.h"
#include "im/smallclasschatview.h"
#include "widgets/uiresourcemanager.h"

#include <QCursor>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QTimerEvent>
#include <QVBoxLayout>
#include <QtDebug>

#include <algorithm>

namespace {

bool autoAdjustOn()
{
    return FloatPreviewAutoAdjustMgr::instance()->isAutoAdjustOn();
}

// The smallest width the resize handle lets the window shrink to.
constexpr int kMinimumWidth = 162;
constexpr int kHandleSize = 20;
// Exclusive and per axis: a pointer 5 pixels from the press is still a click, 6 starts a drag.
constexpr int kDragThreshold = 5;

} // namespace

FloatPreviewFrame::FloatPreviewFrame(QWidget *parent, const QList<QWidget *> &dropTargets)
    : QMainWindow(parent)
{
    for (QWidget *target : dropTargets) {
        m_dropTargets.append(target);
    }
    setWindowFlags(Qt::FramelessWindowHint | Qt::Window);
    setAttribute(Qt::WA_TranslucentBackground);
    setWindowTitle(QStringLiteral("FloatPreviewFrame"));
    m_teacher = classroomlinks::currentUserIsTeacher();
    if (!m_teacher) {
        setAttribute(Qt::WA_ShowWithoutActivating);
    }
    m_background.load(QStringLiteral(":/icon/images/floatframe_preview_background.png"));
    try {
        m_ninePatch = std::make_unique<NinePatch>(&m_background);
    } catch (NinePatchException *error) {
        qWarning().noquote() << "FloatPreviewFrame::FloatPreviewFrame:" << error->what();
        // NinePatch throws a pointer, so it is deleted here. m_ninePatch stays null after a
        // failure, and paintEvent() then draws no frame.
        delete error;
    }
}

FloatPreviewFrame::~FloatPreviewFrame()
{
    qInfo().noquote() << "Destroy FloatPreviewFrame";
    // Removing the entry can make the manager re-arrange the remaining windows; this one is out of
    // the list by then and is not moved.
    FloatPreviewAutoAdjustMgr::instance()->removeFloatSeatInfo(this);
    stopGlueTimer();
    stopHoverTimer();
    releasePointer();
}

void FloatPreviewFrame::refreshSmallClassSeats()
{
    // The seats' canvases live in the video layer window, which does not
    // follow the main window back from minimized by itself.
    if (currentContextClassMode(0) != 4 || classroomlinks::currentUserIsTeacher()) {
        return;
    }
    ActorsPreviewFrame *frame = classroomlinks::actorsFrame();
    if (auto *student = qobject_cast<ActorsSmallClassPreviewFrameStudentFlexible *>(frame)) {
        student->updateSixSeats(0);
    } else if (auto *flexible = qobject_cast<ActorsSmallClassPreviewFrameFlexible *>(frame)) {
        flexible->refreshSeats();
    }
}

// Builds the windows, tile, holder and bars for the source holder's stream, in that order because
// each step uses an earlier one: the tile takes its width from the video window, the new holder
// draws to the tile's canvas, and the bars are made for the new holder. A teacher's window may
// then grab the pointer and carry on a drag that began elsewhere.
void FloatPreviewFrame::attachPreview(PreviewVideoHolder *sourceHolder)
{
    qInfo().noquote() << "FloatPreviewFrame::attachPreview";
    if (!sourceHolder) {
        return;
    }
    MainWindowBase *mainWindow = MainWindowBase::instance();
    if (mainWindow && mainWindow->isMinimized()) {
        mainWindow->restore();
        refreshSmallClassSeats();
    }

    // Qt::Window makes this a window of its own, yet the parent still owns it and it stays above
    // the parent. The foreground window is its child in the same way, so deleting the video window
    // removes both, with everything inside them.
    auto *video = new QMainWindow(this);
    video->setWindowFlags(Qt::FramelessWindowHint | Qt::Window);
    video->setWindowTitle(QStringLiteral("FloatPreviewFrame-VideoFrame"));
    video->setStyleSheet(UiResourceManager::instance()->getBackground(QStringLiteral("contentFrame")));
    video->installEventFilter(this);
    if (!m_teacher) {
        video->setAttribute(Qt::WA_ShowWithoutActivating);
    }
    m_videoWindow = video;

    auto *foreground = new QMainWindow(video);
    foreground->setWindowFlags(Qt::FramelessWindowHint | Qt::Window);
    foreground->setAttribute(Qt::WA_TranslucentBackground);
    foreground->setWindowTitle(QStringLiteral("FloatPreviewFrame-ForgroundFrame"));
    foreground->setStyleSheet(QStringLiteral("background:transparent;"));
    foreground->installEventFilter(this);
    if (!m_teacher) {
        foreground->setAttribute(Qt::WA_ShowWithoutActivating);
    }
    m_foregroundWindow = foreground;
    auto *central = new QWidget(foreground);
    auto *foregroundLayout = new QVBoxLayout(central);
    foregroundLayout->setContentsMargins(0, 0, 0, 0);
    foregroundLayout->setSpacing(0);
    foreground->setCentralWidget(central);

    // Set before the windows are shown: resize events from here on reach updateWindowGeometry(),
    // which reports no geometry during a drag. It is cleared further down unless this window grabs
    // the pointer.
    m_dragging = true;
    // Where a drop that lands nowhere returns to.
    m_dragStartGeometry = geometry();
    show();
    video->setGeometry(geometry());
    foreground->setGeometry(geometry());
    video->show();
    foreground->show();

    createPreviewFrame();
    auto *tileLayout = new QVBoxLayout(m_previewFrame);
    tileLayout->setSpacing(0);
    tileLayout->setContentsMargins(0, 0, 0, 0);
    foregroundLayout->addWidget(m_previewFrame);
    m_previewFrame->show();

    createVideoHolder(sourceHolder);

    auto *content = new QFrame(m_previewFrame);
    content->setObjectName(QStringLiteral("qFrameContent"));
    content->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    content->setAttribute(Qt::WA_TranslucentBackground, false);
    auto *contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    contentLayout->setSpacing(0);
    tileLayout->addWidget(content);
    m_previewFrame->setAuthorizeBorder(sourceHolder->streamAuthorizeState());

    m_statusBar = createStatusBar(m_holder.data());
    if (m_statusBar && m_teacher && currentContextClassMode(0) != 3) {
        m_statusBar->lower();
    }
    m_controlBar = createControlBar(m_holder.data());

    updateWindowGeometry();
    if (m_controlBar) {
        m_controlBar->show();
        m_controlBar->setNameFrameVisible(true);
    }
    m_holder->onRendered();

    User *holderUser = m_holder->user();
    if (m_teacher) {
        // Without the grab, the moves of a button pressed on another widget would keep going to
        // that widget. Where no grab is taken, the drag state set above ends here.
        if (currentContextClassMode(0) != 3 || (holderUser && holderUser->isTeacher())) {
            grabPointer();
        } else {
            m_dragging = false;
        }
    } else {
        m_dragging = false;
    }

    if (mainWindow) {
        connect(mainWindow, &MainWindowBase::signal_windowStateChanged, this, &FloatPreviewFrame::windowStateChanged,
                Qt::UniqueConnection);
    }
    // In class mode 3 a student's window gets the handle too, but createResizeHandle() leaves it
    // hidden until enterEvent() brings it out.
    if (m_teacher && !m_resizeHandle && (currentContextClassMode(0) != 3 || (holderUser && holderUser->isStudent()))) {
        createResizeHandle();
    }
}

// Takes the preview down; a second call finds nothing left to do. The signal goes out while the
// holder is still held here, so that receivers can use it, and the holder's deleter then postpones
// the deletion to the event loop.
void FloatPreviewFrame::detachPreview()
{
    stopHoverTimer();
    if (m_holder) {
        FloatPreviewAutoAdjustMgr::instance()->removeFloatSeatInfo(m_holder->userId());
        emit signal_onDetachPreview(m_holder.data());
        m_holder.reset();
    }
    if (m_videoWindow) {
        m_videoWindow->hide();
        // Deferred: a double-click on the tile inside may be what docks us.
        m_videoWindow->deleteLater();
    }
    // Cleared at once, because the windows live on until the event loop deletes them, and events
    // arriving before then must find nothing to work on: updateWindowGeometry() and both placing
    // methods return on null.
    m_videoWindow = nullptr;
    m_foregroundWindow = nullptr;
    m_previewFrame = nullptr;
    m_statusBar = nullptr;
    m_controlBar = nullptr;
    m_resizeHandle = nullptr;
    m_handlePressed = false;
}

// The rectangle is relative to the target, or in screen coordinates without one; a null target
// leads to docking back.
void FloatPreviewFrame::placeOn(QWidget *target, const QRect &rect)
{
    QRect global = rect;
    if (target) {
        global.moveTopLeft(target->mapToGlobal(rect.topLeft()));
    }
    m_currentTarget = target;
    // The drag must be over first: updateWindowGeometry() reports no new geometry during one.
    m_dragging = false;
    placeInTarget(target, global, true);
    if (m_teacher) {
        releasePointer();
    }
    // Tested here because the placing may have docked the preview and cleared both.
    if (m_holder && m_previewFrame) {
        m_previewFrame->updateUserState(UserManager::instance()->getUserState(m_holder->userId()));
    }
}

void FloatPreviewFrame::dropNow()
{
    drop();
    releasePointer();
}

// Keeps the height and the top-left corner and derives the width: at 180 high, a change to 16 by 9
// gives 180 / 9 * 16 = 320. Both values divide sizes elsewhere, so they must be above zero.
void FloatPreviewFrame::setAspectRatio(float width, float height)
{
    if (qFuzzyCompare(width, m_aspectWidth) && qFuzzyCompare(height, m_aspectHeight)) {
        return;
    }
    m_aspectWidth = width;
    m_aspectHeight = height;
    const int newWidth = int(this->height() / m_aspectHeight * m_aspectWidth);
    setGeometry(QRect(pos(), QSize(newWidth, this->height())));
}

void FloatPreviewFrame::moveToSeat(const QRect &rect, int mode)
{
    m_seatGeometry = rect;
    // A running timer would pull the window back to its old place in the target.
    stopGlueTimer();
    setGeometry(rect);
    updateWindowGeometry();
    if (mode == 2) {
        if (m_currentTarget) {
            placeFreely(m_currentTarget, rect, true);
        }
        // Takes the place of the 200 ms timer that placeFreely() may have just started, so the
        // window follows its target at 1 ms intervals.
        restartGlueTimer(1);
    }
    if (autoAdjustOn()) {
        SmallClassChatView *chat = SmallClassChatView::instance();
        if (chat && chat->isVisible()) {
            chat->raise();
        }
    }
}

// The height is 45 percent of the slider frame's, whatever the cell's own height, and the width
// follows from the aspect ratio. For a slider 1000 high, a 16 by 9 picture is 800 x 450; in a cell
// of 1000 x 500 at (0, 500) it lands at (100, 525). A picture taller than the cell sticks out
// equally above and below; one wider than it starts at the cell's left edge.
QRect FloatPreviewFrame::getCenterFixPos(const QRect &rect, int sliderHeight) const
{
    const int h = int(sliderHeight * 4.5 / 10);
    const int top = rect.top() + (rect.height() - h) / 2;
    const int w = int(h / m_aspectHeight * m_aspectWidth);
    int left = rect.left();
    if (w < rect.width()) {
        left += qAbs(rect.width() - w) / 2;
    }
    const QRect result(left, top, w, h);
    qInfo().noquote().nospace() << "FloatPreviewFrame::getCenterFixPos rect:" << result.x() << "," << result.y()
                                << "," << result.width() << "," << result.height();
    return result;
}

void FloatPreviewFrame::hideHoverControls()
{
    stopHoverTimer();
    leaveEvent(nullptr);
}

// Fits this window to the aspect ratio and lays the other windows, the tile, bars and handle out
// inside it. Floating freely, the picture keeps a margin of 3 pixels on each side; on a seat it
// fills the whole window, whose cell size is left alone whatever its ratio. A move alone brings no
// resize event, so code that only moves the window has to call this itself.
void FloatPreviewFrame::updateWindowGeometry()
{
    if (!m_videoWindow || !m_foregroundWindow) {
        return;
    }
    // Held back during a drag or a pull on the handle, so that receivers hear of the final
    // geometry and not of each step.
    if (!m_dragging && !m_handleResizing && geometry() != m_reportedGeometry) {
        reportGeometry();
    }
    const bool autoOn = autoAdjustOn();
    const int b = autoOn ? 0 : m_borderWidth;
    const int m = autoOn ? 0 : 6;
    const QRect g = geometry();
    int e = 0;
    int d = 0;
    if (b != 0) {
        // The picture shrinks to whole steps of the ratio, so that a ratio of whole numbers leaves
        // neither side rounded. With a border of 3 and 16 by 9, a window of 330 x 190 gives e =
        // 324 / 16 * 16 = 320 and d = 180, and the window becomes 326 x 186. A second pass on that
        // size changes nothing.
        const int stepW = qMax(1, int(m_aspectWidth));
        const int stepH = qMax(1, int(m_aspectHeight));
        e = (g.width() - 2 * b) / stepW * stepW;
        d = int(m_aspectHeight * e / m_aspectWidth);
        // Too tall for the window, so the height leads instead: in the same example, 330 x 150
        // gives d = 144 and e = 256.
        if (g.height() - 2 * b < d) {
            d = (g.height() - 2 * b) / stepH * stepH;
            e = int(m_aspectWidth * d / m_aspectHeight);
        }
        if (size() != QSize(m + e, m + d)) {
            setGeometry(QRect(g.topLeft(), QSize(m + e, m + d)));
        }
    } else {
        if (!autoOn) {
            const int height = int(g.width() / m_aspectWidth * m_aspectHeight);
            if (height != g.height()) {
                setGeometry(QRect(g.topLeft(), QSize(g.width(), height)));
            }
        }
        e = width() - m;
        d = this->height() - m;
    }
    // setGeometry() above can re-enter this method through resizeEvent(), and reportGeometry()
    // emits a signal; a receiver may have detached the preview by now.
    if (!m_videoWindow || !m_foregroundWindow) {
        return;
    }
    const QPoint origin = autoOn ? pos() : pos() + QPoint(3, 3);
    const QRect videoRect(origin, QSize(qMax(0, e), qMax(0, d)));
    if (m_videoWindow->geometry() != videoRect) {
        m_videoWindow->setGeometry(videoRect);
    }
    if (m_foregroundWindow->geometry() != videoRect) {
        m_foregroundWindow->setGeometry(videoRect);
    }
    if (m_previewFrame) {
        m_previewFrame->move(0, 0);
        m_previewFrame->setFixedSize(videoRect.size());
        if (QWidget *canvas = m_previewFrame->renderWidget()) {
            canvas->setGeometry(QRect(QPoint(0, 0), videoRect.size()));
        }
    }
    const int fgWidth = videoRect.width();
    const int fgHeight = videoRect.height();
    if (m_statusBar) {
        m_statusBar->setGeometry(2, 3, fgWidth - 2, m_statusBar->height());
    }
    if (m_controlBar) {
        m_controlBar->setGeometry(0, fgHeight - m_controlBar->height(), fgWidth, m_controlBar->height());
    }
    if (m_resizeHandle) {
        m_resizeHandle->move(fgWidth - kHandleSize, fgHeight - kHandleSize);
        m_resizeHandle->raise();
    }
    if (m_previewFrame) {
        m_previewFrame->updateLayout();
    }
}

// Asks the receivers of the signal to dock the preview, for a real double-click as well as for
// dockBack(). The seat entry goes first, so the other windows close up without this one.
void FloatPreviewFrame::doubleClickFrame(const PreviewFrame *frame)
{
    if (!m_teacher || !frame || frame != m_previewFrame) {
        return;
    }
    if (m_holder) {
        FloatPreviewAutoAdjustMgr::instance()->removeFloatSeatInfo(m_holder->userId());
    }
    emit signal_doubleClickFloatFrame(this);
}

void FloatPreviewFrame::windowStateChanged(Qt::WindowStates windowState)
{
    if (!(windowState & Qt::WindowMinimized) && isVisible() && m_foregroundWindow) {
        m_foregroundWindow->setAttribute(Qt::WA_Mapped);
        m_foregroundWindow->repaint();
    }
}

void FloatPreviewFrame::mousePressEvent(QMouseEvent *event)
{
    if (!m_teacher || event->button() != Qt::LeftButton) {
        return;
    }
    // Qt's event lives only as long as its handler, and later moves need the press position, so a
    // copy is kept.
    m_press = std::make_unique<QMouseEvent>(event->type(), event->localPos(), event->windowPos(), event->screenPos(),
                                            event->button(), event->buttons(), event->modifiers());
    if (m_dragging) {
        moveWithCursor(event->globalPos());
    }
}

void FloatPreviewFrame::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_teacher) {
        return;
    }
    if (m_grabbing && !m_press && (event->buttons() & Qt::LeftButton)) {
        // The drag began on a strip tile: it goes on here as if the press
        // had been at the window's centre.
        m_dragging = true;
        // moveWithCursor() keeps the pressed point under the cursor, so a press at the centre
        // centres the window on it: 320 x 180 with the cursor at (1000, 500) goes to (840, 410).
        const QPointF centre(width() / 2, height() / 2);
        QMouseEvent press(QEvent::MouseButtonPress, centre, centre, event->screenPos(), Qt::LeftButton,
                          Qt::LeftButton, event->modifiers());
        mousePressEvent(&press);
    }
    if (!m_press) {
        return;
    }
    if (!m_dragging) {
        const QPoint delta = event->pos() - m_press->pos();
        if (qAbs(delta.x()) > kDragThreshold || qAbs(delta.y()) > kDragThreshold) {
            startDrag();
        }
        // The move that starts the drag does not yet shift the window; the next one does.
        return;
    }
    moveWithCursor(event->globalPos());
    emit signal_onDragingMove(this);
}

void FloatPreviewFrame::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_teacher) {
        return;
    }
    if (m_dragging) {
        if (m_press) {
            moveWithCursor(event->globalPos());
        }
        drop();
        enterEvent(nullptr);
    }
    m_press.reset();
    releasePointer();
}

// Receives the events of the video window, foreground window, tile, canvas and resize handle. A
// teacher's press, move and release are consumed here and drive the drag, whereas a double-click
// passes on to the tile.
bool FloatPreviewFrame::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_resizeHandle && m_teacher && handleResizeHandleEvent(event)) {
        return true;
    }
    switch (event->type()) {
    case QEvent::Enter:
        enterEvent(event);
        break;
    case QEvent::Leave:
        if (!geometry().contains(QCursor::pos())) {
            leaveEvent(event);
        } else if (m_hoverTimer == 0) {
            // Leave also comes when the pointer merely crosses from one of the stacked windows to
            // another. The timer then checks every 50 ms until the cursor has really gone.
            m_hoverTimer = startTimer(50, Qt::CoarseTimer);
        }
        break;
    case QEvent::WindowActivate:
        if (autoAdjustOn()) {
            SmallClassChatView *chat = SmallClassChatView::instance();
            if (chat && chat->isVisible()) {
                chat->raise();
            }
        }
        break;
    case QEvent::MouseButtonPress:
        if (m_teacher) {
            mousePressEvent(static_cast<QMouseEvent *>(event));
            return true;
        }
        break;
    case QEvent::MouseMove:
        if (m_teacher) {
            mouseMoveEvent(static_cast<QMouseEvent *>(event));
            return true;
        }
        break;
    case QEvent::MouseButtonRelease:
        if (m_teacher) {
            mouseReleaseEvent(static_cast<QMouseEvent *>(event));
            return true;
        }
        break;
    default:
        break;
    }
    return QMainWindow::eventFilter(watched, event);
}

void FloatPreviewFrame::timerEvent(QTimerEvent *event)
{
    if (event->timerId() == m_hoverTimer) {
        // A pull on the handle may take the cursor outside; calling leaveEvent() then would break
        // it off, since that clears the pressed state.
        if (m_handlePressed) {
            return;
        }
        if (!geometry().contains(QCursor::pos())) {
            stopHoverTimer();
            leaveEvent(nullptr);
        }
        return;
    }
    if (event->timerId() != m_glueTimer) {
        QMainWindow::timerEvent(event);
        return;
    }
    if (!m_currentTarget || m_dragging || m_handleResizing) {
        return;
    }
    const QWidget *target = m_currentTarget;
    // The target has become too small for the window at its place: with the window at 600 and 320
    // wide, it would need 920 but has, say, 800. The window is placed again; floating freely, it
    // keeps this timer running.
    if (target->width() < m_positionInTarget.x() + width() || target->height() < m_positionInTarget.y() + height()) {
        placeInTarget(m_currentTarget, geometry(), false);
        return;
    }
    const QPoint wanted = target->mapToGlobal(m_positionInTarget);
    if (pos() != wanted) {
        move(wanted);
        updateWindowGeometry();
    }
}

void FloatPreviewFrame::enterEvent(QEvent *event)
{
    Q_UNUSED(event)
    if (!m_resizeHandle) {
        return;
    }
    if (autoAdjustOn()) {
        m_resizeHandle->setCursor(Qt::ArrowCursor);
        m_resizeHandle->hide();
    } else {
        m_resizeHandle->show();
        m_resizeHandle->setCursor(Qt::SizeFDiagCursor);
    }
}

void FloatPreviewFrame::leaveEvent(QEvent *event)
{
    Q_UNUSED(event)
    if (m_resizeHandle) {
        m_resizeHandle->setCursor(Qt::ArrowCursor);
        m_resizeHandle->hide();
    }
    m_handlePressed = false;
    m_handleResizing = false;
    if (geometry() != m_reportedGeometry) {
        reportGeometry();
    }
}

void FloatPreviewFrame::paintEvent(QPaintEvent *event)
{
    Q_UNUSED(event)
    if (!m_ninePatch) {
        return;
    }
    QPainter painter(this);
    m_ninePatch->paintBackground(painter, width(), height(), "FloatPreviewFrame::paintEvent:");
}

void FloatPreviewFrame::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    updateWindowGeometry();
}

PreviewControlBar *FloatPreviewFrame::createControlBar(PreviewVideoHolder *holder)
{
    if (!holder || !m_foregroundWindow) {
        return nullptr;
    }
    auto *bar = new PreviewControlBar(m_foregroundWindow->centralWidget(), holder);
    bar->setAttribute(Qt::WA_TranslucentBackground);
    bar->setupUi();
    bar->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    bar->setToPrimaryButtonVisible(false);
    bar->setObjectName(QStringLiteral("previewControlBar"));
    return bar;
}

PreviewStatusBar *FloatPreviewFrame::createStatusBar(PreviewVideoHolder *holder)
{
    if (!holder || !m_foregroundWindow) {
        return nullptr;
    }
    auto *bar = new QyPreviewStatusBar(m_foregroundWindow->centralWidget(), holder);
    bar->setAttribute(Qt::WA_TranslucentBackground);
    bar->setupUi();
    return bar;
}

void FloatPreviewFrame::createPreviewFrame()
{
    auto *tile = new FloatWindowPreviewFrame(m_foregroundWindow->centralWidget());
    tile->installEventFilter(this);
    auto *canvas = new VideoCanvas(tile, m_videoWindow);
    canvas->setObjectName(QStringLiteral("floatPreviewCanvas"));
    tile->setRenderWidget(canvas);
    tile->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    const int w = m_videoWindow->width();
    tile->setFixedWidth(w);
    tile->setFixedHeight(int(w / m_aspectWidth * m_aspectHeight));
    tile->setAttribute(Qt::WA_TranslucentBackground);
    if (!m_teacher) {
        tile->setAttribute(Qt::WA_ShowWithoutActivating);
    }
    connect(tile, &PreviewFrame::signal_doubleClicked, this, &FloatPreviewFrame::doubleClickFrame);
    canvas->installEventFilter(this);
    canvas->show();
    m_previewFrame = tile;
}

// The new holder shares the source holder's user and stream but belongs to this window's tile.
void FloatPreviewFrame::createVideoHolder(PreviewVideoHolder *sourceHolder)
{
    auto *holder = new PreviewVideoHolder(sourceHolder->user(), sourceHolder->sourceType(), sourceHolder->source(),
                                          m_previewFrame, sourceHolder->streamTypes(), false);
    holder->setStreamAuthorizeState(sourceHolder->streamAuthorizeState());
    QWidget *render = m_previewFrame->renderWidget();
    // Turns the output of the camera or player to this window's canvas; if the cast fails, the
    // output stays where it was.
    if (sourceHolder->sourceType() == VideoHolder::CameraSource) {
        if (auto *camera = dynamic_cast<ICameraCapture *>(sourceHolder->source())) {
            camera->setPreviewFrame(render);
        }
    } else if (sourceHolder->sourceType() == VideoHolder::PlayerSource) {
        if (auto *player = qobject_cast<PlayerAdapter *>(sourceHolder->source())) {
            player->setVideoFrame(render);
        }
    }
    // Signal to signal: listeners of the new holder also hear what the source holder announces,
    // and Qt cuts the link when either is deleted.
    connect(sourceHolder, &VideoHolder::signal_streamDeviceStatusUpdated, holder,
            &VideoHolder::signal_streamDeviceStatusUpdated);
    connect(sourceHolder, &VideoHolder::signal_volumeChanged, holder, &VideoHolder::signal_volumeChanged);
    // deleteLater: the last reference may go inside one of the holder's own signals.
    m_holder = QSharedPointer<PreviewVideoHolder>(holder, &QObject::deleteLater);
}

void FloatPreviewFrame::createResizeHandle()
{
    auto *handle = new QLabel(m_foregroundWindow->centralWidget());
    handle->setObjectName(QStringLiteral("floatPreviewResizeHandle"));
    handle->setPixmap(QPixmap(QStringLiteral(":/icon/images/floatpreview_drag.png")));
    handle->setFocusPolicy(Qt::NoFocus);
    handle->setAttribute(Qt::WA_TranslucentBackground);
    const QSize fg = m_foregroundWindow->size();
    handle->setGeometry(fg.width() - kHandleSize, fg.height() - kHandleSize, kHandleSize, kHandleSize);
    handle->setVisible(!autoAdjustOn() && currentContextClassMode(0) != 3);
    handle->installEventFilter(this);
    handle->raise();
    m_resizeHandle = handle;
}

bool FloatPreviewFrame::handleResizeHandleEvent(QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        m_handlePressed = true;
        m_handlePressPos = mouse->pos();
        m_press = std::make_unique<QMouseEvent>(mouse->type(), mouse->localPos(), mouse->windowPos(),
                                                mouse->screenPos(), mouse->button(), mouse->buttons(),
                                                mouse->modifiers());
        if (m_previewFrame) {
            emit signal_left(m_previewFrame);
        }
        return true;
    }
    case QEvent::MouseMove: {
        if (!m_handlePressed) {
            return true;
        }
        auto *mouse = static_cast<QMouseEvent *>(event);
        m_handleResizing = true;
        // The handle moves with the corner, so each position is relative to where the last resize
        // left it: pressed at x = 10 and now at 18, a width of 320 grows to 328. Vertical movement
        // is ignored, as the height follows from the width.
        const int newWidth = qMax(kMinimumWidth, width() + (mouse->pos().x() - m_handlePressPos.x()));
        const int newHeight = int(newWidth / m_aspectWidth * m_aspectHeight);
        setGeometry(QRect(pos(), QSize(newWidth, newHeight)));
        return true;
    }
    case QEvent::MouseButtonRelease:
        m_handlePressed = false;
        m_handleResizing = false;
        m_press.reset();
        if (m_previewFrame) {
            emit signal_enter(m_previewFrame);
        }
        if (geometry() != m_reportedGeometry) {
            reportGeometry();
        }
        return true;
    default:
        return false;
    }
}

void FloatPreviewFrame::startDrag()
{
    // Windows on seats stay put, so a press leads to no drag while automatic arrangement is on.
    if (autoAdjustOn()) {
        return;
    }
    m_dragStartGeometry = geometry();
    m_dragging = true;
    emit NotificationCenter::instance()->signal_FloatPreviewDragStatus(true);
    emit signal_onDragingStart(this);
}

void FloatPreviewFrame::moveWithCursor(const QPoint &globalPos)
{
    if (!m_press) {
        return;
    }
    const QPoint press = m_press->pos();
    setGeometry(QRect(globalPos - press, size()));
    updateWindowGeometry();
}

// Picks the drop target that covers the largest share of the window. A window of 320 x 180 has
// 57600 pixels: an overlap of 40 x 180 is a share of 0.125 and counts, while one of 30 x 180 is
// about 0.094, and the geometry from the start of the drag is used instead. If no target is left
// alive, the window stays where it is.
void FloatPreviewFrame::drop()
{
    m_dragging = false;
    emit NotificationCenter::instance()->signal_FloatPreviewDragStatus(false);
    const QRect window = geometry();
    const double windowArea = double(window.width()) * window.height();
    struct Share
    {
        QWidget *target;
        double share;
    };
    QList<Share> shares;
    for (const QPointer<QWidget> &target : qAsConst(m_dropTargets)) {
        if (!target) {
            continue;
        }
        const QRect overlap = globalRect(target).intersected(window);
        const double area = overlap.isEmpty() ? 0.0 : double(overlap.width()) * overlap.height();
        shares.append({target, windowArea > 0 ? area / windowArea : 0.0});
    }
    if (shares.isEmpty()) {
        return;
    }
    // Equal shares keep the drop targets' order: the first wins.
    std::stable_sort(shares.begin(), shares.end(), [](const Share &a, const Share &b) { return a.share > b.share; });
    QWidget *best = shares.first().target;
    if (shares.first().share < 0.1) {
        placeInTarget(best, m_dragStartGeometry, true);
        return;
    }
    const bool firstDrop = !m_currentTarget;
    m_currentTarget = best;
    // A receiver may delete this window; its members must not be touched then.
    const QPointer<FloatPreviewFrame> self(this);
    emit signal_onDrop(best, this, firstDrop);
    if (!self) {
        return;
    }
    placeInTarget(best, geometry(), true);
    FloatPreviewAutoAdjustMgr::instance()->adjustFloatSeatPos(1);
}

void FloatPreviewFrame::placeInTarget(QWidget *target, const QRect &rect, bool restartTimer)
{
    if (autoAdjustOn()) {
        placeOnSeat(target, rect);
    } else {
        placeFreely(target, rect, restartTimer);
    }
}

// Keeps the window inside the target: it is first shrunk in ratio to fit, then shifted. A window
// of 960 x 540 over a target of 800 x 600 becomes 800 x 450. After the shrinking it fits, so the
// shifts to opposite edges cannot undo each other. A null or strip target docks the preview
// instead.
void FloatPreviewFrame::placeFreely(QWidget *target, const QRect &rect, bool restartTimer)
{
    if (!m_previewFrame || !m_holder) {
        return;
    }
    if (!target || isStripTarget(target)) {
        stopGlueTimer();
        dockBack();
        return;
    }
    QRect r = rect;
    const QRect t = globalRect(target);
    if (t.width() < r.width()) {
        r.setWidth(t.width());
        r.setHeight(int(r.width() / m_aspectWidth * m_aspectHeight));
    }
    if (t.height() < r.height()) {
        r.setHeight(t.height());
        r.setWidth(int(r.height() / m_aspectHeight * m_aspectWidth));
    }
    const QPoint before = r.topLeft();
    if (r.left() < t.left()) {
        r.moveLeft(t.left());
    }
    if (r.right() > t.right()) {
        r.moveRight(t.right());
    }
    if (r.top() < t.top()) {
        r.moveTop(t.top());
    }
    if (r.bottom() > t.bottom()) {
        r.moveBottom(t.bottom());
    }
    const bool moved = r.topLeft() != before;
    // Kept relative to the target, so that timerEvent() can find the place again after the target
    // has moved.
    m_positionInTarget = target->mapFromGlobal(r.topLeft());
    setGeometry(r);
    if (restartTimer) {
        restartGlueTimer(200);
    }
    updateWindowGeometry();
    if (moved) {
        emit signal_onAutoAjustPos(this);
    }
}

// The geometry set here comes from m_seatGeometry, as moveToSeat() last stored it; the rectangle
// passed in only supplies the offset in the target. No timer is started, because the manager moves
// seated windows itself.
void FloatPreviewFrame::placeOnSeat(QWidget *target, const QRect &rect)
{
    if (!m_previewFrame || !m_holder) {
        return;
    }
    stopGlueTimer();
    if (!target || isStripTarget(target)) {
        dockBack();
        return;
    }
    m_positionInTarget = target->mapFromGlobal(rect.topLeft());
    if (m_seatGeometry.x() != 0 && m_seatGeometry.y() != 0) {
        setGeometry(m_seatGeometry);
    }
    updateWindowGeometry();
    emit signal_onAutoAjustPos(this);
}

void FloatPreviewFrame::dockBack()
{
    // Takes the path of a double-click on the tile, and like it has no effect unless the user is a
    // teacher.
    doubleClickFrame(m_previewFrame);
}

void FloatPreviewFrame::reportGeometry()
{
    // Stored before the signal, so that a receiver that causes another layout pass does not set
    // off the same report again.
    m_reportedGeometry = geometry();
    emit signal_onGeometryChanged(this, m_reportedGeometry);
}

void FloatPreviewFrame::restartGlueTimer(int interval)
{
    // Overwriting the id would leave the old timer running with no way to stop it.
    stopGlueTimer();
    m_glueTimer = startTimer(interval, Qt::CoarseTimer);
}

void FloatPreviewFrame::stopGlueTimer()
{
    if (m_glueTimer != 0) {
        killTimer(m_glueTimer);
        m_glueTimer = 0;
    }
}

void FloatPreviewFrame::stopHoverTimer()
{
    if (m_hoverTimer != 0) {
        killTimer(m_hoverTimer);
        m_hoverTimer = 0;
    }
}

void FloatPreviewFrame::grabPointer()
{
    grabMouse();
    m_grabbing = true;
}

// Releases only a grab made by grabPointer(), so it may be called without one.
void FloatPreviewFrame::releasePointer()
{
    if (m_grabbing) {
        releaseMouse();
        m_grabbing = false;
    }
}

// Reads the dynamic property objName, not objectName(); a widget without it is no strip. The
// target must not be null, so the callers test that first.
bool FloatPreviewFrame::isStripTarget(const QWidget *target)
{
    const QString name = target->property("objName").toString();
    return name == QLatin1String("ExploreFrame") || name == QLatin1String("ActorsPreviewFrame");
}

QRect FloatPreviewFrame::globalRect(const QWidget *widget)
{
    return widget ? QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size()) : QRect();
}
