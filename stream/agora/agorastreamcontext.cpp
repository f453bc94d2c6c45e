// The life of the Agora context: initialise, engine set-up, SDK log file,
// configuration update, uninitialise and release, with the small answers of
// the service. The channel side is in agorastreamcontextchannel.cpp, the
// devices in agorastreamcontextdevices.cpp.
#include "stream/agora/agorastreamcontext.h"

#include "model/clientcontext.h"
#include "foundation/clock.h"
#include "foundation/fileutils.h"
#include "foundation/jsonreader.h"
#include "stream/agora/agoracameracaptureadapter.h"
#include "stream/agora/agoraengineeventhandler.h"
#include "stream/agora/agoraplayeradapter.h"
#include "stream/agora/agorascreencaptureadapter.h"
#include "stream/agora/agorasignalobject.h"
#include "stream/agora/agorastreamsession.h"
#include "stream/agora/agoravideoprofile.h"
#include "stream/streamcontextsignal.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QRegularExpression>

namespace {

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// The engine keys are credentials: a log line keeps their names but not their values.
QString maskedConfig(QString config)
{
    // Group 1 runs from the key's name to the opening quote, group 2 is the value and group 3 the
    // closing quote. An escaped quote counts as part of the value, so "vendorKey":"ab\"c" becomes
    // "vendorKey":"***" with no tail left over.
    static const QRegularExpression keys(
        QStringLiteral("(\"(?:vendorKey|dynamicKey|recordingKey)\"\\s*:\\s*\")((?:[^\"\\\\]|\\\\.)*)(\")"));
    return config.replace(keys, QStringLiteral("\\1***\\3"));
}

bool mirrorConfigured()
{
    const ClientContext *client = ClientContext::instance();
    // A missing client, or a value that is not a number, means no mirroring, as toInt then gives
    // 0.
    return client && client->configParam(QStringLiteral("videomirrormode")).toInt(nullptr, 10) == 1;
}

} // namespace

bool AgoraStreamContext::initialize(const QString &configJson)
{
    if (StreamContext::isInitialized()) {
        return false;
    }
    qInfo().noquote() << "AgoraStreamContext::initialize:" + maskedConfig(configJson);
    StreamContext::destroyAll();

    auto *context = new AgoraStreamContext();
    StreamContext::setCurrent(context);
    auto *session = new AgoraStreamSession();
    StreamSession::setCurrent(session);
    // The session only announces what is wanted; these connections make the context carry it out.
    connect(session, &StreamSession::signal_joinRoom, context, &AgoraStreamContext::enterRoom);
    connect(session, &StreamSession::signal_leaveRoom, context, &AgoraStreamContext::leaveRoom);
    connect(session, &StreamSession::signal_enableSendStream, context, &AgoraStreamContext::enableStreamSend);

    JsonReader reader(configJson);
    context->m_vendorKey = reader.getString(QStringLiteral("vendorKey"));
    context->m_dynamicKey = reader.getString(QStringLiteral("dynamicKey"));
    context->m_recordingKey = reader.getString(QStringLiteral("recordingKey"));
    context->m_videoProfile = reader.getInt(QStringLiteral("videoProfile"), 0);

    // After a failure the new context and session stay current but the service is not marked
    // initialised, so a later call passes the check at the top and replaces them.
    if (!context->initializeAgoraEngine()) {
        emit StreamContextSignal::instance()->signal_initializeFailed();
        return false;
    }
    context->setLogFile();
    if (context->_supportsVolumeIndication()) {
        context->_enableVolumeIndication(true);
    }
    // Marked before the signal goes out, so that its receivers already find the service
    // initialised.
    StreamContext::setInitialized(true);
    qInfo() << "--initializ successed";
    emit StreamContextSignal::instance()->signal_initializeSuccessed();
    return true;
}

AgoraStreamContext::AgoraStreamContext()
{
    m_supportedActions = QStringList{
        QStringLiteral("upBitrate"),   QStringLiteral("upFps"),       QStringLiteral("upQuality"),
        QStringLiteral("downBitrate"), QStringLiteral("downFps"),     QStringLiteral("downLostRate"),
        QStringLiteral("downDelay"),   QStringLiteral("downQuality"),
    };
    m_supportedDeviceTests = QStringList{QStringLiteral("camera"), QStringLiteral("microphone"),
                                         QStringLiteral("speaker"), QStringLiteral("speakerListen")};
    // The timer is both a member and a child. Members are destroyed before the QObject base
    // deletes its children, and the timer leaves the child list then, so it is not deleted twice.
    m_retryTimer.setParent(this);
    m_retryTimer.setObjectName(QStringLiteral("agoraRetryTimer"));
    // Single shot, so each further round of the deferred join needs the timer started again.
    m_retryTimer.setSingleShot(true);
    m_retryTimer.setInterval(1000);
    connect(&m_retryTimer, &QTimer::timeout, this, &AgoraStreamContext::retryCall);
}

