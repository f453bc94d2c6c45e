#include "recording/recorders/obsrecordadapter.h"

#include "foundation/fileutils.h"
#include "foundation/systemhelpers.h"
#include "model/classruntimeinfo.h"
#include "model/clientcontext.h"
#include "model/notificationcenter.h"
#include "platform/os/windowbus.h"
#include "recording/recorders/clocktimer.h"
#include "report/reportcatalogue.h"
#include "widgets/uiresourcemanager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QTimer>
#include <QtDebug>

namespace {

const char kObsWindowClass[] = "HuxOBSWindowClass";
const char kHostWindowTitle[] = "HuxWindow";
// The recorder program's executable name, for process lookups by name.
const char kObsProcessName[] = "HuxOBS.exe";

constexpr int kRecordMode = 4;
constexpr int kHeartbeatMs = 5000;
constexpr int kFindWindowMs = 1000;
constexpr int kWaitClosedMs = 1000;
constexpr qint64 kStartTrackMs = 60000;
constexpr qint64 kPublishTrackMs = 120000;
constexpr int kCopyDataTimeoutMs = 6000;

namespace msg {
constexpr unsigned TargetResized = 1035;
constexpr unsigned Record = 1036;
constexpr unsigned Stop = 1037;
constexpr unsigned ReadConfig = 1038;
constexpr unsigned Quit = 1040;
constexpr unsigned Status = 1041;
constexpr unsigned ServerRecord = 1042;
constexpr unsigned MicRecord = 1043;
constexpr unsigned MicError = 1044;
constexpr unsigned Published = 1045;
} // namespace msg

// Whether the "obsFound" report went out in this run of the program.
bool s_obsFoundReported = false;

QString obsProgramFolder()
{
    return utility::applicationDirPath() + QStringLiteral("/obs");
}

QString uiString(const char *key)
{
    UiResourceManager *strings = UiResourceManager::instance();
    return strings ? strings->getString(QLatin1String(key)) : QString();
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

template<class Tracker> void dropTracker(QPointer<Tracker> &tracker)
{
    if (tracker) {
        tracker->cancel();
        tracker->deleteLater();
    }
    tracker = nullptr;
}

bool channelOnline()
{
    ClientContext *context = ClientContext::instance();
    return context && context->runtimeInfo() && context->runtimeInfo()->isChannelOnline();
}

} // namespace

OBSWatchdog::OBSWatchdog(OBSRecordAdapter *adapter, qint64 delayMs)
    : QObject(adapter)
    , m_adapter(adapter)
    , m_timer(new ClockTimer(this))
{
    connect(m_timer, &ClockTimer::timeout, this, &OBSWatchdog::track);
    m_timer->start(delayMs);
}

void OBSWatchdog::cancel()
{
    m_timer->stop();
}

OBSTracker::OBSTracker(OBSRecordAdapter *adapter, qint64 delayMs)
    : OBSWatchdog(adapter, delayMs)
{}

void OBSTracker::track()
{
    if (adapter()->obsWindow()) {
        return;
    }
    if (findProcessIdByName(QLatin1String(kObsProcessName)) == 0) {
        adapter()->obsNotStarted();
        return;
    }
    qInfo() << "OBSTracker::track: obs process exists, but has no window. need to kill the process";
    if (killProcessByName(QLatin1String(kObsProcessName)) != 1) {
        qInfo() << "-- failed to kill the existed obs";
        adapter()->obsNotStarted();
        return;
    }
    qInfo() << "-- killed, restart obs once";
    adapter()->schedulePing();
}

OBSPublishTracker::OBSPublishTracker(OBSRecordAdapter *adapter, qint64 delayMs)
    : OBSWatchdog(adapter, delayMs)
{}

void OBSPublishTracker::track()
{
    adapter()->obsNotPublished();
}

OBSRecordAdapter::OBSRecordAdapter(QObject *parent)
    : RecordAdapter(parent)
    , m_pingTimer(new ClockTimer(this))
{
    connect(m_pingTimer, &ClockTimer::timeout, this, &OBSRecordAdapter::pingObs);
}

void OBSRecordAdapter::initialize()
{
    qInfo() << "OBSRecorderAdapter::initialize";
    reportKeyTip(QStringLiteral("replay"), QStringLiteral("2000"), QStringLiteral("obs-initialize"));
    if (m_initialized) {
        qInfo() << "OBSRecorderAdapter::already initialized";
        return;
    }
    if (!QFileInfo(obsProgramFolder()).isDir()) {
        qInfo() << "-- obs directory not found";
        return;
    }
    m_hostWnd = platform::os::findWindow(QString(), QLatin1String(kHostWindowTitle));
    if (!m_hostWnd) {
        qCritical() << "-- OBS cannot find host window";
        return;
    }
    m_useAppData = prepareDataPath();
    qInfo().noquote() << "--use use appData path:" << m_useAppData << m_dataPath;

    m_initialized = true;
    m_failed = false;
    m_connectFailures = 0;
    NotificationCenter *hub = NotificationCenter::instance();
    connect(hub, &NotificationCenter::signal_nativeMessage, this, &OBSRecordAdapter::nativeMessage,
            Qt::UniqueConnection);
    connect(hub, &NotificationCenter::signal_networkReconnected, this, &OBSRecordAdapter::onNetworkReconnected,
            Qt::UniqueConnection);

    m_obsWnd = platform::os::findWindow(QLatin1String(kObsWindowClass), QString());
    if (m_obsWnd) {
        qInfo() << "-- initialized success immediately";
        obsFound();
    } else {
        startObs();
    }
    if (m_initialized) {
        reportKeyTip(QStringLiteral("replay"), QStringLiteral("2001"), QStringLiteral("obs-initialize finished"));
    }
}

bool OBSRecordAdapter::prepareDataPath()
{
    QString appData;
    if (ensureAppDataSubDir(QStringLiteral("OBS"), appData)) {
        if (copyDataFiles(appData)) {
            m_dataPath = appData;
            return true;
        }
        qInfo() << "-- failed to copy data files";
    }
    m_dataPath = obsProgramFolder();
    return false;
}

bool OBSRecordAdapter::copyDataFiles(const QString &dataPath) const
{
    const QStringList files{QStringLiteral("/global.ini"), QStringLiteral("/profiles/Untitled.ini"),
                            QStringLiteral("/sceneCollection/scenes.xconfig")};
    for (const QString &file : files) {
        const QString source = obsProgramFolder() + file;
        const QString target = dataPath + file;
        const QString folder = QFileInfo(target).path();
        if (!QDir().mkpath(folder)) {
            qInfo().noquote() << "--failed to create path:" << folder;
            return false;
        }
        if (QFileInfo::exists(target) && !QFile::remove(target)) {
            qInfo().noquote() << "--failed to remove exits file:" << target;
            return false;
        }
        if (!QFile::copy(source, target)) {
            qInfo().noquote() << "-- failed to copy file: " << source;
            return false;
        }
    }
    return true;
}

void OBSRecordAdapter::startObs()
{
    QStringList arguments{QStringLiteral("-hux")};
    if (m_useAppData) {
        arguments << QStringLiteral("-datapath") << m_dataPath;
    } else {
        arguments << QStringLiteral("-portable");
    }
    const QString program = obsProgramFolder() + QStringLiteral("/huxobs");
    {
        // The compatibility entry of the recorder program, in the user's own
        // settings; a failure to write it does not keep the recorder from
        // starting.
        QSettings layers(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Microsoft"),
                         QStringLiteral("Windows NT"));
        layers.beginGroup(QStringLiteral("CurrentVersion/AppCompatFlags/Layers"));
        QString valueName = program;
        valueName.replace(QLatin1Char('/'), QLatin1Char('\\'));
        layers.setValue(valueName, QStringLiteral("WIN7RTM"));
    }
    qInfo().noquote() << "OBSRecordAdapter::startObs:" << program << arguments.join(QLatin1Char(' '));
    if (QProcess::startDetached(program, arguments, obsProgramFolder())) {
        scheduleFindObsWindow();
    }
}

void OBSRecordAdapter::scheduleFindObsWindow()
{
    if (m_findPending) {
        return;
    }
    m_findPending = true;
    QTimer::singleShot(kFindWindowMs, this, &OBSRecordAdapter::findObsWindow);
}

void OBSRecordAdapter::findObsWindow()
{
    m_findPending = false;
    if (!m_initialized) {
        return;
    }
    m_obsWnd = platform::os::findWindow(QLatin1String(kObsWindowClass), QString());
    if (m_obsWnd) {
        qInfo() << "OBSRecordAdapter::findObsWindow: ok";
        obsFound();
        return;
    }
    qInfo() << "OBSRecordAdapter::findObsWindow: obsWnd is null";
    if (!m_failed) {
        scheduleFindObsWindow();
    }
}

void OBSRecordAdapter::obsFound()
{
    qInfo() << "OBSRecordAdapter::obsFound";
    dropTracker(m_startTracker);
    if (m_failed) {
        qInfo() << "--obs failed";
        return;
    }
    if (!m_storedConfig.isEmpty()) {
        qInfo() << "--config obs";
        config(m_storedConfig);
        if (!m_initialized) {
            return; // a listener of config's failure gave the adapter up
        }
    }
    if (!m_recordStreamId.isEmpty()) {
        qInfo().noquote() << "-- start record:" << m_recordStreamId;
        startRecord(m_recordStreamId, m_serverRecord);
        if (!m_initialized) {
            return;
        }
    }
    if (!s_obsFoundReported) {
        reportKeyTip(QStringLiteral("replay"), QStringLiteral("2002"), QStringLiteral("obsFound"));
        s_obsFoundReported = true;
    }
}

void OBSRecordAdapter::config(const RecordConfig &values)
{
    if (!m_initialized || values.isEmpty()) {
        return;
    }
    qInfo() << "OBSRecordAdapter::config:" << values;
    m_storedConfig = values;
    if (!m_obsWnd) {
        qInfo() << "-- obs not started";
        return;
    }
    RecordAdapter::setRecordSpeaker(value(values, "PlaybackDevice", "Default"));
    RecordAdapter::setRecordMicrophone(value(values, "MicDevice", "Default"));
    if (!writeDynamicIni(values)) {
        qCritical() << "Failed to config obs, cannot write dynamic.ini";
        raise(8, QStringLiteral("config-obs-failed"));
        return;
    }
    qInfo() << "-- successed to write dynamic.ini";
    notifyConfig();
}

bool OBSRecordAdapter::writeDynamicIni(const RecordConfig &values) const
{
    const auto base = pairOf(values, "BaseWidth", "BaseHeight", "1080", "650");
    const bool region = value(values, "CaptureRegion", "0") == QLatin1String("1");
    QStringList lines{QString(),
                      QString(),
                      QStringLiteral("[Dynamic]"),
                      QStringLiteral("PlaybackDevice=") + value(values, "PlaybackDevice", "Default"),
                      QStringLiteral("MicDevice=") + value(values, "MicDevice", "Default"),
                      QStringLiteral("BaseWidth=") + base.first,
                      QStringLiteral("BaseHeight=") + base.second,
                      QStringLiteral("Downscale=") + value(values, "Downscale", "1.0"),
                      QStringLiteral("VideoBitrate=") + value(values, "RecordVideoBitrate", "400"),
                      QStringLiteral("FPS=") + value(values, "RecordFPS", "15"),
                      QStringLiteral("CaptureRegion=") + value(values, "CaptureRegion", "0"),
                      QStringLiteral("Monitor=") + value(values, "Monitor", "0")};
    if (region) {
        const auto origin = pairOf(values, "CaptureRegionX", "CaptureRegionY", "32", "32");
        lines << QStringLiteral("CaptureRegionX=") + origin.first << QStringLiteral("CaptureRegionY=") + origin.second;
    }
    lines << QStringLiteral("PublishURL=") + value(values, "RecordServerUrl", "");

    QFile file(m_dataPath + QStringLiteral("/dynamic.ini"));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return false;
    }
    // The recorder reads the file as Windows text: every line ends in CR LF.
    QByteArray bytes;
    for (const QString &line : qAsConst(lines)) {
        bytes += line.toUtf8() + "\r\n";
    }
    return file.write(bytes) == bytes.size();
}

