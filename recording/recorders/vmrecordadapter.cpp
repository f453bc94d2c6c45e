#include "recording/recorders/vmrecordadapter.h"

#include "foundation/fileutils.h"
#include "foundation/systemhelpers.h"
#include "model/classruntimeinfo.h"
#include "model/clientcontext.h"
#include "model/notificationcenter.h"
#include "platform/os/windowbus.h"
#include "recording/recorders/clocktimer.h"
#include "report/reportcatalogue.h"
#include "widgets/uiresourcemanager.h"

#include <QFileInfo>
#include <QProcess>
#include <QTimer>
#include <QtDebug>

namespace {

const char kVmWindowTitle[] = "VMRMainWindow";
const char kHostWindowTitle[] = "HuxWindow";
const char kVmProgram[] = "vmrecorder";
// The recorder program's executable name, for process lookups by name.
const char kVmProcessName[] = "vmrecorder.exe";

constexpr int kRecordMode = 4;
constexpr int kHeartbeatMs = 5000;
constexpr int kFindWindowMs = 1000;
constexpr int kWaitClosedMs = 1000;
constexpr qint64 kStartTrackMs = 60000;
constexpr int kCopyDataTimeoutMs = 6000;

namespace msg {
constexpr unsigned TargetResized = 1035;
constexpr unsigned Record = 1036;
constexpr unsigned Stop = 1037;
constexpr unsigned Quit = 1040;
constexpr unsigned Status = 1041;
constexpr unsigned ServerRecord = 1042;
constexpr unsigned MicRecord = 1043;
constexpr unsigned UpdateMic = 1050;
constexpr unsigned UpdateSpeaker = 1051;
} // namespace msg

// Whether the "vmFound" report went out in this run of the program.
bool s_vmFoundReported = false;

QString vmProgramPath()
{
    return utility::applicationDirPath() + QLatin1Char('/') + QLatin1String(kVmProgram);
}

quintptr findVmWindow()
{
    return platform::os::findWindow(QString(), QLatin1String(kVmWindowTitle));
}

QString value(const RecordConfig &values, const char *key, const char *fallback)
{
    return values.value(QLatin1String(key), QLatin1String(fallback));
}

// Two keys taken only together: both present, or both defaults.
QPair<QString, QString> pairOf(const RecordConfig &values, const char *first, const char *second,
                               const char *firstDefault, const char *secondDefault)
{
    if (values.contains(QLatin1String(first)) && values.contains(QLatin1String(second))) {
        return {values.value(QLatin1String(first)), values.value(QLatin1String(second))};
    }
    return {QLatin1String(firstDefault), QLatin1String(secondDefault)};
}

QString uiString(const char *key)
{
    UiResourceManager *strings = UiResourceManager::instance();
    return strings ? strings->getString(QLatin1String(key)) : QString();
}

bool channelOnline()
{
    ClientContext *context = ClientContext::instance();
    return context && context->runtimeInfo() && context->runtimeInfo()->isChannelOnline();
}

} // namespace

VMTracker::VMTracker(VMRecordAdapter *adapter, qint64 delayMs)
    : QObject(adapter)
    , m_adapter(adapter)
    , m_timer(new ClockTimer(this))
{
    connect(m_timer, &ClockTimer::timeout, this, &VMTracker::track);
    m_timer->start(delayMs);
}

void VMTracker::cancel()
{
    m_timer->stop();
}

void VMTracker::track()
{
    if (m_adapter->m_vmWnd) {
        return;
    }
    if (findProcessIdByName(QLatin1String(kVmProcessName)) == 0) {
        m_adapter->vmNotStarted();
        return;
    }
    qInfo() << "VMTracker::track: vmrecorder process exists, but has no window. need to kill the process";
    if (killProcessByName(QLatin1String(kVmProcessName)) != 1) {
        qInfo() << "-- failed to kill the existed vmrecorder";
        m_adapter->vmNotStarted();
        return;
    }
    qInfo() << "-- killed, restart vmrecorder once";
    m_adapter->schedulePing();
}

VMRecordAdapter::VMRecordAdapter(QObject *parent)
    : RecordAdapter(parent)
    , m_pingTimer(new ClockTimer(this))
{
    connect(m_pingTimer, &ClockTimer::timeout, this, &VMRecordAdapter::pingVM);
}

