#pragma once

#include <QFrame>
#include <QPoint>

class QLabel;

// A translucent selection mask over its parent: the user drags out a
// rectangle, a label shows its size, and a frame of action buttons appears
// when the drag ends. Subclasses fill the button frame and say what the
// actions do. Points are in the mask's coordinates, as pressed and released.
class MaskFrameBase : public QFrame
{
    Q_OBJECT

public:
    explicit MaskFrameBase(QWidget *parent = nullptr);

    // Builds the size label and the button frame; once, after construction.
    void buildMaskFrames();
    // Clears the selection and hides the label, the buttons and the mask.
    void resetSelection();
    // Shows and raises the mask with a cross cursor, ready for a new selection.
    void startSelecting();

    QPoint selectionStart() const { return m_start; }
    QPoint selectionEnd() const { return m_end; }
    bool hasSelection() const { return m_selected; }
    QFrame *buttonFrame() const { return m_buttonFrame; }

protected:
    // Fills the button frame with the actions.
    virtual void initButtonFrame(QFrame *frame);

    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void updateSizeLabel();

    QLabel *m_sizeLabel = nullptr;
    QFrame *m_buttonFrame = nullptr;
    QPoint m_start;
    QPoint m_end;
    bool m_selecting = false;
    bool m_selected = false;
};
