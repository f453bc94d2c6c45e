/*
 * Lays out a tile's status row and keeps its microphone and reward displays in step with the
 * holder and the class. setupUi builds the widgets and leaves the bar hidden; a rendered video
 * shows it and pulls in the current microphone state, and a reset hides it again. Microphone
 * changes are turned into volume levels, while reward changes go to the count view. setupUi must
 * run before the first rendering, which relies on the reward widgets.
 */
#include "preview/defaultpreviewstatusbar.h"

#include "model/clientcontext.h"
#include "model/user.h"
#include "preview/videoholder.h"
#include "store/profile.h"
#include "stream/streamcontext.h"
#include "preview/classreward.h"
#include "preview/classrewardstatusview.h"
#include "widgets/uihelpers.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QtDebug>

DefaultPreviewStatusBar::DefaultPreviewStatusBar(QWidget *parent, VideoHolder *holder)
    : PreviewStatusBar(parent, holder)
{}

void DefaultPreviewStatusBar::setupUi()
{
    setObjectName(QStringLiteral("previewStatusBar"));
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setContentsMargins(2, 2, 0, 0);
    setFixedHeight(28);
    auto *main = new QHBoxLayout(this);
    main->setContentsMargins(0, 0, 0, 0);
    main->setSpacing(0);

    auto *left = new QWidget(this);
    m_leftLayout = new QHBoxLayout(left);
    m_leftLayout->setContentsMargins(0, 0, 0, 0);
    m_leftLayout->setSpacing(0);

    ClientContext *context = ClientContext::instance();
    const QSharedPointer<ClassReward> reward = context ? context->classReward() : nullptr;
    // The reward icon and count sit beside the left container, not in its layout, so clearLeftArea
    // does not delete them on a reset.
    m_rewardIconLabel = new VolumeIndicationLabel(this);
    m_rewardIconLabel->setObjectName(QStringLiteral("classRewardCountLabel"));
    m_rewardIconLabel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_rewardIconLabel->setFixedSize(26, 26);
    m_rewardIconLabel->setImagePath(QStringLiteral(":/icon/images/icon_reward.png"));
    m_rewardIconLabel->hide();
    m_rewardCountView = new ClassRewardStatusView(this);
    m_rewardCountView->setRewardCount(reward ? reward->rewardCount() : 0);
    m_rewardCountView->hide();

    auto *right = new QWidget(this);
    auto *rightLayout = new QHBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->setSpacing(0);
    right->setStyleSheet(QStringLiteral("background-color: transparent;"));

    if (streamSupportsVolumeIndication()) {
        m_volumeLabel = new VolumeIndicationLabel(right);
        m_volumeLabel->setObjectName(QStringLiteral("volumeLevelLabel"));
        m_volumeLabel->setFixedSize(26, 26);
        m_volumeLabel->setImagePath(QStringLiteral(":/icon/images/preview_volume_low.png"));
        m_volumeLabel->hide();
        rightLayout->addWidget(m_volumeLabel);
        rightLayout->addSpacing(6);
        // The label's events now reach this bar's eventFilter before the label itself.
        m_volumeLabel->installEventFilter(this);
    }
    StreamContext *stream = StreamContext::current();
    const User *me = context ? context->currentUser() : nullptr;
    const bool ownTile = m_holder && me && m_holder->userId() == me->id();
    // The network button is created only when the stream offers upQuality, the tile belongs to
    // someone else and the class mode is not 3.
    if (stream && stream->_supportsAction(QStringLiteral("upQuality")) && !ownTile && context->classMode() != 3) {
        m_networkButton = new QPushButton(right);
        m_networkButton->setObjectName(QStringLiteral("networkStatusButton"));
        m_networkButton->setFixedSize(26, 26);
        m_networkButton->setStyleSheet(imageButtonStyle(QStringLiteral(":/icon/images/preview_network_unknown"),
                                                        QStringLiteral(":/icon/images/preview_network_unknown_hover")));
        rightLayout->addWidget(m_networkButton);
        rightLayout->addSpacing(6);
        connect(m_networkButton, &QPushButton::clicked, this, &PreviewStatusBar::showNetworkPopView);
    }

    main->addWidget(left);
    main->addWidget(m_rewardIconLabel);
    main->addWidget(m_rewardCountView);
    main->addStretch(1);
    main->addWidget(right);
    if (reward) {
        connect(reward.data(), &ClassReward::onRewardCountChanged, this,
                &DefaultPreviewStatusBar::onRewardCountChanged);
    }
    // The qualified call does not dispatch to a setVisible override, so only QFrame's own
    // visibility changes.
    QFrame::setVisible(false);
}

