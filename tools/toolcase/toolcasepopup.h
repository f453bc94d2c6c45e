#pragma once

#include "widgets/basepopupview.h"

class QToolButton;

// The teacher's tool case above the floating explore frame's "toolcase"
// button: one icon button per tool of the class mode (dice in modes 1, 2 and
// 4, responder in 2 and 4, timer in all), spread evenly. A press hides and
// closes the pop-up and announces the tool on the NotificationCenter, where
// the teacher's class board picks it up. A new pop-up is made at every
// opening; it deletes itself when closed. GUI thread only.
class ToolCasePopUp : public BasePopupView
{
    Q_OBJECT

public:
    explicit ToolCasePopUp(QWidget *parent = nullptr);

public slots:
    void slot_onDiceBtnClicked();
    void slot_onResponderBtnClicked();
    void slot_onTimerBtnClicked();

protected:
    void initContentLayout(QFrame *frame) override;

private:
    QToolButton *createToolButton(const QString &objectName, const QString &iconName, const QString &tooltipKey,
                                  bool checkable);
    // Hides the pop-up, announces the tool and closes the pop-up.
    void choose(void (*announce)());
};
