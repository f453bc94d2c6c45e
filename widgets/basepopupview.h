#pragma once

#include "widgets/ninepatchbackground.h"

#include <QDialog>

class QFrame;

// A small popup placed next to the control that opened it, closed (and
// destroyed) when it loses activation unless the main window shares its
// screen. It paints a nine-patch background stretched to its size.
//
// Use: construct, set the size, setupPopup(), then showPopUp().
class BasePopupView : public QDialog
{
    Q_OBJECT

public:
    explicit BasePopupView(QWidget *parent = nullptr);

    void setBackgroundImage(const QString &path);
    void setPopupWidth(int w) { m_popupWidth = w; }
    void setPopupHeight(int h) { m_popupHeight = h; }
    void setupPopup();

    // direction: 1 left of the control, 2 right of it, 3 above it, else below;
    // then moved by (dx, dy). Screen coordinates.
    void showPopUp(QWidget *control, int direction, int dx, int dy);

    QFrame *centerFrame() const { return m_centerFrame; }
    QString backgroundImage() const { return m_background.path(); }

signals:
    // On every hide, and once more just before closing on deactivation.
    void signal_popClose();

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void hideEvent(QHideEvent *event) override;

    // Fills the centre frame; the base puts a placeholder label in it.
    virtual void initContentLayout(QFrame *frame);

private:
    NinePatchBackground m_background;
    QFrame *m_centerFrame = nullptr;
    int m_popupWidth = 170;
    int m_popupHeight = 40;
};
