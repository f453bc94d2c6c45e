/*
 * Builds a tile's strip as one horizontal row whose parts depend on the class mode, on whether the
 * tile shows a student and on whether the viewer is an assistant. A part that is not built leaves
 * its pointer null, so the handlers test the pointer before using it. setupUi fixes the sizes and
 * leaves the strip hidden; onPreviewRendered shows it and brings microphone, scribble, reward and
 * button state up to date, and onPreviewReseted hides it again. Reward counts reach it as
 * notifications and are kept per student, so that a later render can draw them without a new
 * request.
 */
#include "preview/qypreviewstatusbar.h"

#include "model/classentry.h"
#include "model/clientcontext.h"
#include "model/currentcontext.h"
#include "model/notificationcenter.h"
#include "model/user.h"
#include "model/usermanager.h"
#include "model/userstate.h"
#include "preview/videoholder.h"
#include "report/reportcatalogue.h"
#include "stream/streamcontext.h"
#include "preview/classreward.h"
#include "widgets/uihelpers.h"
#include "widgets/uiresourcemanager.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QtDebug>

QyPreviewStatusBar::QyPreviewStatusBar(QWidget *parent, VideoHolder *holder)
    : PreviewStatusBar(parent, holder)
{
    // The holder's user is looked at once, here. A holder that is not a PreviewVideoHolder, has no
    // user or shows the teacher gets no connection.
    auto *preview = qobject_cast<PreviewVideoHolder *>(holder);
    if (preview && preview->user() && !preview->user()->isTeacher()) {
        connect(preview, &PreviewVideoHolder::signal_streamAuthorizeStateChanged, this,
                &QyPreviewStatusBar::onStreamAuthorizedChanged);
    }
}

PreviewVideoHolder *QyPreviewStatusBar::previewHolder() const
{
    // Gives null when the holder is gone or is of another kind, so callers have to test the
    // result.
    return qobject_cast<PreviewVideoHolder *>(m_holder.data());
}

bool QyPreviewStatusBar::isPartialSmallClass() const
{
    // Both conditions must hold: class mode 4 and the "partial" setting. hasActiveSource and
    // onStreamAuthorizedChanged treat such classes differently.
    return currentContextClassMode(0) == 4 &&
           currentContextConfig(QStringLiteral("smallClassMode")) == QLatin1String("partial");
}

// Takes its size from m_iconWidth and m_iconHeight, so setupUi has to choose these before the
// first call. The button is a child of the strip, but the caller still has to add it to the row.
QPushButton *QyPreviewStatusBar::makeButton(const QString &name, const QString &image, const QString &hoverImage,
                                            const QString &toolTip)
{
    auto *button = new QPushButton(this);
    button->setObjectName(name);
    button->setFixedSize(m_iconWidth, m_iconHeight);
    button->setFocusPolicy(Qt::NoFocus);
    if (!toolTip.isEmpty()) {
        button->setToolTip(toolTip);
    }
    button->setStyleSheet(imageButtonStyle(image, hoverImage));
    return button;
}

// The label starts hidden and a later state change shows it. An empty image path leaves the
// picture to the caller, as the reward badge does with its own style sheet.
VolumeIndicationLabel *QyPreviewStatusBar::makeLabel(const QString &name, const QSize &size, const QString &image)
{
    auto *label = new VolumeIndicationLabel(this);
    label->setObjectName(name);
    label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    label->setFixedSize(size);
    if (!image.isEmpty()) {
        label->setImagePath(image);
    }
    label->hide();
    return label;
}

