#include "classroom/exploreframe.h"

#include "im/chatwebview.h"

ExploreFrame::ExploreFrame(QWidget *parent)
    : QFrame(parent)
{}

ExploreFrame::~ExploreFrame() = default;

void ExploreFrame::enableWebViewModal(bool) {}

void ExploreFrame::showMessageFrame()
{
    show();
    raise();
}

ChatWebView *ExploreFrame::chatWebView() const
{
    // The chat frame that makes the view puts it inside this panel.
    return findChild<ChatWebView *>();
}
