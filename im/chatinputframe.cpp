/*
 * Builds the chat input row and links its parts. The constructor makes no widgets: setShowButtons
 * comes first if the buttons are to be hidden, then setupUi creates the edit and the other slots
 * have something to work on. From then on the edit drives the frame, reporting height changes to
 * contentHeighChange and hint changes to changeStyle. The send button talks straight to the edit,
 * while a snapshot click is routed by class mode.
 */
#include "im/chatinputframe.h"

#include "model/classentry.h"
#include "model/clientcontext.h"
#include "model/currentcontext.h"
#include "widgets/mainwindowbase.h"
#include "model/notificationcenter.h"
#include "model/user.h"
#include "foundation/fileutils.h"
#include "im/mychatedit.h"
#include "im/snappopupmenu.h"
#include "widgets/csnapshotbutton.h"
#include "widgets/uiresourcemanager.h"

#include <QHBoxLayout>
#include <QPushButton>

// setupUi is left to the caller: it is virtual, and a call from here would not reach a subclass's
// override.
ChatInputFrame::ChatInputFrame(QWidget *parent)
    : QFrame(parent)
{}

void ChatInputFrame::setShowButtons(bool show)
{
    showButtons = show;
}

void ChatInputFrame::resetInput()
{
    if (edit) {
        edit->reset();
    }
}

void ChatInputFrame::setupUi()
{
    setObjectName(QStringLiteral("chatinputframe"));
    // Mode 3 differs from the others only in its transparent background.
    if (currentContextClassMode(0) == 3) {
        setStyleSheet(QStringLiteral(
            "#chatinputframe{border:0px groove "
            "gray;border-radius:0px;border-bottom-right-radius:6px;border-bottom-left-"
            "radius:6px;background-color: transparent;border-color: rgb(238,238,238);border-top-width:1px}"));
    } else {
        setStyleSheet(
            QStringLiteral("#chatinputframe{border:0px groove "
                           "gray;border-radius:0px;border-bottom-right-radius:6px;border-bottom-left-"
                           "radius:6px;background-color:white;border-color: rgb(238,238,238);border-top-width:1px}"));
    }
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // With the default of 62, the 10 px margins leave 42 px, enough for the 40 px edit and
    // buttons.
    setFixedHeight(getDefaultHeight());

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(14, 10, 14, 10);
    layout->setSpacing(0);
    layout->addStretch(1);

    const User *user = currentContextUser();
    // Without a signed-in user holding a token there is no snapshot button, though the send button
    // still appears.
    if (showButtons && user && !user->token().isEmpty()) {
        auto *snapshotButton = new CSnapshotButton(this);
        // This name is used twice more: by the style sheet below and by slot_onclickSnapshot,
        // which looks the button up to place the menu. Change all of them together.
        snapshotButton->setObjectName(QStringLiteral("snapShotButton"));
        snapshotButton->setFixedSize(24, 40);
        snapshotButton->setMouseTracking(true);
        snapshotButton->setStyleSheet(QStringLiteral(
            "#snapShotButton{background-image:url(:/icon/images/icon_snapshot_btn_bg.png);background-repeat: "
            "none;background-position: center;background-color: transparent;}QPushButton:hover{background-image:url(:/"
            "icon/images/icon_snapshot_btn_hover.png);}QPushButton:pressed{background-image:url(:/icon/images/"
            "icon_snapshot_btn_pressed.png);}"));
        connect(snapshotButton, &QPushButton::clicked, this, &ChatInputFrame::slot_onclickSnapshot);
        // Bottom alignment keeps the button beside the last line of text when the frame grows
        // taller.
        layout->addWidget(snapshotButton, 0, Qt::AlignBottom);
        layout->addSpacing(14);
    }

    edit = new MyChatEdit(this);
    edit->setObjectName(QStringLiteral("imFrameInput"));
    edit->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    edit->setFixedHeight(40);
    connect(edit, &MyChatEdit::areaheighChanged, this, &ChatInputFrame::contentHeighChange);
    connect(edit, &MyChatEdit::signal_changeStyle, this, &ChatInputFrame::changeStyle);
    layout->addWidget(edit, 0, Qt::AlignBottom);
    layout->addStretch(1);
    // The edit starts out with its hint; this has to follow its creation, as changeStyle does
    // nothing without an edit.
    changeStyle(true);

    if (showButtons) {
        layout->addSpacing(4);
        auto *sendButton =
            new QPushButton(UiResourceManager::instance()->getString(QStringLiteral("SendChatMsgButton")), this);
        sendButton->setObjectName(QStringLiteral("sendChatMsgButton"));
        sendButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        sendButton->setFixedSize(64, 40);
        sendButton->setStyleSheet(
            QStringLiteral("QPushButton{padding:9px 5px 9px 5px;border: "
                           "0px;color:white;background:#5fa2ee;border-radius: 6px;font-size:14px}QPushButton:hover{"
                           "background:#84beff;}QPushButton:pressed{background:#5088c8;}"));
        connect(sendButton, &QPushButton::clicked, edit, &MyChatEdit::slot_sendChatMsg);
        layout->addWidget(sendButton, 0, Qt::AlignBottom);
        layout->addStretch(1);
    }
}

void ChatInputFrame::changeStyle(bool showHint)
{
    if (!edit) {
        return;
    }
    edit->setStyleSheet(utility::readTextFile(showHint ? QStringLiteral(":/qss/scripts/chat_input_box_hint.qss")
                                                       : QStringLiteral(":/qss/scripts/chat_input_box.qss")));
}

// detHeight is a difference, not a height. From 62, a change of 20 gives 82 and a following -20
// gives 62 again; a change of -30 at 62 would give 32, so the default is used instead. While the
// hint is shown the frame goes back to the default whatever the difference.
void ChatInputFrame::contentHeighChange(int detHeight)
{
    const int h = height();
    if (detHeight + h < getDefaultHeight() || (edit && edit->isHintShown())) {
        setFixedHeight(getDefaultHeight());
    } else {
        setFixedHeight(detHeight + h);
    }
}

void ChatInputFrame::slot_onclickSnapshot()
{
    const ClassEntry *entry = currentContextClass();
    if (!entry) {
        return;
    }
    const int mode = currentContextClassMode(0);
    // Modes 2 and 4 hand the click over to the small class chat popup.
    if (mode == 2 || mode == 4) {
        emit NotificationCenter::instance()->signal_showSmallClassChatPopViewAndSnapshot(false);
        return;
    }
    // Of the modes left, only mode 1 outside an experience lesson goes on to the menu; the others
    // take the snapshot at once.
    if (mode != 1 || entry->isExperienceLesson()) {
        emit NotificationCenter::instance()->signal_takeSnapshot();
        return;
    }
    // Built at the first click and reused. The QPointer turns null if the menu is deleted
    // elsewhere, and the next click then builds a new one.
    if (!snapshotMenu) {
        snapshotMenu = new SnappopupMenu(MainWindowBase::instance());
        snapshotMenu->setPopupWidth(138);
        snapshotMenu->setPopupHeight(84);
        snapshotMenu->setupPopup();
    }
    snapshotMenu->showPopUp(findChild<QWidget *>(QStringLiteral("snapShotButton")), 3, 0, -5);
}
