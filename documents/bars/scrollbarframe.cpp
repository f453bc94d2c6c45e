/*
 * Keeps a shared hold on the active scroll bar and forwards scrolling and range updates to it,
 * doing nothing while it holds none.
 */
#include "documents/bars/scrollbarframe.h"

#include "documents/bars/slidescrollbar.h"

ScrollBarFrame::ScrollBarFrame(QWidget *parent)
    : QFrame(parent)
{}

void ScrollBarFrame::setScrollBar(const std::shared_ptr<SlideScrollBar> &bar)
{
    if (bar == m_bar) {
        return;
    }
    // Stored before adjusting, since adjustSingleStepLen() works on m_bar; a null bar just empties
    // the holder.
    m_bar = bar;
    adjustSingleStepLen();
}

void ScrollBarFrame::clearScrollBar()
{
    m_bar.reset();
}

void ScrollBarFrame::scroll(int steps)
{
    if (m_bar) {
        m_bar->scroll(steps);
    }
}

void ScrollBarFrame::adjustSingleStepLen()
{
    if (m_bar) {
        m_bar->adjustSingleStepLen();
    }
}
