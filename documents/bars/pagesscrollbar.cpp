/*
 * Passes scroll commands to the web page adapter and reports the resulting position to listeners
 * as a fraction of the contents height. Commands do not move the slider here; they go to the
 * adapter, and are dropped while the bar is detached. Reports wait for a timer that each
 * sendScrollMessage restarts, except in scrollToTop, which reports at once.
 */
#include "documents/bars/pagesscrollbar.h"

#include "documents/web/webpptadapter.h"
#include "foundation/fileutils.h"

#include <QTimerEvent>

PagesScrollBar::PagesScrollBar(const QString &containerID, QWidget *parent)
    : SlideScrollBar(containerID, parent)
{}

PagesScrollBar::~PagesScrollBar() = default;

void PagesScrollBar::attachBar()
{
    show();
    setAttached(true);
}

void PagesScrollBar::detachBar()
{
    hide();
    setAttached(false);
}

void PagesScrollBar::init()
{
    setStyleSheet(utility::readTextFile(QStringLiteral(":/qss/scripts/slide_scrollbar.qss")));
}

void PagesScrollBar::sendScrollMessage()
{
    if (!checkAttached("sendScrollMessage")) {
        return;
    }
    // Starting a running QBasicTimer restarts it: with the 500 ms delay, calls at 0, 200 and 400
    // ms give one message at about 900 ms.
    m_messageTimer.start(m_messageDelayMs, this);
}

void PagesScrollBar::scroll(int steps)
{
    if (!checkAttached("scroll")) {
        return;
    }
    // Positive steps scroll up. From value 100 with a single step of 20, 2 steps give 60, and 6
    // give -20, which is bounded to 0.
    const int target = qBound(0, value() - steps * singleStep(), maximum());
    if (target != lastOffset() && adapter()) {
        adapter()->scrollTo(target);
    }
}

void PagesScrollBar::scrollTo(int offset)
{
    if (!checkAttached("scrollTo")) {
        return;
    }
    if (offset != lastOffset() && adapter()) {
        adapter()->scrollTo(offset);
    }
}

void PagesScrollBar::scrollToTop()
{
    if (!checkAttached("scrollToTop")) {
        return;
    }
    WebPPTAdapter *page = adapter();
    if (!isVisible() || !page || page->scrollY() == 0) {
        return;
    }
    // A long page announces a new page because it was scrolled there; going
    // back to 0 would throw the teacher (and the class) to its first page.
    if (page->isScrollingDoc()) {
        return;
    }
    page->scrollTo(0);
    emit signal_slidePageScrolled(containerID(), page->currentSlideIndex(), 0.0);
}

void PagesScrollBar::slideOpened(bool) {}
void PagesScrollBar::slideWillEnd() {}

void PagesScrollBar::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_messageTimer.timerId()) {
        SlideScrollBar::timerEvent(event);
        return;
    }
    // QBasicTimer repeats until stopped, so stopping it first keeps this to one message per quiet
    // period. The position is read now, not when the timer was started.
    m_messageTimer.stop();
    WebPPTAdapter *page = adapter();
    if (!page) {
        return;
    }
    const int content = page->contentHeight();
    // A page without contents has no position to announce.
    if (content == 0) {
        return;
    }
    // The cast keeps the division from being an integer one: 300 of 1200 gives 0.25 rather than 0.
    emit signal_slidePageScrolled(containerID(), page->currentSlideIndex(), double(page->scrollY()) / content);
}
