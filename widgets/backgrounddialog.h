#pragma once

#include "widgets/ninepatchbackground.h"

#include <QDialog>

// A frameless dialog that only paints the device-test background.
class BackgroundDialog : public QDialog
{
    Q_OBJECT

public:
    explicit BackgroundDialog(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    NinePatchBackground m_background;
};
