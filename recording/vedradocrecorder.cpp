/*
 * A recorder without any state: stop() has nothing to end, so repeated calls change nothing.
 */
#include "recording/vedradocrecorder.h"

VedraDocRecorder::VedraDocRecorder() = default;

void VedraDocRecorder::stop() {}

bool VedraDocRecorder::isRecording() const
{
    return false;
}
