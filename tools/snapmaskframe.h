#pragma once

#include "preview/maskframebase.h"

#include <QPoint>

class QToolButton;

// The snapshot selection mask over the frozen screen picture. Its actions
// report the selection as pressed and released: send, save, and cancel, which
// reports an empty selection (both corners at 0, 0) through selectedSnap.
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
    void initButtonFrame(QFrame *frame) override;

private:
    QToolButton *m_send = nullptr;
    QToolButton *m_save = nullptr;
    QToolButton *m_cancel = nullptr;
};
