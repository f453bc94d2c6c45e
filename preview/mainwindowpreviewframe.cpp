/*
 * Ties a tile to a canvas that it borrows on the first request for a render widget and gives back
 * on release or destruction. While it holds one, layout and visibility changes are passed on to
 * the canvas; the layer window is looked up anew each time, so a missing one is simply skipped.
 */
#include "preview/mainwindowpreviewframe.h"

#include "widgets/mainwindowbase.h"
#include "preview/videocanvas.h"
#include "preview/videolayerwindow.h"

MainWindowPreviewFrame::MainWindowPreviewFrame(QWidget *parent)
    : PreviewFrame(parent)
{}

MainWindowPreviewFrame::~MainWindowPreviewFrame()
{
    if (!m_canvas) {
        return;
    }
    if (VideoLayerWindow *layer = layerWindow()) {
        layer->releaseCanvas(this);
    }
    // The canvas is deleted later; a double-click on it until then must not
    // reach this tile.
    if (m_canvas) {
        m_canvas->clearBuddy();
    }
    m_canvas = nullptr;
}

VideoLayerWindow *MainWindowPreviewFrame::layerWindow()
{
    MainWindowBase *mainWindow = MainWindowBase::instance();
    return mainWindow ? qobject_cast<VideoLayerWindow *>(mainWindow->videoLayerWindow()) : nullptr;
}

QWidget *MainWindowPreviewFrame::renderWidget()
{
    if (m_canvas) {
        return m_canvas;
    }
    VideoLayerWindow *layer = layerWindow();
    if (!layer) {
        return this;
    }
    m_canvas = layer->acquireCanvas(this);
    if (m_canvas) {
        // The canvas may be acquired long after the tile was shown or hidden, so it takes over the
        // tile's current state.
        m_canvas->setVisible(isVisible());
    }
    return m_canvas;
}

void MainWindowPreviewFrame::releaseRenderWidget()
{
    if (!m_canvas) {
        return;
    }
    if (VideoLayerWindow *layer = layerWindow()) {
        layer->releaseCanvas(this);
    }
    m_canvas = nullptr;
}

void MainWindowPreviewFrame::updateLayout()
{
    PreviewFrame::updateLayout();
    if (!m_canvas) {
        return;
    }
    if (VideoLayerWindow *layer = layerWindow()) {
        layer->positionCanvas(this);
    }
}

void MainWindowPreviewFrame::setVisible(bool visible)
{
    QWidget::setVisible(visible);
    if (!m_canvas || !canvasFollowsVisibility()) {
        return;
    }
    m_canvas->setVisible(visible);
    // The tile may have moved while it was hidden, so the canvas is aligned again when shown.
    if (visible) {
        if (VideoLayerWindow *layer = layerWindow()) {
            layer->positionCanvas(this);
        }
    }
}