AgoraStreamContext::~AgoraStreamContext()
{
    // Also runs after _uninitialize or a failed start; every step of the release accepts what is
    // already gone.
    releaseEngine();
}

bool AgoraStreamContext::initializeAgoraEngine()
{
    qInfo() << "AgoraStreamContext::initializeAgoraEngine";
    if (!m_engine) {
        m_engine = createAgoraRtcEngine();
    }
    if (!m_eventHandler) {
        m_eventHandler = std::make_unique<AgoraEngineEventHandler>();
    }
    // Kept in a named variable because the engine context holds only a pointer into it, which must
    // stay valid through initialize.
    const QByteArray appId = m_vendorKey.toLatin1();
    agora::rtc::RtcEngineContext engineContext;
    engineContext.eventHandler = m_eventHandler.get();
    engineContext.appId = appId.constData();
    // An engine that could not be created gives -1 and so shares the failure path with one that
    // refuses.
    const int result = m_engine ? m_engine->initialize(engineContext) : -1;
    if (result != 0) {
        qWarning().noquote() << "--initialize failed, result code=" + QString::number(result);
        // This clears the keys too, so a failed context holds neither an engine nor credentials.
        releaseEngine();
        return false;
    }
    m_engine->setChannelProfile(0);
    m_engine->enableVideo();

    agora::rtc::IRtcEngineParameter *parameters = m_engine->parameters();
    const int rendererResult = parameters->setInt("che.video.renderer.type", 9);
    qInfo().noquote() << "AgoraStreamContext:che.video.renderer.type:result:" + QString::number(rendererResult);
    // Read twice as the engine expects before media settings; the value is not needed.
    int unused = 0;
    parameters->getInt("rtc.addref_media_engine", unused);
    parameters->getInt("rtc.addref_media_engine", unused);
    setEngineParameters(QStringLiteral("{\"rtc.dual_stream_mode\":false,\"che.video.enableLowBitRateStream\":0}"));
    _setVideoMirrorMode(mirrorConfigured());

    agora::rtc::VideoCanvas canvas;
    canvas.view = nullptr;
    canvas.renderMode = 1;
    // User 0 is the local user; with a null view its picture has no window yet.
    canvas.uid = 0;
    m_engine->setupLocalVideo(canvas);

    // Comes before the connections: the events cross from the engine's threads as queued calls,
    // and Qt must know the argument types to copy them.
    registerAgoraMetaTypes();
    StreamContextSignal::registerMetaTypes();
    AgoraSignalObject *events = m_eventHandler->signalObject();
    // These connections hold in and out of a channel. They are not kept in m_channelConnections
    // and last as long as the handler's signal object.
    connect(events, &AgoraSignalObject::signal_volumeChanged, this, &AgoraStreamContext::onVolumeChanged);
    connect(events, &AgoraSignalObject::signal_deviceChanged, this, &AgoraStreamContext::onDeviceChanged);
    connect(events, &AgoraSignalObject::signal_error, this, &AgoraStreamContext::onEngineError);
    connect(events, &AgoraSignalObject::signal_warning, this, &AgoraStreamContext::onEngineWarning);
    connect(events, &AgoraSignalObject::signal_camera_ready, this, &AgoraStreamContext::onCameraReady);
    connect(events, &AgoraSignalObject::signal_audio_quality, this, &AgoraStreamContext::onAudioQuality);
    connect(events, &AgoraSignalObject::signal_audioDeviceVolumeChanged, this,
            &AgoraStreamContext::onAudioDeviceVolumeChanged);

    // Selects the system's playback device in the engine.
    _getCurrentSpeaker();
    return true;
}

