#pragma once

#include <QFrame>

class QLabel;
class QPropertyAnimation;

// The view over the slide area that tells the teacher a waiting class can be
// started, and plays a short animation when it starts. Owned by its parent
// (the main window or the board).
class StartClassCenterView : public QFrame
{
    Q_OBJECT

public:
    explicit StartClassCenterView(QWidget *parent = nullptr);
    ~StartClassCenterView() override;

    // Builds the view once; a second call does nothing.
    void setup();
    // Back to the waiting look and hidden.
    void reset();
    // The animation of a started class; the view hides at its end.
    void startAnimation();
    bool isAnimating() const;

signals:
    void signal_animationFinished();

private:
    QLabel *m_label = nullptr;
    QPropertyAnimation *m_animation = nullptr;
};
