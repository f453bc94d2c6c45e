#include "preview/previewcontrolbar.h"

#include "preview/videoholder.h"

PreviewControlBar::PreviewControlBar(QWidget *parent, PreviewVideoHolder *holder)
    : QFrame(parent)
    , m_holder(holder)
{}

PreviewControlBar::~PreviewControlBar() = default;

void PreviewControlBar::setupUi()
{
    setObjectName(QStringLiteral("previewControlBar"));
}

void PreviewControlBar::updateUserState(const UserState *) {}

void PreviewControlBar::setNameFrameVisible(bool visible)
{
    if (m_nameFrame) {
        m_nameFrame->setVisible(visible);
    }
}
