#pragma once

#include <QDialog>

class ClickableQLabel;

// The small pop-up beside the explore frame's save button: save the page on
// show, or every written page of the document. It only raises the hub's
// notification; the teacher's board does the saving. It stays open while
// the pointer is over it, so that the user can move from the button to it.
class SaveBlackboradPopView : public QDialog
{
    Q_OBJECT

public:
    explicit SaveBlackboradPopView(QWidget *parent = nullptr);

    void setup();
    // Show beside the anchor and raise; hide unless the pointer is over the
    // pop-up.
    void setPopupVisible(bool show, QWidget *anchor);
    bool isHovered() const { return m_hovered; }

    ClickableQLabel *saveCurrentLabel() const { return m_saveCurrentLabel; }
    ClickableQLabel *saveAllLabel() const { return m_saveAllLabel; }

public slots:
    void slot_saveBlackboard();
    void slot_saveAllBlackboard();

protected:
    // Left of the anchor, centred on it vertically; nothing without one.
    virtual void showAt(QWidget *anchor);
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_hovered = false;
    ClickableQLabel *m_saveCurrentLabel = nullptr;
    ClickableQLabel *m_saveAllLabel = nullptr;
};
