/*
 * Drives the "vmrecorder" program as one of the recorders behind the shared life cycle in
 * RecorderProgramAdapter, which calls the overrides here to check for the program, find its window
 * and start it. Settings flow from config into a JSON object kept between calls; recordPayload
 * adds the stream id and turns it into the bytes of the record message. Device changes during a
 * recording go out as copy-data commands of their own. Status numbers come back through
 * recorderMessage and become failures, restarts or a started signal.
 */
#include "recording/recorders/vmrecordadapter.h"

#include "foundation/fileutils.h"
#include "platform/os/windowbus.h"

#include <QFileInfo>
#include <QtDebug>

namespace {

const char kVmWindowTitle[] = "VMRMainWindow";
const char kHostWindowTitle[] = "HuxWindow";
const char kVmProgram[] = "vmrecorder";

namespace msg {
// Copy-data commands that only this file adds to the base's message numbers; their payload is the
// bare device id as UTF-8 text, not JSON.
constexpr unsigned UpdateMic = 1050;
constexpr unsigned UpdateSpeaker = 1051;
} // namespace msg

// Whether the "vmFound" report went out in this run of the program.
bool s_vmFoundReported = false;

// Filled by position, and nearly every field is a plain text, so a swapped pair still compiles and
// shows up only as wrong logs or messages. The base keeps a reference to it, so it must outlive
// every adapter.
const RecorderProgramAdapter::Names kVmNames{
    "VMRecordAdapter",
    "VMRecordAdapter",
    "vm",
    "VM",
    "onNativeMessage",
    "-- vmrecorder.exe not found",
    "-- VM cannot find host window",
    "vmrecorder",
    "VMTracker",
    {"2010", "2011", "2012"},
    {"vm-initialize", "vm-initialize finished", "vmFound"},
    "not initialized",
    "vm recorder not initialized",
    "vm_failedToConnectRTMPServer",
    &s_vmFoundReported,
};

// Both the presence check and the start go through this path, so they cannot disagree about which
// file is meant.
QString vmProgramPath()
{
    return utility::applicationDirPath() + QLatin1Char('/') + QLatin1String(kVmProgram);
}

} // namespace

VMRecordAdapter::VMRecordAdapter(QObject *parent)
    : RecorderProgramAdapter(kVmNames, parent)
{}

bool VMRecordAdapter::programPresent() const
{
    return QFileInfo::exists(vmProgramPath());
}

quintptr VMRecordAdapter::lookUpRecorderWindow() const
{
    return platform::os::findWindow(QString(), QLatin1String(kVmWindowTitle));
}

bool VMRecordAdapter::startProgram()
{
    qInfo() << "VMRecordAdapter::startVM";
    QString appData;
    ensureAppDataDir(appData); // the recorder starts whether or not the folder could be made
    qInfo().noquote() << "-- AppDataPath: " << appData;
    const QStringList arguments{QStringLiteral("-hux"), QStringLiteral("-datapath"), appData};
    return startRecorderProcess(vmProgramPath(), arguments, utility::applicationDirPath());
}

// Ignored before initialize and for an empty map, so neither wipes the stored settings. Otherwise
// the map replaces the stored one as a whole, including device ids the setters put there earlier.
void VMRecordAdapter::config(const RecordConfig &values)
{
    if (!m_initialized || values.isEmpty()) {
        return;
    }
    qInfo() << "VMRecordAdapter::config:" << values;
    // Stored before the window check, so that settings arriving while no recorder window is known
    // are still kept.
    m_storedConfig = values;
    if (!m_recorderWnd) {
        qInfo() << "-- vm not started";
        return;
    }
    // Emptied first, so keys written only in some cases, such as the capture origin or an earlier
    // stream id, do not linger from the last configuration.
    m_jsonText.clear();
    m_json.clear();
    const QString speaker = configValue(values, "PlaybackDevice", "Default");
    const QString microphone = configValue(values, "MicDevice", "Default");
    // The qualified calls bypass this class's overrides, which would send the recorder an update
    // command for each changed device during a recording.
    RecordAdapter::setRecordSpeaker(speaker);
    RecordAdapter::setRecordMicrophone(microphone);

    const auto origin = configPair(values, "BaseX", "BaseY", "0", "0");
    // A lone value is dropped: BaseWidth "1280" without BaseHeight gives 1080 x 650, not 1280 x
    // 650.
    const auto size = configPair(values, "BaseWidth", "BaseHeight", "1080", "650");
    const QString region = configValue(values, "CaptureRegion", "0");
    m_json.setString(QStringLiteral("PlaybackDevice"), speaker);
    m_json.setString(QStringLiteral("MicDevice"), microphone);
    m_json.setString(QStringLiteral("BaseX"), origin.first);
    m_json.setString(QStringLiteral("BaseY"), origin.second);
    m_json.setString(QStringLiteral("BaseWidth"), size.first);
    m_json.setString(QStringLiteral("BaseHeight"), size.second);
    m_json.setString(QStringLiteral("Downscale"), configValue(values, "Downscale", "1.0"));
    m_json.setString(QStringLiteral("VideoBitrate"), configValue(values, "RecordVideoBitrate", "400"));
    m_json.setString(QStringLiteral("FPS"), configValue(values, "RecordFPS", "15"));
    m_json.setString(QStringLiteral("CaptureRegion"), region);
    m_json.setString(QStringLiteral("Monitor"), configValue(values, "Monitor", "0"));
    m_json.setString(QStringLiteral("PublishURL"), configValue(values, "RecordServerUrl", ""));
    m_json.setString(QStringLiteral("RecordWindowName"), QLatin1String(kHostWindowTitle));
    if (region == QLatin1String("1")) {
        const auto capture = configPair(values, "CaptureRegionX", "CaptureRegionY", "32", "32");
        m_json.setString(QStringLiteral("CaptureRegionX"), capture.first);
        m_json.setString(QStringLiteral("CaptureRegionY"), capture.second);
    }
    m_jsonText = m_json.toJsonString();
}

