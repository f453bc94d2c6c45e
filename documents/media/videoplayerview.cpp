/*
 * Presents a film in three stacked frameless windows: the view itself, whose rim serves for
 * sizing, a black content window that the core player draws into, and a translucent overlay with
 * the header, hint and footer. As these are separate windows, moveEvent(), resizeEvent() and
 * raiseWindows() keep them together by hand. setupView() must run first, since it builds the
 * windows, the controls and the hide timer. A master view can be dragged, sized and switched to
 * full screen, where the timer hides idle bars; other views get a refresh button and disabled
 * playback controls. Playback itself is left to AVPlayerBaseView.
 */
#include "documents/media/videoplayerview.h"

#include "documents/media/changemediaplayerpopupview.h"
#include "foundation/fileutils.h"
#include "stream/mediaplayer.h"
#include "stream/sdkbase/windowsnapshotprovider.h"
#include "widgets/mainwindowbase.h"
#include "widgets/uihelpers.h"

#include <QCursor>
#include <QDebug>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>

namespace {

constexpr double AspectWidth = 16.0;
constexpr double AspectHeight = 9.0;
constexpr int MinimumWidth = 368;
constexpr int MinimumHeight = int(MinimumWidth / AspectWidth * AspectHeight); // 207
// Both the rim left around the content window and the band in which hitTest() looks for an edge.
constexpr int Border = 5;
constexpr int HeaderHeight = 44;
constexpr int FooterHeight = 68;
constexpr int HideIntervalMs = 1000;
// Ticks away from the play button before the bars hide on the next one.
constexpr int HideTicks = 3;
// The title's room beside the floating header's buttons, or the refresh one.
constexpr int FloatingTitleRoom = 106;
constexpr int TitleRoom = 20;

} // namespace

// Tells which part of the view a point in its own coordinates falls on. The checks run right,
// bottom, top, left and a later match replaces an earlier one, so a corner belongs to a single
// edge: in a 640 by 360 view, (638, 358) first matches the right edge and ends as HitBottom, while
// (2, 2) ends as HitLeft. A point on a child widget gives HitDefault, which starts neither a drag
// nor a sizing.
VideoPlayerView::HitArea VideoPlayerView::hitTest(const QPoint &pos, const QSize &size, bool onChild)
{
    if (onChild) {
        return HitDefault;
    }
    HitArea area = HitCaption;
    if (pos.x() > size.width() - Border) {
        area = HitRight;
    }
    if (pos.y() > size.height() - Border) {
        area = HitBottom;
    }
    if (pos.y() > 0 && pos.y() < Border) {
        area = HitTop;
    }
    if (pos.x() > 0 && pos.x() < Border) {
        area = HitLeft;
    }
    return area;
}

