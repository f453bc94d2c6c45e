/*
 * Paints a nine-patch image, held together with its renderer, as the frame's background at the
 * current widget size.
 */
#include "preview/ninepatchframe.h"

#include "widgets/ninepatch.h"

#include <QDebug>
#include <QImage>
#include <QPainter>

NinePatchFrame::NinePatchFrame(QWidget *parent)
    : QFrame(parent)
{}

NinePatchFrame::~NinePatchFrame() = default;

void NinePatchFrame::setImage(const QString &path)
{
    // The renderer goes first because it points into the image; if making the new one throws, it
    // stays null and paintEvent draws no background.
    m_ninePatch.reset();
    m_image.reset();
    if (path.isEmpty()) {
        return;
    }
    m_image = std::make_unique<QImage>(path);
    m_ninePatch = std::make_unique<NinePatch>(m_image.get());
    update();
}

void NinePatchFrame::paintEvent(QPaintEvent *event)
{
    QFrame::paintEvent(event);
    if (!m_ninePatch) {
        return;
    }
    QPainter painter(this);
    m_ninePatch->paintBackground(painter, width(), height(), "NinePatchFrame::paintEvent:");
}
