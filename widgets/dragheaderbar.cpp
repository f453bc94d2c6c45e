/*
 * Builds the header bars and turns mouse events on them into window moves. In both bar families
 * event() picks out press, move and release: a left press stores an offset, each move subtracts it
 * from the pointer's screen position, and a release ends the drag. TargetDragBar moves its target
 * itself after passing the point through boundedTopLeft, which DragOnlineTest overrides to apply
 * limits. dragHeadbarSignIn only emits the point and leaves the move to its receiver.
 */
#include "widgets/dragheaderbar.h"

#include "widgets/uiresourcemanager.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const QString kToolTipStyle = QStringLiteral("QToolTip{background-color:white;color:black;}");

void setUpBar(QFrame *bar, int height)
{
    bar->setAttribute(Qt::WA_TranslucentBackground);
    bar->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    bar->setFixedHeight(height);
}

// The outer layout of the bars with buttons: 5 pixels, then an inner frame at
// the top that holds the returned row.
QHBoxLayout *addButtonRow(QFrame *bar)
{
    auto *outer = new QVBoxLayout(bar);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addSpacing(5);
    auto *inner = new QFrame(bar);
    // The alignment keeps the inner frame at its own preferred height; without it the frame would
    // fill the rest of the bar.
    outer->addWidget(inner, 0, Qt::AlignTop);
    auto *row = new QHBoxLayout(inner);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    return row;
}

QToolButton *makeWindowButton(QWidget *parent, const QString &objectName, const QString &toolTipKey)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(objectName);
    button->setToolTip(UiResourceManager::instance()->getString(toolTipKey));
    button->setStyleSheet(kToolTipStyle);
    // A click on the button leaves the keyboard focus where it was.
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

bool isMouseButtonOrMove(const QEvent *event)
{
    return event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseMove ||
           event->type() == QEvent::MouseButtonRelease;
}

bool isLeftPress(const QMouseEvent *event)
{
    // The type has to be tested as well: QWidget also hands double clicks to mousePressEvent, and
    // those start no drag.
    return event->type() == QEvent::MouseButtonPress && event->button() == Qt::LeftButton;
}

} // namespace

// The target is held in a QPointer, which turns null when the window is deleted; the press and
// move handlers then do nothing.
TargetDragBar::TargetDragBar(QWidget *target)
    : m_target(target)
{}

DragHeaderBar::DragHeaderBar(QWidget *target)
    : TargetDragBar(target)
{
    setUpBar(this, UiResourceManager::instance()->getDimen(QStringLiteral("headerBarHeight"), 67));
    QHBoxLayout *row = addButtonRow(this);
    QToolButton *minimize = makeWindowButton(this, QStringLiteral("minimizeButton-black"), QStringLiteral("minimize"));
    QToolButton *close = makeWindowButton(this, QStringLiteral("closeButton-black"), QStringLiteral("close"));
    // Adding the button to the row also makes it a child of the inner frame, which owns this
    // layout.
    row->addWidget(minimize, 0, Qt::AlignRight | Qt::AlignTop);
    row->addSpacing(8);
    row->addWidget(close, 0, Qt::AlignTop);
    row->addSpacing(10);
    if (target) {
        // The target is known only as a QWidget, so its slots are looked up by name at run time.
        // Renaming minimize() or exitApp() in the target still compiles, but leaves the button
        // without effect and a warning in the log.
        connect(minimize, SIGNAL(clicked()), target, SLOT(minimize()));
        connect(close, SIGNAL(clicked()), target, SLOT(exitApp()));
    }
}

bool TargetDragBar::event(QEvent *event)
{
    if (!isMouseButtonOrMove(event)) {
        return QFrame::event(event);
    }
    auto *mouse = static_cast<QMouseEvent *>(event);
    if (event->type() == QEvent::MouseButtonPress) {
        mousePressEvent(mouse);
    } else if (event->type() == QEvent::MouseMove) {
        mouseMoveEvent(mouse);
    } else {
        mouseReleaseEvent(mouse);
    }
    // Reported as handled whatever the button, so these events do not go on to the parent widget.
    return true;
}

