/*
 * Fills the pop-up with three fixed-size tool buttons and reports their clicks through its own
 * signals. A local table pairs each button name and tooltip key with a signal, and one loop builds
 * and connects the buttons from it.
 */
#include "tools/toolcasepopup.h"

#include "widgets/uiresourcemanager.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QToolButton>

ToolCasePopUp::ToolCasePopUp(QWidget *parent)
    : BasePopupView(parent)
{
    setObjectName(QStringLiteral("toolCasePopUp"));
}

void ToolCasePopUp::initContentLayout(QFrame *frame)
{
    auto *row = new QHBoxLayout(frame);
    row->setContentsMargins(6, 6, 6, 6);
    row->setSpacing(6);
    struct Tool
    {
        const char *name;
        const char *tooltipKey;
        void (ToolCasePopUp::*signal)();
    };
    const Tool tools[] = {{"diceButton", "dice", &ToolCasePopUp::signal_dice},
                          {"responderButton", "responder", &ToolCasePopUp::signal_responder},
                          {"timerButton", "timer", &ToolCasePopUp::signal_timer}};
    for (const Tool &tool : tools) {
        auto *button = new QToolButton(frame);
        button->setObjectName(QLatin1String(tool.name));
        button->setFocusPolicy(Qt::NoFocus);
        button->setToolTip(UiResourceManager::instance()->getString(QLatin1String(tool.tooltipKey)));
        button->setFixedSize(40, 40);
        // Copied, because the table is gone by the time a click arrives.
        const auto signal = tool.signal;
        connect(button, &QToolButton::clicked, this, [this, signal] {
            // Directly connected receivers run while the pop-up is still showing; it is hidden
            // after they return.
            emit(this->*signal)();
            hide();
        });
        row->addWidget(button);
    }
}
