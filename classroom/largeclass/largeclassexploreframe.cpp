#include "classroom/largeclass/largeclassexploreframe.h"

LargeClassExploreFrame::LargeClassExploreFrame(QWidget *parent)
    : ExploreFrame(parent)
{}

LargeClassExploreFrame::~LargeClassExploreFrame() = default;

void LargeClassExploreFrame::setup()
{
    ExploreFrame::setup();
}

void LargeClassExploreFrame::classReplayReady(const ClassEntry *) {}
