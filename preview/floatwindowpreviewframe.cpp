/*
 * Shows, hides and sizes the canvas lent to a floating tile together with the tile, so the video
 * keeps filling it. Layout, resize and show each set the size again; with no canvas set, just the
 * tile itself changes.
 */
#include "preview/floatwindowpreviewframe.h"

FloatWindowPreviewFrame::FloatWindowPreviewFrame(QWidget *parent)
    : PreviewFrame(parent)
{}

FloatWindowPreviewFrame::~FloatWindowPreviewFrame() = default;

void FloatWindowPreviewFrame::updateLayout()
{
    PreviewFrame::updateLayout();
    if (m_renderWidget) {
        m_renderWidget->setGeometry(0, 0, width(), height());
    }
}

void FloatWindowPreviewFrame::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_renderWidget) {
        m_renderWidget->resize(size());
    }
}

void FloatWindowPreviewFrame::setVisible(bool visible)
{
    QWidget::setVisible(visible);
    if (!m_renderWidget) {
        return;
    }
    m_renderWidget->setVisible(visible);
    if (visible) {
        m_renderWidget->setGeometry(0, 0, width(), height());
    }
}
