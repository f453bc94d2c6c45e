#pragma once

#include "preview/maskframebase.h"

#include <QPoint>

class QToolButton;

// The snapshot selection mask over the frozen screen picture. Its actions
// report the selection as top-left and bottom-right corners: send, save, and
// cancel, which reports an empty selection (both corners at 0, 0) through
// selectedSnap.
class SnapMaskFrame : public MaskFrameBase
{
    Q_OBJECT

public:
    explicit SnapMaskFrame(QWidget *parent = nullptr);

    QToolButton *sendButton() const { return m_send; }
    QToolButton *saveButton() const { return m_save; }
    QToolButton *cancelButton() const { return m_cancel; }

signals:
    void selectedSnap(QPoint start, QPoint end);
    void savepicture(QPoint start, QPoint end);

protected:
    void setupButtons() override;
    // A drag from a new-selection press spans the selection from the press
    // point to the pointer; moving is the base's.
    bool dragSelection() override;
    void onSelectionCanceled() override;
    // The release point ends a new selection even when no move came before it.
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QToolButton *m_send = nullptr;
    QToolButton *m_save = nullptr;
    QToolButton *m_cancel = nullptr;
};
