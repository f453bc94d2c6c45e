/*
 * Shows a member's name over a video holder and, for a teacher, buttons that act on that member's
 * camera, microphone, drawing permission and rewards. setupUi builds the widgets and subscribes to
 * class and holder signals; previewRendered then fills the bar and previewReseted empties and
 * hides it. Camera and microphone clicks go to the device controller and do not touch the icons,
 * which are redrawn from the holder's state when it reports a device change. The permission icon
 * follows m_authorized, which updateAuthorizeState sets.
 */
#include "preview/previewcontrolbar.h"

#include "model/classentry.h"
#include "model/clientcontext.h"
#include "model/currentcontext.h"
#include "widgets/mainwindowbase.h"
#include "model/classcontroller.h"
#include "model/notificationcenter.h"
#include "model/user.h"
#include "model/usermanager.h"
#include "model/userstate.h"
#include "devices/devicecontroller.h"
#include "preview/videoholder.h"
#include "report/reportcatalogue.h"
#include "report/scribblereports.h"
#include "store/profile.h"
#include "preview/classreward.h"
#include "widgets/confirmdialog.h"
#include "widgets/toasttipmanager.h"
#include "widgets/uihelpers.h"
#include "widgets/uiresourcemanager.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtDebug>

namespace {

QString uiString(const QString &key)
{
    return UiResourceManager::instance()->getString(key);
}

// Fills in what the camera and microphone reports have in common, so the callers pass just the
// code, the sub-option, the parameters and the extra text.
void reportToggle(const QString &code, const QString &subopt, const ReportParams &params, const QString &extra)
{
    reportKeyTipWithParams(QStringLiteral("common"), code, subopt, params, 0, extra, QString());
}

} // namespace

PreviewControlBar::PreviewControlBar(QWidget *parent, PreviewVideoHolder *holder)
    : QFrame(parent)
    , m_holder(holder)
{
    // Connected here and not in setupUi: slot_unmuteActor touches no widget, so it can work before
    // the interface is built.
    connect(NotificationCenter::instance(), &NotificationCenter::signal_unmuteActor, this,
            &PreviewControlBar::slot_unmuteActor);
}

PreviewControlBar::~PreviewControlBar() = default;

PreviewVideoHolder *PreviewControlBar::videoHolder() const
{
    return m_holder.data();
}

