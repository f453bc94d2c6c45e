#include "documents/model/imageadapter.h"

#include "widgets/pictures/programpicture.h"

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
    if (!m_program) {
        m_program = new ProgramPicture(this);
        connect(m_program, &ProgramPicture::ready, this, [this](const QImage &image) {
            m_image = image;
            showScaled();
        });
        connect(m_program, &ProgramPicture::failed, this, [this](const QString &why) {
            emit signal_exception(5, QStringLiteral("initialize"), why,
                                  QStringLiteral("check if put valid image format"));
        });
    }
    m_image = QImage();
    m_program->decodeFile(path, PicturePixels);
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
