#pragma once

#include "widgets/basepopupview.h"

class QPushButton;

// The whiteboard toolbar's pop-up with the two ways to insert an image:
// from a local file or by scanning a code with a phone.
class InsertImagePopupMenu : public BasePopupView
{
    Q_OBJECT

public:
    explicit InsertImagePopupMenu(QWidget *parent = nullptr);

    QPushButton *localInsertButton() const { return m_localInsertBtn; }
    QPushButton *scanInsertButton() const { return m_scanInsertBtn; }

signals:
    void signal_scribbleLocalInsertImage();
    void signal_scribbleScanInsertImage();

protected:
    void initContentLayout(QFrame *frame) override;

private slots:
    void slot_onLocalInsertBtnClicked();
    void slot_onScanInsertBtnClicked();

private:
    // Both buttons are disabled first, so a second click on the closing
    // pop-up does nothing.
    void choose(void (InsertImagePopupMenu::*signal)());

    QPushButton *m_localInsertBtn = nullptr;
    QPushButton *m_scanInsertBtn = nullptr;
};
