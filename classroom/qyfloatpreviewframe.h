#pragma once

#include "preview/floatpreviewframe.h"

// The floating preview window in the Qy classroom look; for now it is the
// plain floating window.
class QyFloatPreviewFrame : public FloatPreviewFrame
{
    Q_OBJECT

public:
    QyFloatPreviewFrame(QWidget *anchor, const QList<QWidget *> &dropTargets);
};