// Computes the view's new rectangle while one edge is dragged, in global coordinates. The dragged
// edge follows the cursor, the opposite edge stays, and the other dimension is derived from it at
// 16:9, not below the minimum size. Left and top keep the bottom right corner fixed, right and
// bottom keep the top left one. Any other hit area returns the rectangle unchanged.
QRect VideoPlayerView::constrainSizing(HitArea edge, const QPoint &cursor, const QRect &current, const QRect &bounds)
{
    // Edges as coordinates of the lines, not of the last pixels.
    const int bLeft = bounds.left();
    const int bTop = bounds.top();
    const int bRight = bounds.left() + bounds.width();
    const int bBottom = bounds.top() + bounds.height();
    int left = current.left();
    int top = current.top();
    int right = current.left() + current.width();
    int bottom = current.top() + current.height();
    switch (edge) {
    case HitLeft:
        left = right - cursor.x() <= MinimumWidth ? right - MinimumWidth : cursor.x();
        left = qMax(left, bLeft);
        top = bottom - int((right - left) / AspectWidth * AspectHeight);
        // The derived top would leave the bounds, so the step is refused as a whole. Restoring
        // both values keeps the ratio, which clamping the top alone would break.
        if (top < bTop) {
            top = current.top();
            left = current.left();
        }
        break;
    case HitRight:
        // From the same rectangle, a cursor at x = 900 gives a width of 800 and a bottom of 100 +
        // 450 = 550. A cursor at x = 300 would leave 200, so the width stops at 368 and the height
        // at 207.
        right = cursor.x() - left <= MinimumWidth ? left + MinimumWidth : cursor.x();
        right = qMin(right, bRight);
        bottom = top + int((right - left) / AspectWidth * AspectHeight);
        // Unlike the left edge, this one shrinks to fit: with the bounds ending at 500 the height
        // becomes 400, and the width is derived back from it as int(711.1) = 711.
        if (bottom > bBottom) {
            bottom = bBottom;
            right = left + int((bottom - top) / AspectHeight * AspectWidth);
        }
        break;
    case HitTop:
        // Mirrors the left edge with the height leading: the width follows, and a left line
        // outside the bounds cancels the step.
        top = bottom - cursor.y() <= MinimumHeight ? bottom - MinimumHeight : cursor.y();
        top = qMax(top, bTop);
        left = right - int((bottom - top) / AspectHeight * AspectWidth);
        if (left < bLeft) {
            top = current.top();
            left = current.left();
        }
        break;
    case HitBottom:
        // Mirrors the right edge with the height leading: if the derived width passes the bounds,
        // it is clamped and the height recomputed from it.
        bottom = cursor.y() - top <= MinimumHeight ? top + MinimumHeight : cursor.y();
        bottom = qMin(bottom, bBottom);
        right = left + int((bottom - top) / AspectHeight * AspectWidth);
        if (right > bRight) {
            right = bRight;
            bottom = top + int((right - left) / AspectWidth * AspectHeight);
        }
        break;
    default:
        return current;
    }
    return QRect(left, top, right - left, bottom - top);
}

// Finds the largest centred 16:9 rectangle, in the container's own coordinates. A container of
// 1920 by 1000 is limited by its height: w = 1777, h = 1000, placed at x = 71. One of 1000 by 1000
// is too narrow for 1777, so the width leads: w = 1000, h = 562, placed at y = 219.
QRect VideoPlayerView::fullScreenGeometry(const QSize &container)
{
    const int height = container.height();
    int w = int(height * AspectWidth / AspectHeight);
    int h = height;
    if (container.width() < w) {
        w = container.width();
        h = int(container.width() * AspectHeight / AspectWidth);
    }
    return QRect((container.width() - w) / 2, (container.height() - h) / 2, w, h);
}

VideoPlayerView::VideoPlayerView(QWidget *parent, bool master)
    : AVPlayerBaseView(parent, master)
{}

VideoPlayerView::~VideoPlayerView()
{
    if (m_hideTimer) {
        m_hideTimer->stop();
    }
}

void VideoPlayerView::setupView()
{
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    // The border's cursor shows the edge that a press would size.
    setMouseTracking(true);
    // The view filters its own events too, so that eventFilter() sees the keys pressed while the
    // view has the focus.
    installEventFilter(this);

    // A child by ownership but a window by its flags, so its position is in screen coordinates and
    // does not follow the view by itself.
    auto *frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("contentWindow"));
    frame->setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    frame->setAttribute(Qt::WA_TranslucentBackground, false);
    // By name: the overlay is the frame's child and must stay clear.
    frame->setStyleSheet(QStringLiteral("#contentWindow {background-color: rgb(0, 0, 0)}"));
    frame->installEventFilter(this);
    // Set before buildControls(), which makes the overlay a child of this window and measures the
    // title against its width.
    m_contentWindow = frame;

    m_background.load(QStringLiteral(":/bkg/qy_images/bg_qy_video_background.png"), "VideoPlayerView::setupView:");

    m_hideTimer = new QTimer(this);
    m_hideTimer->setInterval(HideIntervalMs);
    connect(m_hideTimer, &QTimer::timeout, this, &VideoPlayerView::timeout);

    buildControls();

    if (MainWindowBase *window = MainWindowBase::instance()) {
        connect(window, &MainWindowBase::signal_windowStateChanged, this, &VideoPlayerView::windowStateChanged);
    }
    // Comes last because resizeEvent() lays out the content window and the overlay, which have to
    // exist by then.
    resize(640, 360);
}

