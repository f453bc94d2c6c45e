// The floor of the client's start: a bare QtWebKit window of the client's
// start size that loads one page, prints "loaded" and its resident memory in
// kB when the page has loaded, and runs on until it is ended: whatever the
// page's load handler asked the server for still reaches it, as it does from
// the client, which runs on too.
#include <QApplication>
#include <QFile>
#include <QUrl>
#include <QWebView>

#include <cstdio>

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

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: barewebview <url>\n");
        return 2;
    }
    QWebView view;
    view.resize(1080, 650);
    view.show();
    QObject::connect(&view, &QWebView::loadFinished, &app, [](bool ok) {
        std::printf("loaded %d rss_kb %ld\n", ok ? 1 : 0, residentKb());
        std::fflush(stdout);
    });
    view.load(QUrl(QString::fromLocal8Bit(argv[1])));
    return app.exec();
}