void DefaultPreviewStatusBar::notifyMicStatus(int status)
{
    qInfo() << "PreviewStatusBar::notifyMicStatus:" << status;
    if (status == m_micStatus) {
        return;
    }
    m_micStatus = status;
    // Status 1 is passed on as volume level 0 and other values as 32767, provided the tile has a
    // user. The base class is told with or without a user, but a repeated status stops at the
    // check above.
    if (m_holder && m_holder->user()) {
        onPlayerVolumeChanged(status == 1 ? 0 : 32767);
    }
    PreviewStatusBar::notifyMicStatus(status);
}

// Only logs: this bar has no display for the authorisation, and the base class is not called.
void DefaultPreviewStatusBar::notifyScribbleAuthorized(bool authorized)
{
    qInfo() << "PreviewStatusBar::notifyScribbleAuthorized:" << authorized;
}

void DefaultPreviewStatusBar::onPreviewRendered()
{
    PreviewStatusBar::onPreviewRendered();
    if (!m_holder || !m_visibleWanted) {
        return;
    }
    ClientContext *context = ClientContext::instance();
    const User *member = m_holder->user();
    // The reward shows only in mode 1, with control.reward reading enabled, on a tile whose member
    // is known and is not a teacher.
    const bool showReward = context && context->classMode() == 1 &&
                            Profile::instance()->stringValue(QStringLiteral("control.reward"),
                                                             QStringLiteral("enabled")) == QLatin1String("enabled") &&
                            member && !member->isTeacher();
    m_rewardIconLabel->setVisible(showReward);
    m_rewardCountView->setVisible(showReward);
    QFrame::setVisible(true);
    // Pulls the holder's present state, since the microphone may have changed while no video was
    // shown; notifyMicStatus drops an unchanged status.
    notifyMicStatus(m_holder->microphoneState());
}

void DefaultPreviewStatusBar::onPreviewReseted()
{
    qInfo() << "PreviewStatusBar::onPreviewReseted";
    PreviewStatusBar::onPreviewReseted();
    clearLeftArea();
    QFrame::setVisible(false);
}

void DefaultPreviewStatusBar::clearLeftArea()
{
    if (!m_leftLayout) {
        return;
    }
    // takeAt(0) hands over the first item and moves the rest up, so index 0 serves until it
    // returns null. Deleting a layout item does not delete its widget, so both are freed here.
    // Pointers to widgets from this area are invalid afterwards.
    while (QLayoutItem *item = m_leftLayout->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            widget->setParent(nullptr);
            delete widget;
        }
        delete item;
    }
    m_leftCount = 0;
}

void DefaultPreviewStatusBar::onStreamDeviceStatusUpdated(StreamType streamType, StreamDeviceStatus status)
{
    qInfo().nospace() << "PreviewStatusBar::onStreamDeviceStatusUpdated:" << streamType << ",status=" << status;
    if (streamType == 2) {
        notifyMicStatus(status);
    }
}

void DefaultPreviewStatusBar::onRewardedChanged(const QString &, int allCount, int)
{
    ClientContext *context = ClientContext::instance();
    // The class total is stored in the shared ClassReward if there is one; the direct call after
    // it updates the view even without one. The user id and the user's own count are not used.
    if (const QSharedPointer<ClassReward> reward = context ? context->classReward() : nullptr) {
        reward->setTotalCount(allCount);
    }
    onRewardCountChanged(allCount);
}

void DefaultPreviewStatusBar::onRewardCountChanged(int count)
{
    if (m_rewardCountView) {
        m_rewardCountView->setRewardCount(count);
    }
}
