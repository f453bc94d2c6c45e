/*
 * Builds a frameless translucent dialog, places it against a control and closes it when its window
 * is deactivated. setupPopup() fixes the size and creates the centre frame, which
 * initContentLayout() fills; showPopUp() then computes the position from that size, so setup has
 * to come first. Hiding the popup reaches hideEvent(), which tells listeners, and closing it also
 * destroys the object.
 */
#include "basepopupview.h"

#include "widgets/mainwindowbase.h"

#include <QDebug>
#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QVBoxLayout>

BasePopupView::BasePopupView(QWidget *parent)
    : QDialog(parent)
{
    m_background.load(QStringLiteral(":/bkg/qy_images/bg_qy_audio_background.png"), "BasePopupView:");
}

void BasePopupView::setBackgroundImage(const QString &path)
{
    m_background.load(path, "BasePopupView::setBackgroundImage:");
}

// Takes the width and height as they are now; setting them afterwards does not resize the window.
// Meant to run once per popup, since it installs a layout and a new centre frame. It calls the
// virtual initContentLayout(), which from the constructor would miss a subclass's override.
void BasePopupView::setupPopup()
{
    // Qt::Window keeps this a top-level window even with a parent, so move() in showPopUp() takes
    // screen coordinates.
    setWindowFlags(Qt::FramelessWindowHint | Qt::Window);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_DeleteOnClose);
    setStyleSheet(QStringLiteral("background-color: transparent;"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFixedSize(m_popupWidth, m_popupHeight);
    setObjectName(QStringLiteral("basepopupview"));

    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    m_centerFrame = new QFrame(this);
    m_centerFrame->setObjectName(QStringLiteral("popupviewcenterframe"));
    m_centerFrame->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_centerFrame->setStyleSheet(QStringLiteral("QFrame{background-color: transparent;}"));
    layout->addWidget(m_centerFrame);
    m_centerFrame->show();
    initContentLayout(m_centerFrame);
}

void BasePopupView::initContentLayout(QFrame *frame)
{
    auto *layout = new QVBoxLayout(frame);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new QLabel(frame));
}

void BasePopupView::showPopUp(QWidget *control, int direction, int dx, int dy)
{
    if (!control) {
        qDebug() << "BasePopupView::showPopUp:controlWidget is null";
        return;
    }
    const QPoint g = control->mapToGlobal(QPoint(0, 0));
    qDebug() << "BasePopupView::showPopUp:gPos:" << g;
    const int w = width();
    const int h = height();
    const int cw = control->width();
    const int ch = control->height();
    int x = 0;
    int y = 0;
    // Directions 1 and 2 centre the popup vertically on the control, the others horizontally: with
    // h 40 and ch 20, y is g.y() - 10, an overhang of 10 at top and bottom.
    switch (direction) {
    case 1:
        x = g.x() - w;
        y = g.y() - (h - ch) / 2;
        break;
    case 2:
        x = g.x() + cw;
        y = g.y() - (h - ch) / 2;
        break;
    case 3:
        x = g.x() - (w - cw) / 2;
        y = g.y() - h;
        break;
    default:
        x = g.x() - (w - cw) / 2;
        y = g.y() + ch;
        break;
    }
    x += dx;
    y += dy;
    if (QWidget *parent = parentWidget()) {
        qDebug() << "BasePopupView::showPopUp:gPos local:" << parent->mapFromGlobal(QPoint(x, y));
    }
    move(x, y);
    show();
}

bool BasePopupView::event(QEvent *event)
{
    if (event->type() == QEvent::WindowDeactivate) {
        const MainWindowBase *mainWindow = MainWindowBase::instance();
        // While the screen is shared the shared window takes the focus; the
        // popup must stay for the teacher to use.
        if (!mainWindow || !mainWindow->isScreenSharing()) {
            // close() hides the popup, so hideEvent() emits the signal a second time: connected
            // slots must cope with both.
            emit signal_popClose();
            close();
            return true;
        }
    }
    return QWidget::event(event);
}

void BasePopupView::paintEvent(QPaintEvent *event)
{
    Q_UNUSED(event)
    m_background.paint(this, "BasePopupView::paintEvent:");
}

void BasePopupView::hideEvent(QHideEvent *event)
{
    emit signal_popClose();
    QDialog::hideEvent(event);
}