// Call it once per bar: a second call would build a second set of widgets and connect the hub's
// signals again, making each slot run twice.
void PreviewControlBar::setupUi()
{
    setObjectName(QStringLiteral("previewControlBar"));
    setStyleSheet(QStringLiteral("QToolTip {background-color:white;}"));
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(45);

    auto *column = new QVBoxLayout(this);
    column->setSpacing(0);
    column->setContentsMargins(0, 0, 0, 0);
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    m_nameFrame = new QFrame(this);
    m_nameFrame->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_nameFrame->setFixedHeight(30);
    m_nameFrame->setLayout(row);
    m_nameFrame->setAttribute(Qt::WA_TranslucentBackground);
    // Outside modes 2 and 4 the name row starts hidden, and enterEvent brings it up when the
    // pointer first moves over the bar.
    if (currentContextClassMode(0) != 2 && currentContextClassMode(0) != 4) {
        m_nameFrame->hide();
    }
    // The stretch pushes the row to the bottom: of the 45 pixels, 30 are the row and 3 the gap
    // below it, which leaves 12 free above.
    column->addStretch(1);
    column->addWidget(m_nameFrame);
    column->addSpacing(3);

    m_userNameLabel = new QLabel(m_nameFrame);
    m_userNameLabel->setObjectName(QStringLiteral("actorNameLabel"));
    // Plain text keeps a name that contains markup from being rendered as rich text.
    m_userNameLabel->setTextFormat(Qt::PlainText);
    m_userNameLabel->setStyleSheet(UiResourceManager::instance()->getBackground(QStringLiteral("clearBackground")));
    m_userNameLabel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_userNameLabel->setFixedHeight(26);
    row->setSpacing(4);
    row->addWidget(m_userNameLabel, 0, Qt::AlignVCenter);
    row->addStretch(1);

    m_buttonsFrame = new QFrame(m_nameFrame);
    m_buttonsFrame->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_buttonsFrame->setAttribute(Qt::WA_TranslucentBackground);
    row->addWidget(m_buttonsFrame, 0, Qt::AlignVCenter);
    row->addSpacing(6);
    auto *buttons = new QHBoxLayout(m_buttonsFrame);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(2);

    const User *me = currentContextUser();
    // Which buttons exist is settled here, from the current user's role and the member the holder
    // shows at this moment. The other methods must therefore test a button pointer before they use
    // it.
    if (me && me->isTeacher()) {
        const User *member = m_holder ? m_holder->user() : nullptr;
        const bool isStudent = member && member->isStudent();
        const QSize size(26, 26);
        // Wires one button into the row. Without a focus policy a click does not take the keyboard
        // focus away from where the teacher is typing. The reward and authorize buttons are passed
        // as not visible, since onClassStatusUpdated shows them once the class is ongoing.
        const auto add = [&](QPushButton *button, const QString &tooltipKey, void (PreviewControlBar::*slot)(),
                             bool visible) {
            button->setToolTip(uiString(tooltipKey));
            button->setFocusPolicy(Qt::NoFocus);
            buttons->addWidget(button);
            connect(button, &QPushButton::clicked, this, slot);
            button->setVisible(visible);
        };
        if (Profile::instance()->stringValue(QStringLiteral("control.reward"), QStringLiteral("enabled")) ==
                QLatin1String("enabled") &&
            isStudent) {
            m_rewardButton =
                createButton(QStringLiteral("rewardButton"), size, QStringLiteral(":/icon/images/icon_qy_reward.png"),
                             QStringLiteral(":/icon/images/icon_qy_reward_hover.png"), QString());
            add(m_rewardButton, QStringLiteral("preview_control_bar_tooltip_reward"), &PreviewControlBar::reward,
                false);
        }
        // Mode 1000 drops the camera button but keeps the microphone one below; mode 3 drops both.
        if (currentContextClassMode(0) != 3 && currentContextClassMode(0) != 1000) {
            m_cameraButton = createButton(QStringLiteral("controlCameraButton"), size,
                                          QStringLiteral(":/icon/images/icon_open_camera.png"),
                                          QStringLiteral(":/icon/images/icon_open_camera_hover.png"), QString());
            add(m_cameraButton, QStringLiteral("preview_control_bar_tooltip_camera"), &PreviewControlBar::toggleCamera,
                true);
        }
        if (currentContextClassMode(0) != 3) {
            m_micButton = createButton(QStringLiteral("controlMicButton"), size,
                                       QStringLiteral(":/icon/images/icon_open_mic.png"),
                                       QStringLiteral(":/icon/images/icon_open_mic_hover.png"), QString());
            add(m_micButton, QStringLiteral("preview_control_bar_tooltip_microphone"), &PreviewControlBar::toggleMic,
                true);
        }
        if (isStudent) {
            m_authorizeButton = createButton(QStringLiteral("authorizeButton"), size,
                                             QStringLiteral(":/icon/images/icon_unauthorized.png"),
                                             QStringLiteral(":/icon/images/icon_unauthorized_hover.png"), QString());
            add(m_authorizeButton, QStringLiteral("preview_control_bar_tooltip_authorize"),
                &PreviewControlBar::authorizeOperation, false);
        }
    }

    NotificationCenter *hub = NotificationCenter::instance();
    // The three signals share one slot because visibility is worked out from the entry's status,
    // whichever event brought it.
    connect(hub, &NotificationCenter::signal_classStarted, this, &PreviewControlBar::onClassStatusUpdated);
    connect(hub, &NotificationCenter::signal_classEnd, this, &PreviewControlBar::onClassStatusUpdated);
    connect(hub, &NotificationCenter::signal_classStatusUpdated, this, &PreviewControlBar::onClassStatusUpdated);
    connectHolder();
}

