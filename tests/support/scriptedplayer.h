/*
 * Stands in for the real media cores so that a test can play the engine's part towards the player
 * view. The struct at the end installs a maker through setMediaPlayerMaker, so a core asked for by
 * name comes back as a scripted one and is listed for the test to reach. Calls from the view
 * change plain fields, and the transport calls also append a text to calls. The report functions
 * go the other way and emit the base class's signals. The two directions are separate: play() or
 * seek() emits nothing, so the test must report the outcome itself.
 */
#pragma once

// A core media player whose positions, states, loading and errors the test
// drives, recording every call the player view makes on it by name.
#include "documents/media/mediaplayerfactory.h"
#include "stream/mediaplayer.h"

#include <QList>
#include <QPointer>

#include <QStringList>

class ScriptedPlayer : public MediaPlayer
{
    Q_OBJECT

public:
    explicit ScriptedPlayer(const QString &name, bool downloads = false)
        : m_name(name)
        , m_downloads(downloads)
    {}

    // Entries stand in call order with their arguments in the text, such as "seek(1500)". Canvas
    // calls and clearPlaylist() leave no entry.
    QStringList calls;
    QStringList playlist;
    QMediaPlayer::State currentState = QMediaPlayer::StoppedState;
    qint64 currentPosition = 0;
    bool loaded = false;
    bool downloaded = false;
    bool muted = false;
    QWidget *canvasWidget = nullptr;

    // What the engine would report.
    void reportDuration(qint64 ms) { emit signal_durationChanged(ms); }
    void reportPosition(qint64 ms)
    {
        // Stored before the signal, so a slot that reads position() already sees the new value.
        currentPosition = ms;
        emit signal_positionChanged(ms);
    }
    void reportLoaded()
    {
        loaded = true;
        emit signal_loaded();
    }
    void reportState(QMediaPlayer::State state)
    {
        // The signal carries both states. After play() the state is already playing, so reporting
        // PlayingState then emits it as the new and the old state alike.
        const QMediaPlayer::State old = currentState;
        currentState = state;
        emit signal_playStateChanged(state, old);
    }
    void reportError(int code) { emit signal_error(code, QStringLiteral("scripted error %1").arg(code)); }
    // Compares whole entries: "seek(1500)" can match, "seek" alone never does.
    int countOf(const QString &call) const { return calls.count(call); }
    int videoDataReceivers() const { return receivers(SIGNAL(signal_outputVideoData(const char *, int, int, int))); }

    void setCanvas(QWidget *canvas) override { canvasWidget = canvas; }
    void setCanvasVisible(bool) override {}
    QWidget *canvas() override { return canvasWidget; }
    void setCanvasActive(bool) override {}
    void setMute(bool on) override
    {
        muted = on;
        calls << (on ? QStringLiteral("mute") : QStringLiteral("unmute"));
    }
    QString name() override { return m_name; }
    void setPlaylistIndex(int) override {}
    void clearPlaylist() override { playlist.clear(); }
    void addToPlaylist(const QStringList &files) override
    {
        playlist += files;
        // Files a and b give "open(a,b)". They join the end of the playlist, so currentFile()
        // stays the first file until the list is cleared.
        calls << QStringLiteral("open(%1)").arg(files.join(QLatin1Char(',')));
    }
    void play() override
    {
        calls << QStringLiteral("play");
        currentState = QMediaPlayer::PlayingState;
    }
    void pause() override
    {
        calls << QStringLiteral("pause");
        currentState = QMediaPlayer::PausedState;
    }
    void stop() override
    {
        calls << QStringLiteral("stop");
        currentState = QMediaPlayer::StoppedState;
    }
    void seek(qint64 ms) override
    {
        calls << QStringLiteral("seek(%1)").arg(ms);
        currentPosition = ms;
    }
    void setStartPosition(qint64 ms) override { calls << QStringLiteral("start(%1)").arg(ms); }
    qint64 position() override { return currentPosition; }
    qint64 duration() override { return 0; }
    void setNotifyInterval(int) override {}
    QString currentFile() override { return playlist.value(0); }
    QMediaPlayer::State state() override { return currentState; }
    // An empty type stands for the "Qt" core only.
    bool isType(const QString &type) override { return type == m_name || (type.isEmpty() && m_name == "Qt"); }
    bool isMediaLoaded() override { return loaded; }
    bool downloadsMedia() override { return m_downloads; }
    bool isMediaDownloaded() override { return downloaded; }
    void setVideoDataOutput(bool enabled, int format) override
    {
        calls << QStringLiteral("videoOutput(%1,%2)").arg(enabled).arg(format);
    }

private:
    QString m_name;
    bool m_downloads;
};

// Makes every core player the factory is asked for a scripted one of that
// name (the factory's own fallbacks are tested apart).
struct ScriptedCores
{
    // The players are not deleted here. An entry turns null once its player is destroyed but keeps
    // its place in the list.
    QList<QPointer<ScriptedPlayer>> made;
    QStringList askedFor;
    QString vlcAnswersAs = QStringLiteral("VLC");
    bool downloads = false;

    ScriptedCores()
    {
        // The maker captures this object, so it must be uninstalled in the destructor. Both
        // settings are read at each request: a change affects later players only.
        setMediaPlayerMaker([this](const QString &name) -> MediaPlayer * {
            askedFor << name;
            auto *player = new ScriptedPlayer(name == QLatin1String("VLC") ? vlcAnswersAs : name, downloads);
            made << player;
            return player;
        });
    }
    ~ScriptedCores() { setMediaPlayerMaker({}); }
    ScriptedPlayer *last() const { return made.isEmpty() ? nullptr : made.last().data(); }
};