void OBSRecordAdapter::notifyConfig()
{
    if (m_obsWnd) {
        postToObs(msg::ReadConfig);
    }
}

void OBSRecordAdapter::setRecordMicrophone(const QString &deviceId)
{
    if (deviceId == recordMicrophone()) {
        return;
    }
    qInfo().noquote() << "OBSRecordAdapter::setRecordMicrophone: micId=" + deviceId;
    changeRecordDevice(QStringLiteral("MicDevice"), deviceId);
    RecordAdapter::setRecordMicrophone(deviceId);
}

void OBSRecordAdapter::setRecordSpeaker(const QString &deviceId)
{
    if (deviceId == recordSpeaker()) {
        return;
    }
    qInfo().noquote() << "OBSRecordAdapter::setRecordSpeaker: speakerId=" + deviceId;
    changeRecordDevice(QStringLiteral("PlaybackDevice"), deviceId);
    RecordAdapter::setRecordSpeaker(deviceId);
}

void OBSRecordAdapter::changeRecordDevice(const QString &key, const QString &deviceId)
{
    m_storedConfig.insert(key, deviceId);
    if (!m_obsWnd) {
        return;
    }
    if (m_recordStreamId.isEmpty()) {
        config(m_storedConfig);
        return;
    }
    // The recorder takes a new device only between recordings.
    const QString streamId = m_recordStreamId;
    stopRecord(false);
    config(m_storedConfig);
    if (m_initialized) {
        startRecord(streamId, m_serverRecord);
    }
}

