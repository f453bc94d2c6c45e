// Shows a page of animations in a web view, plain or guarded as the chat's
// is, as a chat is read: loaded whole, then every picture scrolled to and
// shown a moment, played by the engine. Speaks with its test over its standard streams so
// that the test reads this process's resident memory at each step:
//   animation_page_view <blank address> <page address> plain|guarded <pictures>
// It writes "ready <heap>" once the blank page shows (and its heap is
// trimmed), then waits for a line; "shown <loaded> <failed> <heap>" once
// every picture was shown a moment, then waits for a line before it ends.
// heap: the KiB of the C library's heap handed out and not freed, whatever
// the allocator keeps beside them.
#include "widgets/pictures/guardedwebpage.h"

#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QTimer>
#include <QWebFrame>
#include <QWebView>

#include <cstdio>
#include <malloc.h>

namespace {

void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

bool load(QWebView &view, const QUrl &address)
{
    QEventLoop loop;
    bool ok = false;
    QObject::connect(&view, &QWebView::loadFinished, &loop, [&](bool finished) {
        ok = finished;
        loop.quit();
    });
    view.load(address);
    loop.exec();
    return ok;
}

void say(const QByteArray &line)
{
    std::fputs(line.constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

QByteArray heapKb()
{
    const struct mallinfo2 heap = mallinfo2();
    return QByteArray::number(qint64((heap.uordblks + heap.hblkhd) / 1024));
}

void awaitLine()
{
    char line[64];
    if (!std::fgets(line, sizeof line, stdin)) {
        std::exit(2);
    }
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc != 5) {
        return 2;
    }
    const bool guarded = qstrcmp(argv[3], "guarded") == 0;
    const int pictures = QByteArray(argv[4]).toInt();
    QWebView view;
    if (guarded) {
        // As the chat sets its page: its pictures share the room members'
        // pictures have.
        GuardedWebPage *page = GuardedWebPage::guard(&view);
        page->limitPictureSources();
        page->showMembersPictures();
    }
    view.resize(800, 600);
    view.show();
    if (!load(view, QUrl(QString::fromLocal8Bit(argv[1])))) {
        return 3;
    }
    runFor(200);
    malloc_trim(0);
    say("ready " + heapKb());
    awaitLine();

    load(view, QUrl(QString::fromLocal8Bit(argv[2])));
    QWebFrame *frame = view.page()->mainFrame();
    const auto settled = [&] {
        return frame->evaluateJavaScript(QStringLiteral("loaded + failed")).toInt() >= pictures;
    };
    for (int waited = 0; !settled() && waited < 600000; waited += 50) {
        runFor(50);
    }
    // Each picture scrolled to and shown for a moment, as a reader passes it.
    for (int index = 0; index < pictures; ++index) {
        frame->evaluateJavaScript(QStringLiteral("document.images[%1].scrollIntoView()").arg(index));
        view.repaint();
        runFor(250);
    }
    say("shown " + QByteArray::number(frame->evaluateJavaScript(QStringLiteral("loaded")).toInt()) + ' ' +
        QByteArray::number(frame->evaluateJavaScript(QStringLiteral("failed")).toInt()) + ' ' + heapKb());
    awaitLine();
    return 0;
}
