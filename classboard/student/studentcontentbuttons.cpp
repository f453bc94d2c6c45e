/*
 * Builds the student's overlay buttons, stacks them along the right edge of the content and keeps
 * them visible above masks. create() has to run first and decides by role which widgets exist; the
 * later calls test each pointer and skip what is missing. Qt parents own the widgets and the class
 * only watches them, so a widget deleted with its parent simply reads as null. The hand and save
 * buttons use the frame's coordinates, while the chat button is a child of the board and has its
 * position translated.
 */
#include "classboard/student/studentcontentbuttons.h"

#include "widgets/animationbutton.h"
#include "widgets/uiresourcemanager.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace {

// The buttons are 50 px squares drawn by their style sheet, hidden until
// the board shows them.
template <typename Button>
Button *hiddenButton(QWidget *parent, const QString &name, const QString &style)
{
    auto *button = new Button(parent);
    // The style sheets select by object name, for example "#HandsUpButton", so a name changed here
    // without its selector loses the picture.
    button->setObjectName(name);
    button->setFixedSize(50, 50);
    button->setStyleSheet(style);
    button->hide();
    return button;
}

} // namespace

void StudentContentButtons::create(QFrame *frame, QWidget *board, bool student, bool chat)
{
    if (student) {
        m_handsUp = hiddenButton<AnimationButton>(
            frame, QStringLiteral("HandsUpButton"),
            QStringLiteral("#HandsUpButton { image:url(':/icon/images/icon_handsup_normal.png'); border: none;}"));
        m_handsUpTip = new QLabel(frame);
        m_handsUpTip->setObjectName(QStringLiteral("handsUpTipLabel"));
        m_handsUpTip->setStyleSheet(QStringLiteral(
            "QLabel{background-color:rgba(0,0,0,153);color:#ffffff;font-size:14px;border-radius:6px;}"));
        m_handsUpTip->setFixedSize(90, 32);
        m_handsUpTip->setAlignment(Qt::AlignCenter);
        const QString tip = QStringLiteral("handsUpTip");
        // Without a resource manager the label shows the key itself instead of staying empty.
        m_handsUpTip->setText(UiResourceManager::instance() ? UiResourceManager::instance()->getString(tip) : tip);
        m_handsUpTip->hide();
    }
    if (chat) {
        m_chat = hiddenButton<QPushButton>(
            board, QStringLiteral("studentChatButton"),
            QStringLiteral(
                "#studentChatButton{background-image:url(:/icon/images/student_chat_btn_nomarl.png);background-repeat: "
                "none;background-position: center;}#studentChatButton:hover{background-image:url(:/icon/images/"
                "student_chat_btn_hover.png);}#studentChatButton:pressed{background-image:url(:/icon/images/"
                "student_chat_btn_nomarl.png);}"));
        // The layout keeps the unread badge in the button's top right corner, whatever width its
        // text gives it.
        auto *layout = new QHBoxLayout(m_chat);
        layout->setSpacing(0);
        layout->setContentsMargins(0, 0, 0, 0);
        m_unread = new QLabel(m_chat);
        m_unread->setObjectName(QStringLiteral("unreadChatMsgLabel"));
        // With a height and least width of 16 px and a radius of 8 px, a single digit sits in a
        // circle; a longer count only widens the badge.
        m_unread->setFixedHeight(16);
        m_unread->setMinimumWidth(16);
        m_unread->setAlignment(Qt::AlignCenter);
        m_unread->setStyleSheet(
            QStringLiteral("#unreadChatMsgLabel { border-radius:8px; background-color: #ff4d44; "
                           "color:white;font-size:10px;padding-left:2px;padding-right:2px;}"));
        m_unread->hide();
        layout->addWidget(m_unread, 0, Qt::AlignTop | Qt::AlignRight);
    }
    if (student) {
        m_saveBlackboard = hiddenButton<QPushButton>(
            frame, QStringLiteral("studentSaveBlackBoardButton"),
            QStringLiteral("#studentSaveBlackBoardButton{background-image:url(:/icon/images/"
                           "student_save_blackborad_btn_normal.png);background-repeat: none;background-position: "
                           "center;}#studentSaveBlackBoardButton:hover{background-image:url(:/icon/images/"
                           "student_save_blackborad_btn_hover.png);}#studentSaveBlackBoardButton:pressed{background-"
                           "image:url(:/icon/images/student_save_blackborad_btn_normal.png);}"));
    }
}

AnimationButton *StudentContentButtons::handsUp() const { return m_handsUp.data(); }
QLabel *StudentContentButtons::handsUpTip() const { return m_handsUpTip.data(); }
QPushButton *StudentContentButtons::chat() const { return m_chat.data(); }
QLabel *StudentContentButtons::unreadLabel() const { return m_unread.data(); }
QPushButton *StudentContentButtons::saveBlackboard() const { return m_saveBlackboard.data(); }

// The buttons are 50 px high with steps of 60 px, which leaves 10 px between them. In a frame of
// 800 by 600 all start at x 710: the hand at y 520, the chat at 460 and the save button at 400.
void StudentContentButtons::place(QWidget *frame, QWidget *board)
{
    const int w = frame->width();
    const int h = frame->height();
    if (m_handsUp) {
        m_handsUp->move(w - 40 - m_handsUp->width(), h - 30 - m_handsUp->height());
        if (m_handsUpTip) {
            const QRect button = m_handsUp->geometry();
            // The tip sits 4 px left of the hand and is centred on its height. It follows the
            // button's new geometry, so the button must be moved first.
            m_handsUpTip->move(button.left() - 4 - m_handsUpTip->width(),
                               button.center().y() - m_handsUpTip->height() / 2);
        }
    }
    if (m_chat) {
        // mapTo() needs the frame to lie inside the board; it turns the frame's position into the
        // board's, in which the chat button moves.
        m_chat->move(frame->mapTo(board, QPoint(w - 40 - m_chat->width(), h - 90 - m_chat->height())));
        m_chat->show();
        m_chat->raise();
    }
    if (m_saveBlackboard)
        m_saveBlackboard->move(w - 40 - m_saveBlackboard->width(), h - 150 - m_saveBlackboard->height());
}

// A newly shown mask covers its siblings, so the buttons are raised again after it. A hand hidden
// here is not shown again by a later call; the board has to do that.
void StudentContentButtons::raiseOverMask(bool classOngoing)
{
    if (m_handsUp) {
        if (classOngoing)
            m_handsUp->raise();
        else
            m_handsUp->hide();
    }
    if (m_chat)
        m_chat->raise();
    if (m_saveBlackboard)
        m_saveBlackboard->raise();
}

// The tip is hidden with the button, as it would otherwise point at nothing.
void StudentContentButtons::hideHandsUp()
{
    if (m_handsUp)
        m_handsUp->hide();
    if (m_handsUpTip)
        m_handsUpTip->hide();
}

void StudentContentButtons::setUnreadCount(int count)
{
    if (!m_unread)
        return;
    if (count <= 0) {
        m_unread->setText(QString());
        m_unread->hide();
        return;
    }
    // A count of 99 is still shown as it is; 100 is the first to become "99+", which keeps the
    // badge to three characters.
    m_unread->setText(count > 99 ? QStringLiteral("%1+").arg(99) : QString::number(count));
    m_unread->show();
}
