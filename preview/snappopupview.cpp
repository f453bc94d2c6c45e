/*
 * Builds a translucent box of two text lines over a nine-patch picture and places it by a point or
 * under a widget. setup loads the picture, makes the labels and fixes the size; it adds new
 * children on each call, so it is to run once, before the box is shown. The placing methods only
 * move the box, and paintEvent draws the picture behind the labels.
 */
#include "preview/snappopupview.h"

#include "widgets/uiresourcemanager.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {
constexpr int BoxWidth = 121;
constexpr int BoxHeight = 73;
} // namespace

SnapPopupView::SnapPopupView(QWidget *parent)
    : QDialog(parent)
{
}

void SnapPopupView::setup()
{
    // This replaces the dialog's window type as well, so a box with a parent becomes a child
    // inside it, placed in the parent's coordinates.
    setWindowFlags(Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_DeleteOnClose);
    // The box rides with the pointer; presses belong to the mask beneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    hide();
    m_background.load(QStringLiteral(":/bkg/images/snap_popup.9.png"), "SnapPopupView:");

    auto *frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("snappopupframe"));
    frame->setStyleSheet(QStringLiteral("#snappopupframe {background-color:transparent;}"));
    const UiResourceManager *strings = UiResourceManager::instance();
    auto *top = new QLabel(strings->getString(QStringLiteral("snappopuptoplabel")), frame);
    top->setStyleSheet(QStringLiteral("QLabel{font-size:13px;color:#262626;background-color:transparent;}"));
    top->setAlignment(Qt::AlignTop);
    auto *bottom = new QLabel(strings->getString(QStringLiteral("snappopupbottomlabel")), frame);
    bottom->setStyleSheet(QStringLiteral("QLabel{font-size:13px;color:#8c8c8c;background-color:transparent;}"));
    bottom->setAlignment(Qt::AlignBottom);
    auto *lines = new QVBoxLayout;
    lines->setSpacing(0);
    lines->setContentsMargins(12, 11, 12, 11);
    lines->addWidget(top);
    lines->addWidget(bottom);
    auto *outer = new QHBoxLayout(frame);
    outer->setContentsMargins(10, 10, 10, 10);
    outer->setSpacing(0);
    outer->addLayout(lines);
    // The design's box holds the two short Chinese lines; a language with
    // longer ones widens it (and heightens it for a taller font), so that
    // no hint is cut.
    top->ensurePolished();
    bottom->ensurePolished();
    // The two sets of margins add up to 2 * (10 + 12) = 44 across and 2 * (10 + 11) = 42 down. A
    // widest line of 70 needs 114, so the width stays 121; one of 100 makes it 144.
    const QMargins around = outer->contentsMargins() + lines->contentsMargins();
    const int width =
        qMax(BoxWidth, around.left() + around.right() + qMax(top->sizeHint().width(), bottom->sizeHint().width()));
    const int height =
        qMax(BoxHeight, around.top() + around.bottom() + top->sizeHint().height() + bottom->sizeHint().height());
    setFixedSize(width, height);
    frame->setFixedSize(width, height);
    frame->show();
}

void SnapPopupView::moveToCursor(const QPoint &pos)
{
    move(pos + QPoint(7, 7));
}

void SnapPopupView::placeUnder(QWidget *widget)
{
    if (!widget) {
        return;
    }
    const QPoint global = widget->mapToGlobal(QPoint(0, 0));
    // Half the width is rounded up: for a widget 101 wide it is 51, which puts the box 51 + 36 =
    // 87 pixels from the widget's left edge.
    const int halfWidth = (widget->width() + 1) / 2;
    const QPoint target(global.x() + halfWidth + 36, global.y() + widget->height());
    // The target is in screen coordinates, which suit a window; a child box needs them mapped into
    // its parent first.
    move(parentWidget() && !isWindow() ? parentWidget()->mapFromGlobal(target) : target);
}

void SnapPopupView::paintEvent(QPaintEvent *)
{
    m_background.paint(this, "SnapPopupView::paintEvent:");
}
