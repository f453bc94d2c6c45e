/*
 * Plays a large class stream over one of several backup lines and moves to another line when
 * playback fails or stalls. parseBackupLines fills the list, and playStream resolves the lines'
 * addresses, picks one and starts the player. From then on the player's signals arm and stop the
 * watch timers, whose handlers lead through reconnectForReason to changeToNextUrl. Resolving waits
 * in nested event loops, so two generation counters tell a waiting call that its stream or its
 * lines have been replaced. resetPlayback ends a playback but keeps the lines.
 */
#include "stream/largeclasslinemanager.h"

#include "model/clientcontext.h"
#include "model/currentcontext.h"
#include "business/businessservice.h"
#include "foundation/clock.h"
#include "foundation/textutils.h"
#include "report/reportcatalogue.h"
#include "stream/playeradapter.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkRequest>
#include <QUrl>
#include <QtDebug>

#include <cmath>

namespace {

LargeClassLineManager *s_manager = nullptr;

// The stored value is a line's url as listed, before the stream id is filled in, so it can be
// found again when another stream plays.
const QString LastLineKey = QStringLiteral("lastPlayCdnForLargeClass");
// Keys have a resolution of one second; seriousBufferStatistics parses them back with the same
// format.
const QString BufferKeyFormat = QStringLiteral("yyyy.MM.dd hh:mm:ss");
// A resolver's answer longer than this is no address.
constexpr int MaxResolvedChars = 4096;

qint64 tick()
{
    return Clock::nowMs();
}

// Trimming makes a setting of mere spaces count as unset in the isEmpty checks below.
QString config(const QString &key)
{
    return currentContextConfig(key).trimmed();
}

// The class board hands the large class's player over before it gave it any
// address, so a player without stream types plays both.
int streamTypesOf(const PlayerAdapter *player)
{
    const int types = player ? player->currentStreamTypes() : 0;
    return types != 0 ? types : 3;
}

QString cut(const QString &text)
{
    return utility::cutForLog(text);
}

} // namespace

// ---------------------------------------------------------------------------
// BackupLines

BackupLines::BackupLines() = default;

BackupLines::~BackupLines() = default;

// Drops the lines and the cursor. The origin line, the timeouts and the flag for a received list
// keep their values.
void BackupLines::clear()
{
    m_lines.clear();
    resetCursor();
}

void BackupLines::resetCursor()
{
    m_enabled = true;
    // -1 stands for the place before the first line, so the next getNextLine yields index 0.
    m_currentIndex = -1;
}

// Keeps the list sorted by falling weight, and lines of equal weight in order of arrival: weights
// 5, 10, 5 end up as 10, first 5, second 5. A null line is ignored. Inserting invalidates the
// iterator, hence the return right after it.
void BackupLines::addLine(std::unique_ptr<BackupLine> line)
{
    if (!line) {
        return;
    }
    for (auto it = m_lines.begin(); it != m_lines.end(); ++it) {
        if ((*it)->weight < line->weight) {
            m_lines.insert(it, std::move(line));
            return;
        }
    }
    m_lines.push_back(std::move(line));
}

// Moves the cursor and wraps round: with three lines it goes 0, 1, 2 and back to 0. A single line
// is therefore its own successor. The pointer belongs to the list and dies with the next clear.
BackupLine *BackupLines::getNextLine()
{
    if (!m_enabled || m_lines.empty()) {
        return nullptr;
    }
    m_currentIndex += 1;
    if (m_currentIndex >= int(m_lines.size()) || m_currentIndex < 0) {
        m_currentIndex = 0;
    }
    BackupLine *line = m_lines.at(size_t(m_currentIndex)).get();
    qInfo().noquote() << QStringLiteral("BackupLines::getNextLine:%1, currentIndex=%2")
                             .arg(m_lines.size())
                             .arg(m_currentIndex);
    qInfo().noquote() << QStringLiteral("--current line url=") + cut(line->playUrl);
    return line;
}

// While no list has been received, the origin line is the current one. Otherwise a cursor outside
// the list is moved to 0, so this getter can change the index that emitStatus reports.
BackupLine *BackupLines::currentLine()
{
    if (!m_hasLineList && m_originLine) {
        return m_originLine.get();
    }
    if (m_lines.empty()) {
        return nullptr;
    }
    if (m_currentIndex < 0 || m_currentIndex >= int(m_lines.size())) {
        m_currentIndex = 0;
    }
    return m_lines.at(size_t(m_currentIndex)).get();
}

// Compares the listed url and not the resolved playUrl. When two lines share a url, the heavier
// one wins, as it comes first.
BackupLine *BackupLines::findByUrl(const QString &url) const
{
    for (const auto &line : m_lines) {
        if (line->url == url) {
            return line.get();
        }
    }
    return nullptr;
}

