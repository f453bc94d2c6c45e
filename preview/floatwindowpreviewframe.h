#pragma once

#include "preview/previewframe.h"

#include <QPointer>

// A tile inside a floating preview window; the window gives it the canvas
// it renders into, which always covers the whole tile.
class FloatWindowPreviewFrame : public PreviewFrame
{
    Q_OBJECT

public:
    explicit FloatWindowPreviewFrame(QWidget *parent = nullptr);
    ~FloatWindowPreviewFrame() override;

    void setRenderWidget(QWidget *widget) { m_renderWidget = widget; }

    void setVisible(bool visible) override;
    QWidget *renderWidget() override { return m_renderWidget.data(); }
    // The canvas belongs to the floating window.
    void releaseRenderWidget() override {}
    void updateLayout() override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QPointer<QWidget> m_renderWidget;
};
