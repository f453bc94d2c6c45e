/*
 * Keeps a vertical scroll bar in step with a web page in both directions. Offsets reported by the
 * adapter arrive in updateScrollOffset(), while changes of the bar's value go to the virtual
 * scrollTo(), which is empty here and left to subclasses. The frame supplies the visible height,
 * carries the canvas signals and is shown or hidden with the range. Range and offset updates need
 * the attached flag, which subclasses set through setAttached().
 */
#include "documents/bars/slidescrollbar.h"

#include "documents/bars/scrollbarframe.h"
#include "documents/web/webpptadapter.h"

#include <QDebug>

SlideScrollBar::SlideScrollBar(const QString &containerID, QWidget *parent)
    : QScrollBar(Qt::Vertical, parent)
    , m_containerID(containerID)
{
    connectValueToScroll();
}

WebPPTAdapter *SlideScrollBar::adapter() const
{
    return m_adapter.data();
}

ScrollBarFrame *SlideScrollBar::frame() const
{
    return m_frame.data();
}

void SlideScrollBar::attachBar()
{
    // Changes visibility alone; m_attached stays as it is, so an override has to call
    // setAttached() itself.
    show();
}

void SlideScrollBar::detachBar()
{
    hide();
}

void SlideScrollBar::init() {}
void SlideScrollBar::sendScrollMessage() {}
void SlideScrollBar::scroll(int) {}
void SlideScrollBar::scrollTo(int) {}
void SlideScrollBar::scrollToTop() {}

void SlideScrollBar::setSlideAdapter(WebPPTAdapter *adapter)
{
    if (m_adapter == adapter) {
        return;
    }
    m_adapter = adapter;
    if (!adapter) {
        return;
    }
    connect(adapter, &SlideAdapter::signal_slideOpened, this, &SlideScrollBar::slideOpened);
    connect(adapter, &SlideAdapter::signal_slideWillEnd, this, &SlideScrollBar::slideWillEnd);
    connect(adapter, &WebPPTAdapter::signal_updateScrollOffset, this, &SlideScrollBar::updateScrollOffset);
    connect(adapter, &WebPPTAdapter::signal_updateScribbleCanvasArea, this, &SlideScrollBar::updateScribbleCanvasArea,
            Qt::DirectConnection);
}

void SlideScrollBar::setScrollBarFrame(ScrollBarFrame *frame)
{
    if (m_frame != frame) {
        m_frame = frame;
    }
}

void SlideScrollBar::adjustSingleStepLen()
{
    if (!checkAttached("adjustSingleStepLen")) {
        return;
    }
    if (!m_frame || !m_adapter) {
        return;
    }
    // Range changes move the value; the page must not follow them.
    disconnectValueFromScroll();
    // With a frame height of 600 and contents of 1500, the page step is 600, the single step 60
    // and the maximum 900.
    const int frameHeight = m_frame->height();
    setMinimum(0);
    setPageStep(frameHeight);
    setSingleStep(frameHeight / 10);
    const int content = m_adapter->contentHeight();
    // A height of 0 gives no range to compute: the maximum and the frame's visibility stay, but
    // the value connection must be restored before leaving.
    if (content == 0) {
        connectValueToScroll();
        return;
    }
    const int scrollable = content - frameHeight;
    if (scrollable >= 0) {
        setMaximum(scrollable);
    }
    connectValueToScroll();
    const int subType = m_adapter->docSubType();
    // Subtypes 2 and 12 are the PDF and Word pages; for others the holder is hidden even when the
    // contents overflow.
    if (subType != 2 && subType != 12) {
        m_frame->hide();
    } else if (scrollable == 0) {
        m_frame->hide();
    } else if (scrollable > 0) {
        m_frame->show();
    }
}

void SlideScrollBar::updateScrollOffset(int offset)
{
    if (!checkAttached("updateScrollOffset")) {
        return;
    }
    if (offset == m_lastOffset) {
        return;
    }
    // A changed value runs scrollTo() at once, before m_lastOffset is updated, so an override
    // still reads the previous offset from lastOffset().
    setValue(offset);
    m_lastOffset = offset;
    if (m_frame) {
        emit m_frame->signal_updateScribbleScrollOffset(m_containerID, offset);
    }
    sendScrollMessage();
}

void SlideScrollBar::updateScribbleCanvasArea(int height)
{
    // Has no attachment check, so an unattached bar still passes the canvas height on; without an
    // adapter, -1 becomes 0.
    if (height == -1) {
        height = m_adapter ? m_adapter->contentHeight() : 0;
    }
    if (m_frame) {
        emit m_frame->signal_updateScribbleCanvasArea(m_containerID, 0, height);
    }
}

bool SlideScrollBar::checkAttached(const char *operation) const
{
    if (!m_attached) {
        // A page without a scroll bar of its own (any but a PDF or Word page)
        // still tells of its page changes and scrolls: expected in every
        // class, so it stays in the log file and off the terminal.
        qInfo().noquote() << QStringLiteral("waring unattached scroll bar received message. ") +
                                 QLatin1String(operation);
        return false;
    }
    return true;
}

void SlideScrollBar::connectValueToScroll()
{
    // Guards against a second connection, which would call scrollTo() twice for each change.
    if (!m_valueConnection) {
        m_valueConnection = connect(this, &QScrollBar::valueChanged, this, &SlideScrollBar::scrollTo);
    }
}

void SlideScrollBar::disconnectValueFromScroll()
{
    if (m_valueConnection) {
        disconnect(m_valueConnection);
        m_valueConnection = QMetaObject::Connection();
    }
}