int BackupLines::indexOf(const BackupLine *line) const
{
    for (size_t i = 0; i < m_lines.size(); ++i) {
        if (m_lines[i].get() == line) {
            return int(i);
        }
    }
    return -1;
}

// Keeps the full address for playing and the part up to the last slash as the line's url:
// "host/app/s1" gives "host/app/". Without a slash the address is still taken, but the url stays
// as it was.
void BackupLines::setOriginalUrl(const QString &url)
{
    if (!m_originLine) {
        m_originLine = std::make_unique<BackupLine>();
    }
    m_originLine->playUrl = url;
    const int slash = url.lastIndexOf(QLatin1Char('/'));
    if (slash < 0) {
        qWarning().noquote() << QStringLiteral("error setOriginalUrl url:") + cut(url);
        return;
    }
    m_originLine->url = url.left(slash + 1);
}

// Gives null outside the list, so an index kept from an earlier list must be checked before use.
BackupLine *BackupLines::at(int index) const
{
    return index >= 0 && index < int(m_lines.size()) ? m_lines[size_t(index)].get() : nullptr;
}

QStringList BackupLines::urls() const
{
    QStringList result;
    result.reserve(int(m_lines.size()));
    for (const auto &line : m_lines) {
        result.append(line->url);
    }
    return result;
}

// ---------------------------------------------------------------------------
// LargeClassLineManager

LargeClassLineManager *LargeClassLineManager::create()
{
    // Creates the manager on the first call and hands out the same object later. instance() does
    // not create it, so it gives null until this has run.
    if (!s_manager) {
        s_manager = new LargeClassLineManager();
    }
    return s_manager;
}

LargeClassLineManager *LargeClassLineManager::instance()
{
    return s_manager;
}

// The change timer has one fixed interval. The other timers get theirs when they are started,
// because those values are set together with the lines.
LargeClassLineManager::LargeClassLineManager()
{
    m_requestServerTimer = makeTimer("requestServerTimer", &LargeClassLineManager::requestServerTimeOut);
    m_firstFrameTimer = makeTimer("firstFrameTimer", &LargeClassLineManager::firstFrameTimeOut);
    m_dataUpdateTimer = makeTimer("dataUpdateTimer", &LargeClassLineManager::dataUpdateTimeout);
    m_bufferNullTimer = makeTimer("bufferNullTimer", &LargeClassLineManager::bufferNullTimeOut);
    m_changeLineTimer = makeTimer("changeLineTimer", &LargeClassLineManager::changeLineTimeOut);
    m_changeLineTimer->setInterval(ChangeLineIntervalMs);
}

QTimer *LargeClassLineManager::makeTimer(const char *name, void (LargeClassLineManager::*slot)())
{
    auto *timer = new QTimer(this);
    timer->setObjectName(QLatin1String(name));
    // The timers repeat. The data and change timers depend on that, while the other handlers stop
    // their timer themselves to act once.
    timer->setSingleShot(false);
    connect(timer, &QTimer::timeout, this, slot);
    return timer;
}

void LargeClassLineManager::parseBackupLines(const QString &linesJson)
{
    qInfo() << "LargeClassLineManager::parseBackupLines";
    m_linesAnswer = linesJson;
    // Tells a resolveLines that is waiting in a nested event loop that its lines are gone; it must
    // not touch them after the clear below.
    ++m_linesGeneration;
    m_backupLines.clear();
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(linesJson.toUtf8(), &error);
    // The old lines are already dropped here, so an unreadable answer leaves an empty list and
    // playStream falls back to the default server. The timeouts below keep their earlier values.
    if (error.error != QJsonParseError::NoError) {
        qWarning().noquote() << QStringLiteral("LargeClassLineManager::parseBackupLines: not json:") + error.errorString();
        return;
    }
    const QJsonArray list = document.object().value(QLatin1String("new_pull_list")).toArray();
    for (const QJsonValue &value : list) {
        const QJsonObject item = value.toObject();
        auto line = std::make_unique<BackupLine>();
        // A missing or mistyped field reads as 0 or an empty text; the line is added all the same,
        // and a weight of 0 places it behind the positive ones.
        line->lineId = item.value(QLatin1String("lineid")).toInt(0);
        line->url = item.value(QLatin1String("url")).toString();
        line->supplier = item.value(QLatin1String("supplier")).toInt(0);
        line->weight = item.value(QLatin1String("weight")).toInt(0);
        line->type = item.value(QLatin1String("type")).toString();
        line->name = item.value(QLatin1String("name")).toString();
        m_backupLines.addLine(std::move(line));
    }
    m_backupLines.setHasLineList(true);
    m_backupLines.setAutoChangeLine(true);
    // The durations are in milliseconds. The three serious-buffer values work together: stalls of
    // at least 500 that ended within the last 30000 are summed, and a sum of 5000 counts as
    // serious.
    m_backupLines.setLiveConnectTimeout(5000);
    m_backupLines.setLiveFirstVideoTimeout(2000);
    m_backupLines.setLiveDataUpdateTimeout(5000);
    m_backupLines.setLiveSeriousBufferPeriod(30000);
    m_backupLines.setLiveSeriousBufferTimeout(5000);
    m_backupLines.setLiveSeriousBufferMinBuffer(500);
    m_backupLines.setLiveChangeLineNumberLimit(3);
    qInfo().noquote() << QStringLiteral("--liveConnectTimeout:%1").arg(m_backupLines.liveConnectTimeout());
    qInfo().noquote() << QStringLiteral("--liveFirstVideoTimeout:%1").arg(m_backupLines.liveFirstVideoTimeout());
    qInfo().noquote() << QStringLiteral("--liveDataUpdateTimeout:%1").arg(m_backupLines.liveDataUpdateTimeout());
    qInfo().noquote() << QStringLiteral("--liveSeriousBufferPeriod:%1").arg(m_backupLines.liveSeriousBufferPeriod());
    qInfo().noquote() << QStringLiteral("--liveSeriousBufferTimeout:%1").arg(m_backupLines.liveSeriousBufferTimeout());
    qInfo().noquote() << QStringLiteral("--liveSeriousBufferMinBuffer:%1")
                             .arg(m_backupLines.liveSeriousBufferMinBuffer());
    qInfo().noquote() << QStringLiteral("--liveChangeLineNumberLimit:%1")
                             .arg(m_backupLines.liveChangeLineNumberLimit());
}

