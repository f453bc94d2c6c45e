#pragma once

#include <QFrame>
#include <QPointer>

#include <memory>

class PreviewVideoHolder;
class QMouseEvent;
class QyPreviewControlBar;

// The floating control bar over the top right corner of the tile a
// teacher points at: one small frameless tool window per actors frame that
// attaches itself to the hovered tile and detaches when the pointer leaves
// (after 50 ms, so that the pointer can move onto the bar or the next tile).
// While attached, the tile's own small bar hands its holder over to the
// frame's QyPreviewControlBar, so exactly one of the two acts for the tile.
// Dragging or double-clicking the bar acts on the tile. GUI thread only.
class QyPreviewControlFrame : public QFrame
{
    Q_OBJECT

public:
    explicit QyPreviewControlFrame(QWidget *parent = nullptr);
    ~QyPreviewControlFrame() override;

    virtual void setupUi();
    // Forgets the attached and the pending holder and hides.
    virtual void dismiss();
    // False detaches at once; true has no immediate effect.
    virtual void setAttachEnabled(bool enabled);

    void attach(PreviewVideoHolder *holder);
    // Detaches from the holder after 50 ms unless an attach to it comes
    // first; null detaches the pending holder at once.
    void requestDetach(PreviewVideoHolder *holder);
    // Gives the tile its bar back and hides; only for the attached holder
    // while it has a user.
    void detach(PreviewVideoHolder *holder);
    // Detaches whatever is attached, then dismisses.
    void reset();

    PreviewVideoHolder *attachedHolder() const { return m_attached.data(); }
    PreviewVideoHolder *pendingDetachHolder() const { return m_pendingDetach.data(); }
    QyPreviewControlBar *controlBar() const { return m_controlBar; }
    bool isAttachEnabled() const { return m_enabled; }

    void setVisible(bool visible) override;

public slots:
    // Moves to the top left corner of the attached tile.
    void onMoving();
    // Follows the attached tile after its window was moved.
    void onAttacherRepositioned();
    void pendingDetach();
    void onControlBarWidthChanged(int width);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void reposition();

    QPointer<PreviewVideoHolder> m_attached;
    QyPreviewControlBar *m_controlBar = nullptr;
    std::shared_ptr<QMouseEvent> m_lastPress;
    QPointer<PreviewVideoHolder> m_pendingDetach;
    bool m_enabled = true;
};
