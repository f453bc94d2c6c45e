#include "exploreframe.h"

ExploreFrame::ExploreFrame(QWidget *parent)
    : QFrame(parent)
{}

void ExploreFrame::showMessageFrame()
{
    show();
    raise();
}
