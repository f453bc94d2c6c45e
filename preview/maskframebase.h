#pragma once

#include <QFrame>
#include <QPoint>
#include <QRect>

class QLabel;
class QToolButton;
class SnapPopupView;

// The full-screen mask on which the user marks a rectangle of the screen:
// outside the selection is darkened, the selection has a bright border, a
// small frame shows its size, a hint follows the pointer and a frame of
// action buttons sits next to the selection. The base keeps the geometry,
// hit-tests the selection's edges, moves it and runs the life cycle;
// subclasses add the buttons and handle new selections and resizing.
// Points are in the mask's coordinates.
class MaskFrameBase : public QFrame
{
    Q_OBJECT

public:
    // What a press under the pointer would do.
    enum State { OverButtons = 0, NewSelection = 1, Move = 2, EdgeResize = 3, CornerResize = 4 };

    explicit MaskFrameBase(QWidget *parent = nullptr);
    ~MaskFrameBase() override;

    // Shows and raises the mask with a cross cursor and the pointer hint.
    void startSelecting();
    // Clears the selection and hides the buttons, the size frame, the hint
    // and the mask.
    void resetSelection();

    void setSelection(const QPoint &a, const QPoint &b);
    static void normalizePoints(QPoint &a, QPoint &b);
    // At least twice the handle size each way.
    bool isSelectionValid() const;
    // Corner handles under the point; sets the state, the corner and the cursor.
    bool hitTestCorners(const QPoint &p);

    QPoint selectionStart() const { return m_topLeft; }
    QPoint selectionEnd() const { return m_bottomRight; }
    int state() const { return m_state; }
    int edgeIndex() const { return m_edgeIndex; }
    int cornerIndex() const { return m_cornerIndex; }
    QFrame *buttonFrame() const { return m_buttonFrame; }
    QFrame *sizeFrame() const { return m_sizeFrame; }
    QString sizeText() const;
    SnapPopupView *cursorPopup() const { return m_popup; }

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

    // Adds the action buttons; the base has none. Runs from the base's
    // constructor, where only the base's version is reached: a subclass calls
    // its own from its constructor.
    virtual void setupButtons();
    // Puts the button frame next to a valid selection.
    virtual void placeButtons();
    // Hover hit test: sets the state and the cursor; false while the left
    // button is down or when the edge test finds nothing.
    virtual bool startDrag(const QPoint &p);
    // Applies a pointer move to the selection; true when it changed.
    virtual bool dragSelection();
    // Lays the dark parts around the selection and updates the size frame.
    virtual void updateMask();
    // After a right-click cancel.
    virtual void onReset();

    // A tool button in the button frame (the mask when there is none yet).
    QToolButton *createToolButton(const QString &objectName, const QString &tooltipKey);
    // The subclass's button frame and its size.
    void setButtonFrame(QFrame *frame, int width, int height);

    bool hitTestEdges(const QPoint &p);
    bool moveSelection();
    bool isOverButtons(const QPoint &p) const;
    bool isLeftButtonDown() const { return m_leftButtonDown; }
    QPoint pressPoint() const { return m_pressPoint; }
    QPoint currentPoint() const { return m_currentPoint; }
    QPoint pressTopLeft() const { return m_pressTopLeft; }
    QPoint pressBottomRight() const { return m_pressBottomRight; }
    void setState(int state) { m_state = state; }

private:
    void buildMaskFrames();
    void buildSizeFrame();
    void updateSizeFrame();
    QFrame *addMaskPart(const char *name, const QString &style);

    QFrame *m_top = nullptr;
    QFrame *m_left = nullptr;
    QFrame *m_captureArea = nullptr;
    QFrame *m_right = nullptr;
    QFrame *m_bottom = nullptr;
    QFrame *m_buttonFrame = nullptr;
    int m_buttonWidth = 72;
    int m_buttonHeight = 36;
    QFrame *m_sizeFrame = nullptr;
    QLabel *m_sizeLabel = nullptr;
    SnapPopupView *m_popup = nullptr;
    bool m_masksBuilt = false;
    bool m_leftButtonDown = false;
    QPoint m_pressPoint;
    QPoint m_currentPoint;
    QPoint m_topLeft;
    QPoint m_bottomRight;
    QPoint m_pressTopLeft;
    QPoint m_pressBottomRight;
    int m_state = NewSelection;
    int m_edgeIndex = 0;
    int m_cornerIndex = 0;
};
