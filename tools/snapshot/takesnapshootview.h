#pragma once

#include <QMainWindow>
#include <QPoint>

class QLabel;
class SnapMaskFrame;

// A frameless, always-on-top window over the primary screen that shows a
// frozen picture of the screen under a selection mask, and sends the selected
// rectangle to the chat (or an outside server) or saves it on the desktop.
// Hidden between snapshots and reused; the class board owns one. A handled
// send is announced on the hub as well, for the classroom's side panels.
class TakeSnapshootView : public QMainWindow
{
    Q_OBJECT

public:
    explicit TakeSnapshootView(QWidget *parent = nullptr);

    SnapMaskFrame *mask() const { return m_mask; }
    QLabel *centerLabel() const { return m_centerLabel; }

signals:
    // A selection was handled by the send action.
    void selectedSnapOK();

public slots:
    // Freezes the screen and lets the user select; nothing while shown.
    void takeSnapImage();
    // The send action: start must lie strictly above and left of end.
    void selectSnapResult(QPoint start, QPoint end);
    void snapsavetoLocal(QPoint start, QPoint end);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    SnapMaskFrame *m_mask = nullptr;
    QLabel *m_centerLabel = nullptr;
};