void VMRecordAdapter::initialize()
{
    qInfo() << "VMRecordAdapter::initialize";
    reportKeyTip(QStringLiteral("replay"), QStringLiteral("2010"), QStringLiteral("vm-initialize"));
    if (m_initialized) {
        qInfo() << "VMRecordAdapter::already initialized";
        return;
    }
    if (!QFileInfo::exists(vmProgramPath())) {
        qInfo() << "-- vmrecorder.exe not found";
        return;
    }
    m_hostWnd = platform::os::findWindow(QString(), QLatin1String(kHostWindowTitle));
    if (!m_hostWnd) {
        qCritical() << "-- VM cannot find host window";
        return;
    }
    m_initialized = true;
    m_failed = false;
    m_connectFailures = 0;
    NotificationCenter *hub = NotificationCenter::instance();
    connect(hub, &NotificationCenter::signal_nativeMessage, this, &VMRecordAdapter::onNativeMessage,
            Qt::UniqueConnection);
    connect(hub, &NotificationCenter::signal_networkReconnected, this, &VMRecordAdapter::onNetworkReconnected,
            Qt::UniqueConnection);

    m_vmWnd = findVmWindow();
    if (m_vmWnd) {
        qInfo() << "-- initialized success immediately";
        vmFound();
    } else {
        startVM();
    }
    if (m_initialized) {
        reportKeyTip(QStringLiteral("replay"), QStringLiteral("2011"), QStringLiteral("vm-initialize finished"));
    }
}

void VMRecordAdapter::startVM()
{
    qInfo() << "VMRecordAdapter::startVM";
    QString appData;
    ensureAppDataDir(appData); // the recorder starts whether or not the folder could be made
    qInfo().noquote() << "-- AppDataPath: " << appData;
    const QStringList arguments{QStringLiteral("-hux"), QStringLiteral("-datapath"), appData};
    if (QProcess::startDetached(vmProgramPath(), arguments, utility::applicationDirPath())) {
        scheduleFindVMWindow();
    }
}

void VMRecordAdapter::scheduleFindVMWindow()
{
    if (m_findPending) {
        return;
    }
    m_findPending = true;
    QTimer::singleShot(kFindWindowMs, this, &VMRecordAdapter::findVMWindow);
}

void VMRecordAdapter::findVMWindow()
{
    m_findPending = false;
    if (!m_initialized) {
        return;
    }
    m_vmWnd = findVmWindow();
    if (m_vmWnd) {
        qInfo() << "VMRecordAdapter::findVMWindow: ok";
        vmFound();
        return;
    }
    qInfo() << "VMRecordAdapter::findVMWindow: vmWnd is null";
    if (!m_failed) {
        scheduleFindVMWindow();
    }
}

void VMRecordAdapter::vmFound()
{
    qInfo() << "VMRecordAdapter::vmFound";
    dropStartTracker();
    if (m_failed) {
        qInfo() << "--vm failed";
        return;
    }
    if (!m_storedConfig.isEmpty()) {
        qInfo() << "--config vm";
        config(m_storedConfig);
    }
    if (!m_recordStreamId.isEmpty()) {
        qInfo().noquote() << "-- start record:" << m_recordStreamId;
        startRecord(m_recordStreamId, m_serverRecord);
        if (!m_initialized) {
            return;
        }
    }
    if (!s_vmFoundReported) {
        reportKeyTip(QStringLiteral("replay"), QStringLiteral("2012"), QStringLiteral("vmFound"));
        s_vmFoundReported = true;
    }
}

