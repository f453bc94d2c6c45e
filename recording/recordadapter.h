#pragma once

#include <QObject>

// The recorder of the class: one process-wide adapter, an OBSRecordAdapter
// (the OBS-based recorder program) until it is replaced by a VMRecordAdapter
// (the media SDK's recorder). GUI thread only.
class RecordAdapter : public QObject
{
    Q_OBJECT

public:
    // Made on first use as an OBSRecordAdapter.
    static RecordAdapter *instance();
    // Replaces the adapter (taking ownership); the old one is deleted later.
    static void setInstance(RecordAdapter *adapter);
    // True when an adapter exists and it is not the OBS recorder's.
    static bool isVmRecorderInUse();

    virtual bool initialize() = 0;
    virtual void uninitialize() = 0;
    // Stops a recording under way; force stops without waiting for the recorder.
    virtual void stopRecord(bool force) = 0;
    // The window the recorder captures changed its size.
    virtual void targetWindowResized() {}

    bool isInitialized() const { return m_initialized; }
    bool isRecording() const { return m_recording; }

protected:
    explicit RecordAdapter(QObject *parent = nullptr);

    bool m_initialized = false;
    bool m_recording = false;
};
