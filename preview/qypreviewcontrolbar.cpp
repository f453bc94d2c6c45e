/*
 * Builds the buttons once in setupUi, from the class mode and the role of the current user, and
 * leaves a button pointer null where that user is not to have it. Later updates test the pointers,
 * then restyle or show the buttons from the holder's state. updateWidth does not measure the
 * buttons: it computes the width from the same conditions that show them, so a change to one must
 * be matched in the other. The result goes out through signal_widthChanged to the surrounding
 * window.
 */
#include "preview/qypreviewcontrolbar.h"

#include "model/classentry.h"
#include "model/clientcontext.h"
#include "model/classcontroller.h"
#include "model/currentcontext.h"
#include "model/notificationcenter.h"
#include "model/user.h"
#include "preview/videoholder.h"
#include "store/profile.h"
#include "widgets/uihelpers.h"
#include "widgets/uiresourcemanager.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QStyleOption>
#include <QStylePainter>
#include <QVBoxLayout>
#include <QtDebug>

namespace {

// The exact word "enabled" is required; other text removes the reward button in setupUi and its
// share of the width in updateWidth.
bool rewardEnabled()
{
    return Profile::instance()->stringValue(QStringLiteral("control.reward"), QStringLiteral("enabled")) ==
           QLatin1String("enabled");
}

QString tip(const char *key)
{
    return UiResourceManager::instance()->getString(QLatin1String(key));
}

} // namespace

QyPreviewControlBar::QyPreviewControlBar(QWidget *parent, PreviewVideoHolder *holder)
    : PreviewControlBar(parent, holder)
{}

void QyPreviewControlBar::setupUi()
{
    const int mode = currentContextClassMode(0);
    // Read once, at setup. The size serves the buttons and also the sums in updateWidth, so both
    // must use this field.
    m_iconSize = (mode == 1 || mode == 3) ? 30 : 23;
    setObjectName(QStringLiteral("qyPreviewControlBar"));
    // The two styles differ in the alpha of the background, 204 against 0; updateWidth switches
    // between them.
    m_normalStyle = QStringLiteral("QFrame {background-color:rgba(58, 69, 81, 204); border: none; border-radius: "
                                   "17px;}QToolTip {background-color:white;}");
    m_transparentStyle = QStringLiteral("QFrame {background-color:rgba(58, 69, 81, 0); border: none; "
                                        "border-radius: 17px;}QToolTip {background-color:white;}");
    setStyleSheet(m_normalStyle);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFixedHeight(34);
    // A starting width, replaced by the first updateWidth that finds a member.
    setFixedWidth(210);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_buttonsFrame = new QFrame(this);
    m_buttonsFrame->setObjectName(QStringLiteral("qyPreviewControlContent"));
    m_buttonsFrame->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_buttonsFrame->setAttribute(Qt::WA_TranslucentBackground);
    column->addWidget(m_buttonsFrame, 0, Qt::AlignVCenter);
    auto *row = new QHBoxLayout(m_buttonsFrame);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    // Together with the stretch added last, this keeps the visible buttons centred, however many
    // are hidden.
    row->addStretch(1);

    const QSize size(m_iconSize, m_iconSize);
    const bool teacher = currentContextUserIsTeacher();
    // Buttons appear from left to right in the order they are added. Without focus, a click on one
    // does not take the keyboard from the widget in use.
    auto add = [&](QPushButton *button) {
        button->setFocusPolicy(Qt::NoFocus);
        row->addWidget(button);
        return button;
    };
    // The button exists for a teacher outside mode 3 while rewards are enabled. It starts hidden,
    // and onClassStatusUpdated shows it once the class is ongoing and the member is a student.
    if (teacher && mode != 3 && rewardEnabled()) {
        m_rewardButton = add(createButton(
            QStringLiteral("rewardButton"), size, QStringLiteral(":/icon/images/preview/bar_reward"),
            QStringLiteral(":/icon/images/preview/bar_reward_hover"), tip("preview_control_bar_tooltip_reward")));
        m_rewardButton->hide();
        connect(m_rewardButton, &QPushButton::clicked, this, &PreviewControlBar::reward);
    }
    if (teacher && mode != 3) {
        m_authorizeButton = add(createButton(
            QStringLiteral("authorizeButton"), size, QStringLiteral(":/icon/images/preview/bar_authorize"),
            QStringLiteral(":/icon/images/preview/bar_authorize"), tip("preview_control_bar_tooltip_authorize")));
        m_authorizeButton->hide();
        connect(m_authorizeButton, &QPushButton::clicked, this, &PreviewControlBar::authorizeOperation);
    }
    // Until the first rendering tells the camera's state, the button shows
    // the open camera, the state of a tile that renders at all.
    m_cameraButton = add(createButton(
        QStringLiteral("controlCameraButton"), size, QStringLiteral(":/icon/images/preview/bar_camera_open.png"),
        QStringLiteral(":/icon/images/preview/bar_camera_open.png"), tip("preview_control_bar_tooltip_camera")));
    connect(m_cameraButton, &QPushButton::clicked, this, &PreviewControlBar::toggleCamera);
    m_micButton = add(createButton(
        QStringLiteral("controlMicButton"), size, QStringLiteral(":/icon/images/preview/bar_mic_open"),
        QStringLiteral(":/icon/images/preview/bar_mic_open"), tip("preview_control_bar_tooltip_microphone")));
    connect(m_micButton, &QPushButton::clicked, this, &PreviewControlBar::toggleMic);
    // Needs three things at once: a teacher, mode 4 and the "partial" setting. Otherwise the
    // pointer stays null and updateBoardButton does nothing.
    if (teacher && mode == 4 && currentContextConfig(QStringLiteral("smallClassMode")) == QLatin1String("partial")) {
        m_authorizeStreamButton = add(createButton(
            QStringLiteral("authorizeStreamButton"), size, QStringLiteral(":/icon/images/icon_enter_board"),
            QStringLiteral(":/icon/images/icon_enter_board_hover"), tip("preview_control_bar_tooltip_show")));
        connect(m_authorizeStreamButton, &QPushButton::clicked, this, &QyPreviewControlBar::toggleAuthorizeStream);
    }
    row->addStretch(1);
}

