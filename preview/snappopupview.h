#pragma once

#include "widgets/ninepatchbackground.h"

#include <QDialog>

// The small hint box that follows the pointer over a selection mask, telling
// that a left-button drag takes the snapshot and a right click leaves. The
// mask base makes one per mask (a child of it, deleted with it or on close).
class SnapPopupView : public QDialog
{
    Q_OBJECT

public:
    explicit SnapPopupView(QWidget *parent);

    // Builds the box, hidden: 121 x 73, two lines of text on a nine-patch.
    void setup();
    // Places the box at the point plus (7, 7) (parent coordinates for a
    // child box, screen coordinates for a window).
    virtual void moveToCursor(const QPoint &pos);
    // Places the box under the widget, a little right of its middle.
    virtual void placeUnder(QWidget *widget);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    NinePatchBackground m_background;
};