// Subscribes to the current holder, if there is one. Each call adds connections, so setVideoHolder
// drops the old holder's before it calls this.
void PreviewControlBar::connectHolder()
{
    if (!m_holder) {
        return;
    }
    connect(m_holder, &VideoHolder::signal_rendered, this, &PreviewControlBar::previewRendered);
    connect(m_holder, &VideoHolder::signal_reseted, this, &PreviewControlBar::previewReseted);
    connect(m_holder, &VideoHolder::signal_streamDeviceStatusUpdated, this,
            &PreviewControlBar::streamDeviceStatusUpdated);
}

void PreviewControlBar::disconnectHolder()
{
    if (m_holder) {
        // The null signal and slot act as wildcards: everything this holder sends to this bar is
        // cut, while its other receivers and the bar's hub connections stay.
        disconnect(m_holder, nullptr, this, nullptr);
    }
}

// The early return for the same holder prevents duplicate connections. Otherwise the order
// matters: disconnectHolder works on m_holder, so it has to run before the pointer is replaced.
// The bar's contents are not refreshed here; that happens when the new holder signals that it has
// rendered.
void PreviewControlBar::setVideoHolder(PreviewVideoHolder *holder)
{
    if (holder == m_holder) {
        return;
    }
    disconnectHolder();
    m_holder = holder;
    connectHolder();
}

QPushButton *PreviewControlBar::createButton(const QString &name, const QSize &size, const QString &normalIcon,
                                             const QString &hoverIcon, const QString &toolTip)
{
    // The bar is just the first parent: adding the button to the row's layout in setupUi moves it
    // under m_buttonsFrame.
    auto *button = new QPushButton(this);
    button->setObjectName(name);
    button->setFixedSize(size);
    button->setToolTip(toolTip);
    button->setStyleSheet(imageButtonStyle(normalIcon, hoverIcon));
    return button;
}

void PreviewControlBar::setNameFrameVisible(bool visible)
{
    if (m_nameFrame) {
        m_nameFrame->setVisible(visible);
    }
}

// Finds the button by object name among the bar's descendants on each call, so it does nothing
// while no such child exists.
void PreviewControlBar::setToPrimaryButtonVisible(bool visible)
{
    if (auto *button = findChild<QWidget *>(QStringLiteral("toPrimaryButton"))) {
        button->setVisible(visible);
    }
}

// States 3 to 6 count as unavailable, which makes updateCameraButton disable the button. Without a
// holder the answer is false.
bool PreviewControlBar::isCameraUnavailable() const
{
    if (!m_holder) {
        return false;
    }
    const int state = m_holder->cameraState();
    return state >= 3 && state <= 6;
}

// Brings the whole bar in line with the member now shown. A holder without a member hides the bar;
// otherwise it is shown first and then each part is updated from the holder, the class and the
// member's state.
void PreviewControlBar::previewRendered()
{
    if (!m_holder) {
        return;
    }
    const User *member = m_holder->user();
    if (!member) {
        hide();
        return;
    }
    show();
    const bool hasVideo = m_holder->streamTypes() & 1u;
    ClassController *controller = currentContextController();
    const bool sharing = controller && controller->isSharingScreen();
    if (m_cameraButton) {
        // A student's camera button is shown even without video, so the teacher can switch the
        // camera on. For anyone else it needs video and, outside mode 3, no screen sharing: a
        // teacher's own picture in mode 2 loses the button while the screen is shared.
        m_cameraButton->setVisible((hasVideo && !(sharing && currentContextClassMode(0) != 3)) || member->isStudent());
        if (hasVideo) {
            updateCameraButton();
        }
    }
    if (m_micButton) {
        m_micButton->setVisible(hasVideo);
        if (hasVideo) {
            updateMicButton();
        }
    }
    // Reuses the status slot, so the reward and authorize buttons are right at once and need not
    // wait for the next class signal.
    onClassStatusUpdated(currentContextClass());
    if (m_userNameLabel) {
        // A stream with bit 4 set is shown without a name.
        if (m_holder->streamTypes() & 4u) {
            m_userNameLabel->clear();
        } else {
            setUserName(member->name());
        }
    }
    const User *me = currentContextUser();
    if (me && me->isTeacher()) {
        const UserState *state = UserManager::instance()->getUserState(member->id());
        // Code 0 makes the value count; a member without a stored state is taken as not
        // authorized.
        updateAuthorizeState(member->id(), 0, state && state->isAuthorized());
    }
}