void QyPreviewControlBar::setVideoHolder(PreviewVideoHolder *holder)
{
    // Nothing is redrawn here, so the buttons keep the former member's look until the next update.
    m_holder = holder;
}

QPushButton *QyPreviewControlBar::createButton(const QString &name, const QSize &size, const QString &normalIcon,
                                               const QString &hoverIcon, const QString &toolTip)
{
    // The bar is just the first parent: adding the button to the row's layout moves it under
    // m_buttonsFrame.
    auto *button = new QPushButton(this);
    button->setObjectName(name);
    button->setFixedSize(size);
    button->setToolTip(toolTip);
    button->setStyleSheet(imageButtonStyle(normalIcon, hoverIcon));
    return button;
}

void QyPreviewControlBar::updateCameraButton()
{
    if (!m_holder || !m_cameraButton) {
        return;
    }
    // State 1 shows the open camera, other values the closed one. The same image serves as hover
    // image, so pointing at the button does not suggest another state.
    const QString image = m_holder->cameraState() == 1 ? QStringLiteral(":/icon/images/preview/bar_camera_open.png")
                                                       : QStringLiteral(":/icon/images/preview/bar_camera_close.png");
    setButtonStyle(m_cameraButton, imageButtonStyle(image, image));
    // The image alone does not tell whether the camera can be switched, so an unavailable one also
    // disables the button.
    m_cameraButton->setEnabled(!isCameraUnavailable());
}

void QyPreviewControlBar::updateMicButton()
{
    if (!m_holder || !m_micButton) {
        return;
    }
    const QString image = m_holder->microphoneState() == 1 ? QStringLiteral(":/icon/images/preview/bar_mic_open.png")
                                                           : QStringLiteral(":/icon/images/preview/bar_mic_close.png");
    setButtonStyle(m_micButton, imageButtonStyle(image, image));
}

void QyPreviewControlBar::updateAuthorizeButton()
{
    if (!m_holder || !m_authorizeButton) {
        return;
    }
    // The hover image doubles as the "granted" look, and the tool tip names the action a click
    // would take, not the present state.
    const QString image = m_authorized ? QStringLiteral(":/icon/images/preview/bar_authorize_hover.png")
                                       : QStringLiteral(":/icon/images/preview/bar_authorize.png");
    setButtonStyle(m_authorizeButton, imageButtonStyle(image, image));
    m_authorizeButton->setToolTip(m_authorized ? tip("preview_control_bar_tooltip_unauthorize")
                                               : tip("preview_control_bar_tooltip_authorize"));
}

