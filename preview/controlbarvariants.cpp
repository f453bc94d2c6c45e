/*
 * Puts a name strip on video tiles in two forms: a one-to-one bar with its own class buttons, and
 * a plain strip that can pass its tile's events on to another control bar. The one-to-one bar
 * chooses its buttons once, in setupUi; class start and rendering then enable them, and a click
 * changes the member's authorisation or asks NotificationCenter for another star. The plain strip
 * shows only the name and forwards rendering, reset, class, device and authorisation events to the
 * attached bar, if there is one.
 */
#include "preview/controlbarvariants.h"

#include "model/classentry.h"
#include "model/clientcontext.h"
#include "model/currentcontext.h"
#include "model/notificationcenter.h"
#include "model/user.h"
#include "model/usermanager.h"
#include "model/userstate.h"
#include "preview/qypreviewcontrolbar.h"
#include "preview/videoholder.h"
#include "widgets/uihelpers.h"
#include "widgets/uiresourcemanager.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtDebug>

namespace {

bool classOngoing()
{
    const ClassEntry *entry = currentContextClass();
    return entry && entry->status() == ClassEntry::StatusOngoing;
}

} // namespace

PreviewControlBar1V1::PreviewControlBar1V1(QWidget *parent, PreviewVideoHolder *holder)
    : PreviewControlBar(parent, holder)
{}

// Call this once, as a second run would connect the slots twice. The choice of buttons is made
// here from the roles and the class mode, so a later change of either adds or removes none. A
// button that is not created leaves its pointer null, which the state setters check for.
void PreviewControlBar1V1::setupUi()
{
    setObjectName(QStringLiteral("previewControlBar"));
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(35);
    auto *column = new QVBoxLayout(this);
    column->setSpacing(0);
    column->setContentsMargins(0, 0, 0, 0);
    m_nameFrame = new QFrame(this);
    m_nameFrame->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_nameFrame->setAttribute(Qt::WA_TranslucentBackground);
    m_nameFrame->setFixedHeight(35);
    auto *row = new QHBoxLayout(m_nameFrame);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    column->addStretch(0);
    column->addWidget(m_nameFrame);
    column->addSpacing(0);

    m_userNameLabel = new QLabel(m_nameFrame);
    m_userNameLabel->setObjectName(QStringLiteral("actorNameLabel"));
    m_userNameLabel->setTextFormat(Qt::PlainText);
    m_userNameLabel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_userNameLabel->setStyleSheet(
        QStringLiteral("color:#3a4551;font-size:16px;background-color:transparent;padding-left:5px;"));
    row->addWidget(m_userNameLabel);
    m_buttonsFrame = new QFrame(m_nameFrame);
    m_buttonsFrame->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_buttonsFrame->setAttribute(Qt::WA_TranslucentBackground);
    row->addWidget(m_buttonsFrame, 0, Qt::AlignRight);
    auto *buttons = new QHBoxLayout(m_buttonsFrame);

    const User *me = currentContextUser();
    const User *member = m_holder ? m_holder->user() : nullptr;
    // A teacher gets the scribble and award buttons over a student's tile; a student, or a teacher
    // over another teacher, gets neither.
    const bool teacherOverStudent = me && me->isTeacher() && member && member->isStudent();
    const QSize size(18, 18);
    if (teacherOverStudent) {
        m_scribbleButton = createButton(QStringLiteral("controlScribbleButton"), size,
                                        QStringLiteral(":/icon/images/icon_unauthorized.png"),
                                        QStringLiteral(":/icon/images/icon_unauthorized_hover.png"), QString());
        connect(m_scribbleButton, &QPushButton::clicked, this, &PreviewControlBar1V1::toggleAuthScribbleButton);
        buttons->addWidget(m_scribbleButton);
        buttons->addSpacing(5);
        m_awardButton = createButton(QStringLiteral("controlAwardButton"), size,
                                     QStringLiteral(":/icon/images/icon_reward_star.png"),
                                     QStringLiteral(":/icon/images/icon_reward_star_hover.png"), QString());
        connect(m_awardButton, &QPushButton::clicked, this, &PreviewControlBar1V1::toggleAwardStarButton);
        buttons->addWidget(m_awardButton);
        buttons->addSpacing(5);
    }
    const bool ownTile = me && member && me->id() == member->id();
    // In mode 1 a teacher gets the camera button on whichever tile this is, a student only where
    // the ids match: student 7 has it on member 7's tile but not on the teacher's.
    if (currentContextClassMode(0) == 1 && me && (me->isTeacher() || (me->isStudent() && ownTile))) {
        m_cameraButton = createButton(QStringLiteral("controlCameraButton"), size,
                                      QStringLiteral(":/icon/images/cobalt/icon_open_camera.png"),
                                      QStringLiteral(":/icon/images/cobalt/icon_open_camera_hover.png"), QString());
        connect(m_cameraButton, &QPushButton::clicked, this, &PreviewControlBar::toggleCamera);
        buttons->addWidget(m_cameraButton);
    }
    // Both start disabled. onClassStarted enables them, or previewRendered if the class is already
    // ongoing when the video appears.
    setScribbleButtonState(0);
    setAwardButtonState(0);
    setStyleSheet(QStringLiteral("background-color:white"));

    if (m_holder) {
        connect(m_holder, &VideoHolder::signal_rendered, this, &PreviewControlBar1V1::previewRendered);
        connect(m_holder, &VideoHolder::signal_reseted, this, &PreviewControlBar1V1::previewReseted);
    }
    connect(NotificationCenter::instance(), &NotificationCenter::signal_classStarted, this,
            &PreviewControlBar1V1::onClassStarted);
    if (member) {
        connect(UserManager::instance()->getUserState(member->id()), &UserState::signal_userStarCountChanged, this,
                &PreviewControlBar1V1::onStarCountChanged);
    }
}

