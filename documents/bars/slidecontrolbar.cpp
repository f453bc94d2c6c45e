/*
 * Base of the document side bars: remembers the container's key and the adapter, and routes the
 * adapter's open and end signals to slots that subclasses implement.
 */
#include "documents/bars/slidecontrolbar.h"

#include "documents/model/slideadapter.h"

SlideControlBar::SlideControlBar(const QString &containerID, QWidget *parent)
    : QFrame(parent)
    , m_containerID(containerID)
{}

SlideAdapter *SlideControlBar::slideAdapter() const
{
    return m_adapter.data();
}

void SlideControlBar::showBar()
{
    setVisible(true);
}

void SlideControlBar::hideBar()
{
    setVisible(false);
}

void SlideControlBar::setupUi() {}

void SlideControlBar::setSlideAdapter(SlideAdapter *adapter)
{
    if (m_adapter == adapter) {
        return;
    }
    // A null adapter unbinds the pointer and connects nothing; the QPointer also clears itself
    // when the adapter is destroyed.
    m_adapter = adapter;
    if (!adapter) {
        return;
    }
    connect(adapter, &SlideAdapter::signal_slideOpened, this, &SlideControlBar::slideOpened);
    connect(adapter, &SlideAdapter::signal_slideWillEnd, this, &SlideControlBar::slideWillEnd);
}
