/*
 * Adds enter and left signals, carrying the inner preview frame, to the base's pointer handling,
 * and swaps in a SimplePreviewControlBar. While there is no preview frame, pointer events reach
 * just the base.
 */
#include "preview/qyfloatpreviewframe.h"

#include "preview/qypreviewstatusbar.h"
#include "preview/controlbarvariants.h"
#include "preview/floatwindowpreviewframe.h"
#include "preview/videoholder.h"

QyFloatPreviewFrame::QyFloatPreviewFrame(QWidget *anchor, const QList<QWidget *> &dropTargets)
    : FloatPreviewFrame(anchor, dropTargets)
{}

void QyFloatPreviewFrame::enterEvent(QEvent *event)
{
    FloatPreviewFrame::enterEvent(event);
    if (FloatWindowPreviewFrame *frame = previewFrame()) {
        emit signal_enter(frame);
    }
}

void QyFloatPreviewFrame::leaveEvent(QEvent *event)
{
    if (FloatWindowPreviewFrame *frame = previewFrame()) {
        emit signal_left(frame);
    }
    FloatPreviewFrame::leaveEvent(event);
}

PreviewControlBar *QyFloatPreviewFrame::createControlBar(PreviewVideoHolder *holder)
{
    if (!holder) {
        return nullptr;
    }
    // Beside the window's own tile, where the base puts its bar.
    QWidget *tile = previewFrame() ? previewFrame()->parentWidget() : holder->previewFrame();
    auto *bar = new SimplePreviewControlBar(tile, holder);
    bar->setAttribute(Qt::WA_TranslucentBackground);
    // Runs before the size policy and the object name are set, so the values given here are the
    // last ones.
    bar->setupUi();
    bar->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The hover control frame looks this bar up by exactly this name; under another one it could
    // not hand over its controls.
    bar->setObjectName(QStringLiteral("simplePreviewControlBar"));
    return bar;
}

PreviewStatusBar *QyFloatPreviewFrame::createStatusBar(PreviewVideoHolder *holder)
{
    // The base makes the Qy status bar already.
    return FloatPreviewFrame::createStatusBar(holder);
}
