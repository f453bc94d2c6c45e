/*
 * Passes parent and holder straight on to the default status bar's constructor.
 */
#include "classroom/qypreviewstatusbar.h"

QyPreviewStatusBar::QyPreviewStatusBar(QWidget *parent, VideoHolder *holder)
    : DefaultPreviewStatusBar(parent, holder)
{}