// Meant to run once per strip, since a widget takes one layout. The sizes come first because
// makeButton and the labels read them; the order of the addWidget calls is the order on screen,
// left to right.
void QyPreviewStatusBar::setupUi()
{
    const int mode = currentContextClassMode(0);
    const User *member = m_holder ? m_holder->user() : nullptr;
    const bool studentTile = member && member->isStudent();
    // Mode 3 has two sizes: 34 high with icons of 26 for a student's tile, 38 with icons of 30 for
    // others. A tile without a user counts as not a student's.
    if (mode == 1) {
        m_barHeight = 35;
        m_iconWidth = m_iconHeight = 30;
    } else if (mode == 3) {
        m_barHeight = studentTile ? 34 : 38;
        m_iconWidth = m_iconHeight = studentTile ? 26 : 30;
    } else {
        m_barHeight = 26;
        m_iconWidth = m_iconHeight = 23;
    }
    auto *row = new QHBoxLayout(this);
    row->setSpacing(4);
    // The top margin has to leave room for an icon: in mode 3, 38 - 7 = 31 for icons of 30 and 34
    // - 7 = 27 for icons of 26; in the smallest strip 26 - 2 = 24 for icons of 23.
    row->setContentsMargins(2, mode == 3 ? 7 : 2, 0, 0);
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(m_barHeight);
    UiResourceManager *strings = UiResourceManager::instance();

    if (mode == 3) {
        if (studentTile) {
            m_stopCohostButton =
                makeButton(QStringLiteral("stopLianMaiButton"), QStringLiteral(":/icon/images/icon_stop_stream_talk"),
                           QStringLiteral(":/icon/images/icon_stop_stream_talk_hover"),
                           strings->getString(QStringLiteral("stopStreamTalk")));
            connect(m_stopCohostButton, &QPushButton::clicked, this, &QyPreviewStatusBar::onStopStreamTalk);
            row->addWidget(m_stopCohostButton);
        }
    } else {
        // Keeps the badge at 52 to 30. Multiplying first matters in integer arithmetic: 23 * 52 /
        // 30 gives 39, while 52 / 30 alone would be cut to 1.
        const int badgeWidth = m_iconHeight * 52 / 30;
        m_rewardImageLabel =
            makeLabel(QStringLiteral("qyRewardedStatusLabel"), QSize(badgeWidth, m_iconHeight), QString());
        m_rewardImageLabel->setStyleSheet(QStringLiteral("QLabel {image: url(':/icon/images/%1'); width: %2px; "
                                                         "height: %3px;        background-color:transparent;}")
                                              .arg(QStringLiteral("preview/status_rewardnum"))
                                              .arg(badgeWidth)
                                              .arg(m_iconHeight));
        row->addWidget(m_rewardImageLabel);
        // The count lies over the badge.
        row->addSpacing(-(m_iconWidth + 4));
        // The negative spacing takes back the row's own spacing of 4 and one icon width, so the
        // count ends at the badge's right edge. With icons of 23: 39 + 4 - 27 = 16, and 16 + 23 =
        // 39. A change to the row spacing has to be made there too.
        m_rewardCountLabel =
            makeLabel(QStringLiteral("qyRewardedCountlabel"), QSize(m_iconWidth, m_iconHeight), QString());
        m_rewardCountLabel->setAlignment(Qt::AlignCenter);
        // The font is half the icon width, rounded up: 12 pixels for 23, 15 for 30.
        m_rewardCountLabel->setStyleSheet(
            QStringLiteral("QLabel {background:transparent;color: #262626; font-size: %1px;}")
                .arg((m_iconWidth + 1) / 2));
        row->addWidget(m_rewardCountLabel, 0, Qt::AlignTop);
    }
    // Parts added before the stretch stay at the left end of the strip, those added after it go to
    // the right end.
    row->addStretch(1);

    const User *me = currentContextUser();
    // The device check and network buttons are built for an assistant alone, and not on a tile
    // whose stream types have bit 4 set.
    if (me && me->isAssistant() && m_holder && !(m_holder->streamTypes() & 4u)) {
        const ClassEntry *entry = ClientContext::instance()->currentClass();
        // A missing class entry counts as allowed; an experience lesson rules out both buttons.
        const bool allowed = !(entry && entry->isExperienceLesson());
        if (allowed && mode != 3) {
            m_checkDevicesButton = makeButton(QStringLiteral("checkDevicesButton"),
                                              QStringLiteral(":/icon/images/icon_assist_test_device"),
                                              QStringLiteral(":/icon/images/icon_assist_test_device_hover"),
                                              strings->getString(QStringLiteral("deviceTest")));
            row->addWidget(m_checkDevicesButton);
            row->addSpacing(5);
            // Stays hidden until onPreviewRendered finds that the student uses a desktop client.
            m_checkDevicesButton->hide();
            connect(m_checkDevicesButton, &QPushButton::clicked, this, &QyPreviewStatusBar::remoteCheckDevices);
        }
        // One of the two quality actions is enough for the button to be built.
        if (allowed && mode != 3 &&
            (StreamContext::supportsAction(QStringLiteral("upQuality")) ||
             StreamContext::supportsAction(QStringLiteral("downQuality")))) {
            m_networkButton = makeButton(QStringLiteral("networkStatusButton"),
                                         QStringLiteral(":/icon/images/preview_network_unknown"),
                                         QStringLiteral(":/icon/images/preview_network_unknown_hover"), QString());
            connect(m_networkButton, &QPushButton::clicked, this, &PreviewStatusBar::showNetworkPopView);
            row->addWidget(m_networkButton);
        }
    }
    // In mode 3 the label does not exist, and notifyScribbleAuthorized then does nothing beyond
    // its log line.
    if (mode != 3) {
        m_authorizationLabel = makeLabel(QStringLiteral("qyAuthorizationStatusLabel"), QSize(m_iconWidth, m_iconHeight),
                                         QStringLiteral(":/icon/images/icon_qy_authorized.png"));
        row->addWidget(m_authorizationLabel);
    }
    if (streamSupportsVolumeIndication()) {
        m_volumeLabel = makeLabel(QStringLiteral("volumeLevelLabel"), QSize(m_iconWidth, m_iconHeight), QString());
        row->addWidget(m_volumeLabel);
        row->addSpacing(6);
        // The label's events pass through the strip's eventFilter first; this class does not
        // override it, so the inherited one handles them.
        m_volumeLabel->installEventFilter(this);
    }
    // Hidden until the video renders; the wanted-visible flag stays the caller's.
    QFrame::setVisible(false);
}