void PreviewControlBar::previewReseted()
{
    // Cleared so that the permission of the member who leaves is not carried over to the next one
    // shown.
    m_authorized = false;
    if (m_userNameLabel) {
        m_userNameLabel->clear();
    }
    hide();
}

void PreviewControlBar::onClassStarted(const ClassEntry *) {}

void PreviewControlBar::onClassEnded(const ClassEntry *) {}

// A null entry counts as a class that is not running, so both buttons are hidden. The authorize
// button is also hidden while the screen is shared.
void PreviewControlBar::onClassStatusUpdated(const ClassEntry *entry)
{
    const bool started = entry && entry->status() == ClassEntry::StatusOngoing;
    if (m_rewardButton) {
        m_rewardButton->setVisible(started);
    }
    if (m_authorizeButton) {
        ClassController *controller = currentContextController();
        m_authorizeButton->setVisible(started && !(controller && controller->isSharingScreen()));
    }
}

// The stream type is a bit set: 1 is the camera and 2 the microphone, so a value of 3 refreshes
// both. The status argument is ignored because the update methods read the state from the holder.
// Before rendering the signal can be dropped, as previewRendered refreshes the buttons itself.
void PreviewControlBar::streamDeviceStatusUpdated(StreamType streamType, StreamDeviceStatus)
{
    if (!m_holder || !m_holder->isRendered()) {
        return;
    }
    if ((streamType & 1) && m_cameraButton) {
        updateCameraButton();
    }
    if ((streamType & 2) && m_micButton) {
        updateMicButton();
    }
}

// State 1 gives the opened icon and any other state the closed one. With state 2 the button looks
// closed but can be clicked; with state 4 it looks closed and is disabled.
void PreviewControlBar::updateCameraButton()
{
    if (!m_holder || !m_cameraButton) {
        return;
    }
    if (m_holder->cameraState() == 1) {
        setButtonStyle(m_cameraButton,
                       imageButtonStyle(QStringLiteral(":/icon/images/icon_qy_opened_camera.png"),
                                        QStringLiteral(":/icon/images/icon_qy_opened_camera_hover.png")));
    } else {
        setButtonStyle(m_cameraButton,
                       imageButtonStyle(QStringLiteral(":/icon/images/icon_qy_closed_camera.png"),
                                        QStringLiteral(":/icon/images/icon_qy_closed_camera_hover.png")));
    }
    m_cameraButton->setEnabled(!isCameraUnavailable());
}

void PreviewControlBar::setButtonStyle(QWidget *button, const QString &style)
{
    // Each style sheet set re-renders the icons into Qt's pixmap cache: a bar
    // that takes a holder again on every page turn keeps an unchanged sheet.
    if (button->styleSheet() != style) {
        button->setStyleSheet(style);
    }
}

// The same picture serves as normal and hover icon, and unlike the camera button this one is not
// disabled for any state.
void PreviewControlBar::updateMicButton()
{
    if (!m_holder || !m_micButton) {
        return;
    }
    const QString image = m_holder->microphoneState() == 1 ? QStringLiteral(":/icon/images/preview/bar_mic_open.png")
                                                           : QStringLiteral(":/icon/images/preview/bar_mic_close.png");
    setButtonStyle(m_micButton, imageButtonStyle(image, image));
}

