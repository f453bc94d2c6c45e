/*
 * Turns the signals of a VideoHolder into the indicators of a tile: volume picks the microphone
 * icon, quality restyles the network button, and a rendering sets both back to neutral values. The
 * widgets come from subclasses, so m_volumeLabel and m_networkButton may be null and the slots
 * that paint them check first. m_micStatus overrides the volume level in the icon and decides
 * whether hovering it opens the microphone pop-up. The pop-ups are held through QPointer, so one
 * destroyed elsewhere reads as closed.
 */
#include "preview/previewstatusbar.h"

#include "model/clientcontext.h"
#include "widgets/mainwindowbase.h"
#include "business/businessservice.h"
#include "im/defaultimsession.h"
#include "model/user.h"
#include "model/usermanager.h"
#include "model/userstate.h"
#include "widgets/micpopups.h"
#include "preview/networkpopupview.h"
#include "preview/videoholder.h"
#include "stream/playeradapter.h"
#include "widgets/toasttipmanager.h"
#include "widgets/uihelpers.h"
#include "widgets/uiresourcemanager.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QtDebug>

VolumeIndicationLabel::VolumeIndicationLabel(QWidget *parent)
    : QLabel(parent)
{}

// The path is just stored; the image is loaded when Qt delivers the paint event that update()
// schedules.
void VolumeIndicationLabel::setImagePath(const QString &path)
{
    m_imagePath = path;
    update();
}

void VolumeIndicationLabel::paintEvent(QPaintEvent *event)
{
    if (m_imagePath.isEmpty()) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    // Drawing into rect() stretches the image to the label's size without keeping its proportions.
    painter.drawPixmap(rect(), QPixmap(m_imagePath));
}

// The widgets are not built here because setupUi is pure virtual and a constructor cannot reach
// the subclass. The reward slot is pure virtual too, but it is looked up when the signal arrives,
// after construction.
PreviewStatusBar::PreviewStatusBar(QWidget *parent, VideoHolder *holder)
    : QFrame(parent)
    , m_holder(holder)
{
    connectHolder();
    ClientContext *context = ClientContext::instance();
    if (BusinessService *service = context ? context->businessService() : nullptr) {
        connect(service, &BusinessService::signal_classRewardCountChanged, this, &PreviewStatusBar::onRewardedChanged);
    }
    // The class room's award notices carry the same counts, for the rewarding
    // teacher too.
    if (ImSession *im = DefaultImSession::instance()) {
        connect(im, &ImSession::signal_rewardCountChanged, this, &PreviewStatusBar::onRewardedChanged);
    }
    setStyleSheet(QStringLiteral("QToolTip {background: white; color: black;}"));
}

PreviewStatusBar::~PreviewStatusBar()
{
    // The pop-up is closed by the label's Leave event, which nobody handles once the bar is gone,
    // so it goes with the bar. Deleting null does nothing.
    delete m_micStatusPopup.data();
}

// The slots are virtual, so a subclass's override receives the signal. Calling this twice for one
// holder would deliver its signals twice, which is why setVideoHolder returns early for an
// unchanged holder.
void PreviewStatusBar::connectHolder()
{
    if (!m_holder) {
        return;
    }
    connect(m_holder, &VideoHolder::signal_rendered, this, &PreviewStatusBar::onPreviewRendered);
    connect(m_holder, &VideoHolder::signal_reseted, this, &PreviewStatusBar::onPreviewReseted);
    connect(m_holder, &VideoHolder::signal_streamDeviceStatusUpdated, this,
            &PreviewStatusBar::onStreamDeviceStatusUpdated);
    connect(m_holder, &VideoHolder::signal_volumeChanged, this, &PreviewStatusBar::onPlayerVolumeChanged);
    connect(m_holder, &VideoHolder::signal_streamQualityChanged, this, &PreviewStatusBar::onStreamQualitChanged);
}

void PreviewStatusBar::setVideoHolder(VideoHolder *holder)
{
    if (holder == m_holder) {
        return;
    }
    if (m_holder) {
        // Cuts the links from the old holder to this bar. A link to a UserState made in
        // onPreviewRendered stays, and onOperationAuthorized ignores its news by comparing the
        // user id.
        disconnect(m_holder, nullptr, this, nullptr);
    }
    m_holder = holder;
    connectHolder();
}