void LargeClassLineManager::setPlayer(PlayerAdapter *player)
{
    // Returning early for the same player keeps its signals from being connected twice, which
    // would run each handler twice.
    if (player == m_player) {
        return;
    }
    if (m_player) {
        disconnect(m_player, nullptr, this, nullptr);
    }
    // Without this, playStream would take the same stream on the new player for a repeat and do
    // nothing.
    m_currentStreamId.clear();
    m_player = player;
    if (!player) {
        return;
    }
    connect(player, &PlayerAdapter::signal_playerStart, this, &LargeClassLineManager::onPlayStart);
    connect(player, &PlayerAdapter::signal_playerStop, this, &LargeClassLineManager::onPlayStop);
    connect(player, &PlayerAdapter::signal_playerStatusChanged, this, &LargeClassLineManager::onPlayStatus);
    connect(player, &PlayerAdapter::signal_playerError, this,
            [this](const PlayerAdapter *source, int code, const QString &) { onPlayError(source, code); });
}

void LargeClassLineManager::playStream(const QString &stream)
{
    qInfo().noquote() << QStringLiteral("LargeClassLineManager::playStream:") + cut(stream);
    // A repeat of the running stream is ignored, compared in the form the caller passed. An empty
    // stream is not treated as a repeat.
    if (!stream.isEmpty() && stream == m_currentStreamId) {
        return;
    }
    // If stream A waits with generation 1 and a nested call for B raises it to 2, B runs to its
    // end first. A then finds 1 against 2 and stops, so it cannot overwrite B's address.
    const quint64 generation = ++m_playGeneration;
    // The class board hands the stream's whole address on the default
    // server; the lines' templates take its last segment.
    const bool isAddress = stream.contains(QLatin1String("://"));
    const QString streamId = isAddress ? stream.mid(stream.lastIndexOf(QLatin1Char('/')) + 1) : stream;
    // The resolution waits in nested event loops: new lines, a newer stream,
    // a reset or a deleted player may come meanwhile. New lines are resolved
    // in their turn; a newer stream or a reset ends this one.
    while (!resolveLines(streamId) && generation == m_playGeneration) {
    }
    if (generation != m_playGeneration) {
        qInfo() << "LargeClassLineManager::playStream: superseded while resolving";
        return;
    }
    // The local copy lets the code notice below that a slot run by setStreamUrl has exchanged the
    // player; the old one is not started then.
    PlayerAdapter *player = m_player;
    if (!player) {
        return;
    }
    const QString url = getFirstLine(stream, streamId);
    player->setStreamUrl(url, streamTypesOf(player));
    if (m_player == player) {
        player->playStream();
    }
    // Recorded last, so a call that was superseded or found no player does not block a later
    // attempt at the same stream.
    m_currentStreamId = stream;
}