// Modes 0 and 1 share the unauthorised icons and differ only in the enabled flag. Other modes swap
// the icons and leave the flag as it was.
void PreviewControlBar1V1::setScribbleButtonState(int mode)
{
    if (!m_scribbleButton) {
        return;
    }
    if (mode == 1 || mode == 0) {
        m_scribbleButton->setEnabled(mode == 1);
        m_scribbleButton->setStyleSheet(imageButtonStyle(QStringLiteral(":/icon/images/icon_unauthorized.png"),
                                                         QStringLiteral(":/icon/images/icon_unauthorized_hover.png")));
    } else {
        m_scribbleButton->setStyleSheet(imageButtonStyle(QStringLiteral(":/icon/images/icon_authorized.png"),
                                                         QStringLiteral(":/icon/images/icon_authorized_hover.png")));
    }
}

void PreviewControlBar1V1::setAwardButtonState(int mode)
{
    if (!m_awardButton) {
        return;
    }
    if (mode == 1) {
        m_awardButton->setEnabled(true);
        m_awardButton->setStyleSheet(
            imageButtonStyle(QStringLiteral(":/icon/images/cobalt/icon_reward_star.png"),
                             QStringLiteral(":/icon/images/cobalt/icon_reward_star_hover.png")));
    } else if (mode == 0) {
        m_awardButton->setEnabled(false);
        const QString disabled = QStringLiteral(":/icon/images/cobalt/icon_reward_star_disable.png");
        m_awardButton->setStyleSheet(imageButtonStyle(disabled, disabled));
    } else {
        // One image serves both the normal and the hover state, so the button does not react to
        // the pointer. The enabled flag is left alone.
        const QString hover = QStringLiteral(":/icon/images/cobalt/icon_reward_star_hover.png");
        m_awardButton->setStyleSheet(imageButtonStyle(hover, hover));
    }
}

