/*
 * Holds the one recorder adapter the process uses and gives adapters a base that stores settings
 * and recording state. instance() fills the guarded pointer on demand and setInstance() swaps it.
 * switchToVmRecorder() builds and initialises the replacement first, so a failed start leaves the
 * present adapter in place.
 */
#include "recording/recordadapter.h"

#include "recording/obsrecordadapter.h"
#include "recording/vmrecordadapter.h"

#include <QPointer>
#include <QtDebug>

namespace {

// A QPointer turns null by itself when its adapter is deleted, so instance() then makes a new one
// instead of returning a dangling pointer.
QPointer<RecordAdapter> &current()
{
    static QPointer<RecordAdapter> adapter;
    return adapter;
}

} // namespace

RecordAdapter::RecordAdapter(QObject *parent)
    : QObject(parent)
{}

RecordAdapter *RecordAdapter::instance()
{
    if (!current()) {
        current() = new OBSRecordAdapter();
    }
    return current();
}

void RecordAdapter::setInstance(RecordAdapter *adapter)
{
    // Passing the adapter already in use must not schedule its deletion, hence the second test.
    if (current() && current() != adapter) {
        current()->deleteLater();
    }
    current() = adapter;
}

bool RecordAdapter::isVmRecorderInUse()
{
    return current() && !qobject_cast<OBSRecordAdapter *>(current());
}

bool RecordAdapter::switchToVmRecorder()
{
    if (isVmRecorderInUse()) {
        return false;
    }
    auto *recorder = new VMRecordAdapter();
    if (!recorder->initialize()) {
        delete recorder;
        return false;
    }
    setInstance(recorder);
    return true;
}

void RecordAdapter::config(const QMap<QString, QString> &values)
{
    m_config = values;
}

void RecordAdapter::setRecordMicrophone(const QString &deviceId)
{
    m_microphoneId = deviceId;
}

void RecordAdapter::setRecordSpeaker(const QString &deviceId)
{
    m_speakerId = deviceId;
}

void RecordAdapter::enableMicRecord(bool enabled)
{
    m_micRecord = enabled;
}

void RecordAdapter::startRecord(const QString &recordStreamId, bool serverRecord)
{
    qInfo().noquote() << "RecordAdapter::startRecord:" + recordStreamId;
    if (!m_initialized) {
        return;
    }
    m_recordStreamId = recordStreamId;
    m_serverRecord = serverRecord;
    m_recording = true;
}

RecordAdapterSignal *RecordAdapterSignal::instance()
{
    static RecordAdapterSignal *hub = new RecordAdapterSignal;
    return hub;
}
