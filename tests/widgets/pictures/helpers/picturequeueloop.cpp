// picture_queue_loop <mark>: the client's own picture queue (PictureQueue,
// PictureProcess) handed picture after picture, each to a program that
// ends at once ($LUMORA_PICTURE_PROGRAM), so that it starts programs one
// after another until this process is killed. Prints "pictures <n>" after
// every fifth picture, so that whoever kills it does so at any moment of a
// start. The mark only names the caller's loops among others.
#include "widgets/pictures/picturequeue.h"

#include <QCoreApplication>

#include <cstdio>

namespace {

class Loop final : public QObject
{
public:
    void next()
    {
        PictureQueue::instance().submit(QByteArray("GIF89a"), 100, nullptr, this, [this](const PictureOutcome &) {
            if (++m_pictures % 5 == 0) {
                std::printf("pictures %d\n", m_pictures);
                std::fflush(stdout);
            }
            next();
        });
    }

private:
    int m_pictures = 0;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: picture_queue_loop <mark>\n");
        return 2;
    }
    Loop loop;
    QMetaObject::invokeMethod(
        &app, [&loop] { loop.next(); }, Qt::QueuedConnection);
    return app.exec();
}
