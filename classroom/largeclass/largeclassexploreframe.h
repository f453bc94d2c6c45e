#pragma once

#include "classroom/exploreframe.h"

// The side frame of the large class for a teacher or an assistant. For now
// it is the plain side frame; it adds the hook for a ready class replay.
class LargeClassExploreFrame : public ExploreFrame
{
    Q_OBJECT

public:
    explicit LargeClassExploreFrame(QWidget *parent = nullptr);
    ~LargeClassExploreFrame() override;

    void setup() override;

public slots:
    // The recorded class can be replayed; nothing yet.
    virtual void classReplayReady(const ClassEntry *classEntry);
};