void OBSRecordAdapter::startRecord(const QString &recordStreamId, bool serverRecord)
{
    qInfo().noquote().nospace() << "OBSRecordAdapter::startRecord:" << recordStreamId
                                << ", serverRecord=" << serverRecord;
    if (!m_initialized) {
        qInfo() << "-- not initialized";
        raise(6, QStringLiteral("recorder not initialized"));
        return;
    }
    m_recordStreamId = recordStreamId;
    m_serverRecord = serverRecord;
    m_connectFailures = 0;
    if (m_failed) {
        m_obsWnd = 0;
        m_failed = false;
    }
    schedulePing();
    if (m_obsWnd) {
        sendRecordMessage();
        dropTracker(m_publishTracker);
        m_publishTracker = new OBSPublishTracker(this, kPublishTrackMs);
    } else {
        createStartTracker();
        qInfo() << "-- obs not found";
    }
}

void OBSRecordAdapter::createStartTracker()
{
    if (!m_startTracker) {
        m_startTracker = new OBSTracker(this, kStartTrackMs);
    }
}

void OBSRecordAdapter::schedulePing()
{
    if (m_pingPending) {
        return;
    }
    m_pingPending = true;
    m_pingTimer->start(kHeartbeatMs);
}

void OBSRecordAdapter::sendRecordMessage()
{
    if (m_recordStreamId.isEmpty()) {
        return;
    }
    QByteArray payload = m_recordStreamId.toUtf8();
    payload.append('\0');
    // The result is not looked at: the next heartbeat tells whether the
    // recorder is still there.
    platform::os::sendCopyData(m_obsWnd, m_serverRecord ? msg::ServerRecord : msg::Record, payload, kCopyDataTimeoutMs,
                               m_hostWnd);
}

