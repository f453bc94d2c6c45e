#include "documents/model/imageadapter.h"

#include <QImageReader>
#include <QLabel>
#include <QPixmap>

ImageAdapter::ImageAdapter(const QString &docId, QWidget *container)
    : SlideAdapter(docId, container)
    , m_label(new QLabel)
{
    m_label->setBackgroundRole(QPalette::Base);
    m_label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    m_label->setAlignment(Qt::AlignCenter);
}

ImageAdapter::~ImageAdapter()
{
    if (m_label && !m_label->parent()) {
        delete m_label;
    }
}

bool ImageAdapter::openPresentation(const QString &path)
{
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QImage image = reader.read();
    if (image.isNull()) {
        emit signal_exception(5, QStringLiteral("initialize"), reader.errorString(),
                              QStringLiteral("check if put valid image format"));
        return false;
    }
    m_image = image;
    showScaled();
    return true;
}

QWidget *ImageAdapter::view()
{
    return m_label.data();
}

void ImageAdapter::fitToContainer(int)
{
    showScaled();
}

void ImageAdapter::activate()
{
    if (m_label) {
        m_label->show();
    }
}

void ImageAdapter::deactivate()
{
    if (m_label) {
        m_label->hide();
    }
}

int ImageAdapter::docType()
{
    return 3;
}

void ImageAdapter::showScaled()
{
    if (!m_label || m_image.isNull()) {
        return;
    }
    m_label->setPixmap(
        QPixmap::fromImage(m_image.scaled(m_label->size(), Qt::KeepAspectRatio, Qt::FastTransformation)));
}
