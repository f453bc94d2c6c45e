/*
 * Adapts the pop-up list to a panel embedded in another layout. Setup reuses the base and then
 * changes margins and flow, while hiding, painting and event handling go straight to QFrame,
 * bypassing the base list's versions.
 */
#include "documents/bars/verticaldocnavlistframe.h"

#include <QDebug>
#include <QFile>
#include <QLayout>
#include <QListWidget>
#include <QPushButton>

void VerticalDocNavListFrame::setupUi()
{
    POpDocNavList::setupUi();
    // Needs the layout and list that the base setup has just made.
    layout()->setContentsMargins(15, 15, 4, 15);
    listWidget()->setFlow(QListView::TopToBottom);
}

void VerticalDocNavListFrame::initStyle()
{
    setWindowFlags(Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    QFile qss(QStringLiteral(":/qss/scripts/qy_docnavlist.qss"));
    if (qss.open(QIODevice::ReadOnly)) {
        // If the resource cannot be opened, the current style sheet stays.
        setStyleSheet(QString::fromUtf8(qss.readAll()));
    }
    listWidget()->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}

void VerticalDocNavListFrame::hide()
{
    qInfo().noquote() << "VerticalDocNavListFrame::hide:" << isVisible();
    if (isVisible()) {
        QFrame::hide();
        // Sent after hiding, so receivers already find the panel invisible.
        emit signal_didHide();
    }
}

void VerticalDocNavListFrame::layoutButtons() {}

void VerticalDocNavListFrame::resizeEvent(QResizeEvent *) {}

void VerticalDocNavListFrame::paintEvent(QPaintEvent *event)
{
    QFrame::paintEvent(event);
}

bool VerticalDocNavListFrame::event(QEvent *event)
{
    return QFrame::event(event);
}

void VerticalDocNavListFrame::sl_showORHidden()
{
    QListWidgetItem *first = listWidget()->item(0);
    QWidget *card = first ? listWidget()->itemWidget(first) : nullptr;
    // The first card's height stands for them all; an empty list hides both arrows.
    const bool shown = card && overflows(height(), card->height());
    previousButton()->setVisible(shown);
    nextButton()->setVisible(shown);
}