void QyPreviewStatusBar::notifyMicStatus(int status)
{
    qInfo() << "QyPreviewStatusBar::notifyMicStatus:" << status;
    // A repeated status ends here, so neither the volume picture nor the base class is bothered
    // again.
    if (status == m_micStatus) {
        return;
    }
    m_micStatus = status;
    if (m_holder && m_holder->user()) {
        // Status 1 draws level 0 and any other status 32767. Without a user on the tile the
        // picture is left as it is, but the status is still stored and passed on.
        onPlayerVolumeChanged(status == 1 ? 0 : 32767);
    }
    PreviewStatusBar::notifyMicStatus(status);
}

void QyPreviewStatusBar::notifyScribbleAuthorized(bool authorized)
{
    qInfo() << "QyPreviewStatusBar::notifyScribbleAuthorized:" << authorized;
    if (m_authorizationLabel) {
        m_authorizationLabel->setVisible(authorized);
    }
}

void QyPreviewStatusBar::onStreamDeviceStatusUpdated(StreamType streamType, StreamDeviceStatus status)
{
    qInfo().nospace() << "QyPreviewStatusBar::onStreamDeviceStatusUpdated:" << streamType << ",status=" << status;
    // Changes of other stream types are logged and otherwise ignored.
    if (streamType == 2) {
        notifyMicStatus(status);
    }
}

// May run many times for one tile, so it first clears what the last user left and then shows what
// holds for the present one. Nothing is shown while the caller does not want the strip visible.
void QyPreviewStatusBar::onPreviewRendered()
{
    ClientContext *context = ClientContext::instance();
    PreviewStatusBar::onPreviewRendered();
    if (!m_holder || !m_visibleWanted) {
        return;
    }
    QFrame::setVisible(true);
    notifyMicStatus(m_holder->microphoneState());
    // The tile may have changed hands since the last render. Hiding these first keeps one
    // student's badge from staying on another's tile, or on the teacher's, for whom the code below
    // shows none of them.
    for (QLabel *label : {static_cast<QLabel *>(m_authorizationLabel), static_cast<QLabel *>(m_rewardImageLabel),
                          static_cast<QLabel *>(m_rewardCountLabel)}) {
        if (label) {
            label->hide();
        }
    }
    if (m_networkButton) {
        const bool player = m_holder->sourceType() == VideoHolder::PlayerSource && m_holder->source();
        // Needs a player source that is really set, and is left out for the primary screen share.
        m_networkButton->setVisible(player && !isPrimaryScreenShare());
    }
    const User *member = m_holder->user();
    if (member && !member->isTeacher()) {
        const UserState *state = UserManager::instance()->getUserState(member->id());
        // A user without a state counts as not authorized.
        notifyScribbleAuthorized(state && state->isAuthorized());
        const auto known = m_knownRewards.constFind(member->id());
        if (known != m_knownRewards.constEnd()) {
            // A notification for this student came already: it is the last word.
            showRewardBadge(known.value());
        } else if (!m_askedRewards.contains(member->id())) {
            // Once per student: a multi-page frame renders its tiles again at
            // every page turn, and the answer reaches every bar anyway.
            QSharedPointer<ClassReward> reward = context ? context->classReward() : nullptr;
            if (reward && reward->getUserRewardFromServer(member->id())) {
                // Marked as asked only when the request was accepted; after a refusal the next
                // render tries again.
                m_askedRewards.insert(member->id());
            }
        }
    }
    if (m_checkDevicesButton) {
        // No user on the tile also means no button, because member is tested first.
        const bool desktop = member && (member->clientType() == QLatin1String("windows") ||
                                        member->clientType() == QLatin1String("mac"));
        m_checkDevicesButton->setVisible(desktop);
    }
}

