/*
 * Only hands the parent to IdleMediaPlayer; the overrides are inline in the class.
 */
#include "recording/vlcmediaplayer.h"

VLCMediaPlayer::VLCMediaPlayer(QObject *parent)
    : IdleMediaPlayer(parent)
{}
