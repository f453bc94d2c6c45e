// The floor of the client's start: a bare QtWebKit window of the client's
// start size (with --windows, the last of the client's three windows, as
// bench_startup describes) that loads one page, prints "loaded" and its
// resident memory in kB when the page has loaded, and runs on until it is
// ended: whatever the page's load handler asked the server for still reaches
// it, as it does from the client, which runs on too. Built as
// guarded_webview (LUMORA_GUARDED_WEBVIEW), its page is the client's guarded
// page (GuardedWebPage), so that its start tells what the guard costs.
#ifdef LUMORA_GUARDED_WEBVIEW
#include "widgets/pictures/guardedwebpage.h"
#endif

#include <QApplication>
#include <QFile>
#include <QPainter>
#include <QScreen>
#include <QUrl>
#include <QWebView>

#include <cstdio>
#include <memory>

namespace {

long residentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            return line.mid(6).trimmed().split(' ').value(0).toLong();
        }
    }
    return 0;
}

// The client's frame window: translucent, its rounded border drawn.
class RoundedFrame final : public QWidget
{
public:
    RoundedFrame()
        : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint)
    {
        setAttribute(Qt::WA_TranslucentBackground);
        setAttribute(Qt::WA_ShowWithoutActivating);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, 60));
        painter.drawRoundedRect(rect(), 8, 8);
    }
};

void centre(QWidget *window)
{
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        window->move((area.width() - window->width()) / 2, (area.height() - window->height()) / 2);
    }
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList arguments = app.arguments().mid(1);
    const bool designWindows = arguments.contains(QStringLiteral("--windows"));
    const QString url = arguments.value(arguments.size() - 1);
    if (url.isEmpty() || url.startsWith(QLatin1String("--"))) {
        std::fprintf(stderr, "usage: barewebview [--windows] <url>\n");
        return 2;
    }
    // With --windows, the page's window is the last of the three the client
    // shows before its start page, as bare Qt windows of the same kinds and
    // sizes, in the same order: a translucent frame with rounded corners, an
    // opaque layer under the page, and the page's own translucent window.
    std::unique_ptr<RoundedFrame> frame;
    std::unique_ptr<QWidget> layer;
    if (designWindows) {
        frame = std::make_unique<RoundedFrame>();
        frame->resize(1088, 658);
        centre(frame.get());
        layer = std::make_unique<QWidget>(frame.get(), Qt::Window | Qt::FramelessWindowHint);
        layer->setAttribute(Qt::WA_ShowWithoutActivating);
        layer->resize(1060, 630);
        centre(layer.get());
    }
    QWebView view(layer.get());
#ifdef LUMORA_GUARDED_WEBVIEW
    GuardedWebPage::guard(&view);
#endif
    if (designWindows) {
        view.setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
        view.setAttribute(Qt::WA_TranslucentBackground);
    }
    view.resize(1080, 650);
    centre(&view);
    if (designWindows) {
        frame->show();
        layer->show();
    }
    view.show();
    QObject::connect(&view, &QWebView::loadFinished, &app, [](bool ok) {
        std::printf("loaded %d rss_kb %ld\n", ok ? 1 : 0, residentKb());
        std::fflush(stdout);
    });
    view.load(QUrl(url));
    return app.exec();
}
