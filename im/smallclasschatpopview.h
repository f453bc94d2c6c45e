#pragma once

#include <QDialog>

class ClickableQLabel;
class QFrame;

// The snapshot hover menu above the chat's snapshot button in the one-to-many
// and small-class modes: hide the chat dialog and snap, snap as it is, or
// upload a picture from a phone. It only announces the choice on the
// notification hub. The chat dialog makes it with its own parent as parent
// and holds it through a guarded pointer. GUI thread only.
class SmallclassChatPopView : public QDialog
{
    Q_OBJECT

public:
    explicit SmallclassChatPopView(QWidget *parent = nullptr);

    // Builds the menu for the current class; without one it builds nothing.
    void setup();
    // Shows the menu above the anchor, or hides it unless the pointer is
    // over it.
    void showPopView(bool show, QWidget *anchor);
    // Centred above the anchor's top edge.
    virtual void showAbove(QWidget *anchor);

    bool isHovered() const { return m_hovered; }
    // Hides the menu whatever the pointer is over (its chat dialog went).
    void dismiss();

public slots:
    // Hides the chat dialog, then snaps once it is off the screen.
    void slot_labelclicked();
    void slotSnaplabelclicked();
    void slot_onScanUploadBtnClicked();
    void slot_daleyTakeSnapshow();
    void slot_showSmallClassChatPopView(bool show);
    void slot_onHide();

protected:
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    // While shown: Escape anywhere in the client, or a press outside the
    // menu, closes it, as a pop-up menu closes.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    ClickableQLabel *addItem(const QString &objectName, const QString &textKey);

    bool m_hovered = false;
    QFrame *m_frame = nullptr;
};
