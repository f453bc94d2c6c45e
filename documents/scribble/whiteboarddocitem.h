#pragma once

#include "documents/model/docitem.h"

// A whiteboard page (type 4, a path "<number>.blank"): always open, named by
// the "whiteboard" caption and the local time it was made ("hhmmss"), shown
// by a WhiteBoardAdapter.
class WhiteBoardDocItem : public DocItem
{
    Q_OBJECT

public:
    WhiteBoardDocItem(const QString &docId, QWidget *container, const QString &path);

    bool open() override { return true; }
    bool isOpened() override { return true; }
};