void OBSRecordAdapter::pingObs()
{
    m_pingPending = false;
    if (!m_initialized || m_recordStreamId.isEmpty()) {
        return;
    }
    if (m_failed) {
        qInfo() << "OBSRecordAdapter::pingObs obsFailed";
        return;
    }
    const quintptr window = platform::os::findWindow(QLatin1String(kObsWindowClass), QString());
    if (window) {
        m_obsWnd = window;
        sendRecordMessage();
        schedulePing();
        return;
    }
    qInfo() << "OBSRecordAdapter::pingObs: obs dead, restart it";
    m_obsWnd = 0;
    emit RecordAdapterSignal::instance()->signal_recordStopped(kRecordMode);
    if (!m_initialized) {
        return;
    }
    startObs();
    createStartTracker();
}

void OBSRecordAdapter::stopRecord(bool closeRecorder)
{
    qInfo() << "OBSRecordAdapter::stopRecord: closeRecorder=" << closeRecorder;
    if (!m_initialized) {
        return;
    }
    m_recordStreamId.clear();
    m_micRestarts = 0;
    dropTracker(m_startTracker);
    dropTracker(m_publishTracker);
    if (!m_obsWnd) {
        qInfo() << "-- obs not found";
        return;
    }
    postToObs(msg::Stop);
    if (closeRecorder) {
        postToObs(msg::Quit);
        m_obsWnd = 0;
    }
    emit RecordAdapterSignal::instance()->signal_recordStopped(kRecordMode);
}