void VideoPlayerView::buildControls()
{
    m_controlOverlay = new QFrame(m_contentWindow);
    m_controlOverlay->setObjectName(QStringLiteral("videoPlayerControlOverlay"));
    m_controlOverlay->setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    m_controlOverlay->setAttribute(Qt::WA_TranslucentBackground);
    m_controlOverlay->installEventFilter(this);
    auto *overlayLayout = new QVBoxLayout(m_controlOverlay);
    overlayLayout->setContentsMargins(0, 0, 0, 0);
    overlayLayout->setSpacing(0);

    m_maskFrame = new QFrame(m_controlOverlay);
    m_maskFrame->setObjectName(QStringLiteral("videoPlayerMaskFrame"));
    m_maskFrame->setAttribute(Qt::WA_TranslucentBackground, false);
    // Almost clear, yet painted: the pointer over the film reaches the frame.
    m_maskFrame->setStyleSheet(QStringLiteral("background-color: rgba(0, 0, 0, 2);"));
    m_maskFrame->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_maskFrame->setMouseTracking(true);
    m_maskFrame->installEventFilter(this);
    overlayLayout->addWidget(m_maskFrame);
    auto *maskLayout = new QVBoxLayout(m_maskFrame);
    maskLayout->setContentsMargins(0, 0, 0, 0);
    maskLayout->setSpacing(0);

    // The equal stretches above and below the hint keep it in the middle, with the header at the
    // top and the footer at the bottom.
    maskLayout->addWidget(buildHeaderBar(m_maskFrame), 0, Qt::AlignTop);
    maskLayout->addStretch(1);
    maskLayout->addWidget(setupHint(m_maskFrame), 0, Qt::AlignCenter);
    maskLayout->addStretch(1);
    maskLayout->addWidget(buildFooterBar(m_maskFrame), 0, Qt::AlignBottom);

    // Set on the overlay, the sheet also applies to the header, hint and footer below it.
    m_controlOverlay->setStyleSheet(utility::readTextFile(QStringLiteral(":/qss/scripts/video_player.qss")));
}

QFrame *VideoPlayerView::buildHeaderBar(QWidget *parent)
{
    m_headerBar = new QFrame(parent);
    m_headerBar->setObjectName(QStringLiteral("videoPlayerHeaderBar"));
    m_headerBar->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_headerBar->setFixedHeight(HeaderHeight);
    m_headerBar->setStyleSheet(
        QStringLiteral("#videoPlayerHeaderBar {background-image: url(':/bkg/qy_images/bg_qy_video_header_bar');"
                       "background-color:transparent; border: none;}"));
    auto *layout = new QHBoxLayout(m_headerBar);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Placed by geometry: the buttons keep the right end whatever the title.
    m_titleLabel = new QLabel(m_headerBar);
    m_titleLabel->setObjectName(QStringLiteral("titleLabel"));
    // The document's name, as the teacher or the document service gave it.
    m_titleLabel->setTextFormat(Qt::PlainText);
    layout->addStretch(1);
    // Each button is followed by its own spacing, so the last one also keeps 20 pixels from the
    // right end. The hover icon is found by adding "_hover" to the icon's name.
    const auto addButton = [this, layout](const QString &name, const QString &icon) {
        QPushButton *button = createButton(name, QSize(13, 13), icon, icon + QStringLiteral("_hover"));
        button->setParent(m_headerBar);
        layout->addWidget(button, 0, Qt::AlignVCenter);
        layout->addSpacing(20);
        return button;
    };
    // The large class plays through the Zego core only, unless a backup
    // mixed stream lets its members switch.
    if (!isLargeClassWithoutMix()) {
        m_changeCoreButton =
            addButton(QStringLiteral("changeCorePlayerButton"), QStringLiteral("icon_video_change_engine"));
        connect(m_changeCoreButton, &QPushButton::clicked, this, &AVPlayerBaseView::onChangeCorePlayerByUser);
        m_changeCorePopup = new ChangeMediaPlayerPopupView(this);
        connect(m_changeCorePopup, &ChangeMediaPlayerPopupView::signal_changeMediaPlayer, this,
                &AVPlayerBaseView::onChangeCorePlayerByUser);
        m_changeCorePopup->setLabelText(uiText(QStringLiteral("videoPlayerLabelText")));
        m_changeCorePopup->setLinkText(uiText(QStringLiteral("videoPlayerLinkText")));
        m_changeCorePopup->setShowInterval(5000);
        m_changeCorePopup->setup();
    }
    // Only the buttons of the chosen role are created: minimize and full screen for a master view,
    // refresh for the others.
    if (isMaster()) {
        m_minimizeButton = addButton(QStringLiteral("minimizeVideoButton"), QStringLiteral("icon_qy_video_minimize"));
        connect(m_minimizeButton, &QPushButton::clicked, this, &AVPlayerBaseView::minimize);
        m_fullScreenButton = addButton(QStringLiteral("fullScreenButton"), QStringLiteral("icon_qy_video_fullscreen"));
        connect(m_fullScreenButton, &QPushButton::clicked, this, &VideoPlayerView::toggleFullScreen);
    } else {
        m_refreshButton = addButton(QStringLiteral("refreshVideoButton"), QStringLiteral("icon_qy_video_refresh"));
        connect(m_refreshButton, &QPushButton::clicked, this, &AVPlayerBaseView::refresh);
    }
    placeTitle();
    return m_headerBar;
}

