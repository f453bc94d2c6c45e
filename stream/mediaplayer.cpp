/*
 * Counts existing players in a plain int, which suffices because construction and destruction stay
 * on the GUI thread.
 */
#include "stream/mediaplayer.h"

namespace {
int liveMediaPlayers = 0;
} // namespace

MediaPlayer::MediaPlayer(QObject *parent)
    : QObject(parent)
{
    ++liveMediaPlayers;
}

MediaPlayer::~MediaPlayer()
{
    --liveMediaPlayers;
}

int MediaPlayer::liveCount()
{
    return liveMediaPlayers;
}