void PreviewControlBar1V1::enableClassButtons()
{
    if (!m_holder) {
        return;
    }
    // Mode 1 must come before mode 3, because mode 3 does not touch the enabled flag. Without it,
    // an already authorised member's button would show the authorised icons while still disabled
    // from setupUi.
    setScribbleButtonState(1);
    setAwardButtonState(1);
    const UserState *state = UserManager::instance()->getUserState(m_holder->userId());
    if (state && state->isAuthorized()) {
        setScribbleButtonState(3);
    }
}

void PreviewControlBar1V1::onClassStarted(const ClassEntry *)
{
    enableClassButtons();
}

void PreviewControlBar1V1::onClassEnded(const ClassEntry *)
{
    if (m_scribbleButton) {
        setScribbleButtonState(0);
    }
}

void PreviewControlBar1V1::previewRendered()
{
    PreviewControlBar::previewRendered();
    // Covers a tile whose video appears after the class has started, when signal_classStarted has
    // already gone out.
    if (classOngoing()) {
        enableClassButtons();
    }
}

void PreviewControlBar1V1::previewReseted()
{
    PreviewControlBar::previewReseted();
    if (m_scribbleButton) {
        m_scribbleButton->hide();
    }
}

// Flips the local flag: from false, the first click gives mode 3 and signals true, the second
// gives mode 1 and signals false. Mode 3 keeps the button enabled, so the same button can take the
// permission back.
void PreviewControlBar1V1::toggleAuthScribbleButton()
{
    if (!m_holder) {
        return;
    }
    m_scribbleAuthorized = !m_scribbleAuthorized;
    setScribbleButtonState(m_scribbleAuthorized ? 3 : 1);
    const QString id = m_holder->userId();
    // The signal goes out before the user state is written, so a directly connected slot that
    // reads UserState can still find the previous value.
    emit signal_authorize(id, m_scribbleAuthorized, false);
    if (UserState *state = UserManager::instance()->getUserState(id)) {
        state->setAuthorized(m_scribbleAuthorized, false, false);
    }
}

// Does not change the count itself: it asks for the next number through NotificationCenter, and
// the bar reacts to a new count in onStarCountChanged. With 9 stars it asks for 10; with 10 it
// sends nothing and disables the button.
void PreviewControlBar1V1::toggleAwardStarButton()
{
    if (!m_holder) {
        return;
    }
    const UserState *state = UserManager::instance()->getUserState(m_holder->userId());
    if (!state || !state->hasStarCount()) {
        return;
    }
    if (state->starCount() < 10) {
        emit NotificationCenter::instance()->signal_setStarNum(m_holder->userId(), state->starCount() + 1);
    } else {
        setAwardButtonState(0);
    }
}

// A count of 9 leaves the button alone, 10 disables it, and 11 disables it and logs a warning. The
// id is not checked because setupUi connects this slot to the tile's own member only.
void PreviewControlBar1V1::onStarCountChanged(const QString &, int starNum)
{
    if (starNum > 9) {
        setAwardButtonState(0);
    }
    if (starNum > 10) {
        qWarning() << "one vesus one, star num big than ten :" << starNum;
    }
}

void PreviewControlBar1V1::paintEvent(QPaintEvent *event)
{
    QFrame::paintEvent(event);
}

void PreviewControlBar1V1::updateCameraButton()
{
    if (!m_holder || !m_cameraButton) {
        return;
    }
    // Only camera state 1 counts as open. Normal and hover images share one base name, for example
    // icon_close_camera.png and icon_close_camera_hover.png, so a new icon needs both files.
    const bool open = m_holder->cameraState() == 1;
    const QString name = open ? QStringLiteral("icon_open_camera") : QStringLiteral("icon_close_camera");
    m_cameraButton->setStyleSheet(
        imageButtonStyle(QStringLiteral(":/icon/images/cobalt/") + name + QStringLiteral(".png"),
                         QStringLiteral(":/icon/images/cobalt/") + name + QStringLiteral("_hover.png")));
    m_cameraButton->setEnabled(!isCameraUnavailable());
}

