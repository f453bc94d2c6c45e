/*
 * Holds the process-wide recorder and the do-nothing defaults of its set-up calls. Only instance()
 * makes a recorder; stopping or querying first tests the pointer, so neither creates one.
 */
#include "recording/docrecorder.h"

#include "recording/vedradocrecorder.h"

namespace {

// The designed singleton: made on first use on the GUI thread, never deleted.
DocRecorder *s_recorder = nullptr;

} // namespace

DocRecorder *DocRecorder::instance()
{
    if (!s_recorder) {
        s_recorder = new VedraDocRecorder();
    }
    return s_recorder;
}

void DocRecorder::stopInstance()
{
    if (s_recorder) {
        s_recorder->stop();
    }
}

bool DocRecorder::isInstanceRecording()
{
    return s_recorder && s_recorder->isRecording();
}

DocRecorder::~DocRecorder() = default;

// Empty bodies rather than pure virtuals, so a recorder overrides only the settings it uses.
void DocRecorder::setRecordServers(const QString &, const QString &) {}
void DocRecorder::setMicrophone(const QString &) {}
void DocRecorder::enableMicRecord(bool) {}
void DocRecorder::setSpeaker(const QString &) {}
void DocRecorder::setCaptureWidget(QWidget *, QWidget *) {}
void DocRecorder::setFrameRateAndBitrate(int, int) {}
void DocRecorder::start(const QString &) {}
