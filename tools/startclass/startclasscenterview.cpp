/*
 * Shows a picture button that asks, through the notification hub, for the class to start, and lets
 * one press through at a time. The constructor builds nothing, so initView has to run before the
 * view is used. A press closes the click flag, and enableClick or a failed start of a waiting
 * class opens it again. The closing animation shrinks the view and hides it; showView restores the
 * full size.
 */
#include "tools/startclass/startclasscenterview.h"

#include "model/classentry.h"
#include "model/notificationcenter.h"
#include "widgets/uiresourcemanager.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPropertyAnimation>
#include <QPushButton>

namespace {

constexpr int ViewWidth = 184;
constexpr int ViewHeight = 84;
// The view's 84 pixels less the 30 that the inner frame's bottom margin keeps free.
constexpr int ButtonHeight = 54;
constexpr int AnimationMs = 500;
const QRect AnimationEnd(0, 0, 60, 52);

} // namespace

StartClassCenterView::StartClassCenterView(QWidget *parent)
    : QFrame(parent)
{}

// Call this once: each run builds a new set of children and connects to the hub again.
void StartClassCenterView::initView()
{
    setAttribute(Qt::WA_TranslucentBackground);
    setObjectName(QStringLiteral("StartClassCenterView"));
    setStyleSheet(QStringLiteral("#StartClassCenterView {border-radius: 6px;background-color:transparent;}"));
    resize(ViewWidth, ViewHeight);
    // Has to stay within the animation's last rectangle: 60 x 52 just meets this width, and a
    // larger minimum would stop the shrinking early.
    setMinimumSize(60, 32);

    m_innerFrame = new QFrame(this);
    m_innerFrame->resize(ViewWidth, ViewHeight);
    m_innerFrame->setVisible(true);
    m_innerFrame->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_innerFrame->setObjectName(QStringLiteral("StartClassCenterViewInnerFrame"));
    m_innerFrame->setStyleSheet(
        QStringLiteral("#StartClassCenterViewInnerFrame{background-image:url(:/bkg/images/"
                       "startclass_center_view_bkg.png);background-repeat: none;background-position: center;}"));
    // The lower 30 pixels of the background picture show under the button.
    m_innerFrame->setContentsMargins(0, 0, 0, 30);

    auto *layout = new QHBoxLayout(this);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_innerFrame, 0, Qt::AlignCenter);

    m_button = new QPushButton(m_innerFrame);
    m_button->setFocusPolicy(Qt::NoFocus);
    m_button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Fixed: in its aligned layout a push button would shrink to its own
    // size hint, which knows nothing of the picture.
    m_button->setFixedSize(ViewWidth, ButtonHeight);
    m_button->setObjectName(QStringLiteral("StartClassCenterViewBtn"));
    m_button->setStyleSheet(QStringLiteral(
        "#StartClassCenterViewBtn{border-image:url(:/bkg/images/startclass_center_view_default.png);background-repeat: "
        "none;background-position: center;}#StartClassCenterViewBtn:hover{border-image:url(:/bkg/images/"
        "startclass_center_view_hover.png);background-repeat: none;background-position: center;}"));

    auto *buttonLayout = new QHBoxLayout(m_button);
    buttonLayout->setSpacing(0);
    // The text is centred in the 86 pixels right of this margin (184 - 98), not across the whole
    // button.
    buttonLayout->setContentsMargins(98, 0, 0, 0);
    auto *label = new QLabel(UiResourceManager::instance()->getString(QStringLiteral("bigstartclassbutton")), m_button);
    label->setObjectName(QStringLiteral("StartClassCenterViewText"));
    label->setStyleSheet(QStringLiteral("QLabel{background-color:transparent;font-size: 20px;color:#fffefe;}"));
    buttonLayout->addWidget(label, 0, Qt::AlignCenter);

    auto *innerLayout = new QHBoxLayout(m_innerFrame);
    innerLayout->setSpacing(0);
    innerLayout->setContentsMargins(0, 0, 0, 0);
    innerLayout->addWidget(m_button, 0, Qt::AlignTop);

    connect(m_button, &QPushButton::clicked, this, &StartClassCenterView::slot_StartClassClick);
    hide();
    connect(NotificationCenter::instance(), &NotificationCenter::signal_failedToToggleClass, this,
            &StartClassCenterView::onFailedToStartClass);
}

void StartClassCenterView::showView()
{
    // Undoes the shrunken size that a finished animation leaves behind.
    resize(ViewWidth, ViewHeight);
    show();
    raise();
}

void StartClassCenterView::enableClick()
{
    m_clickEnabled = true;
}

void StartClassCenterView::playStartAnimation()
{
    raise();
    auto *animation = new QPropertyAnimation(this, "geometry", this);
    animation->setDuration(AnimationMs);
    // A child's geometry is relative to its parent, so the end rectangle at (0, 0) is the parent's
    // corner, wherever the view starts from.
    animation->setStartValue(geometry());
    animation->setEndValue(AnimationEnd);
    connect(animation, &QPropertyAnimation::finished, this, &StartClassCenterView::slot_AnimationFinished);
    // The animation deletes itself at the end. As a child of the view it also goes with the view
    // if that is destroyed during the run.
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void StartClassCenterView::slot_StartClassClick()
{
    if (!m_clickEnabled) {
        return;
    }
    // Cleared before the signal: a directly connected receiver may report failure or call
    // enableClick() during the emit, and clearing afterwards would overwrite that and leave the
    // button dead.
    m_clickEnabled = false;
    emit NotificationCenter::instance()->signal_CenterClassBtnClicked();
}

void StartClassCenterView::slot_AnimationFinished()
{
    // The click flag is not touched, so a view shown again still ignores presses until something
    // enables it.
    hide();
}

void StartClassCenterView::onFailedToStartClass(const ClassEntry *entry)
{
    // A null entry, or a class in any other state, leaves the flag as it is.
    if (entry && entry->status() == ClassEntry::StatusWaiting) {
        m_clickEnabled = true;
    }
}

void StartClassCenterView::paintEvent(QPaintEvent *event)
{
    QFrame::paintEvent(event);
}