// Fills in each line's playUrl for the stream. It returns false when the lines were replaced while
// it waited, and playStream then runs it again on the new ones. Raising the generation on entry
// also ends an outer run that is still waiting.
bool LargeClassLineManager::resolveLines(const QString &streamId)
{
    const quint64 generation = ++m_linesGeneration;
    m_backupLines.resetCursor();
    // Indexes, not pointers: a nested event loop may replace the lines.
    for (int i = 0; i < m_backupLines.size(); ++i) {
        if (generation != m_linesGeneration) {
            qInfo() << "LargeClassLineManager::resolveLines: lines replaced while resolving";
            return false;
        }
        BackupLine *line = m_backupLines.at(i);
        QString playUrl = line->url;
        // "host/app/{sid}" with stream id "s1" becomes "host/app/s1". This is the address that
        // plays if no resolver gives a better one.
        playUrl.replace(QLatin1String("{sid}"), streamId);
        line->playUrl = playUrl;
        const int supplier = line->supplier;
        QString resolved;
        if (supplier == 1) {
            resolved = getWsRtmpPath(playUrl);
        } else if (supplier == 2) {
            resolved = getAliRtmpPath(playUrl);
        } else {
            // Other suppliers need no lookup; their filled template is final.
            continue;
        }
        // This check has to come before the list is touched again: the request ran an event loop,
        // so the pointer and even the index may belong to a list that is gone.
        if (generation != m_linesGeneration) {
            qInfo() << "LargeClassLineManager::resolveLines: lines replaced while resolving";
            return false;
        }
        // An empty answer stands for every kind of failure, and the line then keeps its unresolved
        // address.
        if (!resolved.isEmpty()) {
            m_backupLines.at(i)->playUrl = resolved;
        }
    }
    if (!m_backupLines.isEmpty()) {
        // Takes the cursor from -1 to the heaviest line, where getFirstLine looks when it finds no
        // remembered line.
        m_backupLines.getNextLine();
    }
    return true;
}

// Waits for the answer and returns its text. No service, an empty body or an overlong one all come
// back as an empty string, so the callers have a single failure case.
QString LargeClassLineManager::requestResolve(const QString &what, QNetworkRequest &request)
{
    ClientContext *context = ClientContext::instance();
    BusinessService *service = context ? context->businessService() : nullptr;
    if (!service) {
        return QString();
    }
    // Bounds the wait, since playStream does not go on before the request has ended.
    request.setTransferTimeout(ResolveTimeoutMs);
    QString body;
    QString error;
    service->requestSync(request, body, error);
    if (!body.isEmpty()) {
        qInfo().noquote() << QStringLiteral("--result=") + cut(body);
    } else if (!error.isEmpty()) {
        qInfo().noquote() << QStringLiteral("--error=") + cut(error);
    }
    if (body.size() > MaxResolvedChars) {
        qWarning().noquote() << what + QStringLiteral(": answer too long:%1").arg(body.size());
        return QString();
    }
    return body;
}

// The address to resolve travels in a request header, and the body of the answer is itself the
// address to play. Without a configured server the result is empty and the line plays unresolved.
QString LargeClassLineManager::getWsRtmpPath(const QString &url)
{
    qInfo().noquote() << QStringLiteral("LargeClassLineManager::getWsRtmpPath:") + cut(url);
    const QString server = config(QStringLiteral("largeClassScheduleUrl"));
    if (server.isEmpty()) {
        qInfo() << "--no scheduling server configured";
        return QString();
    }
    QNetworkRequest request{QUrl(server)};
    request.setRawHeader("WS_URL", url.toUtf8());
    request.setRawHeader("WS_RETIP_NUM", "1");
    request.setRawHeader("WS_URL_TYPE", "3");
    return requestResolve(QStringLiteral("LargeClassLineManager::getWsRtmpPath"), request);
}

// Splits at the first and the last slash: "h/a/b/s" gives host "h", app "a/b" and stream "s". With
// a single slash, as in "h/s", the app is empty, and without one the whole text is the host.
QMap<QString, QString> LargeClassLineManager::parseRtmpUrl(const QString &url)
{
    QString rest = url;
    if (rest.startsWith(QLatin1String("rtmp://"))) {
        rest = rest.mid(7);
    }
    const int first = rest.indexOf(QLatin1Char('/'));
    const int last = rest.lastIndexOf(QLatin1Char('/'));
    QMap<QString, QString> parts;
    parts.insert(QStringLiteral("host_"), first < 0 ? rest : rest.left(first));
    parts.insert(QStringLiteral("app_"), first < 0 || last <= first ? QString() : rest.mid(first + 1, last - first - 1));
    parts.insert(QStringLiteral("stream_"), last < 0 ? QString() : rest.mid(last + 1));
    return parts;
}

