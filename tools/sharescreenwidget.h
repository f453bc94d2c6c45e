#pragma once

#include <QRect>
#include <QWidget>

class QPushButton;

// The frame that marks the shared screen area: a frameless, always-on-top
// window whose inside is transparent, with a tool bar along its top edge to
// toggle the computer's sound and to end the sharing. The area inside the
// outline and below the bar is what the board captures; every change of it
// is announced once. Made without a parent; GUI thread only.
class ShareScreenWidget : public QWidget
{
    Q_OBJECT

public:
    static constexpr int BarHeight = 40;

    explicit ShareScreenWidget(QWidget *parent = nullptr);

    // In screen coordinates: the window without its 2-pixel outline and its
    // bar.
    QRect shareArea() const;
    // Whether the computer's sound is captured with the screen (on at start).
    bool isSpeakerCaptureChecked() const { return m_speakerCapture; }

    QPushButton *soundButton() const { return m_soundButton; }
    QPushButton *endButton() const { return m_endButton; }

signals:
    void signal_ShareAreaChanged(int x, int y, int width, int height);
    void signal_ShareAreaCancelled();
    void signal_SetAudioSpeakerCapture(bool mixSpeeker);

public slots:
    void onComputerSoundClicked();
    // Also run by closing the window; announces the end once.
    void onEndClicked();

protected:
    void moveEvent(QMoveEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void sendArea();
    void updateSoundButton();

    QWidget *m_bar = nullptr;
    QPushButton *m_soundButton = nullptr;
    QPushButton *m_endButton = nullptr;
    bool m_speakerCapture = true;
    bool m_ended = false;
    QRect m_lastArea;
};