bool PreviewStatusBar::hasActiveSource() const
{
    return m_holder && m_holder->user() && m_holder->source();
}

bool PreviewStatusBar::isPrimaryScreenShare() const
{
    // Tests one bit of a mask, so other stream types may be set beside it: 5 & 4 gives 4 and
    // passes, 3 & 4 gives 0 and does not.
    return m_holder && m_holder->isPrimary() && (m_holder->streamTypes() & 4u);
}

void PreviewStatusBar::setVisible(bool visible)
{
    m_visibleWanted = visible;
    QFrame::setVisible(visible);
    // The pop-up was given the main window, not the bar, so hiding the bar does not take it along.
    if (!visible && m_networkPopup) {
        m_networkPopup->close();
    }
}

void PreviewStatusBar::notifyMicStatus(int status)
{
    if (!m_micStatusPopup) {
        return;
    }
    // Status 1 is the one for which eventFilter opens no pop-up, so an open one has lost its
    // reason. Clearing the pointer lets the next hover build a fresh one at once. m_micStatus
    // itself is not changed here.
    if (status == 1) {
        m_micStatusPopup->close();
        m_micStatusPopup = nullptr;
    } else {
        m_micStatusPopup->setStatus(status);
    }
}

void PreviewStatusBar::onPreviewRendered()
{
    qInfo() << "PreviewStatusBar::onPreviewRendered";
    if (m_holder && m_holder->user()) {
        UserState *state = UserManager::instance()->getUserState(m_holder->userId());
        // A holder can render again for the same member; without the disconnect, connections would
        // pile up and one grant would show several toasts.
        disconnect(state, &UserState::signal_userAuthorized, this, &PreviewStatusBar::onOperationAuthorized);
        connect(state, &UserState::signal_userAuthorized, this, &PreviewStatusBar::onOperationAuthorized);
    }
    // Neutral values until the new stream reports its own: level 0 falls through to the silent
    // icon, or the muted one if m_micStatus is not 1, and quality 0 gives the grade "unknown".
    onPlayerVolumeChanged(0);
    onStreamQualitChanged(0);
}

void PreviewStatusBar::onPreviewReseted()
{
    if (m_networkPopup) {
        m_networkPopup->close();
    }
}

void PreviewStatusBar::onPlayerVolumeChanged(StreamVolumeLevel level)
{
    if (!m_volumeLabel) {
        return;
    }
    if (!hasActiveSource() || isPrimaryScreenShare()) {
        m_volumeLabel->hide();
        return;
    }
    QString image;
    // Muting wins over loudness: level 3 with m_micStatus 2 still shows the muted icon, and so
    // does level 32767 with m_micStatus 1. Levels outside 1 to 4 end in the silent icon.
    if (level == 32767 || m_micStatus != 1) {
        image = QStringLiteral(":/icon/images/icon_qy_audio_muted.png");
    } else if (level == 1) {
        image = QStringLiteral(":/icon/images/preview_volume_low.png");
    } else if (level == 2) {
        image = QStringLiteral(":/icon/images/preview_volume_middle.png");
    } else if (level == 3) {
        image = QStringLiteral(":/icon/images/preview_volume_large.png");
    } else if (level == 4) {
        image = QStringLiteral(":/icon/images/preview_volume_top.png");
    } else {
        image = QStringLiteral(":/icon/images/preview_volume_slient.png");
    }
    m_volumeLabel->setImagePath(image);
    m_volumeLabel->show();
}

void PreviewStatusBar::onStreamQualitChanged(StreamQuality quality)
{
    if (!m_networkButton) {
        return;
    }
    if (isPrimaryScreenShare()) {
        m_networkButton->hide();
        return;
    }
    static const char *const grades[] = {"excellent", "good", "poor", "bad"};
    // Qualities 1 to 4 map to indexes 0 to 3, so 2 becomes "good" and the icon
    // preview_network_good. The range check keeps 0 or 5 from reading outside the array.
    const QString grade = quality >= 1 && quality <= 4 ? QLatin1String(grades[quality - 1]) : QStringLiteral("unknown");
    const QString style =
        imageButtonStyle(QStringLiteral(":/icon/images/preview_network_") + grade,
                         QStringLiteral(":/icon/images/preview_network_") + grade + QStringLiteral("_hover"));
    // Each style sheet set re-renders the icons into Qt's pixmap cache: a
    // tile that gets its holder again on every page turn keeps its sheet.
    if (m_networkButton->styleSheet() != style) {
        m_networkButton->setStyleSheet(style);
    }
    m_networkButton->setProperty("networkGrade", grade);
    m_networkButton->show();
}