QString LargeClassLineManager::getAliRtmpPath(const QString &url)
{
    qInfo().noquote() << QStringLiteral("LargeClassLineManager::getAliRtmpPath:") + cut(url);
    const QString server = config(QStringLiteral("largeClassHttpDnsUrl"));
    if (server.isEmpty()) {
        qInfo() << "--no httpdns server configured";
        return QString();
    }
    const QMap<QString, QString> parts = parseRtmpUrl(url);
    const QString app = parts.value(QStringLiteral("app_"));
    const QString stream = parts.value(QStringLiteral("stream_"));
    QString client = config(QStringLiteral("largeClassHttpDnsClient"));
    if (client.isEmpty()) {
        client = QStringLiteral("127.0.0.1");
    }
    QString address = server;
    // Strips trailing slashes so that the path appended below does not start with a double one.
    while (address.endsWith(QLatin1Char('/'))) {
        address.chop(1);
    }
    // Each value is encoded on its own, so a "&" or "/" within the app or stream cannot split the
    // query.
    address += QStringLiteral("/dns_resolve_stream?host=") + utility::percentEncode(parts.value(QStringLiteral("host_"))) +
               QStringLiteral("&stream=") + utility::percentEncode(stream) + QStringLiteral("&app=") +
               utility::percentEncode(app) + QStringLiteral("&client=") + utility::percentEncode(client);
    // Strict mode takes the escapes as built above instead of trying to repair them.
    QNetworkRequest request{QUrl(address, QUrl::StrictMode)};
    const QString body = requestResolve(QStringLiteral("LargeClassLineManager::getAliRtmpPath"), request);
    if (body.isEmpty()) {
        return QString();
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return QString();
    }
    const QJsonObject reply = document.object();
    const QString host = reply.value(QLatin1String("host")).toString();
    const QJsonArray ips = reply.value(QLatin1String("ips")).toArray();
    // No list of addresses means failure, and the line keeps its own address. An empty first entry
    // is different: the host from the reply is then used by name.
    if (ips.isEmpty()) {
        qInfo() << "--result json is invalid";
        return QString();
    }
    const QString ip = ips.first().toString();
    if (ip.isEmpty()) {
        qInfo() << "--no ips";
        return QStringLiteral("rtmp://%1/%2/%3").arg(host, app, stream);
    }
    qInfo().noquote() << QStringLiteral("--ips:") + cut(ip);
    // The numeric address takes the server's place and the host name moves into the path. Passing
    // the four values in one arg call keeps a "%1" inside one of them from being replaced.
    return QStringLiteral("rtmp://%1/%2/%3/%4").arg(ip, host, app, stream);
}

// Picks the line to start with: the remembered one if it is still listed, else the current one,
// which is the heaviest after resolveLines. With no lines it uses the default server.
QString LargeClassLineManager::getFirstLine(const QString &stream, const QString &streamId)
{
    qInfo() << "LargeClassLineManager::getFirstLine";
    QString defaultServer = config(QStringLiteral("streamServerUrl"));
    qInfo().noquote() << QStringLiteral("--default server:") + cut(defaultServer);
    if (!m_backupLines.isEmpty()) {
        const ClientContext *context = ClientContext::instance();
        const QString last = context ? context->localData(LastLineKey) : QString();
        qInfo().noquote() << QStringLiteral("--last cnd:") + cut(last);
        BackupLine *line = m_backupLines.findByUrl(last);
        // The empty check matters because a line without a url would match an empty memory.
        if (line && !last.isEmpty()) {
            m_backupLines.setCurrentIndex(m_backupLines.indexOf(line));
        } else {
            qInfo() << "-- last cdn not exists";
            line = m_backupLines.currentLine();
        }
        if (line) {
            saveLastLine(line->url);
            qInfo().noquote() << QStringLiteral("-- use the frist cdn:") + cut(line->url);
            return line->playUrl;
        }
    }
    QString url;
    if (stream.contains(QLatin1String("://"))) {
        // Already the address on the default server.
        url = stream;
    } else {
        // Adds the separator only when the configured server lacks one, so "host/app" and
        // "host/app/" both give "host/app/s1".
        if (!defaultServer.endsWith(QLatin1Char('/')) && !defaultServer.endsWith(QLatin1Char('\\'))) {
            defaultServer += QLatin1Char('/');
        }
        url = defaultServer + streamId;
    }
    // Registers the address as the origin line, which currentLine returns as long as no list has
    // been received.
    m_backupLines.setOriginalUrl(url);
    qInfo().noquote() << QStringLiteral("--use origine cdn:") + cut(url);
    return url;
}

void LargeClassLineManager::saveLastLine(const QString &url)
{
    ClientContext *context = ClientContext::instance();
    if (!context) {
        return;
    }
    context->setLocalData(LastLineKey, url);
    // Written at once: the next start prefers this line even when this
    // process does not end cleanly.
    context->saveLocalData();
}

// Sends the cursor along with the status, so callers have to move the cursor before they emit.
void LargeClassLineManager::emitStatus(int status)
{
    emit signal_playStatus(status, m_backupLines.currentIndex());
}

bool LargeClassLineManager::playerIsPlaying() const
{
    return m_player && m_player->isPlaying();
}

