/*
 * Computes the large class's 16:9 box and arranges the video frame, the side panel and the
 * teacher's name in it. create comes first, as layOut does nothing without a frame; the name label
 * is made by the first layOut, so a name or stage state set before that is dropped.
 */
#include "classboard/student/largeclassframe.h"

#include <QFrame>
#include <QLabel>

// Works in whole 16 by 9 units so that integer division keeps the ratio exact. A 1000x700 board
// starts at 1232x693, too wide, and shrinks in steps of 9 to 992x558, placed at (4, 71).
QRect LargeClassFrame::videoRect(const QSize &boardSize)
{
    int h = boardSize.height() / 9 * 9;
    int w = h / 9 * 16;
    while (h > 0 && w > boardSize.width()) {
        h -= 9;
        w = h / 9 * 16;
    }
    if (h <= 0)
        return QRect();
    return QRect((boardSize.width() - w) / 2, (boardSize.height() - h) / 2, w, h);
}

int LargeClassFrame::sideWidth(int boxWidth)
{
    return int(boxWidth - boxWidth * 0.75);
}

void LargeClassFrame::create(QWidget *board)
{
    if (m_frame)
        return;
    m_frame = new QFrame(board);
    m_frame->setObjectName(QStringLiteral("largeClassVideoFrame"));
}

QFrame *LargeClassFrame::frame() const
{
    return m_frame.data();
}

QLabel *LargeClassFrame::teacherNameLabel() const
{
    return m_teacherName.data();
}

void LargeClassFrame::layOut(const QRect &box, QWidget *sidePanel)
{
    // The panel becomes a child of the frame, so its position is relative to the box. In a box 992
    // wide it starts at 744 and is 248 wide.
    if (!m_frame)
        return;
    m_frame->setGeometry(box);
    const double left = box.width() * 0.75;
    const int side = sideWidth(box.width());
    if (sidePanel) {
        sidePanel->setParent(m_frame);
        sidePanel->move(int(left), 0);
        sidePanel->setFixedWidth(side);
        sidePanel->setFixedHeight(box.height());
        sidePanel->show();
    }
    if (!m_teacherName) {
        m_teacherName = new QLabel(m_frame);
        m_teacherName->setObjectName(QStringLiteral("largeClassTeacherNameLabel"));
        // The name is the server's text: never markup a label would render
        // (and whose <img src="data:..."> it would decode itself).
        m_teacherName->setTextFormat(Qt::PlainText);
        m_teacherName->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        m_teacherName->setStyleSheet(QStringLiteral("background:transparent; color: white;"));
    }
    // Leaves a margin of 10 on both sides; qMax keeps the width from going negative in a very
    // narrow box.
    m_teacherName->setFixedSize(qMax(0, side - 20), 20);
    m_teacherName->move(int(left) + 10, int(side * 0.75 - 30));
    // The panel is a sibling widget in the same frame and would otherwise cover the name.
    m_teacherName->raise();
}

void LargeClassFrame::setTeacherName(const QString &name)
{
    if (m_teacherName)
        m_teacherName->setText(name);
}

void LargeClassFrame::setOnStage(bool onStage)
{
    if (m_teacherName)
        m_teacherName->setVisible(!onStage);
}
