/*
 * Shows one button per stream service and reports a new choice through the notification hub.
 * setup() builds and colours the buttons, and showBelow() then places the window by its fixed
 * width, so setup() comes first. A click reads the service from the button's object name,
 * schedules the signal and closes the pop-up; losing the window activation closes it without a
 * choice.
 */
#include "classboard/changestreamservicepopupview.h"

#include "model/notificationcenter.h"
#include "widgets/uiresourcemanager.h"

#include <QEvent>
#include <QFrame>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

ChangeStreamServicePopupView::ChangeStreamServicePopupView(QWidget *parent)
    : QDialog(parent)
{}

void ChangeStreamServicePopupView::setup(const QStringList &services, const QString &current)
{
    // With one service or none there is nothing to choose between, and the window flags and
    // delete-on-close are left unset as well.
    if (services.size() < 2) {
        return;
    }
    m_services = services;
    m_current = current;
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_DeleteOnClose);
    setStyleSheet(QStringLiteral("background-color: transparent;"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Each button takes 30 pixels plus 8 of spacing, below a top margin of 16: three services give
    // 3 * 38 + 16 = 130.
    setFixedSize(90, 38 * services.size() + 16);

    const UiResourceManager &resources = *UiResourceManager::instance();
    auto *frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("changeStreamServicePopupFrame"));
    frame->setStyleSheet(resources.getBackground(frame->objectName()));
    frame->setGeometry(rect());
    auto *layout = new QVBoxLayout(frame);
    layout->setContentsMargins(10, 16, 10, 0);
    layout->setSpacing(0);

    const QString prefix = resources.getString(QStringLiteral("studentChannelName"));
    for (int i = 0; i < services.size(); ++i) {
        auto *button = new QToolButton(frame);
        // The object name carries the service name: colourButtons() finds the button by it and the
        // click slot reads it back. The visible text holds only the prefix and a number from 1.
        button->setObjectName(services.at(i));
        button->setText(prefix + QString::number(i + 1));
        button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        button->setFixedSize(70, 30);
        layout->addWidget(button, 0, Qt::AlignHCenter);
        layout->addSpacing(8);
        connect(button, &QToolButton::clicked, this, &ChangeStreamServicePopupView::onStreamServiceChanged);
    }
    colourButtons();
}

void ChangeStreamServicePopupView::colourButtons()
{
    for (const QString &name : qAsConst(m_services)) {
        // Looked up by object name among the buttons only: a service name
        // may equal the frame's.
        const QList<QToolButton *> buttons = findChildren<QToolButton *>(name);
        for (QToolButton *button : buttons) {
            button->setStyleSheet(name == m_current ? QStringLiteral("background-color: #56c8b4; border-radius: 6px; "
                                                                     "color: white; font-size: 12px;")
                                                    : QStringLiteral("background-color: white; border-radius: 6px; "
                                                                     "color: #8e9caa; font-size: 12px;"));
        }
    }
}

void ChangeStreamServicePopupView::showBelow(QWidget *anchor)
{
    if (!anchor) {
        return;
    }
    const QPoint p = anchor->mapToGlobal(QPoint(0, 0));
    // Integer division rounds towards zero, so for a negative odd difference the move below takes
    // one more off, to round down. Width 90 under an anchor of 95 gives -5 / 2 = -2, corrected to
    // -3: the pop-up starts 3 pixels right of the anchor's edge. Under an anchor of 60 it starts
    // 15 pixels left of it.
    const int offset = (width() - anchor->width()) / 2;
    move(p.x() - (offset < 0 && (width() - anchor->width()) % 2 ? offset - 1 : offset), p.y() + anchor->height() + 1);
    show();
}

void ChangeStreamServicePopupView::onStreamServiceChanged()
{
    const QString name = sender() ? sender()->objectName() : QString();
    // A click on the current service changes nothing and leaves the pop-up open.
    if (name == m_current) {
        return;
    }
    // Copied for the lambda, which runs when this object and its members may already be deleted.
    const QString current = m_current;
    // Emitted once the pop-up has closed and gone.
    QTimer::singleShot(1, NotificationCenter::instance(), [current, name] {
        emit NotificationCenter::instance()->signal_changeStreamService(current, name);
    });
    close();
}

bool ChangeStreamServicePopupView::event(QEvent *event)
{
    if (event->type() == QEvent::WindowDeactivate) {
        close();
        return true;
    }
    return QDialog::event(event);
}

void ChangeStreamServicePopupView::hideEvent(QHideEvent *) {}