SimplePreviewControlBar::SimplePreviewControlBar(QWidget *parent, PreviewVideoHolder *holder)
    : PreviewControlBar(parent, holder)
{
    // This connection can be made before setupUi, because its slot touches only the attached bar
    // and returns when there is none.
    if (holder) {
        connect(holder, &VideoHolder::signal_streamDeviceStatusUpdated, this,
                &SimplePreviewControlBar::streamDeviceStatusUpdated);
    }
}

void SimplePreviewControlBar::setupUi()
{
    setObjectName(QStringLiteral("simplePreviewControlBar"));
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(50);
    // The row has no parent yet; setLayout below gives it to m_nameFrame, and Qt then reparents
    // the label and the placeholder to that frame.
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 10);
    row->addSpacing(10);
    m_userNameLabel = new QLabel(this);
    m_userNameLabel->setObjectName(QStringLiteral("actorNameLabel"));
    m_userNameLabel->setTextFormat(Qt::PlainText);
    m_userNameLabel->setStyleSheet(QStringLiteral(
        "background-color:rgba(255,255,255,0);color:#ffffff;border: none;font: 14px\"Microsoft YaHei UI\";"));
    m_userNameLabel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_userNameLabel->setFixedHeight(20);
    if (m_holder && m_holder->user()) {
        m_userNameLabel->setText(m_holder->user()->name());
    }
    auto *nameColumn = new QVBoxLayout;
    nameColumn->setContentsMargins(0, 0, 0, 0);
    nameColumn->setSpacing(0);
    nameColumn->addStretch(0);
    nameColumn->addWidget(m_userNameLabel);
    nameColumn->addSpacing(5);
    row->addLayout(nameColumn);
    row->addStretch(1);
    if (currentContextClassMode(0) != 1 && currentContextClassMode(0) != 3) {
        auto *placeholder = new QFrame(this);
        placeholder->setStyleSheet(QStringLiteral("background:transparent;"));
        placeholder->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        placeholder->setFixedSize(30, 35);
        auto *inner = new QVBoxLayout(placeholder);
        inner->addSpacing(5);
        row->addWidget(placeholder);
        row->addSpacing(5);
    }
    m_nameFrame = new QFrame(this);
    m_nameFrame->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_nameFrame->setAttribute(Qt::WA_TranslucentBackground);
    m_nameFrame->setLayout(row);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addStretch(1);
    column->addWidget(m_nameFrame);

    if (m_holder) {
        connect(m_holder, &VideoHolder::signal_rendered, this, &SimplePreviewControlBar::previewRendered);
        connect(m_holder, &VideoHolder::signal_reseted, this, &SimplePreviewControlBar::previewReseted);
        connect(m_holder, &PreviewVideoHolder::signal_streamAuthorizeStateChanged, this,
                &SimplePreviewControlBar::onStreamAuthorizeStateChanged);
    }
    NotificationCenter *hub = NotificationCenter::instance();
    connect(hub, &NotificationCenter::signal_classStarted, this, &SimplePreviewControlBar::onClassStatusUpdated);
    connect(hub, &NotificationCenter::signal_classEnd, this, &SimplePreviewControlBar::onClassStatusUpdated);
    connect(hub, &NotificationCenter::signal_classStatusUpdated, this, &SimplePreviewControlBar::onClassStatusUpdated);
}

// The flag and the holder are copied before previewRendered, because rendering code works from the
// holder; PreviewControlBar1V1, for one, enables nothing without it. The direct call brings the
// bar up at once instead of at the holder's next rendered signal.
void SimplePreviewControlBar::attachControlBar(PreviewControlBar *bar)
{
    if (!bar || bar == m_attachedBar) {
        return;
    }
    m_attachedBar = bar;
    bar->m_authorized = m_authorized;
    bar->m_holder = m_holder;
    bar->previewRendered();
}

