/*
 * Keeps the process-wide recorder pointer and the do-nothing defaults for optional settings. Only
 * instance() creates a recorder; stopInstance and isInstanceRecording go through current(), so
 * asking or stopping never makes one.
 */
#include "recording/docrecord/docrecorder.h"

#include "recording/docrecord/vedradocrecorder.h"

namespace {

// The designed singleton: made on first use on the GUI thread, never deleted.
DocRecorder *s_recorder = nullptr;
// Takes precedence over s_recorder while set; not owned here.
DocRecorder *s_replacement = nullptr;

DocRecorder *current()
{
    return s_replacement ? s_replacement : s_recorder;
}

} // namespace

DocRecorder *DocRecorder::instance()
{
    if (s_replacement) {
        return s_replacement;
    }
    if (!s_recorder) {
        s_recorder = new VedraDocRecorder();
    }
    return s_recorder;
}

void DocRecorder::stopInstance()
{
    if (DocRecorder *recorder = current()) {
        recorder->stop();
    }
}

bool DocRecorder::isInstanceRecording()
{
    DocRecorder *recorder = current();
    return recorder && recorder->isRecording();
}

void DocRecorder::setInstance(DocRecorder *recorder)
{
    // A recorder made earlier stays in s_recorder and is neither stopped nor deleted by the swap.
    s_replacement = recorder;
}

DocRecorder::~DocRecorder() = default;

void DocRecorder::setMicrophone(const QString &) {}
void DocRecorder::setSpeaker(const QString &) {}
void DocRecorder::setCaptureWidget(QWidget *, QWidget *) {}
void DocRecorder::setRecordServers(const QString &, const QString &) {}
void DocRecorder::setFrameRateAndBitrate(int, int) {}
void DocRecorder::start(const QString &) {}
void DocRecorder::enableMicRecord(bool) {}
