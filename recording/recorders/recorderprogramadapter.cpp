/*
 * Drives an external recorder program through its window, while subclasses supply the program, the
 * window lookup and the meaning of messages. After initialize(), startRecord() keeps the stream
 * id, and a heartbeat about every five seconds resends the record command or, when no window is
 * found, starts the recorder again. m_failed pauses that loop until a new startRecord(), a server
 * change, a microphone restart or a reconnect clears it. Listeners of the emitted signals may call
 * uninitialize(), so m_initialized is checked again before work on the recorder goes on.
 */
#include "recording/recorders/recorderprogramadapter.h"

#include "model/classruntimeinfo.h"
#include "model/clientcontext.h"
#include "model/notificationcenter.h"
#include "platform/os/windowbus.h"
#include "recording/recorders/clocktimer.h"
#include "report/reportcatalogue.h"
#include "widgets/uiresourcemanager.h"

#include <QTimer>
#include <QtDebug>

namespace {

const char kHostWindowTitle[] = "HuxWindow";

constexpr int kHeartbeatMs = 5000;
constexpr int kFindWindowMs = 1000;
constexpr int kWaitClosedMs = 1000;
constexpr qint64 kStartTrackMs = 60000;
constexpr int kCopyDataTimeoutMs = 6000;
// Connect failures in a row after which the next record server is tried.
constexpr int kConnectFailuresPerServer = 3;
constexpr int kMicRestarts = 2;

// A missing context or missing runtime information counts as offline, so
// recordServerConnectFailed() then waits for a reconnect instead of changing server.
bool channelOnline()
{
    ClientContext *context = ClientContext::instance();
    return context && context->runtimeInfo() && context->runtimeInfo()->isChannelOnline();
}

} // namespace

// Making a watchdog arms it. The adapter is its QObject parent, so it cannot outlive the adapter
// it reports to, and the connected slot is virtual, so the subclass's track() runs.
RecorderWatchdog::RecorderWatchdog(RecorderProgramAdapter *adapter, qint64 delayMs)
    : QObject(adapter)
    , m_adapter(adapter)
    , m_timer(new ClockTimer(this))
{
    connect(m_timer, &ClockTimer::timeout, this, &RecorderWatchdog::track);
    m_timer->start(delayMs);
}

void RecorderWatchdog::cancel()
{
    m_timer->stop();
}

RecorderStartTracker::RecorderStartTracker(RecorderProgramAdapter *adapter, qint64 delayMs)
    : RecorderWatchdog(adapter, delayMs)
{}

// With a window known there is nothing to do. A process that is gone, or that cannot be ended, is
// reported as a failed start; one that was ended gets another try.
void RecorderStartTracker::track()
{
    RecorderProgramAdapter *recorder = adapter();
    const RecorderProgramAdapter::Names &names = recorder->m_names;
    if (recorder->m_recorderWnd) {
        return;
    }
    // Only the recorder this adapter started counts: a recorder of the same
    // name may be another client's, or one that ended and left its id to
    // some other program.
    if (!recorder->m_program.isRunning()) {
        recorder->recorderNotStarted();
        return;
    }
    qInfo().noquote().nospace() << names.tracker << "::track: " << names.processWord
                                << " process exists, but has no window. need to kill the process";
    if (!recorder->m_program.end()) {
        qInfo().noquote() << "-- failed to kill the existed" << names.processWord;
        recorder->recorderNotStarted();
        return;
    }
    qInfo().noquote() << "-- killed, restart" << names.processWord << "once";
    // The restart is left to the heartbeat, which finds no window and calls startRecorder() if a
    // recording is still wanted.
    recorder->schedulePing();
}

RecorderProgramAdapter::RecorderProgramAdapter(const Names &names, QObject *parent)
    : RecordAdapter(parent)
    , m_names(names)
    , m_pingTimer(new ClockTimer(this))
{
    connect(m_pingTimer, &ClockTimer::timeout, this, &RecorderProgramAdapter::pingRecorder);
}

QString RecorderProgramAdapter::logName(const char *method) const
{
    return QLatin1String(m_names.adapter) + QLatin1String("::") + QLatin1String(method);
}

