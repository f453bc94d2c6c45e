#pragma once

#include "recording/recordadapter.h"

// The adapter of the media SDK's recorder program "vmrecorder".
class VMRecordAdapter : public RecordAdapter
{
    Q_OBJECT

public:
    explicit VMRecordAdapter(QObject *parent = nullptr);

    bool initialize() override;
    void uninitialize() override;
    void stopRecord(bool force) override;
};