void LargeClassLineManager::onPlayStart(const PlayerAdapter *)
{
    m_playStartTick = tick();
    // The flags must be set before the timer can fire, because requestServerTimeOut changes the
    // line only while m_waitingServer is true.
    initState();
    m_requestServerTimer->start(m_backupLines.liveConnectTimeout());
}

void LargeClassLineManager::initState()
{
    m_waitingServer = true;
    m_waitingFirstFrame = true;
    m_watchingBuffer = true;
}

void LargeClassLineManager::onPlayStop(const PlayerAdapter *)
{
    m_isPlaying = false;
    m_playStartTick = 0;
    // Stops the watch timers but not the change timer. If that one fires while the player is
    // stopped, reconnectForReason finds nothing playing and changes no line.
    destroyTime();
}

void LargeClassLineManager::onPlayStatus(const PlayerAdapter *, int status_code)
{
    qInfo().noquote() << QStringLiteral("LargeClassLineManager::onPlayStatus:%1").arg(status_code);
    switch (status_code) {
    case 2004:
        // The wait for the server is over and the wait for the first picture begins, with its own
        // shorter timeout.
        m_waitingServer = false;
        m_requestServerTimer->stop();
        m_firstFrameTimer->start(m_backupLines.liveFirstVideoTimeout());
        break;
    case 2010:
        m_isPlaying = true;
        m_waitingFirstFrame = false;
        emitStatus(StatusFirstFrame);
        emitStatus(StatusTooManyChangesOver);
        m_firstFrameTimer->stop();
        // An active change timer means that an error was being retried; the first frame shows that
        // the new line works, so the retries end.
        if (m_changeLineTimer->isActive()) {
            m_changeLineTimer->stop();
            destroyTime();
        }
        // Has to follow the destroyTime above, which would stop this timer again.
        m_dataUpdateTimer->start(m_backupLines.liveDataUpdateTimeout());
        break;
    case 2008:
        m_bufferStartTick = tick();
        m_watchingBuffer = true;
        m_bufferingShown = true;
        m_bufferNullTimer->start(m_backupLines.liveDataUpdateTimeout());
        // The tip is delayed and tipsChange reads the flag at that time: a stall that is already
        // over then reports StatusBuffered instead of StatusBuffering.
        QTimer::singleShot(BufferingTipDelayMs, this, &LargeClassLineManager::tipsChange);
        break;
    case 2009:
        // Recorded before the statistics below, so that the stall that has just ended is part of
        // the sum.
        recordBufferPeriod();
        m_bufferingShown = false;
        m_watchingBuffer = false;
        m_bufferNullTimer->stop();
        emitStatus(StatusBuffered);
        if (!m_bufferStats.isEmpty()) {
            seriousBufferStatistics();
        }
        break;
    default:
        break;
    }
}

void LargeClassLineManager::recordBufferPeriod()
{
    // The first buffering after a reset is the initial filling and not a stall, so it is left out.
    if (m_skipFirstBuffer) {
        m_skipFirstBuffer = false;
        return;
    }
    // Zero means that no stall is open, so an end without a start is ignored. A start at tick
    // 10000 and an end at 12500 record 2500 ms.
    if (m_bufferStartTick == 0) {
        return;
    }
    const qint64 duration = tick() - m_bufferStartTick;
    m_bufferStartTick = 0;
    if (playerIsPlaying()) {
        m_bufferStats.insert(Clock::current().currentDateTime().toString(BufferKeyFormat), double(duration));
    }
}

void LargeClassLineManager::tipsChange()
{
    emitStatus(m_bufferingShown ? StatusBuffering : StatusBuffered);
}

void LargeClassLineManager::onPlayError(const PlayerAdapter *, int error_code)
{
    // Other codes leave the reason of the previous error in place.
    if (error_code == 1001 || error_code == 1007) {
        m_lastChangeReason = ReasonPlayError;
    } else if (error_code == 1006) {
        m_lastChangeReason = ReasonEndOfStream;
    }
    destroyTime();
    // The first error changes the line at once and starts the timer, which then retries at its
    // interval. Errors that arrive meanwhile only update the reason, so a burst of them does not
    // race through the lines.
    if (!m_changeLineTimer->isActive()) {
        m_changeLineTimer->start(ChangeLineIntervalMs);
        reconnectForReason(m_lastChangeReason);
    }
}

// Ends the watching of the current attempt. The change timer is left out on purpose:
// reconnectForReason calls this on each retry, and stopping that timer here would end the retries
// after the first.
void LargeClassLineManager::destroyTime()
{
    qInfo() << "LargeClassLineManager::destroyTime";
    m_waitingServer = false;
    m_waitingFirstFrame = false;
    m_watchingBuffer = false;
    m_requestServerTimer->stop();
    m_firstFrameTimer->stop();
    m_bufferNullTimer->stop();
    m_dataUpdateTimer->stop();
    m_bufferStats.clear();
}