QFrame *VideoPlayerView::buildFooterBar(QWidget *parent)
{
    m_footerBar = new QFrame(parent);
    m_footerBar->setObjectName(QStringLiteral("videoPlayerFooterBar"));
    m_footerBar->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_footerBar->setFixedHeight(FooterHeight);
    m_footerBar->setStyleSheet(
        QStringLiteral("#videoPlayerFooterBar {background-image: url(':/bkg/qy_images/bg_qy_video_footer_bar');"
                       "background-color:transparent; border: none;}"));
    auto *layout = new QHBoxLayout(m_footerBar);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_playButton = createButton(QStringLiteral("qyTogglePlayButton"), QSize(22, 22),
                                QStringLiteral("icon_qy_video_play"), QStringLiteral("icon_qy_video_play_hover"));
    m_playButton->setParent(m_footerBar);
    // Outside a master view the button only displays the state: it is disabled and not connected,
    // and updatePlayButton() keeps its icon current.
    if (isMaster()) {
        connect(m_playButton, &QPushButton::clicked, this, &AVPlayerBaseView::togglePlay);
    } else {
        setButtonStyle(m_playButton, QStringLiteral("icon_qy_video_play_disabled"),
                       QStringLiteral("icon_qy_video_play_disabled"));
        m_playButton->setEnabled(false);
    }

    m_slider = new QSlider(Qt::Horizontal, m_footerBar);
    m_slider->setObjectName(QStringLiteral("playerSlider"));
    m_slider->setStyleSheet(utility::readTextFile(QStringLiteral(":/qss/scripts/video_player_slider.qss")));
    m_slider->setValue(0);
    m_slider->setPageStep(1);
    // Only a master's slider is filtered, which is how its events reach filterSliderEvent()
    // through eventFilter().
    if (isMaster()) {
        m_slider->installEventFilter(this);
    } else {
        m_slider->setEnabled(false);
    }

    m_positionLabel = new QLabel(QStringLiteral("00:00"), m_footerBar);
    m_positionLabel->setObjectName(QStringLiteral("positionLabel"));
    m_durationLabel = new QLabel(QStringLiteral("00:00"), m_footerBar);
    m_durationLabel->setObjectName(QStringLiteral("durationLabel"));
    for (QLabel *label : {m_positionLabel, m_durationLabel}) {
        label->setStyleSheet(QStringLiteral("background-color:transparent;"));
    }

    layout->addSpacing(20);
    layout->addWidget(m_playButton);
    layout->addSpacing(20);
    layout->addWidget(m_positionLabel);
    layout->addSpacing(20);
    layout->addWidget(m_slider, 1);
    layout->addSpacing(20);
    layout->addWidget(m_durationLabel);
    layout->addSpacing(20);
    // Shown once the media is loaded: before, there is nothing to control.
    m_footerBar->hide();
    return m_footerBar;
}

