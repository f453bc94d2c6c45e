/*
 * Builds a translucent bar with an icon row at the top and a weak-network notice at the bottom,
 * and keeps both in step with the video holder's state. setupUi must run first, since the icon
 * functions use its layout without checking. Rendering shows the bar and a reset hides it and
 * drops the status icons. Stream quality is mapped to one network level that drives both the
 * signal icon and the notice, while microphone and scribble states add or remove icons in a shared
 * row.
 */
#include "preview/cobaltpreviewstatusbar.h"

#include "model/clientcontext.h"
#include "model/user.h"
#include "preview/videoholder.h"
#include "preview/classreward.h"
#include "widgets/uiresourcemanager.h"

#include <QHBoxLayout>
#include <QVBoxLayout>
#include <QtDebug>

CobaltPreviewStatusBar::CobaltPreviewStatusBar(QWidget *parent, VideoHolder *holder)
    : PreviewStatusBar(parent, holder)
{}

VolumeIndicationLabel *CobaltPreviewStatusBar::makeLabel(const QString &name, const QString &image)
{
    // The label is made without a parent; the caller has to add it to a layout, which then gives
    // it one.
    auto *label = new VolumeIndicationLabel;
    label->setObjectName(name);
    label->setFixedSize(26, 26);
    label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    label->setImagePath(image);
    return label;
}

void CobaltPreviewStatusBar::setupUi()
{
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setContentsMargins(0, 6, 0, 0);
    // Of the 226 px, 6 go to the top margin, 26 to the icon row and 26 to the notice strip, which
    // leaves 168 for the filler in between.
    setFixedHeight(226);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *top = new QWidget(this);
    auto *topRow = new QHBoxLayout(top);
    topRow->setContentsMargins(0, 0, 0, 0);
    topRow->setSpacing(6);
    auto *icons = new QWidget(top);
    icons->setObjectName(QStringLiteral("iconRow"));
    // This inner row holds the icons that come and go, so addIcon and removeIcon can work with its
    // indexes without touching the fixed labels beside it.
    m_iconLayout = new QHBoxLayout(icons);
    m_iconLayout->setContentsMargins(0, 0, 0, 0);
    m_iconLayout->setSpacing(0);
    topRow->addWidget(icons);
    m_networkQuantityLabel =
        makeLabel(QStringLiteral("networkQuantity"), QStringLiteral(":/icon/images/icon_wifi_large.png"));
    topRow->addWidget(m_networkQuantityLabel);
    m_volumeLevelLabel =
        makeLabel(QStringLiteral("volumeLevelLabel"), QStringLiteral(":/icon/images/preview_volume_low.png"));
    // Stays hidden until the first volume level arrives in onPlayerVolumeChanged.
    m_volumeLevelLabel->hide();
    topRow->addWidget(m_volumeLevelLabel);
    topRow->addStretch(1);
    auto *pair = new QWidget(top);
    auto *pairRow = new QHBoxLayout(pair);
    pairRow->setContentsMargins(0, 0, 0, 0);
    pairRow->setSpacing(0);
    m_authScribbleLabel = makeLabel(QStringLiteral("authScribbleLabel"),
                                    QStringLiteral(":/icon/images/cobalt/icon_auth_scribble_hover.png"));
    m_authDocLabel =
        makeLabel(QStringLiteral("authDocLabel"), QStringLiteral(":/icon/images/cobalt/icon_auth_doc_hover.png"));
    // Both authorisation labels start hidden, and updateAuthIcon shows at most one of them at a
    // time.
    m_authScribbleLabel->hide();
    m_authDocLabel->hide();
    pairRow->addWidget(m_authScribbleLabel);
    pairRow->addWidget(m_authDocLabel);
    topRow->addWidget(pair);
    column->addWidget(top);

    auto *filler = new QWidget(this);
    filler->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    column->addWidget(filler);

    const int stripWidth = UiResourceManager::instance()->getDimen(QStringLiteral("fsExploreFrameWidth"), 310);
    auto *bottom = new QWidget(this);
    bottom->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The strip has a fixed size of its own and the notice lies in it without a layout, so showing
    // or hiding the notice moves nothing else.
    bottom->setFixedSize(stripWidth, 26);
    m_weakNetworkLabel = new QLabel(bottom);
    m_weakNetworkLabel->setObjectName(QStringLiteral("weakNetworkLabel"));
    m_weakNetworkLabel->setText(UiResourceManager::instance()->getString(QStringLiteral("weakNetworkNotice")));
    m_weakNetworkLabel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_weakNetworkLabel->setFixedSize(stripWidth, 26);
    m_weakNetworkLabel->setAlignment(Qt::AlignCenter);
    m_weakNetworkLabel->setStyleSheet(QStringLiteral("background:#646D77;color:white;"));
    m_weakNetworkLabel->hide();
    column->addWidget(bottom, 0, Qt::AlignBottom);

    // Hidden until the video renders; the wanted-visible flag stays the caller's.
    QFrame::setVisible(false);
    // Without a holder the bar still works, but the network level then changes only through direct
    // calls to updateNetworkQuantityView.
    if (m_holder) {
        connect(m_holder, &VideoHolder::signal_streamQualityChanged, this,
                &CobaltPreviewStatusBar::onHolderQualityChanged);
    }
}

