/*
 * Runs the OBS-based recorder as a separate process: it prepares a data folder, starts the
 * program, writes its settings into dynamic.ini and interprets its window messages. The base class
 * drives the order: prepareProgram() fixes m_dataPath before startProgram() passes it on and
 * before writeDynamicIni() writes there. config() stores settings even while no recorder window is
 * known, and the base applies them again once the window is found. After startRecord() has sent
 * its command, a publish watchdog runs until the recorder confirms, the recording ends or two
 * minutes pass.
 */
#include "recording/recorders/obsrecordadapter.h"

#include "foundation/fileutils.h"
#include "platform/os/windowbus.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QtDebug>

namespace {

const char kObsWindowClass[] = "HuxOBSWindowClass";

constexpr qint64 kPublishTrackMs = 120000;

namespace msg {
constexpr unsigned ReadConfig = 1038;
constexpr unsigned MicError = 1044;
constexpr unsigned Published = 1045;
} // namespace msg

// Whether the "obsFound" report went out in this run of the program.
bool s_obsFoundReported = false;

// The entries are matched by position, so their order matters. The base builds log lines, report
// codes and string keys from them; the last one points at the flag above, which all adapters of
// this class share.
const RecorderProgramAdapter::Names kObsNames{
    "OBSRecordAdapter",
    "OBSRecorderAdapter",
    "obs",
    "Obs",
    "nativeMessage",
    "-- obs directory not found",
    "-- OBS cannot find host window",
    "obs",
    "OBSTracker",
    {"2000", "2001", "2002"},
    {"obs-initialize", "obs-initialize finished", "obsFound"},
    "recorder not initialized",
    "recorder not initialized",
    "obs_failedToConnectRTMPServer",
    &s_obsFoundReported,
};

QString obsProgramFolder()
{
    return utility::applicationDirPath() + QStringLiteral("/obs");
}

} // namespace

OBSPublishTracker::OBSPublishTracker(OBSRecordAdapter *adapter, qint64 delayMs)
    : RecorderWatchdog(adapter, delayMs)
{}

// The cast holds because the constructor accepts nothing but an OBSRecordAdapter.
void OBSPublishTracker::track()
{
    static_cast<OBSRecordAdapter *>(adapter())->obsNotPublished();
}

OBSRecordAdapter::OBSRecordAdapter(QObject *parent)
    : RecorderProgramAdapter(kObsNames, parent)
{}

// Tests for the folder alone, not for the executable in it.
bool OBSRecordAdapter::programPresent() const
{
    return QFileInfo(obsProgramFolder()).isDir();
}

quintptr OBSRecordAdapter::lookUpRecorderWindow() const
{
    return platform::os::findWindow(QLatin1String(kObsWindowClass), QString());
}

// A folder that cannot be made and a copy that fails both lead to the program's own folder, so
// m_dataPath is set on every path.
void OBSRecordAdapter::prepareProgram()
{
    QString appData;
    // Cleared first, because an earlier initialize() may have left it true while the user's folder
    // is refused this time.
    m_useAppData = false;
    if (ensureAppDataSubDir(QStringLiteral("OBS"), appData)) {
        m_useAppData = copyDataFiles(appData);
        if (!m_useAppData) {
            qInfo() << "-- failed to copy data files";
        }
    }
    m_dataPath = m_useAppData ? appData : obsProgramFolder();
    qInfo().noquote() << "--use use appData path:" << m_useAppData << m_dataPath;
}

// Stops at the first file that fails; files copied before it stay, but the caller then does not
// use the folder.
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
        // QFile::copy() does not overwrite an existing file, so the copy from an earlier run has
        // to go first.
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

bool OBSRecordAdapter::startProgram()
{
    QStringList arguments{QStringLiteral("-hux")};
    // The arguments must agree with the folder prepareProgram() chose, because writeDynamicIni()
    // writes into m_dataPath.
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
    return startRecorderProcess(program, arguments, obsProgramFolder());
}