void PreviewStatusBar::showNetworkPopView()
{
    // The cast gives null for a missing source as well as for one that is not a PlayerAdapter, and
    // then there is no url to show figures for.
    auto *player = m_holder ? qobject_cast<PlayerAdapter *>(m_holder->source()) : nullptr;
    if (!player) {
        return;
    }
    // The old pop-up is closed before the pointer moves on, since nothing here could reach it
    // afterwards.
    if (m_networkPopup) {
        m_networkPopup->close();
    }
    m_networkPopup = new NetworkPopupView(MainWindowBase::instance());
    m_networkPopup->setup(player->url(),
                          {QStringLiteral("downBitrate"), QStringLiteral("downLostRate"), QStringLiteral("downDelay"),
                           QStringLiteral("upBitrate"), QStringLiteral("upLostRate"), QStringLiteral("upDelay"),
                           QStringLiteral("upQuality")});
    m_networkPopup->showAt(m_networkButton);
}

void PreviewStatusBar::forwardMouseRelease(QEvent *event)
{
    if (!event || event->type() != QEvent::MouseButtonRelease || !m_networkButton || !m_networkButton->isVisible()) {
        return;
    }
    // Both sides are in screen coordinates, because the event may come from another widget with
    // its own origin. A button 20 wide at x 100 covers 100 to 119.
    const QRect button(m_networkButton->mapToGlobal(QPoint(0, 0)), m_networkButton->size());
    if (button.contains(static_cast<QMouseEvent *>(event)->globalPos())) {
        m_networkButton->click();
    }
}

bool PreviewStatusBar::eventFilter(QObject *watched, QEvent *event)
{
    // Works once this bar is installed as the label's event filter. Someone who is not a student
    // gets the pop-up on tiles of other members too, a student just on the own tile.
    if (watched == m_volumeLabel && m_micStatus != 1 && m_holder) {
        ClientContext *context = ClientContext::instance();
        const User *me = context ? context->currentUser() : nullptr;
        if (me && (!me->isStudent() || me->id() == m_holder->userId())) {
            if (event->type() == QEvent::Enter) {
                if (!m_micStatusPopup) {
                    m_micStatusPopup = new MicStatusPopupView(MainWindowBase::instance());
                    m_micStatusPopup->setup();
                }
                // Set on each Enter, because a pop-up that is still open may show an older status.
                m_micStatusPopup->setStatus(m_micStatus);
                m_micStatusPopup->showAt(m_volumeLabel);
            } else if (event->type() == QEvent::Leave) {
                delete m_micStatusPopup.data();
                m_micStatusPopup = nullptr;
            }
        }
    }
    // The base returns false, so the label still handles the event itself.
    return QObject::eventFilter(watched, event);
}

// Withdrawals are announced just after a grant. The sequence false, true, false, false gives no
// toast, the grant toast, the withdrawal toast, and again none, because the first withdrawal
// clears m_wasAuthorized.
void PreviewStatusBar::onOperationAuthorized(const QString &userId, bool authorized)
{
    if (!m_holder || m_holder->userId() != userId) {
        return;
    }
    // The subclass hears of the change for whichever member the tile shows; the checks below limit
    // the toast to the student concerned.
    notifyScribbleAuthorized(authorized);
    if (authorized) {
        m_wasAuthorized = true;
    }
    ClientContext *context = ClientContext::instance();
    const User *me = context ? context->currentUser() : nullptr;
    if (!m_wasAuthorized || !me || !me->isStudent() || me->id() != userId) {
        return;
    }
    QString text;
    if (authorized) {
        text = UiResourceManager::instance()->getString(QStringLiteral("studentcanusescribble"));
    } else {
        text = UiResourceManager::instance()->getString(QStringLiteral("studentcannotusescribble"));
        m_wasAuthorized = false;
    }
    showToast(0, text, 3000);
}