// Needs a live engine, so initialize calls it only after the engine came up. A failure here is
// logged and leaves the service usable without the log file.
void AgoraStreamContext::setLogFile()
{
    const QString folder = streamLogFolder(QStringLiteral("agoralog"));
    if (folder.isEmpty()) {
        qCritical() << "AgoraStreamContext::setLogFile: failed to create log directory";
        return;
    }
    const QString path =
        folder + QStringLiteral("agora_sdk_log_%1.txt")
                     .arg(Clock::current().currentDateTime().toString(QStringLiteral("yyyy_MM_dd_hh_mm_ss")));
    // The file is created empty first, which proves that the path can be written before the engine
    // is given it.
    if (!QFile::exists(path)) {
        QFile file(path);
        if (file.open(QIODevice::WriteOnly)) {
            file.close();
        }
    }
    if (!QFile::exists(path)) {
        qCritical() << "AgoraStreamContext::setLogFile: failed to create log file";
        return;
    }
    const QByteArray utf8 = path.toUtf8();
    QByteArray converted(4096, '\0');
    if (m_engine->parameters()->convertPath(utf8.constData(), converted.data(), std::size_t(converted.size())) == 0) {
        // The converted path ends at its first zero byte: "C:/log.txt" cuts the 4096 bytes down to
        // 10. The bounded length keeps the search inside the buffer even if no zero was written.
        converted.truncate(int(qstrnlen(converted.constData(), uint(converted.size()))));
        setTextParameter("rtc.log_file", converted);
    } else {
        setTextParameter("rtc.log_file", utf8);
    }
}

bool AgoraStreamContext::updateConfig(const QString &configJson)
{
    JsonReader reader(configJson);
    // The vendor key went into the engine as its app id at initialisation, so another key cannot
    // be taken over by a running engine. An empty stored key also asks for a new service, even
    // when the new text has none either. Nothing is changed in these cases.
    if (reader.getString(QStringLiteral("vendorKey")) != m_vendorKey || m_vendorKey.isEmpty()) {
        return true;
    }
    m_dynamicKey = reader.getString(QStringLiteral("dynamicKey"));
    m_recordingKey = reader.getString(QStringLiteral("recordingKey"));
    m_videoProfile = reader.getInt(QStringLiteral("videoProfile"), 0);
    // The mirror setting comes from the client's configuration, not from configJson.
    StreamContext::setVideoMirrorMode(mirrorConfigured());
    return false;
}

void AgoraStreamContext::_uninitialize()
{
    qInfo() << "AgoraStreamContext::_uninitialize";
    releaseEngine();
    // Comes last: the engine is already released, and no member is touched after this call.
    dropCurrentContext(StreamContext::current());
}

// The order matters. Channel signals and the retry timer go first, so that neither starts work
// during the teardown. Adapters and players follow while the engine still lives, because their
// destructors send it mutes and null windows. The engine is released after them and the handler
// goes last. It can be repeated and also serves a half-finished initialisation.
void AgoraStreamContext::releaseEngine()
{
    disconnectChannelSignals();
    m_retryTimer.stop();
    // The guarded pointer is null when the adapter was already deleted elsewhere, and deleting
    // null does nothing.
    delete m_cameraAdapter.data();
    delete m_screenAdapter.data();
    // Each player's destructor unregisters itself, so walk a copy.
    const QList<QString> ids = m_players.keys();
    for (const QString &id : ids) {
        // Looked up again at each step: an id that has left the registry meanwhile gives null
        // instead of a dangling pointer.
        delete m_players.value(id);
    }
    m_players.clear();
    resetChannelState();
    m_vendorKey.clear();
    m_dynamicKey.clear();
    m_recordingKey.clear();
    if (m_engine) {
        // No handler call follows the release, so the handler may go after it.
        m_engine->release();
        // engine() now answers null, which is how adapters and players that outlive the engine
        // learn to leave it alone.
        m_engine = nullptr;
    }
    m_eventHandler.reset();
}

// Returns to the state outside any channel. The decoded users must go as well, since
// registerPlayer would otherwise bind a new player to a user of the old channel.
void AgoraStreamContext::resetChannelState()
{
    m_leavingChannel = false;
    m_joinedChannel = false;
    m_joiningChannel = false;
    m_streamSendEnabled = false;
    m_pendingChannelId.clear();
    m_joinedChannelId.clear();
    m_decodedRemoteUsers.clear();
}

// ---- engine parameters ----

int AgoraStreamContext::setEngineParameters(const QString &text)
{
    if (!m_engine) {
        return -1;
    }
    // The temporary UTF-8 text lives until the end of this statement, so the pointer is valid only
    // during the call.
    return m_engine->parameters()->setParameters(text.toUtf8().constData());
}

int AgoraStreamContext::setTextParameter(const char *key, const QByteArray &value)
{
    if (!m_engine) {
        return -1;
    }
    return m_engine->parameters()->setString(key, value.constData());
}

// One value fills all four places, so capture, local picture and sending switch together.
void AgoraStreamContext::enableLocalVideo(bool enabled)
{
    const QString b = boolText(enabled);
    setEngineParameters(QStringLiteral("{\"rtc.video.capture\":%1,\"che.video.local.capture\":%1,"
                                       "\"che.video.local.render\":%1,\"che.video.local.send\":%1}")
                            .arg(b));
}