void VMRecordAdapter::config(const RecordConfig &values)
{
    if (!m_initialized || values.isEmpty()) {
        return;
    }
    qInfo() << "VMRecordAdapter::config:" << values;
    m_storedConfig = values;
    if (!m_vmWnd) {
        qInfo() << "-- vm not started";
        return;
    }
    m_jsonText.clear();
    m_json.clear();
    const QString speaker = value(values, "PlaybackDevice", "Default");
    const QString microphone = value(values, "MicDevice", "Default");
    RecordAdapter::setRecordSpeaker(speaker);
    RecordAdapter::setRecordMicrophone(microphone);

    const auto origin = pairOf(values, "BaseX", "BaseY", "0", "0");
    const auto size = pairOf(values, "BaseWidth", "BaseHeight", "1080", "650");
    const QString region = value(values, "CaptureRegion", "0");
    m_json.setString(QStringLiteral("PlaybackDevice"), speaker);
    m_json.setString(QStringLiteral("MicDevice"), microphone);
    m_json.setString(QStringLiteral("BaseX"), origin.first);
    m_json.setString(QStringLiteral("BaseY"), origin.second);
    m_json.setString(QStringLiteral("BaseWidth"), size.first);
    m_json.setString(QStringLiteral("BaseHeight"), size.second);
    m_json.setString(QStringLiteral("Downscale"), value(values, "Downscale", "1.0"));
    m_json.setString(QStringLiteral("VideoBitrate"), value(values, "RecordVideoBitrate", "400"));
    m_json.setString(QStringLiteral("FPS"), value(values, "RecordFPS", "15"));
    m_json.setString(QStringLiteral("CaptureRegion"), region);
    m_json.setString(QStringLiteral("Monitor"), value(values, "Monitor", "0"));
    m_json.setString(QStringLiteral("PublishURL"), value(values, "RecordServerUrl", ""));
    m_json.setString(QStringLiteral("RecordWindowName"), QLatin1String(kHostWindowTitle));
    if (region == QLatin1String("1")) {
        const auto capture = pairOf(values, "CaptureRegionX", "CaptureRegionY", "32", "32");
        m_json.setString(QStringLiteral("CaptureRegionX"), capture.first);
        m_json.setString(QStringLiteral("CaptureRegionY"), capture.second);
    }
    m_jsonText = m_json.toJsonString();
}