// The flag is read back before previewReseted can alter it, so the next bar attached starts with
// the same value. A bar destroyed while attached has already cleared the QPointer, and this strip
// then keeps its old flag.
void SimplePreviewControlBar::detachControlBar()
{
    if (!m_attachedBar) {
        return;
    }
    m_authorized = m_attachedBar->m_authorized;
    m_attachedBar->previewReseted();
    m_attachedBar = nullptr;
}

void SimplePreviewControlBar::setUserName(const QString &name)
{
    if (!m_userNameLabel) {
        return;
    }
    if (name.isEmpty()) {
        m_userNameLabel->hide();
        return;
    }
    const QFontMetrics metrics = m_userNameLabel->fontMetrics();
    // In these modes the label is sized to the full name plus 40 pixels, so a name measuring 60
    // gives a label of 100. The text itself is shortened against the width of the whole bar.
    if (currentContextClassMode(0) == 1 || currentContextClassMode(0) == 3) {
        m_userNameLabel->setFixedWidth(metrics.horizontalAdvance(name) + 40);
    }
    m_userNameLabel->setText(metrics.elidedText(name, Qt::ElideRight, width()));
    m_userNameLabel->show();
}

// Sets the name anew on each rendering because previewReseted clears it. Without a member the
// label is emptied, yet the attached bar is still told of the rendering.
void SimplePreviewControlBar::previewRendered()
{
    if (!m_holder) {
        return;
    }
    if (const User *member = m_holder->user()) {
        setUserName(member->name());
        updateUserState(UserManager::instance()->getUserState(member->id()));
    } else if (m_userNameLabel) {
        m_userNameLabel->clear();
    }
    if (m_attachedBar) {
        m_attachedBar->previewRendered();
    }
}

void SimplePreviewControlBar::previewReseted()
{
    if (m_userNameLabel) {
        m_userNameLabel->clear();
    }
    if (m_attachedBar) {
        m_attachedBar->previewReseted();
    }
}

void SimplePreviewControlBar::updateUserState(const UserState *state)
{
    // The state is passed on only while the holder has a source; otherwise it is dropped, not kept
    // for later.
    if (m_attachedBar && m_holder && m_holder->source()) {
        m_attachedBar->updateUserState(state);
    }
}

void SimplePreviewControlBar::onClassStatusUpdated(const ClassEntry *entry)
{
    // attachControlBar makes the two holders equal; the comparison drops the event if the attached
    // bar has since been given a different one.
    if (m_attachedBar && m_attachedBar->videoHolder() == m_holder) {
        m_attachedBar->onClassStatusUpdated(entry);
    }
}

void SimplePreviewControlBar::streamDeviceStatusUpdated(StreamType streamType, StreamDeviceStatus)
{
    if (!m_attachedBar) {
        return;
    }
    // The type is tested bit by bit: 1 refreshes the camera button, 2 the microphone button, and 3
    // both. The status is not passed on; PreviewControlBar1V1, for one, reads the camera state
    // from the holder.
    if (streamType & 1) {
        m_attachedBar->updateCameraButton();
    }
    if (streamType & 2) {
        m_attachedBar->updateMicButton();
    }
}

void SimplePreviewControlBar::onStreamAuthorizeStateChanged(PreviewVideoHolder *holder)
{
    if (holder != m_holder) {
        return;
    }
    // The cast gives null for another kind of bar or for none, and then nothing is refreshed.
    if (auto *qyBar = qobject_cast<QyPreviewControlBar *>(m_attachedBar.data())) {
        qyBar->updateBoardButton();
    }
}

// The empty overrides keep the enter and leave handling of the base class from running for this
// strip.
void SimplePreviewControlBar::enterEvent(QEvent *) {}

void SimplePreviewControlBar::leaveEvent(QEvent *) {}
