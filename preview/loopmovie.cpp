#include "preview/loopmovie.h"

LoopMovie::LoopMovie(const QString &fileName, QObject *parent)
    : QMovie(fileName, QByteArray(), parent)
{
    // Queued: restarting from inside the movie's own finished signal would
    // re-enter its frame timer.
    connect(this, &QMovie::finished, this, &QMovie::start, Qt::QueuedConnection);
}