void VMRecordAdapter::setRecordMicrophone(const QString &deviceId)
{
    if (deviceId == recordMicrophone()) {
        return;
    }
    qInfo().noquote() << "VMRecordAdapter::setRecordMicrophone: micId=" + deviceId;
    m_storedConfig.insert(QStringLiteral("MicDevice"), deviceId);
    if (m_vmWnd && !m_recordStreamId.isEmpty()) {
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
    if (m_vmWnd && !m_recordStreamId.isEmpty()) {
        sendUpdateSpeakerMessage(deviceId);
    }
    RecordAdapter::setRecordSpeaker(deviceId);
}

void VMRecordAdapter::sendUpdateMicMessage(const QString &micId)
{
    if (micId.isEmpty()) {
        return;
    }
    sendToVM(msg::UpdateMic, micId.toUtf8());
}

void VMRecordAdapter::sendUpdateSpeakerMessage(const QString &speakerId)
{
    sendToVM(msg::UpdateSpeaker, speakerId.toUtf8());
}

void VMRecordAdapter::startRecord(const QString &recordStreamId, bool serverRecord)
{
    qInfo().noquote().nospace() << "VMRecordAdapter::startRecord:" << recordStreamId
                                << ", serverRecord=" << serverRecord;
    if (!m_initialized) {
        qInfo() << "-- not initialized";
        raise(6, QStringLiteral("not initialized"));
        return;
    }
    m_recordStreamId = recordStreamId;
    m_serverRecord = serverRecord;
    m_connectFailures = 0;
    m_startPending = true;
    if (m_failed) {
        m_vmWnd = 0;
        m_failed = false;
    }
    schedulePing();
    if (m_vmWnd) {
        sendRecordMessage();
        m_startPending = false;
        emit RecordAdapterSignal::instance()->signal_recordStarted(kRecordMode);
    } else {
        createStartTracker();
        qInfo() << "-- vm not found";
    }
}

void VMRecordAdapter::createStartTracker()
{
    if (!m_startTracker) {
        m_startTracker = new VMTracker(this, kStartTrackMs);
    }
}

void VMRecordAdapter::dropStartTracker()
{
    if (m_startTracker) {
        m_startTracker->cancel();
        m_startTracker->deleteLater();
    }
    m_startTracker = nullptr;
}

void VMRecordAdapter::schedulePing()
{
    if (m_pingPending) {
        return;
    }
    m_pingPending = true;
    m_pingTimer->start(kHeartbeatMs);
}

void VMRecordAdapter::sendRecordMessage()
{
    if (m_recordStreamId.isEmpty()) {
        return;
    }
    m_json.setString(QStringLiteral("streamId"), m_recordStreamId);
    m_jsonText = m_json.toJsonString();
    // The result is not looked at: the next heartbeat tells whether the
    // recorder is still there.
    sendToVM(m_serverRecord ? msg::ServerRecord : msg::Record, m_jsonText.toUtf8());
}

void VMRecordAdapter::pingVM()
{
    m_pingPending = false;
    if (!m_initialized || m_recordStreamId.isEmpty()) {
        return;
    }
    if (m_failed) {
        m_startPending = true;
        qInfo() << "VMRecordAdapter::pingVM vmFailed";
        return;
    }
    const quintptr window = findVmWindow();
    if (window) {
        m_vmWnd = window;
        sendRecordMessage();
        schedulePing();
        if (m_startPending) {
            m_startPending = false;
            emit RecordAdapterSignal::instance()->signal_recordStarted(kRecordMode);
        }
        return;
    }
    qInfo() << "VMRecordAdapter::pingVM: vm dead, restart it";
    m_vmWnd = 0;
    m_startPending = true;
    emit RecordAdapterSignal::instance()->signal_recordStopped(kRecordMode);
    if (!m_initialized) {
        return;
    }
    startVM();
    createStartTracker();
}

void VMRecordAdapter::stopRecord(bool closeRecorder)
{
    qInfo() << "VMRecordAdapter::stopRecord";
    if (!m_initialized) {
        return;
    }
    m_recordStreamId.clear();
    m_micRestarts = 0;
    dropStartTracker();
    if (!m_vmWnd) {
        qInfo() << "-- vm not found";
        return;
    }
    postToVM(msg::Stop);
    if (closeRecorder) {
        postToVM(msg::Quit);
        m_vmWnd = 0;
    }
    emit RecordAdapterSignal::instance()->signal_recordStopped(kRecordMode);
}

bool VMRecordAdapter::isReady()
{
    return m_vmWnd && !m_recordStreamId.isEmpty();
}

void VMRecordAdapter::enableMicRecord(bool enable)
{
    qInfo() << "VMRecordAdapter::enableMicRecord:" << enable;
    if (!m_initialized) {
        return;
    }
    if (!m_vmWnd) {
        qInfo() << "-- vm not found";
        return;
    }
    postToVM(msg::MicRecord, enable ? 1 : 0);
}

void VMRecordAdapter::targetWindowResized()
{
    qInfo() << "VMRecordAdapter::targetWindowResized";
    if (!m_initialized) {
        return;
    }
    if (!m_vmWnd) {
        qInfo() << " -- vm not found";
        return;
    }
    postToVM(msg::TargetResized);
}

void VMRecordAdapter::onNativeMessage(const platform::os::NativeMessage &message)
{
    if (message.message != msg::Status) {
        return;
    }
    qInfo() << "VMRecordAdapter::onNativeMessage:" << message.message;
    if (!m_vmWnd || message.wParam != m_vmWnd) {
        return;
    }
    switch (message.lParam) {
    case 1:
        qInfo() << "--vm failed to open camera";
        m_failed = true;
        raise(9, uiString("cameraOpenFail"));
        break;
    case 2:
        qInfo() << "--vm failed to open microphone";
        restartVMForMicError();
        break;
    case 3:
        qInfo() << "--vm network error";
        ++m_connectFailures;
        emit RecordAdapterSignal::instance()->signal_recordStopped(kRecordMode);
        if (!m_initialized) {
            return;
        }
        qInfo() << "--vm failed to connect rtmp server:" << m_connectFailures;
        if (!channelOnline()) {
            // onNetworkReconnected resumes once the channel is back.
            m_failed = true;
            postToVM(msg::Stop);
        } else if (m_connectFailures > 2) {
            qInfo() << "--vm connect rtmp server failed count > 2, try another server";
            m_failed = true;
            postToVM(msg::Stop);
            m_connectFailures = 0;
            tryAnotherRecordServer();
        }
        break;
    case 4:
        qInfo() << "--vm network resumed";
        if (!m_recordStreamId.isEmpty()) {
            startRecord(m_recordStreamId, m_serverRecord);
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
    default:
        qInfo() << "--vm has unknown exception";
        m_failed = true;
        raise(10, uiString("obs_otherError"));
        break;
    }
}

void VMRecordAdapter::tryAnotherRecordServer()
{
    const QString urls = m_storedConfig.value(QStringLiteral("RecordServerUrls"));
    const QString before = m_storedConfig.value(QStringLiteral("RecordServerUrl"));
    const QStringList list = urls.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    if (!list.isEmpty()) {
        const int next = list.indexOf(before) + 1;
        if (next < list.size()) {
            m_storedConfig.insert(QStringLiteral("RecordServerUrl"), list.at(next));
        } else {
            if (!raise(4, uiString("vm_failedToConnectRTMPServer"))) {
                return;
            }
            m_storedConfig.insert(QStringLiteral("RecordServerUrl"), list.first());
        }
    }
    const QString now = m_storedConfig.value(QStringLiteral("RecordServerUrl"));
    if (now != before) {
        emit RecordAdapterSignal::instance()->signal_recordSeverChanged(now);
        if (!m_initialized) {
            return;
        }
    }
    qInfo().noquote() << "VMRecordAdapter::tryAnotherRecorderServer:" << now;
    config(m_storedConfig);
    m_failed = false;
    m_connectFailures = 0;
    schedulePing();
}

void VMRecordAdapter::restartVMForMicError()
{
    qInfo() << "VMRecordAdapter::restartVMForMicError: count=" << m_micRestarts;
    if (m_micRestarts < 2) {
        ++m_micRestarts;
        postToVM(msg::Stop);
        postToVM(msg::Quit);
        m_vmWnd = 0;
        m_failed = false;
        QTimer::singleShot(kWaitClosedMs, this, &VMRecordAdapter::waitVMClosedToRestart);
        return;
    }
    m_micRestarts = 0;
    raise(5, QStringLiteral("restartVMForMicError"));
    reportReplayError(QStringLiteral("restartVMForMicError"));
}

void VMRecordAdapter::waitVMClosedToRestart()
{
    if (!m_initialized) {
        return;
    }
    if (findVmWindow()) {
        QTimer::singleShot(kWaitClosedMs, this, &VMRecordAdapter::waitVMClosedToRestart);
        return;
    }
    startVM();
}

void VMRecordAdapter::onNetworkReconnected()
{
    qInfo() << "VMRecordAdapter::onNetworkReconnected";
    if (!m_recordStreamId.isEmpty() && m_failed && m_connectFailures > 0) {
        qInfo() << "--restart vm record";
        m_failed = false;
        m_connectFailures = 0;
        schedulePing();
    }
}

void VMRecordAdapter::vmNotStarted()
{
    if (!m_initialized || m_recordStreamId.isEmpty() || m_failed) {
        return;
    }
    m_failed = true;
    qInfo() << "VMRecordAdapter::vmNotStarted: obs still not started after 1 minutes";
    raise(6, QStringLiteral("vm recorder not initialized"));
}

void VMRecordAdapter::uninitialize()
{
    qInfo() << "VMRecordAdapter::uninitialize";
    NotificationCenter *hub = NotificationCenter::instance();
    disconnect(hub, &NotificationCenter::signal_nativeMessage, this, &VMRecordAdapter::onNativeMessage);
    disconnect(hub, &NotificationCenter::signal_networkReconnected, this, &VMRecordAdapter::onNetworkReconnected);
    if (m_vmWnd) {
        postToVM(msg::Quit);
        m_vmWnd = 0;
    }
    m_recordStreamId.clear();
    m_initialized = false;
    m_startPending = false;
    m_connectFailures = 0;
    m_pingPending = false;
    m_pingTimer->stop();
    dropStartTracker();
}

bool VMRecordAdapter::raise(int code, const QString &message)
{
    emit RecordAdapterSignal::instance()->signal_exception(code, message);
    return m_initialized;
}

void VMRecordAdapter::postToVM(unsigned message, qintptr lParam) const
{
    platform::os::postMessage(m_vmWnd, message, 0, lParam);
}

void VMRecordAdapter::sendToVM(unsigned command, const QByteArray &payload) const
{
    platform::os::sendCopyData(m_vmWnd, command, payload, kCopyDataTimeoutMs, m_hostWnd);
}
