#pragma once

#include "documents/model/docitem.h"

// A local picture (type 3) shown by an ImageAdapter.
class ImageDocItem : public OpenOnceDocItem
{
    Q_OBJECT

public:
    ImageDocItem(const QString &docId, QWidget *container, const QString &path);
};