bool OBSRecordAdapter::isReady()
{
    return m_obsWnd && !m_recordStreamId.isEmpty();
}

void OBSRecordAdapter::enableMicRecord(bool enable)
{
    qInfo() << "OBSRecordAdapter::enableMicRecord:" << enable;
    if (!m_initialized) {
        return;
    }
    if (!m_obsWnd) {
        qInfo() << "-- obs not found";
        return;
    }
    postToObs(msg::MicRecord, enable ? 1 : 0);
}

void OBSRecordAdapter::targetWindowResized()
{
    qInfo() << "OBSRecordAdapter::targetWindowResized";
    if (!m_initialized) {
        return;
    }
    if (!m_obsWnd) {
        qInfo() << " -- obs not found";
        return;
    }
    postToObs(msg::TargetResized);
}

void OBSRecordAdapter::nativeMessage(const platform::os::NativeMessage &message)
{
    if (message.message != msg::Status && message.message != msg::MicError && message.message != msg::Published) {
        return;
    }
    qInfo() << "OBSRecordAdapter::nativeMessage:" << message.message;
    if (!m_obsWnd || message.wParam != m_obsWnd) {
        return;
    }
    if (message.message == msg::MicError) {
        restartObsForMicError();
        return;
    }
    if (message.message == msg::Published) {
        qInfo() << "--obs resumed to connect rtmp server";
        dropTracker(m_publishTracker);
        emit RecordAdapterSignal::instance()->signal_recordStarted(kRecordMode);
        return;
    }
    const qint64 code = message.lParam;
    if (code >= 1001 && code <= 1005) {
        qInfo() << "--obs failed to initialize directx10, code=" << code;
        m_failed = true;
        raise(2, uiString("obs_failedToInitializeDirectx10"));
    } else if (code == 7) {
        ++m_connectFailures;
        emit RecordAdapterSignal::instance()->signal_recordStopped(kRecordMode);
        if (!m_initialized) {
            return;
        }
        qInfo() << "--obs failed to connect rtmp server:" << m_connectFailures;
        if (!channelOnline()) {
            // onNetworkReconnected resumes once the channel is back.
            m_failed = true;
            postToObs(msg::Stop);
        } else if (m_connectFailures >= 3) {
            m_failed = true;
            postToObs(msg::Stop);
            m_connectFailures = 0;
            tryAnotherRecordServer();
        }
    } else if (code == 1011) {
        qInfo() << "--obs cannot initialize desktop audio";
        m_failed = true;
        raise(1, uiString("obs_failedToInitializeAudio"));
    } else {
        qInfo() << "--obs has unknown exception " << code;
        m_failed = true;
        raise(10, uiString("obs_otherError"));
    }
}