void AgoraStreamContext::muteLocalAudio(bool muted)
{
    setEngineParameters(QStringLiteral("{\"rtc.audio.mute_me\":%1,\"che.audio.mute_me\":%1}").arg(boolText(muted)));
}

// The two settings are opposites: muted true gives mute_me true and send false. enableLocalVideo
// writes the same send setting and the later call wins, so a caller that wants local video on but
// muted must enable first and mute afterwards.
void AgoraStreamContext::muteLocalVideoStream(bool muted)
{
    setEngineParameters(QStringLiteral("{\"rtc.video.mute_me\":%1,\"che.video.local.send\":%2}")
                            .arg(boolText(muted), boolText(!muted)));
}

// ---- small answers ----

StreamVolumeLevel AgoraStreamContext::volumeLevel(int volume)
{
    return bandOf(volume, 50, 100, 200);
}

int AgoraStreamContext::_enableVolumeIndication(bool on)
{
    if (!m_engine) {
        return -1;
    }
    // Switching off has no text of its own; it is the same setting with an interval of 0.
    const char *value = on ? "{\"interval\":500,\"smooth\":10}" : "{\"interval\":0,\"smooth\":10}";
    return m_engine->parameters()->setObject("che.audio.volume_indication", value);
}

bool AgoraStreamContext::_startServerRecording()
{
    // Both keys must be present although only the recording key is sent. True means that the
    // request was handed over; the engine's result is not looked at.
    if (m_recordingKey.isEmpty() || m_dynamicKey.isEmpty() || !m_engine) {
        return false;
    }
    qInfo() << "AgoraStreamContext::_startServerRecording";
    setTextParameter("rtc.api.start_recording_service", m_recordingKey.toLatin1());
    return true;
}

bool AgoraStreamContext::_stopServerRecording()
{
    // The same key is needed again here, so a recording has to be stopped before releaseEngine
    // clears it.
    if (m_recordingKey.isEmpty() || m_dynamicKey.isEmpty() || !m_engine) {
        return false;
    }
    qInfo() << "AgoraStreamContext::_stopServerRecording";
    setTextParameter("rtc.api.stop_recording_service", m_recordingKey.toLatin1());
    return true;
}

void AgoraStreamContext::_setVideoMirrorMode(bool mirrored)
{
    if (!m_engine) {
        return;
    }
    setTextParameter("che.video.localViewMirrorSetting", mirrored ? "forceMirror" : "disableMirror");
}

int AgoraStreamContext::_getStreamDelay(const QString &)
{
    return videoProfileRate(m_videoProfile).fps;
}

QString AgoraStreamContext::_makeStreamId(const QString &, int streamType) const
{
    int type = streamType;
    // The camera bit wins: 5 (1 and 4) becomes 1, 6 becomes 4, and a type with neither bit, such
    // as 2, stays as it is. For local user "42", type 5 gives "42_1". The user id passed in is not
    // used.
    if (type & 1) {
        type = 1;
    } else if (type & 4) {
        type = 4;
    }
    return QStringLiteral("%1_%2").arg(StreamContext::localUserId(), QString::number(type));
}

// Remote media come through the joined channel, so there is no address to give; players go by
// stream id instead.
QString AgoraStreamContext::_makePlayStreamUrl(const QString &, int)
{
    return QString();
}

QStringList AgoraStreamContext::_makePlayStreamUrls(const QString &, int)
{
    return QStringList();
}

PlayerAdapter *AgoraStreamContext::_createPlayerAdapter()
{
    // The player joins m_players only when setStreamUrl gives it an id; until then releaseEngine
    // does not reach it and its caller must delete it.
    return new AgoraPlayerAdapter(this);
}

CaptureAdapter *AgoraStreamContext::_createCameraCaptureAdapter()
{
    // The pointer turns null by itself when the adapter is deleted elsewhere, so the next call
    // makes a new one and there is at most one at a time.
    if (!m_cameraAdapter) {
        m_cameraAdapter = new AgoraCameraCaptureAdapter(this);
    }
    return m_cameraAdapter.data();
}

CaptureAdapter *AgoraStreamContext::_createScreenCaptureAdapter()
{
    // Held apart from the camera's pointer, so both adapters can exist at once, yet they act on
    // the same local audio and video switches of the engine.
    if (!m_screenAdapter) {
        m_screenAdapter = new AgoraScreenCaptureAdapter(this);
    }
    return m_screenAdapter.data();
}
