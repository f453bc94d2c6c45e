/*
 * A combo box that lets Qt open and place its list, then shifts the list upwards.
 */
#include "customqcombobox.h"

#include "widgets/nofocusframedelegate.h"

#include <QFrame>

CustomQComboBox::CustomQComboBox(QWidget *parent)
    : QComboBox(parent)
{
    setStyleSheet(QStringLiteral("QComboBox{border: 1px solid #32435E; border-radius: 3px; padding: 1px 18px 1px 3px; "
                                 "min-width: 6em;}"
                                 "QComboBox:hover{border-color: #5D8B9E;}"));
    setItemDelegate(new NoFocusFrameDelegate(this));
}

void CustomQComboBox::showPopup()
{
    QComboBox::showPopup();
    if (QFrame *popup = findChild<QFrame *>()) {
        // For a box 20 high and a list 100 high placed at y 500, the list moves to 380 and ends at
        // 480.
        popup->move(popup->x(), popup->y() - height() - popup->height());
    }
}
