#include "classroom/cobalt/cobaltexploreframe.h"

CobaltExploreFrame::CobaltExploreFrame(QWidget *parent)
    : ExploreFrame(parent)
{}

CobaltExploreFrame::~CobaltExploreFrame() = default;

void CobaltExploreFrame::setup()
{
    ExploreFrame::setup();
}
