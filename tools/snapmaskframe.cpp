/*
 * Lets the user mark a rectangle on a mask and send, save or cancel it. Drags that begin a new
 * selection are handled here, while other drags go to the base, which also keeps the press point
 * and state.
 */
#include "snapmaskframe.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QToolButton>

SnapMaskFrame::SnapMaskFrame(QWidget *parent)
    : MaskFrameBase(parent)
{
    // The base's constructor reached only its own, empty setup.
    setupButtons();
}

void SnapMaskFrame::setupButtons()
{
    // An existing frame means the buttons are in place; building again would lay a second set over
    // them.
    if (buttonFrame()) {
        return;
    }
    auto *frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("maskButtonFrame"));
    auto *layout = new QHBoxLayout(frame);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    // Three widths of 34 and the two 2-pixel gaps of the layout make 106.
    setButtonFrame(frame, 3 * 34 + 2 * 2, 34);
    // The buttons' pictures come from the style sheet by object name.
    const auto makeButton = [this, layout](const char *name) {
        QToolButton *button = createToolButton(QLatin1String(name), QString());
        button->setCursor(Qt::PointingHandCursor);
        layout->addWidget(button);
        return button;
    };
    m_save = makeButton("snapSaveButton");
    m_cancel = makeButton("snapCancelButton");
    m_send = makeButton("snapSendButton");
    connect(m_send, &QToolButton::clicked, this, [this] { emit selectedSnap(selectionStart(), selectionEnd()); });
    connect(m_save, &QToolButton::clicked, this, [this] { emit savepicture(selectionStart(), selectionEnd()); });
    connect(m_cancel, &QToolButton::clicked, this, [this] { emit selectedSnap(QPoint(0, 0), QPoint(0, 0)); });
}

bool SnapMaskFrame::dragSelection()
{
    if (state() == NewSelection) {
        setSelection(pressPoint(), currentPoint());
        return true;
    }
    return MaskFrameBase::dragSelection();
}

void SnapMaskFrame::onSelectionCanceled()
{
    emit selectedSnap(QPoint(0, 0), QPoint(0, 0));
}

void SnapMaskFrame::mouseReleaseEvent(QMouseEvent *event)
{
    // Tested before the base handles the release, while the state and the button flag still
    // describe the drag.
    if (event->button() == Qt::LeftButton && isLeftButtonDown() && state() == NewSelection) {
        const QPoint moved = event->pos() - pressPoint();
        // More than 6 pixels on one axis is enough: from (100, 100), a release at (107, 100) sets
        // the selection, one at (106, 106) does not.
        if (qAbs(moved.x()) > 6 || qAbs(moved.y()) > 6) {
            setSelection(pressPoint(), event->pos());
        }
    }
    MaskFrameBase::mouseReleaseEvent(event);
}
