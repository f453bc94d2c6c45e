#include "classroom/exploreframe.h"

ExploreFrame::ExploreFrame(QWidget *parent)
    : QFrame(parent)
{}

ExploreFrame::~ExploreFrame() = default;

void ExploreFrame::enableWebViewModal(bool) {}
