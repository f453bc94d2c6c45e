#pragma once

#include "preview/previewframe.h"
#include "preview/videocanvas.h"

#include <QPointer>

class VideoLayerWindow;

// A tile inside the main window. Its render widget is a canvas borrowed from
// the video layer window and kept exactly under the tile; without a layer
// window the tile itself is the render widget.
class MainWindowPreviewFrame : public PreviewFrame
{
    Q_OBJECT

public:
    explicit MainWindowPreviewFrame(QWidget *parent = nullptr);
    ~MainWindowPreviewFrame() override;

    void setVisible(bool visible) override;
    QWidget *renderWidget() override;
    void releaseRenderWidget() override;
    void updateLayout() override;

private:
    static VideoLayerWindow *layerWindow();

    QPointer<VideoCanvas> m_canvas;
};
