/*
 * Hands the parent to QObject, which deletes the player with it.
 */
#include "recording/mediaplayer.h"

MediaPlayer::MediaPlayer(QObject *parent)
    : QObject(parent)
{}

MediaPlayer::~MediaPlayer() = default;