void RecorderProgramAdapter::initialize()
{
    qInfo().noquote() << QLatin1String(m_names.alias) + QLatin1String("::initialize");
    reportKeyTip(QStringLiteral("replay"), QLatin1String(m_names.tipCodes[0]), QLatin1String(m_names.tipTexts[0]));
    if (m_initialized) {
        qInfo().noquote() << QLatin1String(m_names.alias) + QLatin1String("::already initialized");
        return;
    }
    // This return and the next leave m_initialized false, so a later initialize() can try again;
    // until then startRecord() answers with code 6.
    if (!programPresent()) {
        qInfo().noquote() << m_names.programMissing;
        return;
    }
    m_hostWnd = platform::os::findWindow(QString(), QLatin1String(kHostWindowTitle));
    if (!m_hostWnd) {
        qCritical().noquote() << m_names.hostMissing;
        return;
    }
    // Has to run before the window search, because recorderFound() may call config(), which relies
    // on what the subclass prepares here.
    prepareProgram();

    // Set before the search, since config(), startRecord() and findRecorderWindow() refuse to work
    // while it is false.
    m_initialized = true;
    m_failed = false;
    m_connectFailures = 0;
    NotificationCenter *hub = NotificationCenter::instance();
    // Qt::UniqueConnection keeps a repeated connect from delivering each message twice.
    connect(hub, &NotificationCenter::signal_nativeMessage, this, &RecorderProgramAdapter::onNativeMessage,
            Qt::UniqueConnection);
    connect(hub, &NotificationCenter::signal_networkReconnected, this, &RecorderProgramAdapter::onNetworkReconnected,
            Qt::UniqueConnection);

    m_recorderWnd = lookUpRecorderWindow();
    if (m_recorderWnd) {
        qInfo() << "-- initialized success immediately";
        recorderFound();
    } else {
        startRecorder();
    }
    // recorderFound() can emit failures, and a listener may have given the adapter up; the
    // finished report is skipped then.
    if (m_initialized) {
        reportKeyTip(QStringLiteral("replay"), QLatin1String(m_names.tipCodes[1]), QLatin1String(m_names.tipTexts[1]));
    }
}

void RecorderProgramAdapter::startRecorder()
{
    // A recorder of ours that shows its window late is still on its way: a
    // second one would record beside it. The start tracker ends one that
    // never shows it.
    if (m_program.isRunning()) {
        qInfo().noquote() << QStringLiteral("-- %1 started before still runs, waiting for its window")
                                 .arg(QLatin1String(m_names.word));
        scheduleFindRecorderWindow();
        return;
    }
    // After a failed start nothing polls for a window; a start tracker, where one was made,
    // reports the failure when its minute is over.
    if (startProgram()) {
        scheduleFindRecorderWindow();
    }
}

// Subclasses start their program through this, so that m_program knows the process that
// isRunning() and end() are later asked about.
bool RecorderProgramAdapter::startRecorderProcess(const QString &program, const QStringList &arguments,
                                                  const QString &folder)
{
    return m_program.start(program, arguments, folder);
}

void RecorderProgramAdapter::quitRecorder()
{
    // Posted first, because postToRecorder() addresses m_recorderWnd, which is cleared next.
    postToRecorder(Quit);
    m_recorderWnd = 0;
    // Told to quit, it is left the time it takes to finish its recording.
    m_program.forget();
}

// Without a window there is nothing to post Quit to, so the process itself is ended.
void RecorderProgramAdapter::endRecorderWithoutWindow()
{
    if (m_program.isRunning()) {
        qInfo().noquote()
            << QStringLiteral("-- %1 started without a window yet, ending it").arg(QLatin1String(m_names.word));
        m_program.end();
    }
}

void RecorderProgramAdapter::scheduleFindRecorderWindow()
{
    // One search at a time: several callers may ask, and without the flag each would start its own
    // chain of one-second polls.
    if (m_findPending) {
        return;
    }
    m_findPending = true;
    QTimer::singleShot(kFindWindowMs, this, &RecorderProgramAdapter::findRecorderWindow);
}