void CobaltPreviewStatusBar::onHolderQualityChanged(StreamQuality quality)
{
    // Quality numbers run opposite to levels: 1 and 2 give level 3, 3 gives level 2 and 4 gives
    // level 1, which also brings up the notice. Any other value keeps what is shown.
    switch (quality) {
    case 1:
    case 2:
        updateNetworkQuantityView(3);
        break;
    case 3:
        updateNetworkQuantityView(2);
        break;
    case 4:
        updateNetworkQuantityView(1);
        break;
    default:
        break;
    }
}

void CobaltPreviewStatusBar::addIcon(QWidget *icon)
{
    if (!icon) {
        return;
    }
    // The first icon gets a stretch before it, which pushes the icons to the right; later ones get
    // a 2 px gap instead. Two icons A and B thus lie as stretch, A, gap, B. The stretch outlives
    // the removal of single icons, so the count test keeps a second one from being added.
    if (m_iconCount > 0) {
        m_iconLayout->addSpacing(2);
    } else if (m_iconLayout->count() == 0) {
        m_iconLayout->addStretch(1);
    }
    m_iconLayout->addWidget(icon);
    ++m_iconCount;
}

void CobaltPreviewStatusBar::removeIcon(const QString &name)
{
    // Points at the member that holds the named icon, so the code below can remove either icon and
    // clear its member in one path. Unknown names and icons that are not shown end in the return
    // below.
    VolumeIndicationLabel **slot = nullptr;
    if (name == QLatin1String("micClosedLabel")) {
        slot = &m_micClosedIcon;
    } else if (name == QLatin1String("scribbleAuthorizedLabel")) {
        slot = &m_scribbleAuthorizedIcon;
    }
    if (!slot || !*slot) {
        return;
    }
    const int index = m_iconLayout->indexOf(*slot);
    if (index < 0) {
        return;
    }
    // takeAt hands over the layout item only, and deleting it leaves the label alive, hence the
    // separate deleteLater. With stretch, A, gap, B, removing A takes index 1 twice, first A and
    // then the gap, and leaves stretch, B.
    delete m_iconLayout->takeAt(index);
    (*slot)->deleteLater();
    if (index < m_iconLayout->count()) {
        // The 2 px before the next icon goes with it.
        delete m_iconLayout->takeAt(index);
    }
    --m_iconCount;
    *slot = nullptr;
}

void CobaltPreviewStatusBar::clearIcons()
{
    // This empties the row completely, stretch and gaps included, so the next addIcon starts again
    // with a new stretch.
    while (QLayoutItem *item = m_iconLayout->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            widget->deleteLater();
        }
        delete item;
    }
    m_iconCount = 0;
    // The labels are about to be deleted. Without clearing the pointers the notify functions would
    // take the icons as still shown and add no new ones.
    m_micClosedIcon = nullptr;
    m_scribbleAuthorizedIcon = nullptr;
}

void CobaltPreviewStatusBar::notifyMicStatus(int status)
{
    qInfo() << "CobaltPreviewStatusBar::notifyMicStatus:" << status;
    if (status == m_micStatus) {
        return;
    }
    // Status 1 is the only one without the closed-microphone icon; every other value shows it. The
    // null test keeps a change between two such values from adding it twice.
    if (status == 1) {
        removeIcon(QStringLiteral("micClosedLabel"));
    } else if (!m_micClosedIcon) {
        m_micClosedIcon = makeLabel(QStringLiteral("micClosedLabel"),
                                    QStringLiteral(":/icon/images/cobalt/icon_mic_closed_status.png"));
        addIcon(m_micClosedIcon);
    }
    m_micStatus = status;
    PreviewStatusBar::notifyMicStatus(status);
}

void CobaltPreviewStatusBar::notifyScribbleAuthorized(bool authorized)
{
    qInfo() << "CobaltPreviewStatusBar::notifyScribbleAuthorized:" << authorized;
    const User *member = m_holder ? m_holder->user() : nullptr;
    // A teacher gets no authorisation icon, and without a known member the call is ignored, even
    // one that withdraws the permission.
    if (!member || member->isTeacher()) {
        return;
    }
    if (!authorized) {
        removeIcon(QStringLiteral("scribbleAuthorizedLabel"));
    } else if (!m_scribbleAuthorizedIcon) {
        m_scribbleAuthorizedIcon =
            makeLabel(QStringLiteral("scribbleAuthorizedLabel"), QStringLiteral(":/icon/images/icon_authorized.png"));
        addIcon(m_scribbleAuthorizedIcon);
    }
}

