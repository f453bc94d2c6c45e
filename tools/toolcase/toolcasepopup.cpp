/*
 * Builds a row of tool buttons chosen by the class mode and turns each click into a signal on
 * NotificationCenter. initContentLayout() gets a button from createToolButton(), connects it to
 * its slot and places it in the row. Each slot hands choose() a function that emits the matching
 * signal, so hiding, announcing and closing happen in the same order for every tool.
 */
#include "tools/toolcase/toolcasepopup.h"

#include "model/clientcontext.h"
#include "model/notificationcenter.h"
#include "widgets/uiresourcemanager.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QToolButton>

namespace {

constexpr int kButtonSize = 40;

// %1 takes the icon name, %2 and %3 the width and height, so toolset_dice_btn loads
// toolsetsubbtn/toolset_dice_btn.png at 40px by 40px. A percent sign followed by a digit anywhere
// else in this text would be taken as a placeholder too.
const char *const kButtonStyle =
    "QToolButton:hover{background-image: url(':/icon/images/icon_bg_rect_hover.png');background-repeat:no-repeat;"
    "border:0px solid;}QToolButton {image: url(':/icon/images/toolsetsubbtn/%1.png'); background-color:#00ffffff; "
    "border:none;}QToolButton:checked{background-image: "
    "url(':/icon/images/icon_bg_rect_press.png');background-repeat:no-repeat;border:none;}QToolButton:press{"
    "background-image: url(':/icon/images/icon_bg_rect_press.png');background-repeat:no-repeat;border:none;}"
    "QToolButton { background-position:center; width: %2px; height:%3px;}QToolTip {background-color:white; color: "
    "black;}";

} // namespace

ToolCasePopUp::ToolCasePopUp(QWidget *parent)
    : BasePopupView(parent)
{
    setObjectName(QStringLiteral("toolCasePopUp"));
}

void ToolCasePopUp::initContentLayout(QFrame *frame)
{
    if (!frame)
        return;
    setBackgroundImage(QStringLiteral(":/bkg/images/bg_scribbleframe_pop.9.png"));
    const ClientContext *context = ClientContext::instance();
    // Without a context the row is built as for mode 1: dice and timer, no responder.
    const int mode = context ? context->classMode() : 1;

    auto *row = new QHBoxLayout(frame);
    row->setSpacing(0);
    row->setContentsMargins(0, 0, 0, 0);
    row->addSpacing(5);
    // A stretch goes before each button and one more after the last, so the free width is split
    // evenly: three buttons share it among four gaps.
    const auto add = [row](QToolButton *button) {
        row->addStretch(1);
        row->addWidget(button);
    };
    if (mode == 1 || mode == 2 || mode == 4) {
        QToolButton *dice =
            createToolButton(QStringLiteral("dice"), QStringLiteral("toolset_dice_btn"), QStringLiteral("dice"), true);
        connect(dice, &QToolButton::clicked, this, &ToolCasePopUp::slot_onDiceBtnClicked);
        add(dice);
    }
    if (mode == 2 || mode == 4) {
        QToolButton *responder = createToolButton(QStringLiteral("responder"), QStringLiteral("toolset_responder_btn"),
                                                  QStringLiteral("responder"), true);
        connect(responder, &QToolButton::clicked, this, &ToolCasePopUp::slot_onResponderBtnClicked);
        add(responder);
    }
    QToolButton *timer = createToolButton(QStringLiteral("timerCaption"), QStringLiteral("toolset_timer_btn"),
                                          QStringLiteral("timerCaption"), true);
    connect(timer, &QToolButton::clicked, this, &ToolCasePopUp::slot_onTimerBtnClicked);
    add(timer);
    row->addStretch(1);
    row->addSpacing(5);
}

QToolButton *ToolCasePopUp::createToolButton(const QString &objectName, const QString &iconName,
                                             const QString &tooltipKey, bool checkable)
{
    // No parent: the layout adopts it.
    auto *button = new QToolButton;
    button->setObjectName(objectName);
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    button->setFixedSize(kButtonSize, kButtonSize);
    button->setToolTip(UiResourceManager::instance()->getString(tooltipKey));
    button->setCheckable(checkable);
    // Events for the button pass through this pop-up's eventFilter() before the button gets them.
    button->installEventFilter(this);
    button->setStyleSheet(
        QString::fromLatin1(kButtonStyle).arg(iconName, QString::number(kButtonSize), QString::number(kButtonSize)));
    return button;
}

// Takes a plain function pointer, so the lambdas passed in cannot capture anything. The pop-up is
// already off screen while directly connected receivers run, and close() comes last because it
// starts the pop-up's deletion.
void ToolCasePopUp::choose(void (*announce)())
{
    hide();
    announce();
    close();
}

void ToolCasePopUp::slot_onDiceBtnClicked()
{
    choose([] { emit NotificationCenter::instance()->signal_diceClicked(); });
}

void ToolCasePopUp::slot_onResponderBtnClicked()
{
    choose([] { emit NotificationCenter::instance()->signal_responderClicked(); });
}

void ToolCasePopUp::slot_onTimerBtnClicked()
{
    choose([] { emit NotificationCenter::instance()->signal_timerClicked(); });
}
