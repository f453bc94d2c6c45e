#pragma once

#include "documents/web/cloudboxframe.h"

// The cloud drive frame in the classroom's own look: the page's corners are
// cut round (radius 4) through the frame's mask, rebuilt on every paint so
// that it follows every size. GUI thread only.
class QyCloudBoxFrame : public CloudBoxFrame
{
    Q_OBJECT

public:
    explicit QyCloudBoxFrame(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};
