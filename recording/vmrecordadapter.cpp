/*
 * Keeps the adapter's state in two flags and logs each call; no recorder is started or contacted
 * here. Initialization therefore cannot fail.
 */
#include "recording/vmrecordadapter.h"

#include <QtDebug>

VMRecordAdapter::VMRecordAdapter(QObject *parent)
    : RecordAdapter(parent)
{}

bool VMRecordAdapter::initialize()
{
    qInfo() << "VMRecordAdapter::initialize";
    m_initialized = true;
    return true;
}

void VMRecordAdapter::uninitialize()
{
    qInfo() << "VMRecordAdapter::uninitialize";
    m_recording = false;
    m_initialized = false;
}

// The force flag is only logged; both values end recording alike and leave the adapter
// initialized.
void VMRecordAdapter::stopRecord(bool force)
{
    qInfo().nospace() << "VMRecordAdapter::stopRecord: force=" << force;
    m_recording = false;
}
