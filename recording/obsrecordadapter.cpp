/*
 * Tracks the adapter's initialized and recording flags and logs each call. Initializing always
 * succeeds; stopping and uninitializing both clear the recording flag, and force is only logged.
 */
#include "recording/obsrecordadapter.h"

#include <QtDebug>

OBSRecordAdapter::OBSRecordAdapter(QObject *parent)
    : RecordAdapter(parent)
{}

bool OBSRecordAdapter::initialize()
{
    qInfo() << "OBSRecordAdapter::initialize";
    m_initialized = true;
    return true;
}

void OBSRecordAdapter::uninitialize()
{
    qInfo() << "OBSRecordAdapter::uninitialize";
    m_recording = false;
    m_initialized = false;
}

void OBSRecordAdapter::stopRecord(bool force)
{
    qInfo().nospace() << "OBSRecordAdapter::stopRecord: force=" << force;
    m_recording = false;
}
