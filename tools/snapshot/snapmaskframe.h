#pragma once

#include "preview/maskframebase.h"

#include <QPoint>

class QToolButton;

// The snapshot selection mask over the frozen screen picture. It adds the
// save, cancel and send buttons, corner handles and edge resizing with a
// minimum size, and reports the selection as top-left and bottom-right
// corners. Cancel (its button or a right click) reports an empty selection
// (both corners at 0, 0) through selectedSnap. Every action brings the
// small-class chat dialog back 50 ms later, whether or not it was hidden.
class SnapMaskFrame : public MaskFrameBase
{
    Q_OBJECT

public:
    explicit SnapMaskFrame(QWidget *parent = nullptr);

    QToolButton *sendButton() const { return m_send; }
    QToolButton *saveButton() const { return m_save; }
    QToolButton *cancelButton() const { return m_cancel; }

    // The smallest width and height an edge resize leaves.
    static constexpr int MinimumSide = 13;
    // The delay before the chat dialog is shown again after an action.
    static constexpr int ChatReturnDelayMs = 50;

signals:
    // Send the rectangle; (0, 0), (0, 0) cancels.
    void selectedSnap(QPoint start, QPoint end);
    // Save the rectangle on the desktop.
    void savepicture(QPoint start, QPoint end);

public slots:
    void savesnap();
    void cancelsnap();
    void sendsnap();
    void slot_delayShowSmallClassChat();

protected:
    void setupButtons() override;
    bool startDrag(const QPoint &p) override;
    bool dragSelection() override;
    void onReset() override;

private:
    void resizeEdge();
    void resizeFromCorner();
    void report(const QString &buttonName);
    void startChatTimer();

    QToolButton *m_send = nullptr;
    QToolButton *m_save = nullptr;
    QToolButton *m_cancel = nullptr;
};
