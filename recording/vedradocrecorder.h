#pragma once

#include "recording/docrecorder.h"

// The document recorder over the media engine's recorder. It records
// nothing yet: it never reports itself recording.
class VedraDocRecorder final : public DocRecorder
{
    Q_OBJECT

public:
    VedraDocRecorder();

    void stop() override;
    bool isRecording() const override;
};