// A null entry counts as a class that is not ongoing, and a missing holder as no student, so both
// hide the buttons. The width is computed afterwards from the same facts.
void QyPreviewControlBar::onClassStatusUpdated(const ClassEntry *entry)
{
    const bool ongoing = entry && entry->status() == ClassEntry::StatusOngoing;
    const User *member = m_holder ? m_holder->user() : nullptr;
    const bool student = member && member->isStudent();
    if (m_rewardButton) {
        m_rewardButton->setVisible(ongoing && student);
    }
    if (m_authorizeButton) {
        const ClassController *controller = currentContextController();
        // Unlike the reward button, this one also disappears while the screen is shared, which is
        // why updateWidth counts one button fewer then.
        m_authorizeButton->setVisible(ongoing && student && !(controller && controller->isSharingScreen()));
    }
    updateWidth();
}

void QyPreviewControlBar::previewRendered()
{
    PreviewControlBar::previewRendered();
    if (m_holder && m_authorizeStreamButton) {
        updateBoardButton();
        m_authorizeStreamButton->hide();
    }
    updateWidth();
}

void QyPreviewControlBar::updateBoardButton()
{
    if (!m_holder || !m_authorizeStreamButton) {
        return;
    }
    // Any state other than 0 counts as being on the board and shows the icon for leaving it.
    const bool onBoard = m_holder->streamAuthorizeState() != 0;
    const QString name =
        onBoard ? QStringLiteral(":/icon/images/icon_leave_board") : QStringLiteral(":/icon/images/icon_enter_board");
    setButtonStyle(m_authorizeStreamButton, imageButtonStyle(name, name + QStringLiteral("_hover")));
}

void QyPreviewControlBar::toggleAuthorizeStream()
{
    qInfo() << "PreviewControlBar::toggleAuthorizeStream";
    const User *member = m_holder ? m_holder->user() : nullptr;
    if (!member) {
        return;
    }
    // The state is stored before the signal goes out, so a directly connected receiver already
    // reads 1 from the holder.
    m_holder->setStreamAuthorizeState(1);
    emit NotificationCenter::instance()->signal_controlUserStream(member->id(), 3);
}

// With icons of 23, a student in an ongoing class gets 4 + 4 * 23 + 16 = 112, or 112 - 27 = 85
// without rewards. Before or after class it is 4 + 2 * 23 + 8 = 58, the same as for a teacher.
// With icons of 30, the first case gives 140.
void QyPreviewControlBar::updateWidth()
{
    const User *member = m_holder ? m_holder->user() : nullptr;
    // Without a member there is nothing to size for: the last width stays and no signal is sent.
    if (!member) {
        return;
    }
    const int s = m_iconSize;
    int width = 4;
    const ClassController *controller = currentContextController();
    const bool sharing = controller && controller->isSharingScreen();
    // While sharing, a teacher's tile keeps room for one button on a clear background, 4 + 23 + 6
    // = 33, and a student's for three, 4 + 3 * 27 = 85. Mode 3 takes the ordinary sums even while
    // sharing.
    if (sharing && currentContextClassMode(0) != 3) {
        if (member->isTeacher()) {
            width += s + 6;
            setStyleSheet(m_transparentStyle);
        } else {
            width += 3 * (s + 4);
            setStyleSheet(m_normalStyle);
        }
    } else {
        setStyleSheet(m_normalStyle);
        if (member->isTeacher()) {
            width += 2 * s + 8;
        } else {
            const ClassEntry *entry = currentContextClass();
            if (entry && entry->status() == ClassEntry::StatusOngoing) {
                width += 4 * s + 16;
                if (!rewardEnabled()) {
                    width -= s + 4;
                }
            } else {
                width += 2 * s + 8;
            }
        }
    }
    // The width must be set before the signal, because the control frame reads the bar's width to
    // place itself. The signal is sent even if the width is unchanged; the receiver compares.
    setFixedWidth(width);
    emit signal_widthChanged(width);
}

void QyPreviewControlBar::paintEvent(QPaintEvent *)
{
    // The style sheet's rounded background, as a plain frame paints it.
    QStyleOption option;
    // Gives the style this widget's rectangle, palette and state, from which it draws the style
    // sheet background.
    option.initFrom(this);
    QStylePainter painter(this);
    painter.drawPrimitive(QStyle::PE_Widget, option);
}
