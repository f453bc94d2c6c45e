#include "classroom/floatexploreframe.h"

#include <QFrame>
#include <QVBoxLayout>

FloatExploreFrame::FloatExploreFrame(QWidget *parent)
    : ExploreFrame(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_previewSpace = new QFrame(this);
    m_previewSpace->setObjectName(QStringLiteral("previewSpace"));
    m_previewSpace->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_previewSpace->setFixedHeight(0);
    layout->addWidget(m_previewSpace);
    layout->addStretch(1);
}

FloatExploreFrame::~FloatExploreFrame() = default;

void FloatExploreFrame::setPreviewSpaceHeight(int height)
{
    m_previewSpace->setFixedHeight(qMax(0, height));
}