QFrame *VideoPlayerView::setupHint(QWidget *parent)
{
    // The base supplies the frame, while this override gives it its size, layout and style. The
    // hint label and the action button must exist once the base call returns, as both are used
    // below.
    QFrame *frame = AVPlayerBaseView::setupHint(parent);
    frame->setAttribute(Qt::WA_TranslucentBackground);
    frame->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    frame->setFixedSize(320, 60);
    auto *layout = new QVBoxLayout(frame);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addStretch(1);
    layout->addWidget(m_hintLabel, 0, Qt::AlignHCenter);
    layout->addSpacing(15);
    layout->addWidget(m_hintActionButton, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    m_hintActionButton->setStyleSheet(
        QStringLiteral("QPushButton {border-image: url(':/bkg/qy_images/bg_video_action');}QPushButton:hover "
                       "{border-image: url(':/bkg/qy_images/bg_video_action_hover');}"));
    return frame;
}

void VideoPlayerView::setVisible(bool visible)
{
    AVPlayerBaseView::setVisible(visible);
    // Qt shows and hides only non-window children along with their parent. The overlay is a
    // window, so it has to be switched here.
    if (m_controlOverlay) {
        m_controlOverlay->setVisible(visible);
    }
    if (WindowSnapShotProvider *provider = snapshotProvider()) {
        provider->setOverlayEnabled(visible);
    }
}

void VideoPlayerView::show()
{
    AVPlayerBaseView::show();
    // hide() stopped the timer, so a view that comes back in full screen has to start it again or
    // its bars would stay.
    if (m_fullScreen && m_hideTimer) {
        m_hideTimer->start();
    }
}

void VideoPlayerView::hide()
{
    if (m_hideTimer) {
        m_hideTimer->stop();
    }
    AVPlayerBaseView::hide();
}

void VideoPlayerView::play()
{
    // The timer may have hidden the bars, so they are brought back before playback starts.
    showBars();
    AVPlayerBaseView::play();
}

void VideoPlayerView::seek(int seconds)
{
    // Seeking counts as activity and gives the bars a full new count before they hide.
    m_hideTicks = 0;
    AVPlayerBaseView::seek(seconds);
}

void VideoPlayerView::showHint(const QString &hintKey, bool canRetry)
{
    AVPlayerBaseView::showHint(hintKey, canRetry);
    // Done after the base call, so that the action button ends up hidden whenever a retry is not
    // possible, whatever the base did with it.
    if (!canRetry && m_hintActionButton) {
        m_hintActionButton->hide();
    }
}

void VideoPlayerView::onRetry()
{
    AVPlayerBaseView::onRetry();
    if (m_hintFrame) {
        m_hintFrame->hide();
    }
}

void VideoPlayerView::loaded()
{
    if (m_footerBar) {
        m_footerBar->show();
    }
    AVPlayerBaseView::loaded();
    // Read after the base call, so the label and the slider show the position as the base left it.
    if (m_positionLabel) {
        m_positionLabel->setText(timeText(m_resumePosition));
    }
    if (m_slider) {
        m_slider->setValue(m_resumePosition);
    }
    if (WindowSnapShotProvider *provider = snapshotProvider(); provider && m_contentWindow) {
        provider->setOverlayGeometry(m_contentWindow->geometry());
    }
}

void VideoPlayerView::playFinished()
{
    AVPlayerBaseView::playFinished();
    // With the ticks stopped, bars that are visible at the end stay visible. The timer starts
    // again in show() or on entering full screen.
    if (m_hideTimer) {
        m_hideTimer->stop();
    }
}

void VideoPlayerView::adjustNormalSize()
{
    // The call is queued by eventFilter(), so the view may have entered full screen before it
    // runs; resizing it then would undo that.
    if (!m_fullScreen) {
        AVPlayerBaseView::adjustNormalSize();
    }
}

void VideoPlayerView::reset()
{
    AVPlayerBaseView::reset();
    if (m_headerBar) {
        m_headerBar->show();
    }
    // Back to the state before a load, in which mouseMoved() does not bring the footer up either.
    if (m_footerBar) {
        m_footerBar->hide();
    }
    showHint(QString(), false);
}

void VideoPlayerView::setFullScreen(bool fullScreen)
{
    if (fullScreen != m_fullScreen) {
        toggleFullScreen();
    }
}

// Switches between the floating window and the largest 16:9 area of the container; without a
// container there is nothing to fill and the call does nothing. Leaving restores the saved
// position and size.
void VideoPlayerView::toggleFullScreen()
{
    if (!m_container) {
        return;
    }
    qInfo().noquote() << "VideoPlayerView::toggleFullScreen: " << m_fullScreen;
    if (m_fullScreen) {
        resize(m_normalSize);
        move(m_normalPosition);
        m_fullScreen = false;
        setButtonStyle(m_fullScreenButton, QStringLiteral("icon_qy_video_fullscreen"),
                       QStringLiteral("icon_qy_video_fullscreen_hover"));
        // The timer is left running here. With m_fullScreen already false, its ticks only clear
        // the count and no longer hide the bars.
        showBars();
    } else {
        // Saved before the geometry changes, since these are the values that leaving full screen
        // goes back to.
        m_normalPosition = pos();
        m_normalSize = size();
        setFullScreenGeometry();
        m_fullScreen = true;
        setButtonStyle(m_fullScreenButton, QStringLiteral("icon_qy_video_restore"),
                       QStringLiteral("icon_qy_video_restore_hover"));
        m_hideTimer->start();
    }
    notifyGeometry();
}

void VideoPlayerView::setFullScreenGeometry()
{
    const QRect area = fullScreenGeometry(m_container->size());
    qInfo().noquote() << "VideoPlayerView::setFullScreenGeometry: " << area;
    resize(area.size());
    // The area is relative to the container, but the view is a window and moves in screen
    // coordinates.
    move(m_container->mapToGlobal(area.topLeft()));
}

// Fits a full-screen view to a container that has changed size. Clearing the flag makes
// toggleFullScreen() take its entering branch again, which recomputes the area.
void VideoPlayerView::adjustFullScreen()
{
    m_fullScreen = false;
    toggleFullScreen();
    const QRect normal = normalGeometry();
    // The toggle has just saved the old full-screen rectangle as the normal one, so it is replaced
    // by the geometry the base computes.
    if (normal.isValid()) {
        m_normalPosition = normal.topLeft();
        m_normalSize = normal.size();
    }
}

void VideoPlayerView::notifyGeometry()
{
    AVPlayerBaseView::notifyGeometry();
    // The provider is told where the film lies, which is the content window without the view's
    // rim.
    if (WindowSnapShotProvider *provider = snapshotProvider(); provider && m_contentWindow) {
        provider->setOverlayGeometry(m_contentWindow->geometry());
    }
}

void VideoPlayerView::showBars()
{
    if (m_footerBar) {
        m_footerBar->show();
    }
    if (m_headerBar) {
        m_headerBar->show();
    }
}

void VideoPlayerView::mouseMoved()
{
    // The footer comes back only for loaded media. isHidden() is true only for a bar that was
    // itself hidden, not for one whose window is merely not shown.
    if (isLoaded() && m_footerBar && m_footerBar->isHidden()) {
        m_footerBar->show();
    }
    if (m_headerBar && m_headerBar->isHidden()) {
        m_headerBar->show();
    }
    m_hideTicks = 0;
}

// Hides both bars in full screen after a spell without activity. Three ticks only count up and the
// fourth hides, so at 1000 ms a tick the bars go between three and four seconds after the last
// mouse move. Outside full screen the count is held at zero.
void VideoPlayerView::timeout()
{
    if (!m_fullScreen) {
        m_hideTicks = 0;
        return;
    }
    // Resting on the play button, the user is about to use the bar.
    const QRect playButton(m_playButton->mapToGlobal(QPoint(0, 0)), m_playButton->size());
    // The count is paused here, not cleared, and goes on once the pointer leaves. The visibility
    // test matters because a hidden button still has a geometry that could contain the pointer.
    if (m_playButton->isVisible() && playButton.contains(QCursor::pos())) {
        return;
    }
    if (m_hideTicks < HideTicks) {
        ++m_hideTicks;
        return;
    }
    m_footerBar->hide();
    m_headerBar->hide();
    m_hideTicks = 0;
}

void VideoPlayerView::windowStateChanged(Qt::WindowStates state)
{
    if (state & Qt::WindowMinimized || !isVisible() || !m_controlOverlay) {
        return;
    }
    // Restored from minimized, the translucent overlay is not drawn again by
    // itself.
    m_controlOverlay->setAttribute(Qt::WA_Mapped);
    m_controlOverlay->repaint();
}

void VideoPlayerView::placeTitle()
{
    if (!m_titleLabel || !m_contentWindow) {
        return;
    }
    const int room = isMaster() ? FloatingTitleRoom : TitleRoom;
    // In a 640 pixel wide view the content window is 630 wide, so a master's title gets 630 - 106
    // = 524 pixels from x = 20 and leaves 86 at the right end. The maximum keeps the width from
    // going negative in a very narrow window.
    m_titleLabel->setGeometry(20, 0, qMax(0, m_contentWindow->width() - room), HeaderHeight);
    // Set after the geometry and from the full m_title, not from the text the label already shows,
    // so that a shortened title can grow again.
    setElidedText(m_titleLabel, m_title);
}

void VideoPlayerView::paintEvent(QPaintEvent *)
{
    m_background.paint(this, "VideoPlayerView::paintEvent:");
}

void VideoPlayerView::moveEvent(QMoveEvent *event)
{
    AVPlayerBaseView::moveEvent(event);
    if (m_contentWindow) {
        // Both are windows in screen coordinates: a view moved to (100, 100) puts them at (105,
        // 105).
        m_contentWindow->move(pos() + QPoint(Border, Border));
    }
    if (m_controlOverlay && m_contentWindow) {
        m_controlOverlay->move(m_contentWindow->pos());
    }
}

void VideoPlayerView::resizeEvent(QResizeEvent *event)
{
    AVPlayerBaseView::resizeEvent(event);
    if (!m_contentWindow) {
        return;
    }
    // A view of 640 by 360 leaves the film 630 by 350, with the rim on all four sides.
    m_contentWindow->setGeometry(QRect(pos() + QPoint(Border, Border), size() - QSize(2 * Border, 2 * Border)));
    // Needs the new width of the content window, hence after setGeometry().
    placeTitle();
    if (m_controlOverlay) {
        m_controlOverlay->setGeometry(m_contentWindow->geometry());
    }
}

void VideoPlayerView::raiseWindows()
{
    // Bottom to top, so that the film and the controls stay over the edge.
    raise();
    if (m_contentWindow) {
        m_contentWindow->raise();
    }
    if (m_controlOverlay) {
        m_controlOverlay->raise();
    }
}

// Gates dragging and sizing by the view's own mouse handlers; when false, presses and moves go to
// the base class.
bool VideoPlayerView::sizable() const
{
    return isMaster() && !m_fullScreen;
}

QRect VideoPlayerView::sizingBounds() const
{
    if (!m_container) {
        // Without a container this is large enough not to limit sizing to the right or downwards.
        return QRect(0, 0, 65536, 65536);
    }
    return QRect(m_container->mapToGlobal(QPoint(0, 0)), m_container->size());
}

void VideoPlayerView::mousePressEvent(QMouseEvent *event)
{
    if (!sizable() || event->button() != Qt::LeftButton) {
        AVPlayerBaseView::mousePressEvent(event);
        return;
    }
    // An inner point starts a drag, an edge is remembered for mouseMoveEvent(), and a child widget
    // starts neither. The windows are raised in all three cases.
    const HitArea area = hitTest(event->pos(), size(), childAt(event->pos()) != nullptr);
    if (area == HitCaption) {
        // The flag stands for full screen, as in eventFilter(); sizable() has already ruled that
        // out here.
        filterDrag(event, false);
    } else if (area != HitDefault) {
        m_sizingEdge = area;
    }
    raiseWindows();
}

void VideoPlayerView::mouseMoveEvent(QMouseEvent *event)
{
    if (!sizable()) {
        AVPlayerBaseView::mouseMoveEvent(event);
        return;
    }
    // A sizing in progress comes first, because the pointer may leave the edge band while the
    // button is held. The fixed corner is taken from the current geometry, so each step can build
    // on the last one.
    if (m_sizingEdge != HitDefault) {
        setGeometry(constrainSizing(m_sizingEdge, event->globalPos(), geometry(), sizingBounds()));
        return;
    }
    if (m_dragging) {
        filterDrag(event, false);
        return;
    }
    switch (hitTest(event->pos(), size(), childAt(event->pos()) != nullptr)) {
    case HitLeft:
    case HitRight:
        setCursor(Qt::SizeHorCursor);
        break;
    case HitTop:
    case HitBottom:
        setCursor(Qt::SizeVerCursor);
        break;
    default:
        unsetCursor();
        break;
    }
}

void VideoPlayerView::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_sizingEdge != HitDefault) {
        // Cleared at once, so that later moves go back to choosing a cursor instead of resizing.
        m_sizingEdge = HitDefault;
        // As the window system's end of a sizing: the geometry is told once
        // the last resize has been laid out.
        QTimer::singleShot(1, this, &VideoPlayerView::notifyGeometry);
        return;
    }
    if (m_dragging) {
        filterDrag(event, false);
        return;
    }
    AVPlayerBaseView::mouseReleaseEvent(event);
}