// An empty map is ignored, so it cannot wipe the stored settings.
void OBSRecordAdapter::config(const RecordConfig &values)
{
    if (!m_initialized || values.isEmpty()) {
        return;
    }
    qInfo() << "OBSRecordAdapter::config:" << values;
    // Stored before the window test, so that recorderFound() can apply the settings when the
    // recorder shows up later.
    m_storedConfig = values;
    if (!m_recorderWnd) {
        qInfo() << "-- obs not started";
        return;
    }
    // The qualified calls only note the devices. The overrides of this class would go through
    // changeRecordDevice() and enter config() again.
    RecordAdapter::setRecordSpeaker(configValue(values, "PlaybackDevice", "Default"));
    RecordAdapter::setRecordMicrophone(configValue(values, "MicDevice", "Default"));
    if (!writeDynamicIni(values)) {
        qCritical() << "Failed to config obs, cannot write dynamic.ini";
        raise(8, QStringLiteral("config-obs-failed"));
        return;
    }
    qInfo() << "-- successed to write dynamic.ini";
    // writeDynamicIni() has closed the file by now, so the recorder is told to read it only after
    // the settings are complete.
    notifyConfig();
}

bool OBSRecordAdapter::writeDynamicIni(const RecordConfig &values) const
{
    // Width and height are taken as a pair: with BaseWidth 1280 and no BaseHeight the result is
    // 1080 by 650, not 1280 by 650.
    const auto base = configPair(values, "BaseWidth", "BaseHeight", "1080", "650");
    const bool region = configValue(values, "CaptureRegion", "0") == QLatin1String("1");
    QStringList lines{QString(),
                      QString(),
                      QStringLiteral("[Dynamic]"),
                      QStringLiteral("PlaybackDevice=") + configValue(values, "PlaybackDevice", "Default"),
                      QStringLiteral("MicDevice=") + configValue(values, "MicDevice", "Default"),
                      QStringLiteral("BaseWidth=") + base.first,
                      QStringLiteral("BaseHeight=") + base.second,
                      QStringLiteral("Downscale=") + configValue(values, "Downscale", "1.0"),
                      QStringLiteral("VideoBitrate=") + configValue(values, "RecordVideoBitrate", "400"),
                      QStringLiteral("FPS=") + configValue(values, "RecordFPS", "15"),
                      QStringLiteral("CaptureRegion=") + configValue(values, "CaptureRegion", "0"),
                      QStringLiteral("Monitor=") + configValue(values, "Monitor", "0")};
    // Only the exact value "1" adds the origin; any other CaptureRegion is written as given,
    // without one.
    if (region) {
        const auto origin = configPair(values, "CaptureRegionX", "CaptureRegionY", "32", "32");
        lines << QStringLiteral("CaptureRegionX=") + origin.first << QStringLiteral("CaptureRegionY=") + origin.second;
    }
    lines << QStringLiteral("PublishURL=") + configValue(values, "RecordServerUrl", "");

    QFile file(m_dataPath + QStringLiteral("/dynamic.ini"));
    // Opened without QIODevice::Text, as the loop below adds CR LF itself; text mode on Windows
    // would expand the line feed a second time.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return false;
    }
    // The recorder reads the file as Windows text: every line ends in CR LF.
    // A line break inside a value (a server-given address or device id) would
    // add settings of its own: it is dropped.
    QByteArray bytes;
    QStringList broken;
    for (const QString &line : qAsConst(lines)) {
        QString text = line;
        // For example, a MicDevice value of "a", CR LF, "FPS=60" is written as the single line
        // "MicDevice=aFPS=60".
        if (text.contains(QLatin1Char('\r')) || text.contains(QLatin1Char('\n'))) {
            text.remove(QLatin1Char('\r'));
            text.remove(QLatin1Char('\n'));
            // Only the part before the first "=" is kept for the warning, so the log names the
            // setting and not its value.
            broken << text.section(QLatin1Char('='), 0, 0);
        }
        bytes += text.toUtf8() + "\r\n";
    }
    if (!broken.isEmpty()) {
        qWarning().noquote() << "OBSRecordAdapter::config: line breaks dropped from" << broken.join(QLatin1Char(','));
    }
    return file.write(bytes) == bytes.size();
}

