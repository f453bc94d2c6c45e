#pragma once

#include "documents/model/docitem.h"

// A slide deck (type 1) shown as a slide show by a PPTAdapter in the slide
// area: the render widget when the container is a video tile frame, else
// the container itself.
class PPTDocItem : public OpenOnceDocItem
{
    Q_OBJECT

public:
    PPTDocItem(const QString &docId, QWidget *container, const QString &path);
};
