#pragma once

#include <QPointer>
#include <QRect>

class QFrame;
class QLabel;
class QString;
class QWidget;

// The large class's 16:9 box on the student's board: the frame the teacher's
// line plays in, with the side panel (the explore frame) in its right
// quarter and the teacher's name over the panel while the student is not on
// stage. Held by the board. GUI thread only.
class LargeClassFrame
{
public:
    // The box inside a board of the size: centred, its height a multiple of
    // 9; empty when none fits.
    static QRect videoRect(const QSize &boardSize);
    // The side panel's width in a box of the width: its right quarter.
    static int sideWidth(int boxWidth);

    // Makes the frame on the board, once.
    void create(QWidget *board);
    // Null before create().
    QFrame *frame() const;
    // Null until the first layout.
    QLabel *teacherNameLabel() const;

    // Puts the frame at box (board coordinates), the side panel into its
    // right quarter and the teacher's name above the panel.
    void layOut(const QRect &box, QWidget *sidePanel);
    void setTeacherName(const QString &name);
    // On stage the student's own picture takes the panel's place: the
    // teacher's name hides.
    void setOnStage(bool onStage);

private:
    QPointer<QFrame> m_frame;
    QPointer<QLabel> m_teacherName;
};
