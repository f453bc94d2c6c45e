#pragma once

#include <QFrame>

class ClassEntry;
class QPushButton;

// The big "start class" button over the slide area of a waiting class. A
// press asks the class board, through the classroom's hub, to start the
// class; the view then passes no further press until it is enabled again,
// by the board or by a failed start of a waiting class. When the class has
// started it shrinks into its parent's top-left corner and hides; it is not
// deleted, so the board can show it again. GUI thread only.
class StartClassCenterView : public QFrame
{
    Q_OBJECT

public:
    explicit StartClassCenterView(QWidget *parent = nullptr);

    // Builds the picture, the button and its text; leaves the view hidden.
    void initView();
    // 184 x 84, shown and raised above its siblings.
    void showView();
    void enableClick();
    // 500 ms from the current rectangle to 60 x 52 at (0, 0) of the parent;
    // hidden at the end.
    void playStartAnimation();

    bool isClickEnabled() const { return m_clickEnabled; }

public slots:
    void slot_StartClassClick();
    void slot_AnimationFinished();
    // Only a failure of a waiting class lets the next press through.
    void onFailedToStartClass(const ClassEntry *entry);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPushButton *m_button = nullptr;
    QFrame *m_innerFrame = nullptr;
    bool m_clickEnabled = true;
};
