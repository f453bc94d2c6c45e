#pragma once

#include <QImage>
#include <QObject>
#include <QPair>

#include <memory>

class QFile;
class QPainter;
class QPdfWriter;

// Gathers page images into one A4 PDF file, one image per page, for the
// teacher's saved blackboard. The first image fixes the drawing scale for the
// whole file, so that pages of one document keep one size. One writer serves
// one file: open, add the images, close. GUI thread (QPainter on a paint
// device).
class PDFImageWriter : public QObject
{
    Q_OBJECT

public:
    explicit PDFImageWriter(QObject *parent = nullptr);
    ~PDFImageWriter() override;

    // Starts the file at path; does nothing when a file is open already. A
    // file that cannot be created leaves the writer on a closed device and
    // yields no usable file.
    void open(const QString &path);
    // Draws the image on a page of its own (the first one on the first page).
    void addImage(const QImage &image);
    // An unreadable file is skipped without a message.
    void addImageFile(const QString &path);
    // Ends the PDF and releases the file.
    void close();

    // Images drawn so far; not reset by close.
    int pageCount() const { return m_pageCount; }

    // Two layout values kept with the writer for the file's layout (the
    // blackboard export gives 40 and 20 in class modes 2 and 4, else 20 and
    // 20). They are only kept: the pages keep the writer's default margins
    // and the first image's scale.
    void setLayoutValues(int first, int second);
    QPair<int, int> layoutValues() const { return m_layoutValues; }

private:
    std::unique_ptr<QFile> m_file;
    std::unique_ptr<QPdfWriter> m_pdfWriter;
    std::unique_ptr<QPainter> m_painter;
    int m_pageCount = 0;
    bool m_scaled = false;
    QPair<int, int> m_layoutValues{0, 0};
};