void LargeClassLineManager::requestServerTimeOut()
{
    // While the change timer runs, it alone decides when to move on; acting here as well would
    // change the line twice for one failure.
    if (m_changeLineTimer->isActive()) {
        qInfo() << "LargeClassLineManager::requestServerTimeOut changeLineTimer->isActive()";
        return;
    }
    qInfo() << "LargeClassLineManager::requestServerTimeOut";
    // A repeating timer would otherwise report the same attempt again.
    m_requestServerTimer->stop();
    if (m_waitingServer) {
        reconnectForReason(ReasonConnectTimeout);
    }
}

void LargeClassLineManager::firstFrameTimeOut()
{
    if (m_changeLineTimer->isActive()) {
        qInfo() << "LargeClassLineManager::firstFrameTimeOut changeLineTimer->isActive()";
        return;
    }
    qInfo() << "LargeClassLineManager::firstFrameTimeOut";
    m_firstFrameTimer->stop();
    // The flag is cleared by the first frame, so a timeout that comes late changes nothing.
    if (m_waitingFirstFrame) {
        reconnectForReason(ReasonFirstFrameTimeout);
    }
}

void LargeClassLineManager::bufferNullTimeOut()
{
    if (m_changeLineTimer->isActive()) {
        qInfo() << "LargeClassLineManager::bufferNullTimeOut changeLineTimer->isActive()";
        return;
    }
    qInfo() << "LargeClassLineManager::bufferNullTimeOut";
    m_bufferNullTimer->stop();
    // The end of a stall clears this flag, so only a stall that is still open leads to another
    // line.
    if (m_watchingBuffer) {
        reconnectForReason(ReasonBufferTimeout);
    }
}

void LargeClassLineManager::dataUpdateTimeout()
{
    if (!playerIsPlaying()) {
        return;
    }
    if (m_player->receiveBitrate() > 0) {
        m_dataStallCount = 0;
        return;
    }
    // The line changes after DataStallTicks ticks without received data. A tick with data starts
    // the count anew, while a tick on a player that is not playing neither counts nor resets.
    if (++m_dataStallCount >= DataStallTicks) {
        qInfo() << "LargeClassLineManager::dataUpdateTimeout";
        m_dataStallCount = 0;
        reconnectForReason(ReasonDataStall);
    }
}

void LargeClassLineManager::changeLineTimeOut()
{
    qInfo() << "LargeClassLineManager::changeLineTimeOut";
    reconnectForReason(m_lastChangeReason);
}

void LargeClassLineManager::reconnectForReason(int code)
{
    // Done even when no change follows, so the watching stays off until the player's next events
    // arm it again.
    destroyTime();
    qInfo().noquote() << QStringLiteral("LargeClassLineManager::reconnectForReason:%1").arg(code);
    if (playerIsPlaying() && m_backupLines.autoChangeLine()) {
        changeToNextUrl(code);
    }
}

QString LargeClassLineManager::causeOf(int reason)
{
    // Reasons 9 to 16 map to "1" to "8", so 9 gives "1" and 16 gives "8"; others report an empty
    // cause.
    return reason >= 9 && reason <= 16 ? QString::number(reason - 8) : QString();
}

bool LargeClassLineManager::changeToNextUrl(int code)
{
    // Read before getNextLine moves the cursor, otherwise the report would name the new line as
    // the old one.
    const BackupLine *current = m_backupLines.currentLine();
    const int fromSupplier = current ? current->supplier : 0;
    const QString fromUrl = current ? current->playUrl : QString();
    BackupLine *next = m_backupLines.getNextLine();
    // The cursor has already moved at this point, so a call that gives up here still makes the
    // following one start a line further on.
    if (!next || !m_player) {
        return false;
    }
    if (!m_player->isPlaying()) {
        return false;
    }
    qInfo().noquote() << QStringLiteral("LargeClassLineManager::changeToNextUrl: currentline= ") + cut(fromUrl);
    qInfo().noquote() << QStringLiteral("--to-next-line= ") + cut(next->playUrl);
    qInfo().noquote() << QStringLiteral("-- auto-live-line-change-reason:%1").arg(code);
    reportAutoChangeLine(fromSupplier, next->supplier, causeOf(code));
    // Copies: setStreamUrl may run slots that replace the lines.
    const QString playUrl = next->playUrl;
    const QString url = next->url;
    m_player->setStreamUrl(playUrl, streamTypesOf(m_player));
    m_changeLineCount += 1;
    saveLastLine(url);
    // With a limit of 3, the third automatic change emits StatusTooManyChanges and restarts the
    // count. A first frame does not reset the count; a manual change or resetPlayback does.
    if (m_changeLineCount >= m_backupLines.liveChangeLineNumberLimit()) {
        m_changeLineCount = 0;
        emitStatus(StatusTooManyChanges);
    }
    emitStatus(StatusAutoChanged);
    return true;
}

