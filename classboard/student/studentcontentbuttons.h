#pragma once

#include <QPointer>

class AnimationButton;
class QFrame;
class QLabel;
class QPushButton;
class QWidget;

// The student's buttons over the class content, bottom right: raise the
// hand (with its tip), open the chat (with the unread count) and save the
// blackboard. The hand and save buttons sit on the content frame, the chat
// button on the board, above the content's own windows. Each is null where
// the role has none; the board connects their clicks. Held by the board.
// GUI thread only.
class StudentContentButtons
{
public:
    // A student gets all three, an assistant (chat) only the chat button.
    void create(QFrame *frame, QWidget *board, bool student, bool chat);

    AnimationButton *handsUp() const;
    QLabel *handsUpTip() const;
    QPushButton *chat() const;
    QLabel *unreadLabel() const;
    QPushButton *saveBlackboard() const;

    // Lays them out along the frame's right edge; shows the chat button.
    void place(QWidget *frame, QWidget *board);
    // Above a mask just shown; the hand only while the class is ongoing,
    // else hidden.
    void raiseOverMask(bool classOngoing);
    void hideHandsUp();
    // The chat's unread count; "99+" beyond 99, nothing at 0 or less.
    void setUnreadCount(int count);

private:
    QPointer<AnimationButton> m_handsUp;
    QPointer<QLabel> m_handsUpTip;
    QPointer<QPushButton> m_chat;
    QPointer<QLabel> m_unread;
    QPointer<QPushButton> m_saveBlackboard;
};
