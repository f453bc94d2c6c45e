/*
 * Combines the caller's mask with the stream's types to decide what plays.
 */
#include "stream/playeradapter.h"

PlayerAdapter::PlayerAdapter(QObject *parent)
    : QObject(parent)
{}

PlayerAdapter::~PlayerAdapter() = default;

void PlayerAdapter::mediaToPlay(bool &audio, bool &video) const
{
    if (playMedia == 0) {
        audio = true;
        video = true;
        return;
    }
    // playMedia 3 with streamTypes 6 leaves 2: audio on, video off.
    const int both = playMedia & streamTypes;
    audio = (both & 2) != 0;
    video = (both & (1 | 4)) != 0;
}
