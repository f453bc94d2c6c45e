#pragma once

#include "classroom/exploreframe.h"

// The side frame of the interactive lesson (class mode 1000). For now it is
// the plain side frame.
class IBLExploreFrame : public ExploreFrame
{
    Q_OBJECT

public:
    explicit IBLExploreFrame(QWidget *parent = nullptr);
    ~IBLExploreFrame() override;

    void setup() override;
};
