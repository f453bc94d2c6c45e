#pragma once

#include "documents/bars/popdocnavlist.h"

// The class's navigation list as a vertical panel that the floating explore
// frame lays into its own layout: no pop-up placement, no arrows drawn over
// the cards, a scroll bar as needed.
class VerticalDocNavListFrame : public POpDocNavList
{
    Q_OBJECT

public:
    using POpDocNavList::POpDocNavList;

    void setupUi() override;
    // Emits signal_didHide only when it was visible.
    void hide() override;
    void layoutButtons() override;
    void initStyle() override;

signals:
    void signal_didHide();

public slots:
    void sl_showORHidden() override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;
};