void OBSRecordAdapter::tryAnotherRecordServer()
{
    const QString urls = m_storedConfig.value(QStringLiteral("RecordServerUrls"));
    const QString before = m_storedConfig.value(QStringLiteral("RecordServerUrl"));
    if (!urls.isEmpty()) {
        const QStringList list = urls.split(QLatin1Char(';'), Qt::SkipEmptyParts);
        const int next = list.indexOf(before) + 1;
        if (next < list.size()) {
            m_storedConfig.insert(QStringLiteral("RecordServerUrl"), list.at(next));
        } else {
            if (!raise(4, uiString("obs_failedToConnectRTMPServer"))) {
                return;
            }
            m_storedConfig.insert(QStringLiteral("RecordServerUrl"), list.value(0));
        }
    }
    const QString now = m_storedConfig.value(QStringLiteral("RecordServerUrl"));
    if (now != before) {
        emit RecordAdapterSignal::instance()->signal_recordSeverChanged(now);
        if (!m_initialized) {
            return;
        }
    }
    qInfo().noquote() << "OBSRecorderAdapter::tryAnotherRecorderServer:" << now;
    config(m_storedConfig);
    if (!m_initialized) {
        return;
    }
    m_failed = false;
    m_connectFailures = 0;
    schedulePing();
}

void OBSRecordAdapter::restartObsForMicError()
{
    qInfo() << "OBSRecordAdapter::restartObsForMicError: count=" << m_micRestarts;
    if (m_micRestarts < 2) {
        ++m_micRestarts;
        postToObs(msg::Stop);
        postToObs(msg::Quit);
        m_obsWnd = 0;
        m_failed = false;
        QTimer::singleShot(kWaitClosedMs, this, &OBSRecordAdapter::waitObsClosedToRestart);
        return;
    }
    m_micRestarts = 0;
    raise(5, QStringLiteral("restartObsForMicError"));
    reportReplayError(QStringLiteral("restartObsForMicError"));
}

void OBSRecordAdapter::waitObsClosedToRestart()
{
    if (!m_initialized) {
        return;
    }
    if (platform::os::findWindow(QLatin1String(kObsWindowClass), QString())) {
        QTimer::singleShot(kWaitClosedMs, this, &OBSRecordAdapter::waitObsClosedToRestart);
        return;
    }
    startObs();
}

void OBSRecordAdapter::onNetworkReconnected()
{
    qInfo() << "OBSRecordAdapter::onNetworkReconnected";
    if (!m_recordStreamId.isEmpty() && m_failed && m_connectFailures > 0) {
        qInfo() << "--restart obs record";
        m_failed = false;
        m_connectFailures = 0;
        schedulePing();
    }
}

void OBSRecordAdapter::obsNotStarted()
{
    if (!m_initialized || m_recordStreamId.isEmpty() || m_failed) {
        return;
    }
    m_failed = true;
    qInfo() << "OBSRecordAdapter::obsNotStarted: obs still not started after 1 minutes";
    raise(6, QStringLiteral("recorder not initialized"));
}

void OBSRecordAdapter::obsNotPublished()
{
    if (!m_initialized || m_recordStreamId.isEmpty() || m_failed) {
        return;
    }
    m_failed = true;
    qInfo() << "OBSRecordAdapter::obsNotPublished: obs still not publish after 2 minutes";
    raise(7, QStringLiteral("recorder not working"));
}

void OBSRecordAdapter::uninitialize()
{
    qInfo() << "OBSRecordAdapter::uninitialize";
    NotificationCenter *hub = NotificationCenter::instance();
    disconnect(hub, &NotificationCenter::signal_nativeMessage, this, &OBSRecordAdapter::nativeMessage);
    disconnect(hub, &NotificationCenter::signal_networkReconnected, this, &OBSRecordAdapter::onNetworkReconnected);
    if (m_obsWnd) {
        postToObs(msg::Quit);
        m_obsWnd = 0;
    }
    m_recordStreamId.clear();
    m_initialized = false;
    m_connectFailures = 0;
    m_pingPending = false;
    m_pingTimer->stop();
    dropTracker(m_startTracker);
    dropTracker(m_publishTracker);
}

bool OBSRecordAdapter::raise(int code, const QString &message)
{
    emit RecordAdapterSignal::instance()->signal_exception(code, message);
    return m_initialized;
}

void OBSRecordAdapter::postToObs(unsigned message, qintptr lParam) const
{
    platform::os::postMessage(m_obsWnd, message, 0, lParam);
}
