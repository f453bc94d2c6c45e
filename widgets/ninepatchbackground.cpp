/*
 * Pairs a nine-patch image with a renderer pointing at it, then sizes and draws it at each paint.
 * A failed load leaves no renderer, which paint() takes as nothing to draw.
 */
#include "ninepatchbackground.h"

#include "widgets/ninepatch.h"
#include "widgets/uiresourcemanager.h"

#include <QDebug>
#include <QPainter>
#include <QWidget>

NinePatchBackground::NinePatchBackground() = default;

// Defined here, where NinePatch is a complete type, as unique_ptr needs to delete it.
NinePatchBackground::~NinePatchBackground() = default;

void NinePatchBackground::load(const QString &path, const char *owner)
{
    // The compiled-in images are registered with the UI tables.
    UiResourceManager::instance();
    // The old renderer points at the old image, so it goes before that image is replaced.
    m_ninePatch.reset();
    m_path = path;
    m_image = std::make_unique<QImage>(path);
    try {
        m_ninePatch = std::make_unique<NinePatch>(m_image.get());
    } catch (NinePatchException *error) {
        qDebug().noquote() << owner << error->what();
        delete error;
    }
}

void NinePatchBackground::paint(QWidget *widget, const char *owner)
{
    if (!m_ninePatch) {
        return;
    }
    try {
        m_ninePatch->setImageSize(widget->width(), widget->height());
        QPainter painter(widget);
        m_ninePatch->draw(painter, 0, 0);
    } catch (NinePatchException *error) {
        qDebug().noquote() << owner << error->what();
        delete error;
    }
}
