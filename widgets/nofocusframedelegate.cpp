/*
 * Draws items through the base delegate with an adjusted copy of the style option, as the one
 * passed in is const.
 */
#include "widgets/nofocusframedelegate.h"

NoFocusFrameDelegate::NoFocusFrameDelegate(QObject *parent)
    : QStyledItemDelegate(parent)
{}

void NoFocusFrameDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem plain(option);
    plain.state &= ~QStyle::State_HasFocus;
    plain.font.setPixelSize(12);
    QStyledItemDelegate::paint(painter, plain, index);
}
