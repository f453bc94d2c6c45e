#include "classroom/ibl/iblexploreframe.h"

IBLExploreFrame::IBLExploreFrame(QWidget *parent)
    : ExploreFrame(parent)
{}

IBLExploreFrame::~IBLExploreFrame() = default;

void IBLExploreFrame::setup()
{
    ExploreFrame::setup();
}
