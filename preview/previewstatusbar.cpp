#include "preview/previewstatusbar.h"

#include "preview/videoholder.h"

PreviewStatusBar::PreviewStatusBar(QWidget *parent, VideoHolder *holder)
    : QFrame(parent)
    , m_holder(holder)
{}

PreviewStatusBar::~PreviewStatusBar() = default;

void PreviewStatusBar::setupUi()
{
    setObjectName(QStringLiteral("previewStatusBar"));
}