void OBSRecordAdapter::notifyConfig()
{
    if (m_recorderWnd) {
        postToRecorder(msg::ReadConfig);
    }
}

void OBSRecordAdapter::setRecordMicrophone(const QString &deviceId)
{
    // An unchanged device must stop here, as going on could interrupt a running recording for
    // nothing.
    if (deviceId == recordMicrophone()) {
        return;
    }
    qInfo().noquote() << "OBSRecordAdapter::setRecordMicrophone: micId=" + deviceId;
    changeRecordDevice(QStringLiteral("MicDevice"), deviceId);
    // changeRecordDevice() can return before config() notes the device, for instance without a
    // recorder window, so it is noted here as well.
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
    if (!m_recorderWnd) {
        return;
    }
    // With no recording requested there is nothing to interrupt, and the new settings can go out
    // at once.
    if (m_recordStreamId.isEmpty()) {
        config(m_storedConfig);
        return;
    }
    // The recorder takes a new device only between recordings.
    const QString streamId = m_recordStreamId;
    // This clears m_recordStreamId, which is why a copy was taken. Passing false keeps the program
    // running, so config() still has a window to notify.
    stopRecord(false);
    config(m_storedConfig);
    // Both calls above can emit signals, and a listener may have uninitialised the adapter
    // meanwhile.
    if (m_initialized) {
        startRecord(streamId, m_serverRecord);
    }
}

bool OBSRecordAdapter::readsMessage(unsigned message) const
{
    return message == Status || message == msg::MicError || message == msg::Published;
}

void OBSRecordAdapter::recorderMessage(const platform::os::NativeMessage &message)
{
    if (message.message == msg::MicError) {
        restartObsForMicError();
        return;
    }
    if (message.message == msg::Published) {
        qInfo() << "--obs resumed to connect rtmp server";
        // The confirmation has arrived in time, so the two-minute failure must no longer fire.
        dropWatchdog(m_publishTracker);
        emit RecordAdapterSignal::instance()->signal_recordStarted(kRecordMode);
        return;
    }
    const qint64 code = message.lParam;
    if (code >= 1001 && code <= 1005) {
        qInfo() << "--obs failed to initialize directx10, code=" << code;
        // While m_failed is set, the next heartbeat ends the loop instead of sending the record
        // command again; startRecord() clears it.
        m_failed = true;
        raise(2, uiString("obs_failedToInitializeDirectx10"));
    } else if (code == 7) {
        // This status does not set m_failed here: the base counts such failures and decides
        // between waiting and changing server.
        recordServerConnectFailed();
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

QByteArray OBSRecordAdapter::recordPayload()
{
    return m_recordStreamId.toUtf8();
}

void OBSRecordAdapter::recordStartSent()
{
    // The old watchdog goes first, so each startRecord() that reaches a window gets its own full
    // two minutes. Heartbeats do not come through here and leave the deadline alone.
    dropWatchdog(m_publishTracker);
    m_publishTracker = new OBSPublishTracker(this, kPublishTrackMs);
}

void OBSRecordAdapter::recordEnded()
{
    dropWatchdog(m_publishTracker);
}

void OBSRecordAdapter::obsNotPublished()
{
    // A recording that was stopped, or a failure already reported, must not raise a second error.
    if (!m_initialized || m_recordStreamId.isEmpty() || m_failed) {
        return;
    }
    m_failed = true;
    qInfo() << "OBSRecordAdapter::obsNotPublished: obs still not publish after 2 minutes";
    raise(7, QStringLiteral("recorder not working"));
}
