#pragma once

#include <QString>
#include <functional>

class MediaPlayer;

// Makes the core media player named by name: "Zego", "VmOverlay", "VLC" (when
// its engine exists) or the Qt player for every other name. An empty name
// means the stored choice (local data "coreMediaPlayer"), else the configured
// default (config param "mediaPlayer"); the name used is stored as the choice.
// The caller owns the player; never null. GUI thread only.
//
// The documents ask for players here; the players themselves live in the
// recording layer above, whose players/mediaplayerfactory.cpp defines these
// functions, so that no document code includes a player.
MediaPlayer *createMediaPlayer(const QString &name);

// Test seam: when set, every player the factory would return by name is made
// by maker instead (the stored choice is still updated first). An empty
// function restores the real players.
using MediaPlayerMaker = std::function<MediaPlayer *(const QString &resolvedName)>;
void setMediaPlayerMaker(MediaPlayerMaker maker);
