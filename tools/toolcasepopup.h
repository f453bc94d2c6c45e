#pragma once

#include "widgets/basepopupview.h"

// The teacher's tool case beside the floating control bar: a pop-up with
// the dice, responder and timer buttons. A new one is made at every opening
// click; it reports its closing through signal_popClose. GUI thread only.
class ToolCasePopUp : public BasePopupView
{
    Q_OBJECT

public:
    explicit ToolCasePopUp(QWidget *parent = nullptr);

signals:
    void signal_dice();
    void signal_responder();
    void signal_timer();

protected:
    void initContentLayout(QFrame *frame) override;
};