void LargeClassLineManager::seriousBufferStatistics()
{
    if (!playerIsPlaying()) {
        return;
    }
    // The current time goes through the same text format as the keys, so both sides lose their
    // milliseconds and the age comes out in whole seconds.
    const QDateTime now = QDateTime::fromString(Clock::current().currentDateTime().toString(BufferKeyFormat), BufferKeyFormat);
    qint64 sum = 0;
    bool serious = false;
    for (auto it = m_bufferStats.begin(); it != m_bufferStats.end();) {
        const QDateTime ended = QDateTime::fromString(it.key(), BufferKeyFormat);
        const qint64 age = ended.secsTo(now) * 1000;
        // An age of exactly 30000 still counts. Of stalls lasting 400, 2600 and 2500 ms, the first
        // is dropped for being under 500, and the others add up to 5100, which reaches the limit
        // of 5000.
        if (age > m_backupLines.liveSeriousBufferPeriod() || it.value() < m_backupLines.liveSeriousBufferMinBuffer()) {
            it = m_bufferStats.erase(it);
            continue;
        }
        sum = qint64(std::floor(double(sum) + it.value()));
        if (sum >= m_backupLines.liveSeriousBufferTimeout()) {
            serious = true;
            break;
        }
        ++it;
    }
    if (!serious) {
        return;
    }
    // Cleared even if the notice is held back below, so the same stalls do not count towards the
    // next one.
    m_bufferStats.clear();
    const qint64 now_ = tick();
    if (m_firstSeriousNotice) {
        m_firstSeriousNotice = false;
        m_lastSeriousTick = now_;
        emitStatus(StatusSeriousBuffer);
    } else if (now_ - m_lastSeriousTick > SeriousNoticeGapMs) {
        m_lastSeriousTick = now_;
        emitStatus(StatusSeriousBuffer);
    }
}

// Switches to the line the user chose, found by its listed url; an unknown url is ignored. Without
// a player the choice is still saved, and the next getFirstLine starts with it.
void LargeClassLineManager::changeToLine(const QString &url)
{
    qInfo().noquote() << QStringLiteral("LargeClassLineManager::changeToLine:") + cut(url);
    BackupLine *line = m_backupLines.findByUrl(url);
    if (!line) {
        return;
    }
    // Index and texts are taken before setStreamUrl, whose slots may replace the lines and leave
    // the pointer dangling.
    const int index = m_backupLines.indexOf(line);
    const QString playUrl = line->playUrl;
    const QString lineUrl = line->url;
    if (PlayerAdapter *player = m_player) {
        // playUrl is empty as long as resolveLines has not handled the line; the listed url is
        // passed as it stands then.
        player->setStreamUrl(playUrl.isEmpty() ? lineUrl : playUrl,
                             streamTypesOf(player));
    }
    m_backupLines.setCurrentIndex(index);
    m_changeLineCount = 0;
    saveLastLine(lineUrl);
    emitStatus(StatusManualChange);
}

int LargeClassLineManager::lineSupplier(const QString &url) const
{
    const BackupLine *line = m_backupLines.findByUrl(url);
    // An unknown url gives 0, the same value as a line whose supplier was missing in the answer.
    return line ? line->supplier : 0;
}

void LargeClassLineManager::resetPlayback()
{
    destroyTime();
    m_bufferNullTimer->stop();
    // destroyTime leaves this timer running, so it is stopped here; otherwise a retry from the old
    // playback could change the line of the next one.
    m_changeLineTimer->stop();
    // A forgotten player's late events must not drive the next playback.
    if (m_player) {
        disconnect(m_player, nullptr, this, nullptr);
    }
    m_player = nullptr;
    m_dataStallCount = 0;
    m_bufferStartTick = 0;
    m_playStartTick = 0;
    m_isPlaying = false;
    // The next playback fills its buffer afresh, so its first buffering is skipped again and its
    // first serious notice is shown without the gap.
    m_skipFirstBuffer = true;
    m_firstSeriousNotice = true;
    m_lastSeriousTick = 0;
    m_bufferingShown = false;
    m_waitingServer = false;
    m_waitingFirstFrame = false;
    m_watchingBuffer = false;
    m_changeLineCount = 0;
    // An error of the previous playback is no reason of the next one.
    m_lastChangeReason = ReasonNone;
    m_currentStreamId.clear();
    // Raising both counters makes a playStream that is still waiting for a resolver give up when
    // it resumes, instead of starting a stream after the reset.
    ++m_playGeneration;
    ++m_linesGeneration;
}
