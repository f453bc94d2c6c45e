/*
 * Follows a VideoHolder through two moments: a rendering fills in the name and the hand mark and
 * shows the bar, a reset empties and hides it. The bar's own showing and hiding goes through
 * QFrame::setVisible, while a call to setVisible also records the owner's wish in m_visibleWanted,
 * which previewRendered consults.
 */
#include "preview/primaryviewcontrolbar.h"

#include "model/clientcontext.h"
#include "model/user.h"
#include "model/usermanager.h"
#include "model/userstate.h"
#include "preview/videoholder.h"
#include "widgets/uiresourcemanager.h"

#include <QHBoxLayout>
#include <QLabel>

PrimaryViewControlBar::PrimaryViewControlBar(VideoHolder *holder)
    : m_holder(holder)
{
    // Called from a constructor, this runs the version of this class even if a subclass overrides
    // setupUi.
    setupUi();
    if (holder) {
        connect(holder, &VideoHolder::signal_reseted, this, &PrimaryViewControlBar::previewReseted);
        connect(holder, &VideoHolder::signal_rendered, this, &PrimaryViewControlBar::previewRendered);
    }
}

void PrimaryViewControlBar::setVisible(bool visible)
{
    m_visibleWanted = visible;
    QFrame::setVisible(visible);
}

void PrimaryViewControlBar::setupUi()
{
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(44);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_nameLabel = new QLabel(this);
    m_nameLabel->setObjectName(QStringLiteral("actorNameLabel"));
    // A member's name is shown as typed; markup in it is not interpreted.
    m_nameLabel->setTextFormat(Qt::PlainText);
    m_nameLabel->setStyleSheet(UiResourceManager::instance()->getBackground(QStringLiteral("clearBackground")));
    m_nameLabel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    row->addWidget(m_nameLabel);
    row->addSpacing(5);
    m_handsUpLabel = new QLabel(this);
    m_handsUpLabel->hide();
    m_handsUpLabel->setFixedSize(40, 40);
    m_handsUpLabel->setStyleSheet(QStringLiteral("image: url(':/icon/images/icon_handsup_video.png')"));
    row->addWidget(m_handsUpLabel);
    row->addStretch(1);
    // Hidden until the first rendering. The qualified call leaves m_visibleWanted true; the
    // class's own setVisible would make previewRendered return early.
    QFrame::setVisible(false);
}

void PrimaryViewControlBar::previewRendered()
{
    if (!m_visibleWanted || !m_holder) {
        return;
    }
    const User *member = m_holder->user();
    const ClientContext *context = ClientContext::instance();
    const User *me = context ? context->currentUser() : nullptr;
    const bool ownView = member && me && member->id() == me->id();
    m_nameLabel->setText(member && !ownView ? member->name() : QString());
    // Resizes the label to the new text, as its fixed size policy keeps it from being stretched.
    m_nameLabel->adjustSize();
    updateUserState(UserManager::instance()->getUserState(m_holder->userId()));
    QFrame::setVisible(true);
}

void PrimaryViewControlBar::previewReseted()
{
    m_nameLabel->clear();
    m_handsUpLabel->hide();
    QFrame::setVisible(false);
}

// The state of another member is ignored, so a caller may pass on states without sorting them
// first.
void PrimaryViewControlBar::updateUserState(const UserState *state)
{
    if (!state || !m_holder || !m_handsUpLabel) {
        return;
    }
    if (state->userId() == m_holder->userId()) {
        m_handsUpLabel->setVisible(state->isHandUp());
    }
}
