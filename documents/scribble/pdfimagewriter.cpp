/*
 * Paints a run of images onto the pages of one PDF through a stack of three objects: a file, a PDF
 * writer on that file and a painter on that writer. Opening builds them from the bottom up, and
 * closing takes them down from the top, because each one uses the one below it.
 */
#include "documents/scribble/pdfimagewriter.h"

#include <QFile>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

PDFImageWriter::PDFImageWriter(QObject *parent)
    : QObject(parent)
{
}

PDFImageWriter::~PDFImageWriter()
{
    close();
}

void PDFImageWriter::open(const QString &path)
{
    if (m_pdfWriter) {
        return;
    }
    m_file = std::make_unique<QFile>(path);
    m_file->open(QIODevice::WriteOnly);
    m_pdfWriter = std::make_unique<QPdfWriter>(m_file.get());
    m_pdfWriter->setTitle(QStringLiteral("PDF"));
    m_pdfWriter->setPageSize(QPageSize(QPageSize::A4));
    m_painter = std::make_unique<QPainter>(m_pdfWriter.get());
}

void PDFImageWriter::addImage(const QImage &image)
{
    if (!m_painter || !m_pdfWriter || !m_painter->isActive() || image.isNull()) {
        return;
    }
    // The writer starts with a blank page, so only later images need a new one.
    if (m_pageCount > 0) {
        m_pdfWriter->newPage();
    }
    if (!m_scaled) {
        // Integer division gives the whole multiple: a page 9500 wide and an image 1000 wide give
        // 9, not 9.5.
        const int pageWidth = m_painter->viewport().width();
        // Whole multiples keep the page pixels sharp; an image wider than the
        // page is fitted to its width instead of being scaled to nothing.
        const qreal scale = image.width() > pageWidth ? qreal(pageWidth) / image.width()
                                                      : qreal(pageWidth / image.width());
        // The painter's transform outlasts newPage, so scaling once per file is enough and a
        // second call would multiply.
        m_painter->scale(scale, scale);
        m_scaled = true;
    }
    m_painter->drawImage(QPointF(0, 0), image, QRectF(image.rect()), Qt::AutoColor);
    ++m_pageCount;
}

void PDFImageWriter::addImageFile(const QString &path)
{
    const QImage image(path);
    if (image.isNull()) {
        return;
    }
    addImage(image);
}

void PDFImageWriter::setLayoutValues(int first, int second)
{
    m_layoutValues = qMakePair(first, second);
}

void PDFImageWriter::close()
{
    // Ending the painter writes the PDF's trailer into the file.
    m_painter.reset();
    m_pdfWriter.reset();
    if (m_file) {
        m_file->close();
        m_file.reset();
    }
    m_scaled = false;
}