void RecorderProgramAdapter::findRecorderWindow()
{
    // Cleared before anything else, or scheduleFindRecorderWindow() below would see a search still
    // pending and the polling would stop.
    m_findPending = false;
    if (!m_initialized) {
        return;
    }
    const QString method = QStringLiteral("find%1Window").arg(QLatin1String(m_names.slotWord));
    m_recorderWnd = lookUpRecorderWindow();
    if (m_recorderWnd) {
        qInfo().noquote() << logName(method.toLatin1()) + QLatin1String(": ok");
        recorderFound();
        return;
    }
    qInfo().noquote() << logName(method.toLatin1()) +
                             QStringLiteral(": %1Wnd is null").arg(QLatin1String(m_names.word));
    // A reported failure ends the polling; a later startRecord() clears m_failed and its heartbeat
    // looks for the window again.
    if (!m_failed) {
        scheduleFindRecorderWindow();
    }
}

// Brings a newly found recorder up to date: settings first, then the record request, so that the
// recorder has its configuration when the command arrives.
void RecorderProgramAdapter::recorderFound()
{
    qInfo().noquote() << logName(QStringLiteral("%1Found").arg(QLatin1String(m_names.word)).toLatin1());
    dropWatchdog(m_startTracker);
    if (m_failed) {
        qInfo().noquote() << QLatin1String("--") + QLatin1String(m_names.word) + QLatin1String(" failed");
        return;
    }
    if (!m_storedConfig.isEmpty()) {
        qInfo().noquote() << QLatin1String("--config ") + QLatin1String(m_names.word);
        config(m_storedConfig);
        if (!m_initialized) {
            return; // a listener of config's failure gave the adapter up
        }
    }
    if (!m_recordStreamId.isEmpty()) {
        qInfo().noquote() << "-- start record:" << m_recordStreamId;
        // Replays a request made before the window was there. It also revives the heartbeat, which
        // pingRecorder() does not schedule again after it finds the window gone.
        startRecord(m_recordStreamId, m_serverRecord);
        if (!m_initialized) {
            return;
        }
    }
    if (!*m_names.foundReported) {
        reportKeyTip(QStringLiteral("replay"), QLatin1String(m_names.tipCodes[2]), QLatin1String(m_names.tipTexts[2]));
        *m_names.foundReported = true;
    }
}

void RecorderProgramAdapter::startRecord(const QString &recordStreamId, bool serverRecord)
{
    qInfo().noquote().nospace() << logName("startRecord:") << recordStreamId << ", serverRecord=" << serverRecord;
    if (!m_initialized) {
        qInfo() << "-- not initialized";
        raise(6, QLatin1String(m_names.startRefused));
        return;
    }
    // Kept even when no window is known, because recorderFound() and the heartbeat read the
    // request from here.
    m_recordStreamId = recordStreamId;
    m_serverRecord = serverRecord;
    m_connectFailures = 0;
    recordRequested();
    // After a failure the known window is not relied on. Clearing it holds the command back until
    // the heartbeat has looked the window up afresh or started a new recorder.
    if (m_failed) {
        m_recorderWnd = 0;
        m_failed = false;
    }
    schedulePing();
    if (m_recorderWnd) {
        sendRecordMessage();
        recordStartSent();
    } else {
        createStartTracker();
        qInfo().noquote() << QLatin1String("-- ") + QLatin1String(m_names.word) + QLatin1String(" not found");
    }
}

void RecorderProgramAdapter::createStartTracker()
{
    // An existing tracker keeps its deadline, so repeated requests do not push the minute back.
    if (!m_startTracker) {
        m_startTracker = new RecorderStartTracker(this, kStartTrackMs);
    }
}

void RecorderProgramAdapter::schedulePing()
{
    // A heartbeat already on its way keeps its time; restarting the timer on each call could
    // postpone it again and again.
    if (m_pingPending) {
        return;
    }
    m_pingPending = true;
    m_pingTimer->start(kHeartbeatMs);
}

