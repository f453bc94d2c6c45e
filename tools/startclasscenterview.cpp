/*
 * Holds a text panel that fades out through an animated opacity effect. setup() builds the parts
 * once, with m_label as the sign that it has run; startAnimation() calls it itself, and reset()
 * works before or after it.
 */
#include "tools/startclasscenterview.h"

#include "widgets/uiresourcemanager.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPropertyAnimation>
#include <QVBoxLayout>

StartClassCenterView::StartClassCenterView(QWidget *parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("StartClassCenterView"));
}

StartClassCenterView::~StartClassCenterView() = default;

void StartClassCenterView::setup()
{
    if (m_label) {
        return;
    }
    setFixedSize(360, 120);
    setStyleSheet(QStringLiteral("#StartClassCenterView {background-color: rgba(0, 0, 0, 153); border-radius: 12px;}"
                                 "QLabel {color: white; font-size: 18px;}"));
    auto *layout = new QVBoxLayout(this);
    m_label = new QLabel(this);
    m_label->setAlignment(Qt::AlignCenter);
    m_label->setWordWrap(true);
    layout->addWidget(m_label);
    auto *effect = new QGraphicsOpacityEffect(this);
    effect->setOpacity(1.0);
    setGraphicsEffect(effect);
    // Opacity is a property of the effect, not of the widget, so the effect is the animation's
    // target.
    m_animation = new QPropertyAnimation(effect, "opacity", this);
    m_animation->setDuration(800);
    m_animation->setStartValue(1.0);
    m_animation->setEndValue(0.0);
    // Stopping the animation midway does not emit finished, so a reset() during the fade hides the
    // view without announcing an end.
    connect(m_animation, &QPropertyAnimation::finished, this, [this] {
        hide();
        emit signal_animationFinished();
    });
    reset();
}

void StartClassCenterView::reset()
{
    if (m_animation) {
        m_animation->stop();
    }
    if (auto *effect = qobject_cast<QGraphicsOpacityEffect *>(graphicsEffect())) {
        // A stopped fade keeps its last value, about 0.5 after 400 of the 800 ms, so full opacity
        // is put back here.
        effect->setOpacity(1.0);
    }
    if (m_label) {
        m_label->setText(UiResourceManager::instance()->getString(QStringLiteral("toStartClassHint")));
    }
    hide();
}

void StartClassCenterView::startAnimation()
{
    setup();
    m_label->setText(UiResourceManager::instance()->getString(QStringLiteral("classStartedTip")));
    // start() does nothing on a running animation; stopping first makes a repeated call fade from
    // the beginning.
    m_animation->stop();
    m_animation->start();
}

bool StartClassCenterView::isAnimating() const
{
    return m_animation && m_animation->state() == QAbstractAnimation::Running;
}