// Gathers the events of the windows, the container and the slider. Every view reacts to mouse
// moves and to container resizes; keys, dragging, activation and the slider are handled for a
// master only. Unless a drag consumes the event, it goes on to the base filter.
bool VideoPlayerView::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type == QEvent::MouseMove && (watched == m_maskFrame || watched == m_contentWindow)) {
        mouseMoved();
    }
    // A filter runs before the container has handled its own resize, so the adjustment is queued
    // until control returns to the event loop.
    if (watched == m_container && type == QEvent::Resize) {
        if (m_fullScreen) {
            QTimer::singleShot(0, this, &VideoPlayerView::adjustFullScreen);
        } else {
            QTimer::singleShot(0, this, &VideoPlayerView::adjustNormalSize);
        }
    }
    if (!isMaster()) {
        return AVPlayerBaseView::eventFilter(watched, event);
    }
    // Keys reach the window that has the focus: the overlay's mask frame, or
    // the view itself after a press on its border.
    if ((watched == m_maskFrame || watched == this) && type == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // Escape only leaves full screen and does not enter it. Neither key is consumed.
        if (key->key() == Qt::Key_Escape && m_fullScreen) {
            toggleFullScreen();
        } else if (key->key() == Qt::Key_Q && key->modifiers() == Qt::ControlModifier) {
            emit signal_requestProgress();
        }
    }
    if (watched == m_maskFrame) {
        switch (type) {
        // A press first brings the windows to the front and then falls through, as it may also
        // begin a drag.
        case QEvent::MouseButtonPress:
            raiseWindows();
            Q_FALLTHROUGH();
        case QEvent::MouseMove:
        case QEvent::MouseButtonRelease:
            if (filterDrag(event, m_fullScreen)) {
                return true;
            }
            break;
        case QEvent::WindowActivate:
            if (!m_fullScreen) {
                qInfo().noquote() << "VideoPlayer::eventFilter: signal_activated";
                emit signal_activated();
            }
            break;
        default:
            break;
        }
    }
    if (watched == m_slider) {
        // Using the slider keeps the bars up, like a mouse move over the film.
        if (type == QEvent::MouseButtonPress || type == QEvent::KeyRelease) {
            m_hideTicks = 0;
        }
        filterSliderEvent(event);
    }
    return AVPlayerBaseView::eventFilter(watched, event);
}