void RecorderProgramAdapter::sendRecordMessage()
{
    if (m_recordStreamId.isEmpty()) {
        return;
    }
    // The result is not looked at: the next heartbeat tells whether the
    // recorder is still there.
    sendToRecorder(m_serverRecord ? ServerRecord : Record, recordPayload());
}

void RecorderProgramAdapter::pingRecorder()
{
    m_pingPending = false;
    // stopRecord() leaves the timer running; the empty stream id ends the loop here, as nothing is
    // scheduled again.
    if (!m_initialized || m_recordStreamId.isEmpty()) {
        return;
    }
    const QString ping = logName(QStringLiteral("ping%1").arg(QLatin1String(m_names.slotWord)).toLatin1());
    // Returns without scheduling, so the heartbeat rests until whatever clears m_failed calls
    // schedulePing().
    if (m_failed) {
        recorderLost();
        qInfo().noquote() << ping + QLatin1Char(' ') + QLatin1String(m_names.word) + QLatin1String("Failed");
        return;
    }
    const quintptr window = lookUpRecorderWindow();
    if (window) {
        // Taken anew each time, as the recorder may have come back with a different window since
        // the last heartbeat.
        m_recorderWnd = window;
        sendRecordMessage();
        schedulePing();
        heartbeatSent();
        return;
    }
    qInfo().noquote() << ping + QStringLiteral(": %1 dead, restart it").arg(QLatin1String(m_names.word));
    m_recorderWnd = 0;
    recorderLost();
    emit RecordAdapterSignal::instance()->signal_recordStopped(kRecordMode);
    if (!m_initialized) {
        return;
    }
    // No heartbeat is scheduled on this path: once the window is found, recorderFound() calls
    // startRecord(), which does so. The tracker covers a window that never appears.
    startRecorder();
    createStartTracker();
}

void RecorderProgramAdapter::stopRecord(bool closeRecorder)
{
    qInfo().noquote() << logName("stopRecord: closeRecorder=") << closeRecorder;
    if (!m_initialized) {
        return;
    }
    // With the id gone, a recorder window found later is configured but not told to record.
    m_recordStreamId.clear();
    m_micRestarts = 0;
    dropWatchdog(m_startTracker);
    recordEnded();
    // With no window there is nothing to post to, and no stopped signal goes out either.
    if (!m_recorderWnd) {
        qInfo().noquote() << QLatin1String("-- ") + QLatin1String(m_names.word) + QLatin1String(" not found");
        if (closeRecorder) {
            endRecorderWithoutWindow();
        }
        return;
    }
    postToRecorder(Stop);
    // Quit follows Stop, and quitRecorder() forgets the window, so the order cannot be turned
    // round.
    if (closeRecorder) {
        quitRecorder();
    }
    emit RecordAdapterSignal::instance()->signal_recordStopped(kRecordMode);
}

// True means that a recording is requested and a window is known, not that the recorder has
// confirmed publishing.
bool RecorderProgramAdapter::isReady()
{
    return m_recorderWnd && !m_recordStreamId.isEmpty();
}

void RecorderProgramAdapter::enableMicRecord(bool enable)
{
    qInfo().noquote() << logName("enableMicRecord:") << enable;
    if (!m_initialized) {
        return;
    }
    if (!m_recorderWnd) {
        qInfo().noquote() << QLatin1String("-- ") + QLatin1String(m_names.word) + QLatin1String(" not found");
        return;
    }
    postToRecorder(MicRecord, enable ? 1 : 0);
}

void RecorderProgramAdapter::targetWindowResized()
{
    qInfo().noquote() << logName("targetWindowResized");
    if (!m_initialized) {
        return;
    }
    if (!m_recorderWnd) {
        qInfo().noquote() << QLatin1String(" -- ") + QLatin1String(m_names.word) + QLatin1String(" not found");
        return;
    }
    postToRecorder(TargetResized);
}

void RecorderProgramAdapter::onNativeMessage(const platform::os::NativeMessage &message)
{
    if (!readsMessage(message.message)) {
        return;
    }
    qInfo().noquote() << logName(m_names.messageSlot) + QLatin1Char(':') << message.message;
    // The sender names its window in wParam. Messages from another window, or arriving after
    // quitRecorder() has cleared the handle, are dropped.
    if (!m_recorderWnd || message.wParam != m_recorderWnd) {
        return;
    }
    recorderMessage(message);
}

