#pragma once

#include "widgets/ninepatchbackground.h"

#include <QDialog>

// A frameless dialog that only paints the device-test background.
class BackgroundDialog : public QDialog
{
    Q_OBJECT

public:
    explicit BackgroundDialog(QWidget *parent = nullptr);

    // Lies under the dialog with a 7-pixel margin all round, shown while the
    // dialog is, which stays above it.
    void placeUnder(QDialog *dialog);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    NinePatchBackground m_background;
};
