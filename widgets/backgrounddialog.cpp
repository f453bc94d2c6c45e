/*
 * Paints a translucent window from a nine-patch image, which placeUnder() fits around and behind
 * another dialog.
 */
#include "backgrounddialog.h"

#include <QCoreApplication>

BackgroundDialog::BackgroundDialog(QWidget *parent)
    : QDialog(parent)
{
    // The (empty) form.
    setObjectName(QStringLiteral("BackgroundDialog"));
    resize(560, 292);
    setWindowTitle(QCoreApplication::translate("BackgroundDialog", "Dialog"));

    setWindowFlags(Qt::FramelessWindowHint | Qt::Tool);
    setAutoFillBackground(false);
    setAttribute(Qt::WA_TranslucentBackground);
    m_background.load(QStringLiteral(":/bkg/images/device_backgroud.9.png"), "BackgroundDialog:");
}

void BackgroundDialog::paintEvent(QPaintEvent *event)
{
    QWidget::paintEvent(event);
    m_background.paint(this, "BackgroundDialog::paintEvent:");
}

void BackgroundDialog::placeUnder(QDialog *dialog)
{
    // Twice the margin of 7: a dialog of 560 x 292 gets a background of 574 x 306.
    resize(dialog->width() + 14, dialog->height() + 14);
    move(dialog->mapToGlobal(QPoint(-7, -7)));
    if (dialog->isVisible()) {
        // Showing this window can bring it to the front, so the dialog is raised afterwards.
        show();
        dialog->raise();
    }
}