// While the channel is online, the first and second failure in a row are only counted and
// signalled; the third stops the recorder and moves to the next server.
void RecorderProgramAdapter::recordServerConnectFailed()
{
    ++m_connectFailures;
    emit RecordAdapterSignal::instance()->signal_recordStopped(kRecordMode);
    if (!m_initialized) {
        return;
    }
    qInfo().noquote() << QStringLiteral("--%1 failed to connect rtmp server:").arg(QLatin1String(m_names.word))
                      << m_connectFailures;
    if (!channelOnline()) {
        // onNetworkReconnected resumes once the channel is back.
        m_failed = true;
        postToRecorder(Stop);
    } else if (m_connectFailures >= kConnectFailuresPerServer) {
        qInfo().noquote() << QStringLiteral("--%1 connect rtmp server failed count > 2, try another server")
                                 .arg(QLatin1String(m_names.word));
        // Holds the record command back while the server changes; tryAnotherRecordServer() clears
        // it once the new settings are out.
        m_failed = true;
        postToRecorder(Stop);
        m_connectFailures = 0;
        tryAnotherRecordServer();
    }
}

void RecorderProgramAdapter::tryAnotherRecordServer()
{
    const QString urls = m_storedConfig.value(QStringLiteral("RecordServerUrls"));
    const QString before = m_storedConfig.value(QStringLiteral("RecordServerUrl"));
    if (!urls.isEmpty()) {
        const QStringList list = urls.split(QLatin1Char(';'), Qt::SkipEmptyParts);
        // With "a;b;c" and b in use, next is 2 and c is chosen; with c in use, next is 3 and the
        // list is exhausted. An address not in the list gives -1 + 1 = 0, the first entry.
        const int next = list.indexOf(before) + 1;
        if (next < list.size()) {
            m_storedConfig.insert(QStringLiteral("RecordServerUrl"), list.at(next));
        } else {
            // Every entry has had its turn, so the failure is raised; unless a listener gives the
            // adapter up, the round starts again at the first server.
            if (!raise(4, uiString(m_names.serversFailedKey))) {
                return;
            }
            // value(0) gives an empty string for a list without entries, where at(0) would be out
            // of range.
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
    qInfo().noquote() << QLatin1String(m_names.alias) + QLatin1String("::tryAnotherRecorderServer:") << now;
    config(m_storedConfig);
    if (!m_initialized) {
        return;
    }
    // Cleared only after config(), so the next heartbeat sends the record command with the new
    // server already configured.
    m_failed = false;
    m_connectFailures = 0;
    schedulePing();
}

void RecorderProgramAdapter::restartRecorderForMicError()
{
    const QString method = QStringLiteral("restart%1ForMicError").arg(QLatin1String(m_names.slotWord));
    qInfo().noquote() << logName(method.toLatin1()) + QLatin1String(": count=") << m_micRestarts;
    // The first two errors each restart the recorder; the third raises code 5 and sets the count
    // back to 0. stopRecord() resets it too.
    if (m_micRestarts < kMicRestarts) {
        ++m_micRestarts;
        postToRecorder(Stop);
        quitRecorder();
        // The stream id is kept and the failure cleared, so recorderFound() configures the new
        // recorder and resumes the recording.
        m_failed = false;
        QTimer::singleShot(kWaitClosedMs, this, &RecorderProgramAdapter::waitRecorderClosedToRestart);
        return;
    }
    m_micRestarts = 0;
    raise(5, method);
    reportReplayError(method);
}

void RecorderProgramAdapter::waitRecorderClosedToRestart()
{
    if (!m_initialized) {
        return;
    }
    // The old recorder's window must be gone first, or the search after the start could take the
    // closing window for the new one.
    if (lookUpRecorderWindow()) {
        QTimer::singleShot(kWaitClosedMs, this, &RecorderProgramAdapter::waitRecorderClosedToRestart);
        return;
    }
    startRecorder();
}

void RecorderProgramAdapter::onNetworkReconnected()
{
    qInfo().noquote() << logName("onNetworkReconnected");
    // A count above 0 marks a pause caused by connect failures; a failure raised with the count at
    // 0 is not undone by a reconnect.
    if (!m_recordStreamId.isEmpty() && m_failed && m_connectFailures > 0) {
        qInfo().noquote() << QStringLiteral("--restart %1 record").arg(QLatin1String(m_names.word));
        m_failed = false;
        m_connectFailures = 0;
        schedulePing();
    }
}

void RecorderProgramAdapter::recorderNotStarted()
{
    // Nothing is reported when the recording was stopped meanwhile or another failure has already
    // been raised.
    if (!m_initialized || m_recordStreamId.isEmpty() || m_failed) {
        return;
    }
    m_failed = true;
    qInfo().noquote() << logName(QStringLiteral("%1NotStarted").arg(QLatin1String(m_names.word)).toLatin1()) +
                             QLatin1String(": obs still not started after 1 minutes");
    raise(6, QLatin1String(m_names.notStarted));
}

// Ends the recorder and resets the run, but keeps m_storedConfig, so the settings are applied
// again after a later initialize().
void RecorderProgramAdapter::uninitialize()
{
    qInfo().noquote() << logName("uninitialize");
    NotificationCenter *hub = NotificationCenter::instance();
    disconnect(hub, &NotificationCenter::signal_nativeMessage, this, &RecorderProgramAdapter::onNativeMessage);
    disconnect(hub, &NotificationCenter::signal_networkReconnected, this,
               &RecorderProgramAdapter::onNetworkReconnected);
    if (m_recorderWnd) {
        quitRecorder();
    } else {
        endRecorderWithoutWindow();
    }
    m_recordStreamId.clear();
    m_initialized = false;
    m_connectFailures = 0;
    // Has to be cleared along with the timer: left true, it would make schedulePing() return early
    // from then on.
    m_pingPending = false;
    m_pingTimer->stop();
    dropWatchdog(m_startTracker);
    recordEnded();
}

// Returns whether the adapter is still initialised after the listeners have run; on false the
// caller must leave the recorder alone.
bool RecorderProgramAdapter::raise(int code, const QString &message)
{
    emit RecordAdapterSignal::instance()->signal_exception(code, message);
    return m_initialized;
}

void RecorderProgramAdapter::postToRecorder(unsigned message, qintptr lParam) const
{
    platform::os::postMessage(m_recorderWnd, message, 0, lParam);
}

void RecorderProgramAdapter::sendToRecorder(unsigned command, const QByteArray &payload) const
{
    QByteArray text = payload;
    // Appending makes the zero byte part of the array's size; the terminator that QByteArray keeps
    // by itself is not counted.
    text.append('\0');
    platform::os::sendCopyData(m_recorderWnd, command, text, kCopyDataTimeoutMs, m_hostWnd);
}

QString RecorderProgramAdapter::uiString(const char *key)
{
    UiResourceManager *strings = UiResourceManager::instance();
    // Without a resource manager the text is empty, but the failure still goes out with its code.
    return strings ? strings->getString(QLatin1String(key)) : QString();
}

// The fallback serves only a missing key: a MicDevice stored as an empty string comes back empty,
// not as "Default".
QString RecorderProgramAdapter::configValue(const RecordConfig &values, const char *key, const char *fallback)
{
    return values.value(QLatin1String(key), QLatin1String(fallback));
}

QPair<QString, QString> RecorderProgramAdapter::configPair(const RecordConfig &values, const char *first,
                                                           const char *second, const char *firstDefault,
                                                           const char *secondDefault)
{
    // Both keys or neither: a lone CaptureRegionX of 10 is dropped and the caller gets both
    // defaults, so a given number is never mixed with a default.
    if (values.contains(QLatin1String(first)) && values.contains(QLatin1String(second))) {
        return {values.value(QLatin1String(first)), values.value(QLatin1String(second))};
    }
    return {QLatin1String(firstDefault), QLatin1String(secondDefault)};
}