// Draws what m_authorized holds, so the flag has to be set before the call.
void PreviewControlBar::updateAuthorizeButton()
{
    if (!m_authorizeButton) {
        return;
    }
    m_authorizeButton->setStyleSheet(
        m_authorized ? imageButtonStyle(QStringLiteral(":/icon/images/icon_authorized.png"),
                                        QStringLiteral(":/icon/images/icon_authorized_hover.png"))
                     : imageButtonStyle(QStringLiteral(":/icon/images/icon_unauthorized.png"),
                                        QStringLiteral(":/icon/images/icon_unauthorized_hover.png")));
}

// Shortens the name to the room left of the buttons. In a bar 200 wide with 80 of buttons, 200 -
// 80 - 10 leaves 110 pixels, and a longer name ends in an ellipsis. An empty name hides the label
// and leaves its old text.
void PreviewControlBar::setUserName(const QString &name)
{
    if (!m_userNameLabel) {
        return;
    }
    if (name.isEmpty()) {
        m_userNameLabel->hide();
        return;
    }
    // The buttons' place must be known before the free width is.
    if (layout()) {
        layout()->activate();
    }
    const int free = width() - (m_buttonsFrame ? m_buttonsFrame->width() : 0) - 10;
    // In a very narrow bar the difference turns negative, so it is held at 0.
    const QString elided = m_userNameLabel->fontMetrics().elidedText(name, Qt::ElideRight, qMax(0, free));
    m_userNameLabel->setText(elided);
    // The label has a fixed size policy, so its width must be set again for each new text.
    m_userNameLabel->setFixedWidth(m_userNameLabel->fontMetrics().horizontalAdvance(elided) + 2);
    m_userNameLabel->show();
}

void PreviewControlBar::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    const User *member = m_holder ? m_holder->user() : nullptr;
    // Starts from the member's full name and not from the label's shortened text, so that widening
    // the bar brings the cut letters back.
    setUserName(member ? member->name() : QString());
}

void PreviewControlBar::enterEvent(QEvent *event)
{
    QFrame::enterEvent(event);
    if (m_nameFrame) {
        m_nameFrame->show();
    }
}

// The name row is not hidden again here: once enterEvent has shown it, it stays until
// setNameFrameVisible or another caller hides it.
void PreviewControlBar::leaveEvent(QEvent *event)
{
    QFrame::leaveEvent(event);
}

void PreviewControlBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // The tint runs from fully transparent at the top to alpha 50 of 255, about a fifth, at the
    // bottom, so the video stays visible behind the name.
    QLinearGradient gradient(0, 0, 0, height());
    gradient.setColorAt(0, QColor(76, 68, 61, 0));
    gradient.setColorAt(1, QColor(76, 68, 61, 50));
    painter.setBrush(gradient);
    painter.drawRect(rect());
}

// Flips the member's video mute in the device controller and reports the click, with separate
// codes for the teacher's own camera and a student's. Without a member the id is empty and the
// call is still made, but nothing is reported.
void PreviewControlBar::toggleCamera()
{
    qInfo() << "PreviewControlBar::toggleCamera";
    ClassController *controller = currentContextController();
    if (!m_holder || !controller) {
        return;
    }
    const User *member = m_holder->user();
    const QString id = member ? member->id() : QString();
    DeviceController *devices = controller->deviceController();
    // This is the state to reach, not the present one: if the video is on now, mute is true and
    // the report says "off".
    const bool mute = !devices->isVideoMuted(id);
    devices->muteVideo(mute, id);
    qInfo().noquote().nospace() << "--mute video: id=" << id << ", name=" << (member ? member->name() : QString())
                                << ",muted=" << mute;
    if (!member) {
        return;
    }
    const QString button = mute ? QStringLiteral("off") : QStringLiteral("on");
    if (member->isTeacher()) {
        reportToggle(QStringLiteral("3"), QStringLiteral("toggle_camera_self"), {{QStringLiteral("btnname"), button}},
                     mute ? QStringLiteral("toggleCamera-close-self") : QStringLiteral("toggleCamera-open-self"));
        // The signal carries whether the camera is on, hence the negation.
        emit NotificationCenter::instance()->signal_teacherToggleCamera(!mute);
    } else {
        reportToggle(
            QStringLiteral("5"), QStringLiteral("toggle_camera_student"),
            {{QStringLiteral("studentid"), id}, {QStringLiteral("btnname"), button}},
            (mute ? QStringLiteral("toggleCamera-close-student:") : QStringLiteral("toggleCamera-open-student:")) + id);
    }
}

