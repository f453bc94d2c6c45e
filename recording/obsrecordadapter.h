#pragma once

#include "recording/recordadapter.h"

// The adapter of the OBS-based recorder program. The recorder program itself
// is driven by the recording subsystem; this form keeps the adapter's state.
class OBSRecordAdapter : public RecordAdapter
{
    Q_OBJECT

public:
    explicit OBSRecordAdapter(QObject *parent = nullptr);

    bool initialize() override;
    void uninitialize() override;
    void stopRecord(bool force) override;
};
