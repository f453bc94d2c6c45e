#pragma once

#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

#include "stream/playeradapter.h"

#include <memory>
#include <vector>

class QNetworkRequest;

// One CDN pull line of the large class. url is the address template as the
// lines answer gave it (it may hold "{sid}") and the line's identity;
// playUrl is the address actually played once the line was resolved.
struct BackupLine
{
    int supplier = 0;
    int lineId = 0;
    int weight = 0;
    QString type;
    QString name;
    QString url;
    QString playUrl;
};

// The large class's pull lines, heaviest first (lines of equal weight keep
// the answer's order), the cursor of the line in use and the settings of
// the automatic line change. Owns its lines: pointers it hands out are valid
// until the next clear().
class BackupLines
{
public:
    BackupLines();
    virtual ~BackupLines();
    BackupLines(const BackupLines &) = delete;
    BackupLines &operator=(const BackupLines &) = delete;

    // Frees every line and rewinds the cursor.
    void clear();
    // The cursor goes before the first line and getNextLine works from now on.
    void resetCursor();
    // Inserts the line before the first lighter one.
    void addLine(std::unique_ptr<BackupLine> line);
    // Moves the cursor one line on, wrapping at the end; null before
    // resetCursor() or without lines.
    BackupLine *getNextLine();
    // The line at the cursor (the first line while none is chosen); the
    // line of the default stream server while no lines answer was parsed.
    BackupLine *currentLine();
    BackupLine *findByUrl(const QString &url) const;
    int indexOf(const BackupLine *line) const;
    // The line of the default stream server, for a class without lines.
    void setOriginalUrl(const QString &url);
    BackupLine *originLine() const { return m_originLine.get(); }

    int size() const { return int(m_lines.size()); }
    bool isEmpty() const { return m_lines.empty(); }
    BackupLine *at(int index) const;
    // The lines' templates in order.
    QStringList urls() const;

    int currentIndex() const { return m_currentIndex; }
    void setCurrentIndex(int index) { m_currentIndex = index; }
    bool isEnabled() const { return m_enabled; }
    bool hasLineList() const { return m_hasLineList; }
    void setHasLineList(bool has) { m_hasLineList = has; }
    bool autoChangeLine() const { return m_autoChangeLine; }
    void setAutoChangeLine(bool on) { m_autoChangeLine = on; }

    int liveConnectTimeout() const { return m_liveConnectTimeout; }
    void setLiveConnectTimeout(int ms) { m_liveConnectTimeout = ms; }
    int liveFirstVideoTimeout() const { return m_liveFirstVideoTimeout; }
    void setLiveFirstVideoTimeout(int ms) { m_liveFirstVideoTimeout = ms; }
    int liveDataUpdateTimeout() const { return m_liveDataUpdateTimeout; }
    void setLiveDataUpdateTimeout(int ms) { m_liveDataUpdateTimeout = ms; }
    int liveSeriousBufferPeriod() const { return m_liveSeriousBufferPeriod; }
    void setLiveSeriousBufferPeriod(int ms) { m_liveSeriousBufferPeriod = ms; }
    int liveSeriousBufferTimeout() const { return m_liveSeriousBufferTimeout; }
    void setLiveSeriousBufferTimeout(int ms) { m_liveSeriousBufferTimeout = ms; }
    int liveSeriousBufferMinBuffer() const { return m_liveSeriousBufferMinBuffer; }
    void setLiveSeriousBufferMinBuffer(int ms) { m_liveSeriousBufferMinBuffer = ms; }
    int liveChangeLineNumberLimit() const { return m_liveChangeLineNumberLimit; }
    void setLiveChangeLineNumberLimit(int count) { m_liveChangeLineNumberLimit = count; }

private:
    std::vector<std::unique_ptr<BackupLine>> m_lines;
    std::unique_ptr<BackupLine> m_originLine;
    bool m_enabled = false;
    bool m_hasLineList = false;
    int m_currentIndex = -1;
    int m_liveConnectTimeout = 5000;
    int m_liveFirstVideoTimeout = 2000;
    int m_liveDataUpdateTimeout = 5000;
    int m_liveSeriousBufferPeriod = 30000;
    int m_liveSeriousBufferTimeout = 5000;
    int m_liveSeriousBufferMinBuffer = 500;
    int m_liveChangeLineNumberLimit = 3;
    bool m_autoChangeLine = false;
};

