/*
 * Shows or hides the canvas, if one is still alive.
 */
#include "recording/idlemediaplayer.h"

void IdleMediaPlayer::setCanvasVisible(bool visible)
{
    if (m_canvas) {
        m_canvas->setVisible(visible);
    }
}