void TargetDragBar::mousePressEvent(QMouseEvent *event)
{
    if (isLeftPress(event) && m_target) {
        m_pressed = true;
        // From the target's corner, not the bar's: a bar lower or further
        // right in its window must not make the window jump by its offset.
        m_pressOffset = event->globalPos() - m_target->pos();
    }
}

void TargetDragBar::mouseReleaseEvent(QMouseEvent *)
{
    m_pressed = false;
}

void TargetDragBar::mouseMoveEvent(QMouseEvent *event)
{
    if (m_pressed && m_target) {
        // With the window at (100, 100) and a press at (150, 110), the offset is (50, 10); a
        // pointer at (170, 130) then proposes (120, 120).
        m_target->move(boundedTopLeft(event->globalPos() - m_pressOffset));
    }
}

dragHeadbarSignIn::dragHeadbarSignIn(QWidget *owner)
    : m_owner(owner)
{
    setUpBar(this, 40);
    QHBoxLayout *row = addButtonRow(this);
    row->setContentsMargins(0, 0, 10, 0);
    row->addSpacing(8);
    m_closeButton = makeWindowButton(this, QStringLiteral("closeButton-black"), QStringLiteral("close"));
    // Replaces the helper's NoFocus: this button can be reached with the Tab key, though a click
    // still does not focus it.
    m_closeButton->setFocusPolicy(Qt::TabFocus);
    row->addWidget(m_closeButton, 0, Qt::AlignTop | Qt::AlignRight);
    connect(m_closeButton, &QToolButton::clicked, this, &dragHeadbarSignIn::onClose);
}

void dragHeadbarSignIn::setCloseButtonVisible(bool visible)
{
    m_closeButton->setVisible(visible);
}

void dragHeadbarSignIn::onClose()
{
    emit signal_close();
}

bool dragHeadbarSignIn::event(QEvent *event)
{
    if (!isMouseButtonOrMove(event)) {
        return QFrame::event(event);
    }
    auto *mouse = static_cast<QMouseEvent *>(event);
    if (event->type() == QEvent::MouseButtonPress) {
        mousePressEvent(mouse);
        return true;
    }
    if (event->type() == QEvent::MouseButtonRelease) {
        mouseReleaseEvent(mouse);
        return true;
    }
    // Read before the handler runs, because signal_move can run the owner's code. A move outside a
    // drag returns false and so stays open to the parent widget.
    const bool pressed = m_pressed;
    mouseMoveEvent(mouse);
    return pressed;
}

void dragHeadbarSignIn::mousePressEvent(QMouseEvent *event)
{
    if (isLeftPress(event)) {
        m_pressed = true;
        // In the bar's own coordinates, unlike the offset TargetDragBar keeps.
        m_pressPosition = event->pos();
    }
}

void dragHeadbarSignIn::mouseReleaseEvent(QMouseEvent *)
{
    m_pressed = false;
}

void dragHeadbarSignIn::mouseMoveEvent(QMouseEvent *event)
{
    if (m_pressed) {
        // The point is where the bar's top-left corner would go on the screen: a press at (30, 10)
        // in the bar and a pointer at (400, 300) give (370, 290).
        emit signal_move(event->globalPos() - m_pressPosition);
    }
}

DragOnlineTest::DragOnlineTest(QWidget *target)
    : TargetDragBar(target)
{
    setUpBar(this, 30);
}

QPoint DragOnlineTest::boundedTopLeft(const QPoint &proposed) const
{
    QPoint bounded = proposed;
    // A default QRect has no extent, so the target moves freely until bounds are set. Each axis is
    // tested alone, and one of them may stay unlimited.
    if (m_bounds.width() > 0) {
        // left() + width() is used because QRect::right() is one less. With a left edge of 0 and a
        // width of 800, 900 becomes 800, 800 stays and -5 becomes 0.
        bounded.setX(qBound(m_bounds.left(), proposed.x(), m_bounds.left() + m_bounds.width()));
    }
    if (m_bounds.height() > 0) {
        bounded.setY(qBound(m_bounds.top(), proposed.y(), m_bounds.top() + m_bounds.height()));
    }
    return bounded;
}
