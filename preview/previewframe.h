#pragma once

#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QSize>

#include <memory>

class QImage;
class QMouseEvent;
class UserState;

// One video tile. It does not draw video itself: the stream services draw
// into its render widget, which each subclass provides. Around the picture
// it shows the overlays of the tile: the empty seat, the device-status hint,
// the screen-sharing placeholder, the hands-up overlay and a still image;
// hovering shows the name row of its control bar and the status text. The
// tile's own background is almost transparent (alpha 2), so that the video
// under the translucent main window shows through. GUI thread only.
class PreviewFrame : public QFrame
{
    Q_OBJECT

public:
    explicit PreviewFrame(QWidget *parent = nullptr);
    ~PreviewFrame() override;

    void setVisible(bool visible) override;

    // The widget the video is drawn into.
    virtual QWidget *renderWidget() = 0;
    // Gives the render widget back; the next request may get a new one.
    virtual void releaseRenderWidget() = 0;
    // Lays the overlays out to the current size.
    virtual void updateLayout();

    // Sets the overlays covering the tile to its size.
    void fitOverlays();
    bool isSizeChanged() const { return size() != m_lastLayoutSize; }
    // Repaints the render widget and removes the device-status hint.
    void reset();
    bool isAspect4x3() const;

    // The still image shown instead of video (copied; null clears it).
    void setImage(const QImage *image);

    void setSeatImage(const QString &resourcePath);
    void setSeatText(const QString &text);
    // The sharer's name is not shown: the placeholder only says that the
    // screen is being shared.
    void showShareScreenOnSeat(const QString &sharerName);
    void removeShareScreenName();

    // Status 1 removes the hint; any other shows it.
    void setDeviceStatus(int sourceKind, int status);
    void showDeviceStatusHint(int status);
    void removeDeviceStatusHint();
    int deviceStatusSourceKind() const { return m_deviceStatusSourceKind; }

    void setAuthorizeBorder(int state);

    void updateUserState(UserState *state);
    void updateHandsUp(UserState *state);
    void setHandsUpEnabled(bool enabled);
    bool isHandsUpEnabled() const { return m_handsUpEnabled; }

    // Insets of the canvas under the tile: the horizontal one on both
    // sides, the vertical one only at the top.
    void setCanvasInsetX(int inset) { m_canvasInsetX = inset; }
    void setCanvasInsetY(int inset) { m_canvasInsetY = inset; }
    int canvasInsetX() const { return m_canvasInsetX; }
    int canvasInsetY() const { return m_canvasInsetY; }
    // While cleared, showing or hiding the tile leaves its canvas alone.
    void setCanvasFollowsVisibility(bool follows) { m_canvasFollowsVisibility = follows; }
    bool canvasFollowsVisibility() const { return m_canvasFollowsVisibility; }

signals:
    void signal_doubleClicked(const PreviewFrame *frame);
    void signal_onDragingStart(const PreviewFrame *frame);
    void signal_enter(PreviewFrame *frame);
    void signal_left(PreviewFrame *frame);

public slots:
    void showSeat();
    void hideSeat();
    void showStreamStatusText();
    void hideStreamStatusText();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QFrame *ensureSeatFrame();
    void setDeviceStatusText(int status);
    void createDeviceStatusTextFrame(QFrame *hintFrame, int status);

    std::unique_ptr<QImage> m_image;
    bool m_pressed = false;
    QPoint m_pressPos;
    bool m_dragStarted = false;
    bool m_canvasFollowsVisibility = false;
    QSize m_lastLayoutSize = QSize(0, 0);
    int m_canvasInsetX = 0;
    int m_canvasInsetY = 0;
    int m_deviceStatusSourceKind = 0;
    QPointer<QFrame> m_handsUpBackground;
    QPointer<QLabel> m_handsUpIcon;
    bool m_handsUpEnabled = true;
};

// The recording hint the actor frames show over their strip.
class PreviewHintLabel : public QLabel
{
    Q_OBJECT

public:
    explicit PreviewHintLabel(QWidget *parent = nullptr);

    void setHintVisible(bool visible);
};