void CobaltPreviewStatusBar::onPreviewRendered()
{
    qInfo() << "CobaltPreviewStatusBar::onPreviewRendered";
    PreviewStatusBar::onPreviewRendered();
    // The base class is told of the rendering in any case, but the bar appears only if the caller
    // wants it visible.
    if (!m_holder || !m_visibleWanted) {
        return;
    }
    // Calls the QFrame version directly, so that showing the bar here does not count as a caller's
    // wish.
    QFrame::setVisible(true);
    // For a player with a known user the microphone state is read from the holder, so the icon
    // does not have to wait for the next device update.
    if (m_holder->sourceType() == VideoHolder::PlayerSource && m_holder->user()) {
        notifyMicStatus(m_holder->microphoneState());
    }
}

void CobaltPreviewStatusBar::onPreviewReseted()
{
    qInfo() << "CobaltPreviewStatusBar::onPreviewReseted";
    PreviewStatusBar::onPreviewReseted();
    clearIcons();
    // Hides the widget the same direct way, so that the next rendering can show it again if it is
    // still wanted.
    QFrame::setVisible(false);
}

void CobaltPreviewStatusBar::onStreamDeviceStatusUpdated(StreamType streamType, StreamDeviceStatus status)
{
    qInfo().nospace() << "CobaltPreviewStatusBar::onStreamDeviceStatusUpdated:" << streamType << ",status=" << status;
    // Only stream type 2 reaches the microphone icon; the status is passed on as it is, so 1
    // removes the icon.
    if (streamType == 2) {
        notifyMicStatus(status);
    }
}

void CobaltPreviewStatusBar::onRewardedChanged(const QString &, int allCount, int)
{
    const ClientContext *context = ClientContext::instance();
    // The local shared pointer keeps the controller alive during the call. setTotalCount emits
    // nothing, so storing the count here does not set off onRewardCountChanged.
    if (QSharedPointer<ClassReward> reward = context ? context->classReward() : nullptr) {
        reward->setTotalCount(allCount);
    }
}

void CobaltPreviewStatusBar::onPlayerVolumeChanged(StreamVolumeLevel level)
{
    if (!m_volumeLevelLabel) {
        return;
    }
    QString image;
    // Levels 1 to 4 pick a rising volume image; anything else falls back to the silent one, and
    // the label is shown in that case too.
    switch (level) {
    case 1:
        image = QStringLiteral(":/icon/images/preview_volume_low.png");
        break;
    case 2:
        image = QStringLiteral(":/icon/images/preview_volume_middle.png");
        break;
    case 3:
        image = QStringLiteral(":/icon/images/preview_volume_large.png");
        break;
    case 4:
        image = QStringLiteral(":/icon/images/preview_volume_top.png");
        break;
    default:
        image = QStringLiteral(":/icon/images/preview_volume_slient.png");
        break;
    }
    m_volumeLevelLabel->setImagePath(image);
    m_volumeLevelLabel->show();
}

// Empty on purpose of the layout above: setupUi builds no reward badge, so there is nothing to
// refresh.
void CobaltPreviewStatusBar::onRewardCountChanged(int) {}

void CobaltPreviewStatusBar::updateAuthIcon(bool authorized, bool docMode)
{
    if (!m_authDocLabel || !m_authScribbleLabel) {
        return;
    }
    // Authorised in document mode shows the document icon, authorised otherwise the scribble icon,
    // and not authorised hides both.
    m_authDocLabel->setVisible(authorized && docMode);
    m_authScribbleLabel->setVisible(authorized && !docMode);
}

void CobaltPreviewStatusBar::setWeakNetworkLabelInvisible()
{
    // Hides the notice only for now; the next update with level 1 can bring it back.
    if (m_weakNetworkLabel) {
        m_weakNetworkLabel->hide();
    }
}

void CobaltPreviewStatusBar::updateNetworkQuantityView(int level)
{
    updateNetworkQuantityLabel(level);
    updateWeakNetworkLabel(level);
}

void CobaltPreviewStatusBar::updateNetworkQuantityLabel(int level)
{
    if (!m_networkQuantityLabel) {
        return;
    }
    QString image;
    if (level == 1) {
        image = QStringLiteral(":/icon/images/icon_wifi_low.png");
    } else if (level == 2) {
        image = QStringLiteral(":/icon/images/icon_wifi_middle.png");
    } else if (level == 3) {
        image = QStringLiteral(":/icon/images/icon_wifi_large.png");
    }
    m_networkQuantityLabel->setImagePath(image);
    m_networkQuantityLabel->show();
}

void CobaltPreviewStatusBar::updateWeakNetworkLabel(int level)
{
    if (!m_weakNetworkLabel) {
        return;
    }
    // Levels 2 and 3 hide the notice. Level 1 shows it only when the lowest bit of the holder's
    // stream types is set: types of 3 show it, types of 2 leave it as it was.
    if (level > 1) {
        m_weakNetworkLabel->hide();
    } else if (m_holder && (m_holder->streamTypes() & 1u)) {
        m_weakNetworkLabel->show();
    }
}
