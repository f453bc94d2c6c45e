#pragma once

#include "documents/model/docitem.h"

// A picture on the web, shown by a WebImageAdapter. Announced to the class
// as a picture (type 3): the students' boards open it like a local one.
class WebImageDocItem : public OpenOnceDocItem
{
    Q_OBJECT

public:
    WebImageDocItem(const QString &docId, QWidget *container, const QString &url);
};
