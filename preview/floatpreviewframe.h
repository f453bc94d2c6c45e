#pragma once

#include "preview/floatwindowpreviewframe.h"

#include <QImage>
#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QRect>
#include <QSharedPointer>

#include <memory>

class NinePatch;
class PreviewControlBar;
class PreviewFrame;
class PreviewStatusBar;
class PreviewVideoHolder;
class QLabel;
class QMouseEvent;

// One participant's video outside the tile strips: a small frameless window
// floating over the classroom. It is three stacked top-level windows: this
// translucent outer window paints the frame and takes the mouse, the video
// window ("FloatPreviewFrame-VideoFrame") holds the canvas the stream draws
// into, and the translucent foreground window
// ("FloatPreviewFrame-ForgroundFrame") holds the tile with its bars and the
// resize handle over the video.
//
// A teacher drags it, resizes it with the handle and drops it onto one of
// its drop targets; a drop on the strip (or a double-click) docks it back.
// Students cannot move it: it is placed from the teacher's geometry
// (placeOn) or by the automatic arrangement.
//
// The window owns the holder made for it and the sub-windows; its owner
// closes and deletes the window after detachPreview(). GUI thread only.
class FloatPreviewFrame : public QMainWindow
{
    Q_OBJECT

public:
    // Each drop target carries the dynamic property "objName"; "ExploreFrame"
    // and "ActorsPreviewFrame" mark the strip, where a drop docks.
    FloatPreviewFrame(QWidget *parent, const QList<QWidget *> &dropTargets);
    ~FloatPreviewFrame() override;

    // Builds the sub-windows and a holder of its own for the source holder's
    // user and source; a teacher's window then goes on with the drag that
    // started on the strip tile, under the mouse grab.
    void attachPreview(PreviewVideoHolder *sourceHolder);
    // Tears the sub-windows down and gives the holder back; the outer window
    // stays for its owner to close.
    void detachPreview();
    // Places the window on the target at the rectangle given in the target's
    // coordinates (a geometry received from the teacher).
    void placeOn(QWidget *target, const QRect &rect);
    // Ends a drag at once, as a release would.
    void dropNow();
    void setAspectRatio(float width, float height);
    void setBorderWidth(int width) { m_borderWidth = width; }
    int borderWidth() const { return m_borderWidth; }
    float aspectWidth() const { return m_aspectWidth; }
    float aspectHeight() const { return m_aspectHeight; }

    // Used by the automatic arrangement.
    void moveToSeat(const QRect &rect, int mode);
    QRect getCenterFixPos(const QRect &rect, int sliderHeight) const;
    void hideHoverControls();

    QSharedPointer<PreviewVideoHolder> videoHolder() const { return m_holder; }
    FloatWindowPreviewFrame *previewFrame() const { return m_previewFrame.data(); }
    QMainWindow *videoWindow() const { return m_videoWindow.data(); }
    QMainWindow *foregroundWindow() const { return m_foregroundWindow.data(); }
    QLabel *resizeHandle() const { return m_resizeHandle.data(); }
    QWidget *currentTarget() const { return m_currentTarget.data(); }
    bool isDragging() const { return m_dragging; }
    bool isTeacherWindow() const { return m_teacher; }
    // Lays the sub-windows out around the outer window's geometry.
    void updateWindowGeometry();

signals:
    void signal_doubleClickFloatFrame(const FloatPreviewFrame *frame);
    void signal_onDragingStart(const FloatPreviewFrame *frame);
    void signal_onDragingMove(const FloatPreviewFrame *frame);
    void signal_onDrop(QWidget *dropTarget, const FloatPreviewFrame *frame, bool firstDrop);
    // Global coordinates.
    void signal_onGeometryChanged(const FloatPreviewFrame *frame, QRect geometry);
    void signal_onAutoAjustPos(const FloatPreviewFrame *frame);
    void signal_onDetachPreview(PreviewVideoHolder *holder);
    void signal_left(PreviewFrame *frame);
    void signal_enter(PreviewFrame *frame);

public slots:
    void doubleClickFrame(const PreviewFrame *frame);
    void windowStateChanged(Qt::WindowStates windowState);
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void timerEvent(QTimerEvent *event) override;
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

    virtual PreviewControlBar *createControlBar(PreviewVideoHolder *holder);
    virtual PreviewStatusBar *createStatusBar(PreviewVideoHolder *holder);

private:
    // After the main window comes back from minimized: a small-class seat
    // grid of a user who is not the teacher shows its seats again.
    void refreshSmallClassSeats();
    void createPreviewFrame();
    void createVideoHolder(PreviewVideoHolder *sourceHolder);
    void createResizeHandle();
    bool handleResizeHandleEvent(QEvent *event);
    void startDrag();
    void moveWithCursor(const QPoint &globalPos);
    void drop();
    void placeInTarget(QWidget *target, const QRect &rect, bool restartTimer);
    void placeFreely(QWidget *target, const QRect &rect, bool restartTimer);
    void placeOnSeat(QWidget *target, const QRect &rect);
    void dockBack();
    void reportGeometry();
    void restartGlueTimer(int interval);
    void stopGlueTimer();
    void stopHoverTimer();
    void grabPointer();
    void releasePointer();
    static bool isStripTarget(const QWidget *target);
    static QRect globalRect(const QWidget *widget);

    QSharedPointer<PreviewVideoHolder> m_holder;
    QPointer<FloatWindowPreviewFrame> m_previewFrame;
    std::unique_ptr<QMouseEvent> m_press;
    bool m_dragging = false;
    bool m_handleResizing = false;
    QPointer<QMainWindow> m_videoWindow;
    QPointer<QMainWindow> m_foregroundWindow;
    QPointer<PreviewStatusBar> m_statusBar;
    QPointer<PreviewControlBar> m_controlBar;
    QImage m_background;
    std::unique_ptr<NinePatch> m_ninePatch;
    QList<QPointer<QWidget>> m_dropTargets;
    QPointer<QWidget> m_currentTarget;
    QPoint m_positionInTarget;
    int m_glueTimer = 0;
    int m_hoverTimer = 0;
    QRect m_dragStartGeometry;
    QRect m_seatGeometry;
    QRect m_reportedGeometry;
    bool m_teacher = false;
    float m_aspectWidth = 4.0f;
    float m_aspectHeight = 3.0f;
    int m_borderWidth = 3;
    QPointer<QLabel> m_resizeHandle;
    bool m_handlePressed = false;
    QPoint m_handlePressPos;
    bool m_grabbing = false;
};
