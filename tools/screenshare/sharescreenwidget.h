#pragma once

#include "widgets/adjustsizeableframelessbasewidget.h"
#include "widgets/clickablewidgets.h"

#include <QRect>

class ShareScreenButton;

// The frame that marks the shared screen area: a frameless, always-on-top
// window with a transparent inside and a blue outline, resizable at its
// edges, with a tool bar along its top that moves it and switches between a
// rectangle and the whole screen, turns the capture of the computer's sound
// on and off, and ends the share. It only reports: the area each time it
// settles, the sound choice and the end. While the teacher drags or resizes
// nothing is sent; the end of the drag sends the area once, and so does the
// next geometry change the window system makes by itself (after a switch
// between normal and full screen: the one that reaches the new state's
// geometry). Made without a parent, shown at once in
// rectangle mode; GUI thread only.
class ShareScreenWidget : public AdjustSizeAbleFramelessBaseWidget
{
    Q_OBJECT

public:
    explicit ShareScreenWidget(QWidget *parent = nullptr);

    // In screen coordinates: the window without its 2-pixel outline and,
    // outside full screen, without the bar.
    QRect shareArea() const;
    // Whether the computer's sound is captured with the screen (on at start).
    bool isSpeakerCaptureChecked() const { return m_computerSound; }

    DragBaseLabel *dragBar() const { return m_bar; }
    ShareScreenButton *rectButton() const { return m_rectButton; }
    ShareScreenButton *fullScreenButton() const { return m_fullScreenButton; }
    ShareScreenButton *soundButton() const { return m_soundButton; }
    ShareScreenButton *endButton() const { return m_endButton; }

signals:
    void signal_ShareAreaChanged(int x, int y, int width, int height);
    void signal_ShareAreaCancelled();
    void signal_SetAudioSpeakerCapture(bool mixSpeeker);

public slots:
    void onMoveStart();
    // A drag of the bar to the window's new top-left corner; ignored in full
    // screen, and where the screens cannot hold the frame.
    void onMoveEvent(int x, int y);
    void onMoveFinished();
    void onShareRectClicked();
    void onShareFullScreenClicked();
    void onComputerSoundClicked();
    // Also run by closing the window; announces the end once.
    void onEndClicked();
    // In full screen the bar shrinks to a 5-pixel strip while the pointer is
    // off it.
    void onShowOrHideDragHeadBarWidget(DragBaseLabel::MousePosition position);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void sendArea();
    // Sends the area by itself when it changed and a send armed it.
    void followUp(const char *what);
    void applyLook();
    void styleSoundButton();
    void setButtonsVisible(bool visible);

    DragBaseLabel *m_bar = nullptr;
    ShareScreenButton *m_rectButton = nullptr;
    ShareScreenButton *m_fullScreenButton = nullptr;
    ShareScreenButton *m_soundButton = nullptr;
    ShareScreenButton *m_endButton = nullptr;
    bool m_computerSound = true;
    QRect m_lastArea{0, 0, 0, 0};
    bool m_followUpArmed = false;
    // After a switch between normal and full screen, the geometry the window
    // system is to give the window: X window managers may get there in more
    // than one step (openbox resizes, then moves), and only the last one is
    // the area. Null when the next change is the one.
    QRect m_followUpTarget;
    bool m_ended = false;
};
