#pragma once

#include <QFrame>

// The side panel of the classroom page for the current class type. The plain
// frame does nothing in its hooks. GUI thread only.
class ExploreFrame : public QFrame
{
    Q_OBJECT

public:
    explicit ExploreFrame(QWidget *parent = nullptr);
    ~ExploreFrame() override;

    // The start page asks its panels to take or give back the input while it
    // shows a modal page of its own.
    virtual void enableWebViewModal(bool enable);
};
