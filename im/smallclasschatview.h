#pragma once

#include "im/smallclasschatpopview.h"
#include "widgets/ninepatchbackground.h"

#include <QDialog>
#include <QPoint>
#include <QPointer>

class ImFrame;
class QLabel;
class QPushButton;

// The class chat of the one-to-many and small-class modes: a frameless
// dialog with a title, a close button and the class's chat frame, shown and
// hidden by the user and around snapshots. The explore frame makes one with
// its own parent as parent. While it exists it is the registered instance
// the floating previews raise above themselves. GUI thread only.
class SmallClassChatView : public QDialog
{
    Q_OBJECT

public:
    // The current small-class chat view; null while there is none.
    static SmallClassChatView *instance();

    // Builds the dialog hidden, with its chat frame set up (which opens the
    // class's IM session).
    explicit SmallClassChatView(QWidget *parent = nullptr);
    ~SmallClassChatView() override;

    ImFrame *chatFrame() const { return m_chatFrame; }
    // Hides the snapshot hover menu when there is one, unless the pointer
    // is over it.
    void hidePopView();
    // The snapshot hover menu; null once its parent deleted it.
    SmallclassChatPopView *popView() const { return m_popView; }

public slots:
    // The close button: hides the dialog and tells the explore frame.
    void slot_hideFrame();
    void slot_showSmallClassChatView(bool show);
    // The chat's snapshot button was entered: the hover menu shows above it.
    void slot_showSmallClassChatViewHideAndTakeSnapShot(bool show, QObject *anchor);

signals:
    // The user closed the dialog.
    void signal_hide();

protected:
    // Dragged by the left button, kept inside the main window.
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    // However the dialog goes (its close button, Escape, the explore frame,
    // the hub), its snapshot menu goes with it.
    void hideEvent(QHideEvent *event) override;

private:
    QLabel *createTitleLabel();
    QPushButton *createCloseButton();
    void createImFrame();

    NinePatchBackground m_background;
    bool m_dragging = false;
    QPoint m_pressOffset;
    ImFrame *m_chatFrame = nullptr;
    QPointer<SmallclassChatPopView> m_popView;
};
