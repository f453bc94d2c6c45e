/*
 * Builds the overlays of a video tile on demand as named child widgets and finds them again by
 * object name, so renaming one breaks the lookups here. Device status flows from setDeviceStatus
 * to the hint, whose nested text frame stays hidden until the mouse enters the tile. User state
 * goes from updateUserState to a control bar and, where that is the simple one, on to the hands-up
 * overlay, whose icon blinks through a shared FlickerManager. After a resize, fitOverlays sizes
 * the seat and the hint; updateLayout then places the seat's labels by the seat's current size.
 */
#include "preview/previewframe.h"

#include "model/clientcontext.h"
#include "model/currentcontext.h"
#include "model/user.h"
#include "model/userstate.h"
#include "preview/previewcontrolbar.h"
#include "preview/previewstatusbar.h"
#include "widgets/flickermanager.h"
#include "widgets/uiresourcemanager.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace {

// Key of the shared blinker. Adding and removing the icon must use the same key, or the removal
// would address another instance.
const QString kFlickHandsUp = QStringLiteral("flickHandsUp");

QString uiString(const QString &key)
{
    return UiResourceManager::instance()->getString(key);
}

} // namespace

PreviewFrame::PreviewFrame(QWidget *parent)
    : QFrame(parent)
{
    setAutoFillBackground(true);
    setObjectName(QStringLiteral("previewFrame"));
    // A sheet without a selector also reaches child widgets, so overlays that need another
    // background set their own.
    setStyleSheet(QStringLiteral("background-color: rgba(0, 0, 0, 2);"));
    // The member initialiser is false; a constructed tile starts with its canvas following it.
    m_canvasFollowsVisibility = true;
}

PreviewFrame::~PreviewFrame()
{
    // The icon is a child and is destroyed only after this body, by the base class. It leaves the
    // shared blinker first, so that the blinker does not keep a pointer to a deleted widget. The
    // icon is null if updateHandsUp never built it.
    if (m_handsUpIcon) {
        FlickerManager::findInstance(kFlickHandsUp)->removeWidget(m_handsUpIcon);
    }
}

void PreviewFrame::setVisible(bool visible)
{
    QWidget::setVisible(visible);
}

void PreviewFrame::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        m_pressed = true;
        m_pressPos = event->pos();
        m_dragStarted = false;
    }
}

// Reports a drag once per press: m_dragStarted blocks further signals until the release. The
// pointer must move more than 5 pixels along one axis, so an offset of (5, 5) is still a click
// while (6, 0) starts a drag.
void PreviewFrame::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_pressed || m_dragStarted) {
        return;
    }
    const QPoint moved = event->pos() - m_pressPos;
    if (qAbs(moved.x()) > 5 || qAbs(moved.y()) > 5) {
        m_dragStarted = true;
        emit signal_onDragingStart(this);
    }
}

void PreviewFrame::mouseReleaseEvent(QMouseEvent *)
{
    m_pressed = false;
    m_dragStarted = false;
}

// Does not pass the event on to mousePressEvent, as the base class would, so m_pressed stays false
// and moving during the second click starts no drag.
void PreviewFrame::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        emit signal_doubleClicked(this);
    }
}

void PreviewFrame::enterEvent(QEvent *)
{
    if (auto *bar = findChild<PreviewControlBar *>(QStringLiteral("previewControlBar"))) {
        bar->setNameFrameVisible(true);
    }
    auto *statusBar = findChild<PreviewStatusBar *>(QStringLiteral("previewStatusBar"));
    // An open network popup suppresses the status text and signal_enter, though the name row is
    // already shown. leaveEvent has no such check, so receivers must accept signal_left without a
    // preceding signal_enter.
    if (statusBar && statusBar->isNetworkPopupOpen()) {
        return;
    }
    showStreamStatusText();
    emit signal_enter(this);
}

void PreviewFrame::leaveEvent(QEvent *)
{
    if (auto *bar = findChild<PreviewControlBar *>(QStringLiteral("previewControlBar"))) {
        bar->setNameFrameVisible(false);
    }
    hideStreamStatusText();
    emit signal_left(this);
}

void PreviewFrame::showStreamStatusText()
{
    ClientContext *context = ClientContext::instance();
    const User *me = context ? context->currentUser() : nullptr;
    if (!me) {
        return;
    }
    // A student sees the status text only over the own camera.
    if (me->isStudent() && m_deviceStatusSourceKind != 1) {
        return;
    }
    // The text frame exists only inside a device-status hint, so nothing appears while the status
    // is 1. It is sized here because updateLayout and fitOverlays resize the hint but not this
    // nested frame.
    if (auto *text = findChild<QFrame *>(QStringLiteral("deviceStatusHintTextFrame"))) {
        text->setGeometry(0, 0, width(), height());
        text->show();
    }
}