// The base's value is set last because the first check compares against it; setting it earlier
// would not alter this call, but a repeated id must find it up to date to send nothing. Without a
// known window or a stream id the change is only stored.
void VMRecordAdapter::setRecordMicrophone(const QString &deviceId)
{
    if (deviceId == recordMicrophone()) {
        return;
    }
    qInfo().noquote() << "VMRecordAdapter::setRecordMicrophone: micId=" + deviceId;
    m_storedConfig.insert(QStringLiteral("MicDevice"), deviceId);
    if (m_recorderWnd && !m_recordStreamId.isEmpty()) {
        sendUpdateMicMessage(deviceId);
    }
    RecordAdapter::setRecordMicrophone(deviceId);
}

void VMRecordAdapter::setRecordSpeaker(const QString &deviceId)
{
    if (deviceId == recordSpeaker()) {
        return;
    }
    qInfo().noquote() << "VMRecordAdapter::setRecordSpeaker: speakerId=" + deviceId;
    m_storedConfig.insert(QStringLiteral("PlaybackDevice"), deviceId);
    if (m_recorderWnd && !m_recordStreamId.isEmpty()) {
        sendUpdateSpeakerMessage(deviceId);
    }
    RecordAdapter::setRecordSpeaker(deviceId);
}

void VMRecordAdapter::sendUpdateMicMessage(const QString &micId)
{
    // An empty id is stored by the caller but never sent.
    if (micId.isEmpty()) {
        return;
    }
    sendToRecorder(msg::UpdateMic, micId.toUtf8());
}

void VMRecordAdapter::sendUpdateSpeakerMessage(const QString &speakerId)
{
    sendToRecorder(msg::UpdateSpeaker, speakerId.toUtf8());
}

// The status number is in lParam. Where a case marks the recording failed, it does so before
// raise, whose listeners may already uninitialise the adapter; nothing after raise touches the
// state.
void VMRecordAdapter::recorderMessage(const platform::os::NativeMessage &message)
{
    switch (message.lParam) {
    case 1:
        qInfo() << "--vm failed to open camera";
        m_failed = true;
        raise(9, uiString("cameraOpenFail"));
        break;
    case 2:
        qInfo() << "--vm failed to open microphone";
        // Not marked as failed here: the base decides whether another restart is due.
        restartVMForMicError();
        break;
    case 3:
        qInfo() << "--vm network error";
        recordServerConnectFailed();
        break;
    case 4:
        qInfo() << "--vm network resumed";
        if (!m_recordStreamId.isEmpty()) {
            startRecord(m_recordStreamId, m_serverRecord);
            // A listener may have uninitialised the adapter during startRecord; a started signal
            // would then announce a recording that is over.
            if (!m_initialized) {
                return;
            }
        }
        emit RecordAdapterSignal::instance()->signal_recordStarted(kRecordMode);
        break;
    case 100:
        qInfo() << "--vm failed to intialize sdk";
        m_failed = true;
        raise(6, QStringLiteral("failed to initialize"));
        break;
    // Any other number ends up here, 0 and 5 included, and counts as a failure.
    default:
        qInfo() << "--vm has unknown exception";
        m_failed = true;
        raise(10, uiString("obs_otherError"));
        break;
    }
}

QByteArray VMRecordAdapter::recordPayload()
{
    // Only the stream id is set afresh; the rest is what config left in the object, so each record
    // message carries the latest settings built there.
    m_json.setString(QStringLiteral("streamId"), m_recordStreamId);
    m_jsonText = m_json.toJsonString();
    return m_jsonText.toUtf8();
}

void VMRecordAdapter::recordStartSent()
{
    // Cleared here so that the next heartbeat does not announce the same start again.
    m_startPending = false;
    emit RecordAdapterSignal::instance()->signal_recordStarted(kRecordMode);
}

void VMRecordAdapter::heartbeatSent()
{
    // Covers a start not yet announced by recordStartSent: the first record message the heartbeat
    // hands on reports it, and later heartbeats stay silent until the flag is set again.
    if (m_startPending) {
        m_startPending = false;
        emit RecordAdapterSignal::instance()->signal_recordStarted(kRecordMode);
    }
}
