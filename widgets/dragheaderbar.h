#pragma once

#include <QFrame>
#include <QPoint>
#include <QPointer>
#include <QRect>

class QToolButton;

// The three header bars that give frameless windows a title-bar feel: a
// left-button press followed by moves drags the window. Each routes mouse
// press, move and release to its handlers and passes every other event on to
// QFrame. They have no parent when made; the owner lays them out.

// A bar that drags its target window, which it does not own; the base of the
// main window's and the online test's bars.
class TargetDragBar : public QFrame
{
    Q_OBJECT

public:
    explicit TargetDragBar(QWidget *target);

protected:
    bool event(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

    QWidget *target() const { return m_target; }
    // Where the target goes for a drag that would put its top-left corner
    // at the proposed point; the base lets it go anywhere.
    virtual QPoint boundedTopLeft(const QPoint &proposed) const { return proposed; }

private:
    QPointer<QWidget> m_target;
    bool m_pressed = false;
    // The pointer's offset from the target's top-left corner at the press.
    QPoint m_pressOffset;
};

// The main window's bar, with minimize and close buttons that call the
// target's minimize() and exitApp() slots.
class DragHeaderBar : public TargetDragBar
{
    Q_OBJECT

public:
    explicit DragHeaderBar(QWidget *target);
};

// The sign-in window's bar: it reports where the window should go and lets
// its owner move itself.
class dragHeadbarSignIn : public QFrame
{
    Q_OBJECT

public:
    explicit dragHeadbarSignIn(QWidget *owner);
    void setCloseButtonVisible(bool visible);

signals:
    void signal_close();
    void signal_move(const QPoint &position);

public slots:
    void onClose();

protected:
    bool event(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    bool m_pressed = false;
    QPoint m_pressPosition;
    QPointer<QWidget> m_owner;
    QToolButton *m_closeButton = nullptr;
};

// The online-test window's bar: an empty 30-pixel strip that drags the
// target. Its owner sets the bounds of the target's top-left corner (screen
// coordinates); each axis whose extent is above 0 is held within them, the
// right and bottom edges included.
class DragOnlineTest : public TargetDragBar
{
    Q_OBJECT

public:
    explicit DragOnlineTest(QWidget *target);

    void setBoundsRect(const QRect &bounds) { m_bounds = bounds; }
    QRect boundsRect() const { return m_bounds; }

protected:
    QPoint boundedTopLeft(const QPoint &proposed) const override;

private:
    QRect m_bounds;
};
