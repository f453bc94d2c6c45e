// Saving all 50 written pages of a document as the teacher's save-all does
// it: every 1280x720 page image read from the cache and drawn into one PDF
// through PDFImageWriter, then the PDF copied into the chosen folder and into
// the upload folder (utility::copyFile). Beside the floor of the same work
// without the writer: QImage loads drawn with a raw QPdfWriter and QPainter
// at the same scale, and two QFile::copy calls.
#include "benchmain.h"

#include "documents/scribble/pdfimagewriter.h"
#include "foundation/fileutils.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QRandomGenerator>
#include <QTemporaryDir>

namespace {

constexpr int Pages = 50;

// The cache a teacher's writing leaves: 50 page images with strokes on a
// transparent page, as the whiteboard saves them.
struct Cache
{
    QTemporaryDir dir;
    QStringList images;

    Cache()
    {
        QDir().mkpath(dir.filePath(QStringLiteral("cache/images")));
        QDir().mkpath(dir.filePath(QStringLiteral("saved")));
        QDir().mkpath(dir.filePath(QStringLiteral("upload")));
        QRandomGenerator random(7);
        for (int page = 0; page < Pages; ++page) {
            QImage image(1280, 720, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(QPen(QColor(20, 60, 200), 4));
            for (int stroke = 0; stroke < 40; ++stroke) {
                QPolygon line;
                for (int point = 0; point < 20; ++point) {
                    line << QPoint(random.bounded(1280), random.bounded(720));
                }
                painter.drawPolyline(line);
            }
            painter.end();
            const QString path = dir.filePath(QStringLiteral("cache/images/%1.png").arg(page));
            image.save(path);
            images << path;
        }
    }

    QString cachePdf() const { return dir.filePath(QStringLiteral("cache/Algebra-Notes-doc1.pdf")); }
    QString savedPdf() const { return dir.filePath(QStringLiteral("saved/Algebra-Notes-20261213_010203.pdf")); }
    QString uploadPdf() const { return dir.filePath(QStringLiteral("upload/Algebra-Notes-doc1.pdf")); }
};

Cache &cache()
{
    static Cache instance;
    return instance;
}

void saveAll(benchmark::State &state)
{
    Cache &c = cache();
    for (auto _ : state) {
        PDFImageWriter writer;
        writer.open(c.cachePdf());
        for (const QString &image : qAsConst(c.images)) {
            writer.addImageFile(image);
        }
        writer.close();
        benchmark::DoNotOptimize(utility::copyFile(c.cachePdf(), c.savedPdf(), true));
        benchmark::DoNotOptimize(utility::copyFile(c.cachePdf(), c.uploadPdf(), true));
    }
}

void saveAllFloor(benchmark::State &state)
{
    Cache &c = cache();
    for (auto _ : state) {
        {
            QFile file(c.cachePdf());
            file.open(QIODevice::WriteOnly);
            QPdfWriter pdf(&file);
            pdf.setPageSize(QPageSize(QPageSize::A4));
            QPainter painter(&pdf);
            bool first = true;
            for (const QString &path : qAsConst(c.images)) {
                const QImage image(path);
                if (first) {
                    const qreal scale = painter.viewport().width() / image.width();
                    painter.scale(scale, scale);
                } else {
                    pdf.newPage();
                }
                first = false;
                painter.drawImage(0, 0, image);
            }
        }
        QFile::remove(c.savedPdf());
        benchmark::DoNotOptimize(QFile::copy(c.cachePdf(), c.savedPdf()));
        QFile::remove(c.uploadPdf());
        benchmark::DoNotOptimize(QFile::copy(c.cachePdf(), c.uploadPdf()));
    }
}

} // namespace

BENCHMARK(saveAll)->Name("BlackboardSave/50pages")->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(saveAllFloor)->Name("BlackboardSave/50pages/floor")->Unit(benchmark::kMillisecond)->Iterations(5);
