/*
 * Paints a stored count beside an icon in a fixed 48 by 26 area; a changed count only schedules
 * the repaint.
 */
#include "tools/classrewardstatusview.h"

#include <QPainter>
#include <QPixmap>

ClassRewardStatusView::ClassRewardStatusView(QWidget *parent)
    : QWidget(parent)
{
    setFixedSize(48, 26);
}

void ClassRewardStatusView::setRewardCount(int count)
{
    if (count == m_count) {
        return;
    }
    m_count = count;
    update();
}

void ClassRewardStatusView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QPixmap icon(QStringLiteral(":/icon/images/icon_reward_count.png"));
    if (!icon.isNull()) {
        // The icon takes a square as wide as the widget is high, 26 pixels, which leaves 48 - 26 =
        // 22 for the number.
        painter.drawPixmap(QRect(0, 0, height(), height()), icon);
    }
    QFont font = painter.font();
    font.setPixelSize(12);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRect(height(), 0, width() - height(), height()), Qt::AlignVCenter | Qt::AlignLeft,
                     QString::number(m_count));
}
