#pragma once

#include "widgets/ninepatchbackground.h"

#include <QWidget>

// The small hint box that follows the pointer over a selection mask, telling
// that a left-button drag selects and a right click leaves. A child of the
// mask, hidden at first.
class SnapPopupView : public QWidget
{
    Q_OBJECT

public:
    explicit SnapPopupView(QWidget *parent);

    // Places the box just below and right of the pointer (parent coordinates).
    void moveToCursor(const QPoint &pos);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    NinePatchBackground m_background;
};