// Returns true when the microphone must stay muted, after showing the tip, and the caller then has
// to stop. Muting passes, and so does the teacher's own microphone; the refusal applies to opening
// another member's while the screen is shared and the controller asks for silence during sharing.
bool PreviewControlBar::refuseMicWhileSharing(bool opening, bool forTeacher)
{
    ClassController *controller = currentContextController();
    if (!opening || forTeacher || !controller || !controller->isSharingScreen() ||
        !controller->muteWhileSharingScreen()) {
        return false;
    }
    popTipDialogWithKey(QStringLiteral("ShareScreenMuteTipsText"), true, MainWindowBase::instance());
    return true;
}

void PreviewControlBar::toggleMic()
{
    qInfo() << "PreviewControlBar::toggleMic";
    ClassController *controller = currentContextController();
    if (!m_holder || !controller) {
        return;
    }
    const User *member = m_holder->user();
    const QString id = member ? member->id() : QString();
    const bool forTeacher = member && member->isTeacher();
    DeviceController *devices = controller->deviceController();
    const bool mute = !devices->isAudioMuted(id);
    // The helper wants to know whether the microphone is being opened, which is the opposite of
    // mute.
    if (refuseMicWhileSharing(!mute, forTeacher)) {
        return;
    }
    // In mode 4 with the "super" setting just the teacher's own microphone can be switched here;
    // for other members the click ends without a tip, whether it would mute or unmute.
    if (currentContextClassMode(0) == 4 &&
        currentContextConfig(QStringLiteral("smallClassMode")) == QLatin1String("super") && !forTeacher) {
        return;
    }
    devices->setAudioMuted(mute, id);
    qInfo().noquote().nospace() << "--mute audio: id=" << id << ", name=" << (member ? member->name() : QString())
                                << ",muted=" << mute;
    // Sent after the controller has been told, and before the member check, so listeners also hear
    // of a change made without a member.
    emit NotificationCenter::instance()->signal_micmuted(mute, id, m_micButton);
    if (!member) {
        return;
    }
    const QString button = mute ? QStringLiteral("off") : QStringLiteral("on");
    if (forTeacher) {
        reportToggle(QStringLiteral("2"), QStringLiteral("toggle_mic_self"), {{QStringLiteral("btnname"), button}},
                     mute ? QStringLiteral("toggleMic-close-self") : QStringLiteral("toggleMic-open-self"));
    } else {
        reportToggle(QStringLiteral("4"), QStringLiteral("toggle_mic_student"),
                     {{QStringLiteral("studentid"), id}, {QStringLiteral("btnname"), button}},
                     (mute ? QStringLiteral("toggleMic-close-student:") : QStringLiteral("toggleMic-open-student:")) +
                         id);
    }
}

// The hub's signal reaches each bar, so a bar acts only when its holder shows that user. It opens
// the microphone and does not toggle: an unmuted one is left alone. The sharing rule of toggleMic
// applies here as well, but no click is reported.
void PreviewControlBar::slot_unmuteActor(const QString &id)
{
    ClassController *controller = currentContextController();
    if (!m_holder || m_holder->userId() != id || !controller) {
        return;
    }
    DeviceController *devices = controller->deviceController();
    if (!devices->isAudioMuted(id)) {
        return;
    }
    const User *member = m_holder->user();
    if (refuseMicWhileSharing(true, member && member->isTeacher())) {
        return;
    }
    devices->setAudioMuted(false, id);
}

