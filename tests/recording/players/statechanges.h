#pragma once

// What every core player's state reports must hold, for the players' tests.
#include "stream/mediaplayer.h"

#include <QSignalSpy>

// Every report of a spy on signal_playStateChanged names two different
// states.
inline bool onlyRealChanges(const QSignalSpy &states)
{
    for (const QList<QVariant> &change : states) {
        if (change.at(0).value<QMediaPlayer::State>() == change.at(1).value<QMediaPlayer::State>()) {
            return false;
        }
    }
    return true;
}
