#pragma once

#include "preview/floatpreviewframe.h"

// The floating preview window of the Qy look: it reports the pointer
// entering and leaving it, so that the hover control frame follows floating
// windows as it follows tiles, and it carries the small tile bar (which the
// hover control frame takes over) in place of the full one. GUI thread only.
class QyFloatPreviewFrame : public FloatPreviewFrame
{
    Q_OBJECT

public:
    QyFloatPreviewFrame(QWidget *anchor, const QList<QWidget *> &dropTargets);

protected:
    // The enter signal follows the base's hover controls; the left signal
    // comes before the base hides them.
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;
    PreviewControlBar *createControlBar(PreviewVideoHolder *holder) override;
    PreviewStatusBar *createStatusBar(PreviewVideoHolder *holder) override;
};