// The process-wide manager of the large class's CDN pull lines. The client
// context makes it once at start-up and hands it every large-class lines
// answer; the class board hands it the player of the teacher's stream.
// It resolves the lines' addresses (scheduling and HTTPDNS requests, which
// wait in a nested event loop), watches the player through five timers and
// the buffering periods, moves to the next line when playback stalls or
// fails, and tells the classroom through signal_playStatus. The line used
// last is kept in the local data. GUI thread only.
class LargeClassLineManager : public QObject
{
    Q_OBJECT

public:
    // Why a line was changed; the report's cause is the code minus 8 (9..16),
    // else empty.
    enum euChangeUrlReason {
        ReasonNone = 0,
        ReasonConnectTimeout = 9,
        ReasonFirstFrameTimeout = 10,
        ReasonDataStall = 11,
        ReasonBufferTimeout = 12,
        ReasonPlayError = 14,
        ReasonEndOfStream = 15,
    };
    // signal_playStatus codes.
    enum PlayStatus {
        StatusAutoChanged = 1,
        StatusSeriousBuffer = 2,
        StatusTooManyChanges = 3,
        StatusManualChange = 4,
        StatusBuffering = 5,
        StatusBuffered = 6,
        StatusTooManyChangesOver = 7,
        StatusFirstFrame = 8,
    };
    static constexpr int ChangeLineIntervalMs = 8000;
    // Consecutive data-update ticks without data before the line changes.
    static constexpr int DataStallTicks = 3;
    // Serious-buffering notices after the first one come this far apart at least.
    static constexpr qint64 SeriousNoticeGapMs = 300000;
    static constexpr int BufferingTipDelayMs = 500;
    // A resolver that does not answer holds the start of playback this long
    // at most (the blocking request's own limit is far longer).
    static constexpr int ResolveTimeoutMs = 2000;

    // Makes the manager unless it exists and returns it.
    static LargeClassLineManager *create();
    // Null before create().
    static LargeClassLineManager *instance();

    // Takes the lines of the class from the "new_pull_list" of a lines answer
    // and arms the automatic line change; text that is not JSON leaves no
    // lines and the settings as they were.
    void parseBackupLines(const QString &linesJson);
    // The text of the latest lines answer.
    QString linesAnswer() const { return m_linesAnswer; }
    // Never null.
    BackupLines *backupLines() { return &m_backupLines; }

    // Watches another player (held weakly; the class board owns it).
    void setPlayer(PlayerAdapter *player);
    PlayerAdapter *player() const { return m_player; }
    // Resolves the lines for the stream and plays its first line: the line
    // used last when the class still has it, else the heaviest. stream is a
    // stream id or the stream's full address on the default server (whose
    // last segment is then the id); without lines that address is played.
    // A second call for the stream being played does nothing.
    void playStream(const QString &stream);
    // Plays the line whose template is url (the user's choice); unknown
    // templates change nothing.
    void changeToLine(const QString &url);
    // The supplier number of the line with that template; 0 for none.
    int lineSupplier(const QString &url) const;
    // Forgets the player and every playback state.
    void resetPlayback();

    QString currentStreamId() const { return m_currentStreamId; }
    int changeLineCount() const { return m_changeLineCount; }

    // rtmp://host/app/stream as "host_", "app_" (may hold "/") and "stream_".
    static QMap<QString, QString> parseRtmpUrl(const QString &url);
    // The line-change report's cause of a reason code.
    static QString causeOf(int reason);

public slots:
    void onPlayStart(const PlayerAdapter *player);
    void onPlayStop(const PlayerAdapter *player);
    void onPlayStatus(const PlayerAdapter *player, int status_code);
    void onPlayError(const PlayerAdapter *player, int error_code);
    void initState();
    void destroyTime();
    void requestServerTimeOut();
    void firstFrameTimeOut();
    void dataUpdateTimeout();
    void bufferNullTimeOut();
    void changeLineTimeOut();
    void reconnectForReason(int code);
    void seriousBufferStatistics();
    void tipsChange();

signals:
    void signal_playStatus(int statusCode, int currentLineIndex);

private:
    LargeClassLineManager();

    // False when the lines were replaced while a request waited.
    bool resolveLines(const QString &streamId);
    QString getWsRtmpPath(const QString &url);
    QString getAliRtmpPath(const QString &url);
    // A blocking GET bounded by ResolveTimeoutMs; the body or empty.
    QString requestResolve(const QString &what, QNetworkRequest &request);
    QString getFirstLine(const QString &stream, const QString &streamId);
    bool changeToNextUrl(int code);
    void recordBufferPeriod();
    void saveLastLine(const QString &url);
    void emitStatus(int status);
    bool playerIsPlaying() const;
    QTimer *makeTimer(const char *name, void (LargeClassLineManager::*slot)());

    QString m_linesAnswer;
    QPointer<PlayerAdapter> m_player;
    BackupLines m_backupLines;
    int m_dataStallCount = 0;
    qint64 m_bufferStartTick = 0;
    qint64 m_playStartTick = 0;
    bool m_isPlaying = false;
    bool m_waitingServer = false;
    bool m_waitingFirstFrame = false;
    bool m_watchingBuffer = false;
    QTimer *m_requestServerTimer = nullptr;
    QTimer *m_firstFrameTimer = nullptr;
    QTimer *m_dataUpdateTimer = nullptr;
    QTimer *m_bufferNullTimer = nullptr;
    QTimer *m_changeLineTimer = nullptr;
    bool m_skipFirstBuffer = true;
    qint64 m_lastSeriousTick = 0;
    bool m_firstSeriousNotice = true;
    bool m_bufferingShown = false;
    int m_changeLineCount = 0;
    QMap<QString, double> m_bufferStats;
    QString m_currentStreamId;
    int m_lastChangeReason = ReasonNone;
    // Moved on whenever the lines or their resolved addresses are replaced,
    // and by every start of a stream, so that a resolution that waited in a
    // nested event loop sees that its lines or its turn are gone.
    quint64 m_linesGeneration = 0;
    quint64 m_playGeneration = 0;
};
