#pragma once

#include "recording/recorders/recordadapter.h"

// The adapter of the media SDK's recorder program "vmrecorder". This form
// keeps the adapter's state only; it drives no program yet.
class VMRecordAdapter : public RecordAdapter
{
    Q_OBJECT

public:
    explicit VMRecordAdapter(QObject *parent = nullptr);

    void initialize() override;
    void uninitialize() override;
    void config(const RecordConfig &values) override;
    void startRecord(const QString &recordStreamId, bool serverRecord) override;
    void stopRecord(bool closeRecorder) override;
    bool isReady() override;
    void enableMicRecord(bool enable) override;
    void targetWindowResized() override;

    bool isInitialized() const { return m_initialized; }

private:
    bool m_initialized = false;
    QString m_recordStreamId;
    RecordConfig m_config;
};
