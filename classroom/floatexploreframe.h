#pragma once

#include "classroom/exploreframe.h"

class QFrame;

// The floating form of the classroom's side panel: above its content it
// keeps an empty placeholder whose height leaves room for the floating
// previews.
class FloatExploreFrame : public ExploreFrame
{
    Q_OBJECT

public:
    explicit FloatExploreFrame(QWidget *parent = nullptr);
    ~FloatExploreFrame() override;

    void setPreviewSpaceHeight(int height);
    QFrame *previewSpace() const { return m_previewSpace; }

private:
    QFrame *m_previewSpace = nullptr;
};
