/*
 * Judges a picture file by its header on the calling thread, hands an accepted one to the picture
 * program and paints the answer into a label. A header refusal makes openPresentation return
 * false; a later refusal arrives by signal, after it has returned true. Both the arrival of the
 * image and each fit go through showScaled.
 */
#include "documents/model/imageadapter.h"

#include "widgets/pictures/pictureheadercheck.h"
#include "widgets/pictures/programpicture.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPixmap>

namespace {

const char *const Advice = "check if put valid image format";

// Why the file's first bytes already rule the picture out; empty where they
// leave it to the picture program. Only a regular file is opened (a pipe or
// a device could hold the GUI thread), and only its header is read.
QString refusalByHeader(const QString &path)
{
    const QFileInfo info(path);
    if (!info.isFile()) {
        return QStringLiteral("no file to read");
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return QStringLiteral("the file cannot be read (%1)").arg(file.errorString());
    }
    return PictureHeaderCheck::of(file.read(PictureMeasure::PrefixBytes), file.size(),
                                  PictureHeaderCheck::Wanted::Picture)
        .refusal;
}

} // namespace

ImageAdapter::ImageAdapter(const QString &docId, QWidget *container)
    : SlideAdapter(docId, container)
    , m_label(new QLabel)
{
    m_label->setBackgroundRole(QPalette::Base);
    // With the policy Ignored the layout disregards the label's size hint, which follows its
    // pixmap. Otherwise a scaled copy could set the size that the next scaling starts from.
    m_label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    m_label->setAlignment(Qt::AlignCenter);
}

ImageAdapter::~ImageAdapter()
{
    // The guarded pointer is null when a parent widget has already deleted the label; a label that
    // still has a parent is left to that parent.
    if (m_label && !m_label->parent()) {
        delete m_label;
    }
}

bool ImageAdapter::openPresentation(const QString &path)
{
    // Cleared first, so that a fit during decoding or after a refusal does not paint the previous
    // picture again.
    m_image = QImage();
    const QString refused = refusalByHeader(path);
    if (!refused.isEmpty()) {
        qWarning().noquote() << "ImageAdapter::openPresentation: not shown," << refused;
        emit signal_exception(5, QStringLiteral("initialize"), refused, QLatin1String(Advice));
        return false;
    }
    if (!m_program) {
        m_program = new ProgramPicture(this);
        connect(m_program, &ProgramPicture::ready, this, [this](const QImage &image) {
            m_image = image;
            showScaled();
        });
        connect(m_program, &ProgramPicture::failed, this, [this](const QString &why) {
            qWarning().noquote() << "ImageAdapter::openPresentation: not shown," << why;
            emit signal_exception(5, QStringLiteral("initialize"), why, QLatin1String(Advice));
            emit signal_slideOpenFailed();
        });
    }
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
    // The label gives the bounds: a 1600x1200 image in an 800x800 label becomes 800x600.
    m_label->setPixmap(
        QPixmap::fromImage(m_image.scaled(m_label->size(), Qt::KeepAspectRatio, Qt::FastTransformation)));
}
