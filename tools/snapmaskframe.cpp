#include "snapmaskframe.h"

#include <QLayout>
#include <QToolButton>

SnapMaskFrame::SnapMaskFrame(QWidget *parent)
    : MaskFrameBase(parent)
{}

void SnapMaskFrame::initButtonFrame(QFrame *frame)
{
    // The buttons' pictures come from the style sheet by object name.
    const auto makeButton = [frame](const char *name) {
        auto *button = new QToolButton(frame);
        button->setObjectName(QLatin1String(name));
        button->setFixedSize(28, 28);
        button->setCursor(Qt::PointingHandCursor);
        frame->layout()->addWidget(button);
        return button;
    };
    m_save = makeButton("snapSaveButton");
    m_cancel = makeButton("snapCancelButton");
    m_send = makeButton("snapSendButton");
    connect(m_send, &QToolButton::clicked, this, [this] { emit selectedSnap(selectionStart(), selectionEnd()); });
    connect(m_save, &QToolButton::clicked, this, [this] { emit savepicture(selectionStart(), selectionEnd()); });
    connect(m_cancel, &QToolButton::clicked, this, [this] { emit selectedSnap(QPoint(0, 0), QPoint(0, 0)); });
}
