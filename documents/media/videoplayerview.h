#pragma once

#include "documents/media/avplayerbaseview.h"
#include "widgets/ninepatchbackground.h"

class QTimer;

// The window of a video document, made of three top-level windows that move
// together: the view itself, a translucent window painted with a soft
// nine-patch edge; the black video frame 5 px inside it, which the core
// player draws into; and a translucent control overlay on the video frame
// with a 44 px header bar (title, player switch, minimize and full screen,
// or refresh), a centred hint and a 68 px footer bar (play, position,
// slider, duration). The floating view (the user's own document) can be
// dragged, sized by its 5 px border in the 16:9 shape and put full screen
// in the board's container, where its bars hide after four seconds away
// from the play button. GUI thread only.
class VideoPlayerView : public AVPlayerBaseView
{
    Q_OBJECT

public:
    // Where a point of the floating window acts, with the window-system's
    // numbers: the 5 px border resizes, every other free point drags.
    enum HitArea { HitDefault = 0, HitCaption = 2, HitLeft = 10, HitRight = 11, HitTop = 12, HitBottom = 15 };

    // pos in the view's coordinates; onChild: a child widget is there, which
    // keeps its own handling (HitDefault). Corners resolve to the side
    // tested last (left over top over bottom over right).
    static HitArea hitTest(const QPoint &pos, const QSize &size, bool onChild);
    // The geometry a drag of one edge to the cursor gives: at least 368 x 207,
    // the 16:9 shape kept, inside bounds (screen coordinates; without a
    // container 0, 0 to 65536, 65536).
    static QRect constrainSizing(HitArea edge, const QPoint &cursor, const QRect &current, const QRect &bounds);
    // The largest 16:9 rectangle centred in a container of that size.
    static QRect fullScreenGeometry(const QSize &container);

    VideoPlayerView(QWidget *parent, bool master);
    ~VideoPlayerView() override;

    void setupView() override;
    void setVisible(bool visible) override;
    void show() override;
    void hide() override;
    void setFullScreen(bool fullScreen) override;
    bool isViewFullScreen() override { return m_fullScreen; }

    // The windows the view is made of, and its bars.
    QWidget *videoFrame() const { return m_contentWindow; }
    QFrame *controlOverlay() const { return m_controlOverlay; }
    QFrame *headerBar() const { return m_headerBar; }
    QFrame *footerBar() const { return m_footerBar; }
    int hideTicks() const { return m_hideTicks; }

    using AVPlayerBaseView::play;
    using AVPlayerBaseView::showHint;

public slots:
    // Switches between the window's normal place and the largest 16:9
    // rectangle inside the container; nothing without a container.
    void toggleFullScreen();
    // Re-fits full screen to a resized container; leaving it later goes to
    // the base's normal place for the new container.
    void adjustFullScreen();
    // The bars' auto-hide tick (every second in full screen).
    void timeout();
    // The pointer moved over the film: the bars come back.
    void mouseMoved();
    // Redraws the overlay once the main window is back from minimized.
    void windowStateChanged(Qt::WindowStates state);

    void seek(int seconds) override;
    void play() override;
    void loaded() override;
    void playFinished() override;
    void onRetry() override;
    void showHint(const QString &hintKey, bool canRetry) override;
    void adjustNormalSize() override;
    // The core's 32-bit frames (format 4) go to the board's capture, which
    // draws them over the slide area it sends. Connected directly: the data
    // lives only during the emission.
    void onVideoDataOutput(const char *data, int width, int height, int format) override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    // The 5 px border sizes the window, the free area drags it.
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void reset() override;
    void attachCanvas() override;
    void updatePlayButton() override;
    QFrame *setupHint(QWidget *parent) override;
    void notifyGeometry() override;

private:
    void buildControls();
    QFrame *buildHeaderBar(QWidget *parent);
    QFrame *buildFooterBar(QWidget *parent);
    void setFullScreenGeometry();
    void showBars();
    void placeTitle();
    QRect sizingBounds() const;
    bool sizable() const;
    void raiseWindows();

    QPushButton *m_fullScreenButton = nullptr;
    QTimer *m_hideTimer = nullptr;
    int m_hideTicks = 0;
    QFrame *m_controlOverlay = nullptr;
    QFrame *m_maskFrame = nullptr;
    QFrame *m_footerBar = nullptr;
    QFrame *m_headerBar = nullptr;
    NinePatchBackground m_background;
    QPoint m_normalPosition;
    QSize m_normalSize;
    bool m_fullScreen = false;
    // The edge being dragged by the border, HitDefault when none.
    HitArea m_sizingEdge = HitDefault;
};
