#include "widgets/loopmovie.h"

LoopMovie::LoopMovie(QObject *parent)
    : QMovie(parent)
{
    loopOnFinish();
}

LoopMovie::LoopMovie(const QString &fileName, QObject *parent)
    : QMovie(fileName, QByteArray(), parent)
{
    loopOnFinish();
}

void LoopMovie::palyend()
{
    start();
}

void LoopMovie::loopOnFinish()
{
    // Queued: restarting from inside the movie's own finished signal would
    // re-enter its frame timer.
    connect(this, &QMovie::finished, this, &LoopMovie::palyend, Qt::QueuedConnection);
}
