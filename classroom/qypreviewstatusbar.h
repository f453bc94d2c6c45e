#pragma once

#include "preview/defaultpreviewstatusbar.h"

// The status bar of the Qy classroom look, used by the one-to-one and
// one-to-many tiles and the core video; for now it has the default bar's
// layout. The caller runs setupUi.
class QyPreviewStatusBar : public DefaultPreviewStatusBar
{
    Q_OBJECT

public:
    QyPreviewStatusBar(QWidget *parent, VideoHolder *holder);
};
