// The nine-patch renderer of the pop-up backgrounds through 40 successive
// sizes (a pop-up resized by a drag), each drawn once, beside the work a size
// needs: QPainter drawing the nine source rectangles into their target
// rectangles of the canvas. Repainted at an unchanged size, beside one
// drawImage of a same-size image.
#include "benchmain.h"

#include "widgets/ninepatch.h"
#include "widgets/uiresourcemanager.h"

#include <QPainter>

#include <benchmark/benchmark.h>

namespace {

const int Sizes = 40;

QSize sizeAt(int i)
{
    return QSize(420 + 7 * i, 260 + 5 * i);
}

QImage background()
{
    UiResourceManager::instance();
    return QImage(QStringLiteral(":/bkg/images/round_corner_background.9.png"));
}

void resize(benchmark::State &state)
{
    QImage image = background();
    NinePatch patch(&image);
    QImage canvas(sizeAt(Sizes), QImage::Format_ARGB32_Premultiplied);
    int i = 0;
    for (auto _ : state) {
        const QSize size = sizeAt(i++ % Sizes);
        patch.setImageSize(size.width(), size.height());
        QPainter painter(&canvas);
        patch.draw(painter, 0, 0);
    }
}

// The nine pieces of a one-range-each-way nine-patch laid out at a size,
// straight onto the canvas, without the renderer's bookkeeping.
void resizeFloor(benchmark::State &state)
{
    QImage image = background();
    NinePatch patch(&image);
    const NinePatch::Range h = patch.horizontalRanges().first();
    const NinePatch::Range v = patch.verticalRanges().first();
    const int iw = image.width() - 2;
    const int ih = image.height() - 2;
    const int xs[] = {0, h.start, h.start + h.length, iw};
    const int ys[] = {0, v.start, v.start + v.length, ih};
    QImage canvas(sizeAt(Sizes), QImage::Format_ARGB32_Premultiplied);
    int i = 0;
    for (auto _ : state) {
        const QSize size = sizeAt(i++ % Sizes);
        const int tx[] = {0, h.start, size.width() - (iw - h.start - h.length), size.width()};
        const int ty[] = {0, v.start, size.height() - (ih - v.start - v.length), size.height()};
        QPainter painter(&canvas);
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) {
                painter.drawImage(QRect(QPoint(tx[c], ty[r]), QPoint(tx[c + 1] - 1, ty[r + 1] - 1)), image,
                                  QRect(QPoint(xs[c] + 1, ys[r] + 1), QPoint(xs[c + 1], ys[r + 1])));
            }
        }
    }
}

void repaint(benchmark::State &state)
{
    QImage image = background();
    NinePatch patch(&image);
    QImage canvas(sizeAt(0), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        patch.setImageSize(canvas.width(), canvas.height());
        QPainter painter(&canvas);
        patch.draw(painter, 0, 0);
    }
}

void repaintFloor(benchmark::State &state)
{
    QImage same(sizeAt(0), QImage::Format_ARGB32_Premultiplied);
    same.fill(Qt::white);
    QImage canvas(sizeAt(0), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QPainter painter(&canvas);
        painter.drawImage(0, 0, same);
    }
}

} // namespace

BENCHMARK(resize)->Name("NinePatch/resize40");
BENCHMARK(resizeFloor)->Name("NinePatch/resize40/floor");
BENCHMARK(repaint)->Name("NinePatch/repaint");
BENCHMARK(repaintFloor)->Name("NinePatch/repaint/floor");