void VideoPlayerView::attachCanvas()
{
    if (MediaPlayer *player = corePlayer(); player && m_contentWindow) {
        // The player draws into the content window, not into the view, so that the rim stays free
        // and the overlay can lie above the film.
        player->setCanvas(m_contentWindow);
    }
}

// A master's icon shows what a press would do, so it is the pause icon during playback. Other
// views get the disabled icons, the same one for normal and hover, as their button cannot be
// pressed.
void VideoPlayerView::updatePlayButton()
{
    const bool playing = isPlaying();
    if (isMaster()) {
        setButtonStyle(m_playButton, playing ? QStringLiteral("icon_qy_video_pause") : QStringLiteral("icon_qy_video_play"),
                       playing ? QStringLiteral("icon_qy_video_pause_hover") : QStringLiteral("icon_qy_video_play_hover"));
    } else {
        const QString icon =
            playing ? QStringLiteral("icon_qy_video_pause_disabled") : QStringLiteral("icon_qy_video_play_disabled");
        setButtonStyle(m_playButton, icon, icon);
    }
}

void VideoPlayerView::onVideoDataOutput(const char *data, int width, int height, int format)
{
    WindowSnapShotProvider *provider = snapshotProvider();
    // Frames of any other format are dropped without a message, as are all frames while there is
    // no provider.
    if (provider && format == 4) {
        provider->pushVideoFrame(data, width, height);
    }
}