void PreviewControlBar::authorizeOperation()
{
    qInfo() << "PreviewControlBar::authorizeOperation: " << !m_authorized;
    ClassController *controller = currentContextController();
    // The limit concerns granting only; withdrawing skips it. With a maximum of 2 and two members
    // already authorized, the next grant ends here with a tip and nothing is changed.
    if (!m_authorized && controller && controller->role() == ClassController::TeacherRole) {
        const int max = controller->maxAuthNumber();
        if (UserManager::instance()->authorizedCount() >= max) {
            QString text = uiString(QStringLiteral("authMaxNumberTipSingle"));
            if (text.isEmpty()) {
                // The fallback needs the %1 so that arg has a place for the number: a limit of 6
                // gives "error:6".
                text = QStringLiteral("error:%1");
            }
            popTipDialog(text.arg(max), true, MainWindowBase::instance());
            return;
        }
    }
    const QString id = m_holder ? m_holder->userId() : QString();
    // Without a holder or user id there is nobody to authorize, so it stops before anything is
    // reported.
    if (id.isEmpty()) {
        return;
    }
    reportScribbleAuth(!m_authorized, id);
    if (UserState *state = UserManager::instance()->getUserState(id)) {
        state->setAuthorized(!m_authorized, false, true);
    }
    const User *me = currentContextUser();
    if (me && me->isTeacher()) {
        const User *member = UserManager::instance()->findUser(id);
        const QString name = member ? member->name() : QString();
        // The two texts take the name differently: the first through a placeholder, the second
        // with the name put in front. Their resource strings have to keep to that form.
        const QString text = m_authorized ? uiString(QStringLiteral("usercannotusescribble")).arg(name)
                                          : name + uiString(QStringLiteral("usercanusescribble"));
        showToast(0, text, 3000);
    }
    if (m_authorizeButton) {
        m_authorizeButton->setToolTip(uiString(m_authorized
                                                   ? QStringLiteral("preview_control_bar_tooltip_authorize")
                                                   : QStringLiteral("preview_control_bar_tooltip_unauthorize")));
    }
}

// Takes in a permission result, and ignores it when it is for a user other than the one shown
// here. A code other than 0 leaves m_authorized as it was, yet the icon is drawn again, so the
// button shows the last accepted state.
void PreviewControlBar::updateAuthorizeState(const QString &userId, int code, bool authorized)
{
    if (!m_authorizeButton || !currentContextClass() || !m_holder || m_holder->userId() != userId) {
        return;
    }
    qInfo().noquote() << "PreviewControlBar::updateAuthorizeState:" << userId << authorized;
    if (code == 0) {
        m_authorized = authorized;
    }
    updateAuthorizeButton();
}

void PreviewControlBar::updateUserState(const UserState *state)
{
    if (state) {
        updateAuthorizeState(state->userId(), 0, state->isAuthorized());
    }
}

// Sends one reward to the member shown. The button is disabled just while this method runs and is
// enabled again whatever the result, since a failed send is only logged. The click is reported
// even when the send fails or there is no reward object.
void PreviewControlBar::reward()
{
    qInfo() << "PreviewControlBar::rewardButton clicked";
    const QString id = m_holder ? m_holder->userId() : QString();
    if (id.isEmpty()) {
        return;
    }
    if (m_rewardButton) {
        m_rewardButton->setEnabled(false);
    }
    if (const QSharedPointer<ClassReward> classReward = ClientContext::instance()->classReward()) {
        const int result = classReward->sendReward({id}, 1, false);
        if (result != ClassReward::NoError) {
            qWarning() << "--[ERROR] onClickClassRewardButton:" << result;
        }
    }
    reportUserOperation(QStringLiteral("common"), QStringLiteral("48"), QStringLiteral("reward_single"),
                        {{QStringLiteral("student_id"), id}}, QStringLiteral("teacher_click_reward_single:") + id, 0);
    if (m_rewardButton) {
        m_rewardButton->setEnabled(true);
    }
}

// The bar moves nothing itself: it hands its holder to whoever listens to the signal.
void PreviewControlBar::toPrimary()
{
    qInfo() << "PreviewControlBar::toPrimary";
    if (m_holder) {
        emit signal_toPrimary(m_holder);
    }
}
