#include "recording/recorders/vmrecordadapter.h"

#include <QtDebug>

VMRecordAdapter::VMRecordAdapter(QObject *parent)
    : RecordAdapter(parent)
{}

void VMRecordAdapter::initialize()
{
    qInfo() << "VMRecordAdapter::initialize";
    m_initialized = true;
}

void VMRecordAdapter::uninitialize()
{
    qInfo() << "VMRecordAdapter::uninitialize";
    m_recordStreamId.clear();
    m_initialized = false;
}

void VMRecordAdapter::config(const RecordConfig &values)
{
    m_config = values;
}

void VMRecordAdapter::startRecord(const QString &recordStreamId, bool serverRecord)
{
    qInfo().noquote() << "VMRecordAdapter::startRecord:" << recordStreamId << serverRecord;
    if (!m_initialized) {
        emit RecordAdapterSignal::instance()->signal_exception(6, QStringLiteral("not initialized"));
        return;
    }
    m_recordStreamId = recordStreamId;
}

void VMRecordAdapter::stopRecord(bool closeRecorder)
{
    qInfo() << "VMRecordAdapter::stopRecord: closeRecorder=" << closeRecorder;
    m_recordStreamId.clear();
}

bool VMRecordAdapter::isReady()
{
    return m_initialized && !m_recordStreamId.isEmpty();
}

void VMRecordAdapter::enableMicRecord(bool enable)
{
    qInfo() << "VMRecordAdapter::enableMicRecord:" << enable;
}

void VMRecordAdapter::targetWindowResized()
{
    qInfo() << "VMRecordAdapter::targetWindowResized";
}
