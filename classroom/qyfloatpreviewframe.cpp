/*
 * Passes the anchor and drop targets straight to the base class.
 */
#include "classroom/qyfloatpreviewframe.h"

QyFloatPreviewFrame::QyFloatPreviewFrame(QWidget *anchor, const QList<QWidget *> &dropTargets)
    : FloatPreviewFrame(anchor, dropTargets)
{}
