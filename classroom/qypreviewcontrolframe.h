#pragma once

#include <QFrame>
#include <QPointer>

class PreviewVideoHolder;
class QTimer;

// A floating control frame that hovers over the tile under the mouse: while
// attached it takes the tile's "simplePreviewControlBar" and shows it
// centred over the tile's bottom edge; detaching gives the bar back to its
// tile. Moving from one tile to the next drops the pending detach of the
// first, so the bar never flickers between them. GUI thread only.
class QyPreviewControlFrame : public QFrame
{
    Q_OBJECT

public:
    explicit QyPreviewControlFrame(QWidget *parent = nullptr);
    ~QyPreviewControlFrame() override;

    void attach(PreviewVideoHolder *holder);
    // Detaches from the holder after 50 ms, unless a later request or an
    // attach comes first; null detaches the pending holder at once.
    void requestDetach(PreviewVideoHolder *holder);
    // Detaches at once, gives the tile its bar back and hides.
    void detach(PreviewVideoHolder *holder);
    PreviewVideoHolder *attachedHolder() const { return m_attached.data(); }
    PreviewVideoHolder *pendingDetachHolder() const { return m_pending.data(); }
    // Forgets the attached and the pending holder and hides.
    void reset();
    // False also detaches.
    void setAttachEnabled(bool enabled);
    bool isAttachEnabled() const { return m_attachEnabled; }

public slots:
    // Follows the attached tile after its window was moved.
    void onAttacherRepositioned();

private:
    void onDetachTimeout();
    void giveBarBack();
    void place();

    QPointer<PreviewVideoHolder> m_attached;
    QPointer<PreviewVideoHolder> m_pending;
    QPointer<QWidget> m_bar;
    QPointer<QWidget> m_barHome;
    QTimer *m_detachTimer = nullptr;
    bool m_attachEnabled = true;
};