void QyPreviewStatusBar::onPreviewReseted()
{
    // The remembered reward counts are kept on purpose of the next render: m_knownRewards and
    // m_askedRewards are not cleared here.
    PreviewStatusBar::onPreviewReseted();
    for (QLabel *label : {static_cast<QLabel *>(m_rewardImageLabel), static_cast<QLabel *>(m_rewardCountLabel)}) {
        if (label) {
            label->hide();
        }
    }
    QFrame::setVisible(false);
}

// Handles notifications for every student, not just the one on this tile. With A on the tile, a
// call for B with counts 40 and 3 sets the class total to 40, stores 3 for B and returns; if the
// tile later renders B, the badge shows 3 at once.
void QyPreviewStatusBar::onRewardedChanged(const QString &userId, int allCount, int userCount)
{
    ClientContext *context = ClientContext::instance();
    if (QSharedPointer<ClassReward> reward = context ? context->classReward() : nullptr) {
        reward->setTotalCount(allCount);
    }
    if (!userId.isEmpty()) {
        m_knownRewards.insert(userId, userCount);
    }
    const User *member = m_holder ? m_holder->user() : nullptr;
    // From here on the notification concerns this tile's own student.
    if (!member || !member->isStudent() || member->id() != userId) {
        return;
    }
    showRewardBadge(userCount);
    // The user manager has to know the student before the state is fetched and written.
    if (UserManager::instance()->findStudent(userId)) {
        UserState *state = UserManager::instance()->getUserState(userId);
        state->setHasStarCount(true);
        state->setStarCount(userCount);
    }
}

// A count of zero or less hides badge and number together; the old text stays in the hidden label
// and is replaced before it can be seen again.
void QyPreviewStatusBar::showRewardBadge(int count)
{
    if (!m_rewardImageLabel || !m_rewardCountLabel) {
        return;
    }
    const bool shown = count > 0;
    m_rewardImageLabel->setVisible(shown);
    m_rewardCountLabel->setVisible(shown);
    if (shown) {
        m_rewardCountLabel->setText(QString::number(count));
    }
}

// Outside a partial small class a user and a source are enough. Inside one, the teacher's tile is
// active, and so is another member's tile seen by a viewer who is not a teacher. What remains, a
// student's tile seen by a teacher or one's own tile, needs a stream authorize state other than 0.
bool QyPreviewStatusBar::hasActiveSource() const
{
    if (!m_holder || !m_holder->user() || !m_holder->source()) {
        return false;
    }
    if (!isPartialSmallClass()) {
        return true;
    }
    const User *member = m_holder->user();
    if (member->isTeacher()) {
        return true;
    }
    const User *me = currentContextUser();
    if (me && !me->isTeacher() && me->id() != member->id()) {
        return true;
    }
    const PreviewVideoHolder *preview = previewHolder();
    return preview && preview->streamAuthorizeState() != 0;
}

void QyPreviewStatusBar::onStreamAuthorizedChanged()
{
    if (m_volumeLabel && isPartialSmallClass()) {
        // Drops the level drawn under the former authorize state; the next volume report draws the
        // new one.
        onPlayerVolumeChanged(0);
    }
}

// Stops nothing itself: it reports the click and then asks for stream state 0 for this member
// through the notification centre. Without a user on the tile neither happens.
void QyPreviewStatusBar::onStopStreamTalk()
{
    qInfo() << "QyPreviewStatusBar::onStopStreamTalk";
    const User *member = m_holder ? m_holder->user() : nullptr;
    if (!member) {
        return;
    }
    reportUserOperation(QStringLiteral("media"), QStringLiteral("1012"), QStringLiteral("end_lianmaiStu"),
                        {{QStringLiteral("guestid"), member->id()}, {QStringLiteral("reason"), QStringLiteral("2")}},
                        QStringLiteral("click_end_lianmaiStu:") + member->id(), 0);
    emit NotificationCenter::instance()->signal_controlUserStream(member->id(), 0);
}

// Like the stop button, passes the member's id on as a signal and leaves the work to whoever
// listens.
void QyPreviewStatusBar::remoteCheckDevices()
{
    const User *member = m_holder ? m_holder->user() : nullptr;
    if (member) {
        emit NotificationCenter::instance()->signal_remoteCheckDevices(member->id());
    }
}