void PreviewFrame::hideStreamStatusText()
{
    if (auto *text = findChild<QFrame *>(QStringLiteral("deviceStatusHintTextFrame"))) {
        text->hide();
    }
}

void PreviewFrame::paintEvent(QPaintEvent *event)
{
    if (!m_image) {
        QFrame::paintEvent(event);
        return;
    }
    QPainter painter(this);
    // The still image is stretched to the tile without keeping its proportions, and is scaled
    // again on each paint, so it follows a resize without further calls.
    painter.drawImage(QPoint(0, 0), m_image->scaled(size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}

void PreviewFrame::setImage(const QImage *image)
{
    m_image.reset(image ? new QImage(*image) : nullptr);
    repaint();
}

// Recording the size makes isSizeChanged return false until the next resize. The seat frame itself
// is not resized here, so the labels are laid out to whatever size it has now; call fitOverlays
// first when the tile has changed. A 60-pixel text on a 200-pixel seat lands at x = 100 - 30 = 70.
void PreviewFrame::updateLayout()
{
    m_lastLayoutSize = size();
    if (auto *hint = findChild<QFrame *>(QStringLiteral("deviceStatusHintFrame"), Qt::FindDirectChildrenOnly)) {
        hint->setGeometry(0, 0, width(), height());
    }
    if (auto *seat = findChild<QFrame *>(QStringLiteral("seatFrame"), Qt::FindDirectChildrenOnly)) {
        if (auto *text = seat->findChild<QLabel *>(QStringLiteral("seat_frame_text"))) {
            text->move(seat->width() / 2 - text->width() / 2, seat->height() / 2 - text->height() / 2);
        }
        if (auto *name = seat->findChild<QLabel *>(QStringLiteral("shareScreenName"))) {
            name->setFixedSize(seat->size());
        }
    }
}

void PreviewFrame::fitOverlays()
{
    for (const char *name : {"seatFrame", "deviceStatusHintFrame"}) {
        if (auto *overlay = findChild<QFrame *>(QLatin1String(name), Qt::FindDirectChildrenOnly)) {
            overlay->setGeometry(0, 0, width(), height());
        }
    }
}

void PreviewFrame::reset()
{
    // A subclass may return null or the tile itself as its render widget; both are skipped.
    if (QWidget *render = renderWidget(); render && render != this) {
        render->update();
    }
    removeDeviceStatusHint();
    // With kind 0 a student gets no status text on hover until setDeviceStatus reports kind 1
    // again.
    m_deviceStatusSourceKind = 0;
}

bool PreviewFrame::isAspect4x3() const
{
    // The + 1 keeps the divisor above zero for an empty tile, and the tolerance absorbs it:
    // 320x240 gives 240 / 321 = 0.748, which passes, while 320x180 gives 0.561, which does not.
    return qAbs(double(height()) / double(width() + 1) - 0.75) < 0.01;
}

QFrame *PreviewFrame::ensureSeatFrame()
{
    auto *seat = findChild<QFrame *>(QStringLiteral("seatFrame"), Qt::FindDirectChildrenOnly);
    if (!seat) {
        seat = new QFrame(this);
        seat->setObjectName(QStringLiteral("seatFrame"));
        seat->setGeometry(0, 0, width(), height());
    }
    return seat;
}

// Picks the picture by class mode first, then by shape, then by width, so a 4:3 tile never reaches
// the width test. Otherwise 160 pixels takes the large picture and 159 the small one. The seat
// goes to the bottom of the stack so that it does not cover its siblings.
void PreviewFrame::showSeat()
{
    QFrame *seat = ensureSeatFrame();
    QString style;
    if (currentContextClassMode(0) == 3) {
        style = QStringLiteral("border-image: url(':/bkg/images/bg_large_class_seat.png')");
    } else if (isAspect4x3()) {
        style = QStringLiteral("border-image: url(':/bkg/images/bg_class_seat_310.png')");
    } else if (width() > 159) {
        style = QStringLiteral("border-image: url(':/bkg/qy_images/bg_student_seat_large')");
    } else {
        style = QStringLiteral("border-image: url(':/bkg/qy_images/bg_student_seat')");
    }
    seat->setStyleSheet(style);
    seat->lower();
    seat->show();
}

void PreviewFrame::hideSeat()
{
    // The labels on the seat are its children and go with it; a later showSeat starts with an
    // empty one. Without a seat this deletes null, which does nothing.
    delete findChild<QFrame *>(QStringLiteral("seatFrame"), Qt::FindDirectChildrenOnly);
}

void PreviewFrame::setSeatImage(const QString &resourcePath)
{
    if (auto *seat = findChild<QFrame *>(QStringLiteral("seatFrame"), Qt::FindDirectChildrenOnly)) {
        seat->setStyleSheet(QStringLiteral("QFrame{border-image: url('%1');}").arg(resourcePath));
    }
}

void PreviewFrame::setSeatText(const QString &text)
{
    auto *seat = findChild<QFrame *>(QStringLiteral("seatFrame"), Qt::FindDirectChildrenOnly);
    if (!seat) {
        return;
    }
    auto *label = seat->findChild<QLabel *>(QStringLiteral("seat_frame_text"));
    if (!label) {
        label = new QLabel(seat);
        label->setObjectName(QStringLiteral("seat_frame_text"));
        label->setTextFormat(Qt::PlainText);
        // QLabel derives from QFrame, so the seat's sheet applies to its labels too;
        // border-image:none keeps the seat picture from being drawn again inside the text.
        label->setStyleSheet(
            QStringLiteral("background-color:rgba(0,0,0,0);font:15px;color:#ffffff;border-image:none;"));
    }
    const QFontMetrics metrics(label->font());
    const int textWidth = metrics.horizontalAdvance(text);
    // The box starts where the centred text starts, and the 10 spare pixels all lie to its right.
    // A 60-pixel text on a 200-pixel seat gets x = 70 and width 70.
    label->setGeometry(seat->width() / 2 - textWidth / 2, seat->height() / 2 - metrics.height() / 2, textWidth + 10,
                       metrics.height());
    label->setText(text);
    label->show();
}

void PreviewFrame::showShareScreenOnSeat(const QString &)
{
    QFrame *seat = ensureSeatFrame();
    seat->setStyleSheet(isAspect4x3()
                            ? QStringLiteral("QFrame{border-image: url(':/icon/images/teacher_default_head_big.png')}")
                            : QStringLiteral("QFrame{border-image: url(':/icon/images/teacher_default_head_small')}"));
    auto *label = seat->findChild<QLabel *>(QStringLiteral("shareScreenName"));
    if (!label) {
        label = new QLabel(seat);
        label->setObjectName(QStringLiteral("shareScreenName"));
        label->setStyleSheet(QStringLiteral("QLabel{border-image:none;color:white;}"));
        label->setAlignment(Qt::AlignCenter);
        label->setFixedSize(seat->size());
        QFont font = label->font();
        font.setPixelSize(14);
        label->setFont(font);
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, Qt::white);
        label->setPalette(palette);
    }
    label->setText(uiString(QStringLiteral("shareScreenTipOnHead")));
    label->show();
    seat->show();
    // Order matters: the seat is lowered first and the hint after it, so the hint ends up beneath
    // the seat and the placeholder covers it. The label is then raised above any seat text.
    seat->lower();
    if (auto *hint = findChild<QFrame *>(QStringLiteral("deviceStatusHintFrame"), Qt::FindDirectChildrenOnly)) {
        hint->lower();
    }
    label->raise();
}

void PreviewFrame::removeShareScreenName()
{
    if (auto *seat = findChild<QFrame *>(QStringLiteral("seatFrame"), Qt::FindDirectChildrenOnly)) {
        // Removes the label only. The seat keeps the sharing picture until showSeat or
        // setSeatImage replaces its sheet.
        delete seat->findChild<QLabel *>(QStringLiteral("shareScreenName"));
    }
}

void PreviewFrame::setDeviceStatus(int sourceKind, int status)
{
    // Stored before the hint changes and also for status 1, since showStreamStatusText uses it to
    // decide whether a student may see the text.
    m_deviceStatusSourceKind = sourceKind;
    if (status == 1) {
        removeDeviceStatusHint();
    } else {
        showDeviceStatusHint(status);
    }
}

void PreviewFrame::removeDeviceStatusHint()
{
    delete findChild<QFrame *>(QStringLiteral("deviceStatusHintFrame"), Qt::FindDirectChildrenOnly);
}

void PreviewFrame::showDeviceStatusHint(int status)
{
    // An existing hint only gets a new text. Its background stays the one chosen at creation, even
    // if the class mode or the tile width has changed since; removing the hint first forces a new
    // choice.
    if (findChild<QFrame *>(QStringLiteral("deviceStatusHintFrame"), Qt::FindDirectChildrenOnly)) {
        setDeviceStatusText(status);
        return;
    }
    if (QWidget *render = renderWidget(); render && render != this) {
        render->update();
    }
    auto *hint = new QFrame(this);
    hint->setObjectName(QStringLiteral("deviceStatusHintFrame"));
    hint->setGeometry(0, 0, width(), height());
    // The #deviceStatusHintFrame selectors limit the picture to the hint itself, so the nested
    // text frame does not inherit it. Modes other than 1, 3 and 4 get a centred 50x50 icon over
    // the themed background.
    switch (currentContextClassMode(0)) {
    case 1:
        hint->setStyleSheet(
            QStringLiteral("#deviceStatusHintFrame {border-image: url(':/bkg/images/bg_closed_camera_1v1.png');}"));
        break;
    case 3:
        hint->setStyleSheet(QStringLiteral(
            "#deviceStatusHintFrame {border-image: url(':/bkg/images/bg_large_class_camera_closed.png');}"));
        break;
    case 4:
        hint->setStyleSheet(width() > 159 ? QStringLiteral("#deviceStatusHintFrame {background: #bbd9ef; image: "
                                                           "url(':/bkg/qy_images/bg_closed_camera_large');}")
                                          : QStringLiteral("#deviceStatusHintFrame {background: #bbd9ef; image: "
                                                           "url(':/bkg/qy_images/bg_closed_camera_small');}"));
        break;
    default: {
        auto *layout = new QVBoxLayout(hint);
        layout->setSpacing(0);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addStretch();
        auto *icon = new QLabel(hint);
        icon->setFixedSize(50, 50);
        icon->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        icon->setStyleSheet(QStringLiteral("image: url(':/icon/images/no_camera_icon.png')"));
        layout->addWidget(icon, 0, Qt::AlignHCenter);
        layout->addStretch();
        hint->setStyleSheet(UiResourceManager::instance()->getBackground(QStringLiteral("noCameraBk")));
        break;
    }
    }
    createDeviceStatusTextFrame(hint, status);
    hint->show();
    // A new child is stacked on top of its siblings. In a tile with a layout the hint is lowered
    // so that it does not cover the widgets arranged there; without one it stays on top.
    if (layout()) {
        hint->lower();
    }
}

void PreviewFrame::createDeviceStatusTextFrame(QFrame *hintFrame, int status)
{
    auto *textFrame = new QFrame(hintFrame);
    textFrame->setObjectName(QStringLiteral("deviceStatusHintTextFrame"));
    textFrame->setGeometry(0, 0, width(), height());
    textFrame->setStyleSheet(QStringLiteral("background: rgba(58, 65, 81, 200);"));
    // The explicit hide keeps the text frame hidden when the parent hint is shown;
    // showStreamStatusText reveals it.
    textFrame->hide();
    auto *layout = new QVBoxLayout(textFrame);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addStretch();
    auto *label = new QLabel(textFrame);
    label->setObjectName(QStringLiteral("deviceStatusHintLabel"));
    label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    label->setFixedHeight(24);
    label->setAlignment(Qt::AlignCenter);
    label->setAttribute(Qt::WA_TranslucentBackground);
    label->setStyleSheet(QStringLiteral("font-size: 14px; color: white;"));
    layout->addWidget(label);
    layout->addStretch();
    // Must come after the label has its object name and its place under the tile, because
    // setDeviceStatusText searches for it by that name.
    setDeviceStatusText(status);
}

void PreviewFrame::setDeviceStatusText(int status)
{
    auto *label = findChild<QLabel *>(QStringLiteral("deviceStatusHintLabel"));
    if (!label) {
        return;
    }
    static const char *const keys[] = {"camera_closed", "camera_notfound", "camera_error", "camera_unauthorized",
                                       "camera_background"};
    // Status 2 is the first key, so 2 gives camera_closed and 6 gives camera_background. Other
    // values clear the text instead of reading outside the array.
    label->setText(status >= 2 && status <= 6 ? uiString(QLatin1String(keys[status - 2])) : QString());
}

// Replaces the whole sheet set in the constructor. The rule is tied to the object name
// qFrameContent, so it applies only to a widget carrying that name.
void PreviewFrame::setAuthorizeBorder(int state)
{
    setStyleSheet(
        state == 3 || state == 2
            ? QStringLiteral("#qFrameContent {background-color: rgba(0, 0, 0, 2); border: 0px solid #00cab0;}")
            : QStringLiteral("#qFrameContent {background-color: rgba(0, 0, 0, 2); border: 0px solid #00cab002;}"));
}

// The simple bar takes precedence when both are present, and only on that path does the hands-up
// overlay follow the state.
void PreviewFrame::updateUserState(UserState *state)
{
    if (auto *simple = findChild<PreviewControlBar *>(QStringLiteral("simplePreviewControlBar"))) {
        simple->updateUserState(state);
        updateHandsUp(state);
    } else if (auto *bar = findChild<PreviewControlBar *>(QStringLiteral("previewControlBar"))) {
        bar->updateUserState(state);
    }
}

void PreviewFrame::updateHandsUp(UserState *state)
{
    if (currentContextClassMode(0) == 3) {
        return;
    }
    // A square of half the tile's height, centred: a 320x180 tile gives x = 160 - 45 = 115, y = 45
    // and a side of 90.
    const QRect iconGeometry(width() / 2 - height() / 4, height() / 4, height() / 2, height() / 2);
    // Background and icon are created together, so testing the icon covers both. They are built or
    // resized even when the state is null or the overlay is disabled, in which case their
    // visibility stays unchanged.
    if (m_handsUpIcon) {
        m_handsUpBackground->setGeometry(0, 0, width(), height());
        m_handsUpIcon->setGeometry(iconGeometry);
    } else {
        m_handsUpBackground = new QFrame(this);
        m_handsUpBackground->setGeometry(0, 0, width(), height());
        m_handsUpBackground->setStyleSheet(QStringLiteral("background-color:rgba(0,0,0,150);"));
        m_handsUpBackground->hide();
        m_handsUpIcon = new QLabel(m_handsUpBackground);
        m_handsUpIcon->hide();
        m_handsUpIcon->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        m_handsUpIcon->setGeometry(iconGeometry);
        m_handsUpIcon->setStyleSheet(
            QStringLiteral("QLabel {image: url(':/icon/images/icon_handsup_video.png');         "
                           "background-color: transparent;}"));
    }
    if (!state || !m_handsUpEnabled) {
        return;
    }
    const bool up = state->isHandUp();
    FlickerManager *blinker = FlickerManager::findInstance(kFlickHandsUp);
    if (up) {
        blinker->addWidget(m_handsUpIcon);
    } else {
        blinker->removeWidget(m_handsUpIcon);
    }
    m_handsUpIcon->setVisible(up);
    m_handsUpBackground->setVisible(up);
}

// Disabling hides a raised hand at once, and the cleared flag keeps later states from showing it.
// Enabling only sets the flag; the hand reappears with the next updateHandsUp. In class mode 3 the
// call changes nothing, as that mode has no overlay.
void PreviewFrame::setHandsUpEnabled(bool enabled)
{
    if (currentContextClassMode(0) == 3) {
        return;
    }
    if (enabled) {
        m_handsUpEnabled = true;
        return;
    }
    if (m_handsUpIcon) {
        FlickerManager::findInstance(kFlickHandsUp)->removeWidget(m_handsUpIcon);
        m_handsUpIcon->hide();
    }
    if (m_handsUpBackground) {
        m_handsUpBackground->hide();
    }
    m_handsUpEnabled = false;
}

namespace {

QString hintImage()
{
    ClientContext *context = ClientContext::instance();
    // Any language other than "en", or a missing context, falls back to the cn picture.
    return context && context->language() == QLatin1String("en")
               ? QStringLiteral(":icon/images/icon_preview_hint_label_en.png")
               : QStringLiteral(":icon/images/icon_preview_hint_label_cn.png");
}

} // namespace

PreviewHintLabel::PreviewHintLabel(QWidget *parent)
    : QLabel(parent)
{
    setObjectName(QStringLiteral("onPreviewHint"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFixedSize(214, 30);
    setGeometry(63, 10, 214, 30);
    setToolTip(uiString(QStringLiteral("recording")));
    setStyleSheet(
        QStringLiteral("QLabel { image: url('%1');} QToolTip{background-color:white;color:black;}").arg(hintImage()));
    hide();
}

void PreviewHintLabel::setHintVisible(bool visible)
{
    // The sheet is rebuilt on each call so that the picture follows the language in use at that
    // moment.
    setStyleSheet(QStringLiteral("QLabel { image: url('%1');}").arg(hintImage()));
    setVisible(visible);
}
