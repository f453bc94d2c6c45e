/*
 * Shows a clickable arrow in a window shrunk to the arrow's image and forwards its clicks as a
 * signal. initButton must run before anything is visible to click; setImage can then swap the
 * picture.
 */
#include "preview/previewpagewidget.h"

#include <QPainter>
#include <QPushButton>

PreviewPageWidget::PreviewPageWidget(QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint)
{
    setAttribute(Qt::WA_TranslucentBackground);
}

void PreviewPageWidget::initButton(bool previous)
{
    const QString image = previous ? QStringLiteral(":/icon/images/preview/preview_page_left")
                                   : QStringLiteral(":/icon/images/preview/preview_page_right");
    pixmap.load(image);
    // A repeated call only changes the arrow; a second button or connection would emit the signal
    // twice per click.
    if (!pageButton) {
        pageButton = new QPushButton(this);
        pageButton->setCursor(Qt::PointingHandCursor);
        connect(pageButton, &QPushButton::clicked, this, &PreviewPageWidget::onPageBtnClick);
    }
    applyImage(image);
}

void PreviewPageWidget::setImage(const QString &path)
{
    // Loading into a local keeps the current pixmap intact if the path fails.
    QPixmap loaded;
    if (!loaded.load(path)) {
        return;
    }
    pixmap = loaded;
    if (pageButton) {
        applyImage(path);
    }
}

// Needs an existing button and a pixmap already loaded from the same path, since both sizes come
// from it.
void PreviewPageWidget::applyImage(const QString &path)
{
    pageButton->setStyleSheet(QStringLiteral("QPushButton{border-image:url(%1);border-style:flat;} "
                                             "QPushButton:hover{border-image:url(%1);} "
                                             "QPushButton:pressed{border-image:url(%1);}")
                                  .arg(path));
    setFixedSize(pixmap.size());
    pageButton->setFixedSize(pixmap.size());
}

void PreviewPageWidget::onPageBtnClick()
{
    emit signal_pageClick();
}

void PreviewPageWidget::paintEvent(QPaintEvent *event)
{
    Q_UNUSED(event)
    QPainter painter(this);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 0));
    painter.drawRect(rect());
}
