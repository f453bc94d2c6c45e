#include "tools/smallclasschatview.h"

namespace {
// The one live chat view; it registers itself while it exists.
SmallClassChatView *s_instance = nullptr;
} // namespace

SmallClassChatView *SmallClassChatView::instance()
{
    return s_instance;
}

SmallClassChatView::SmallClassChatView(QWidget *parent)
    : QWidget(parent)
{
    s_instance = this;
}

SmallClassChatView::~SmallClassChatView()
{
    if (s_instance == this) {
        s_instance = nullptr;
    }
}
