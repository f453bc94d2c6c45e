#pragma once

#include "classroom/exploreframe.h"

// The side frame of the Cobalt look (one-to-one class, profile "ui.style"
// "cobalt"). For now it is the plain side frame.
class CobaltExploreFrame : public ExploreFrame
{
    Q_OBJECT

public:
    explicit CobaltExploreFrame(QWidget *parent = nullptr);
    ~CobaltExploreFrame() override;

    void setup() override;
};
