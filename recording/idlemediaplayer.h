#pragma once

#include "stream/mediaplayer.h"

#include <QPointer>
#include <QWidget>

// A media player without an engine behind it: it keeps the play list, the
// canvas and the mute flag and stays stopped. The players whose engines
// cannot run here build on it. GUI thread only.
class IdleMediaPlayer : public MediaPlayer
{
    Q_OBJECT

public:
    void setCanvas(QWidget *canvas) override { m_canvas = canvas; }
    void setCanvasVisible(bool visible) override;
    QWidget *canvas() override { return m_canvas.data(); }
    void setCanvasActive(bool) override {}
    void setMute(bool muted) override { m_muted = muted; }
    void setPlaylistIndex(int index) override { m_index = index; }
    void clearPlaylist() override { m_playlist.clear(); }
    void addToPlaylist(const QStringList &fileNames) override { m_playlist += fileNames; }
    void play() override {}
    void pause() override {}
    void stop() override {}
    void seek(qint64) override {}
    void setStartPosition(qint64) override {}
    qint64 position() override { return 0; }
    qint64 duration() override { return 0; }
    void setNotifyInterval(int) override {}
    QString currentFile() override { return m_playlist.value(m_index); }
    QMediaPlayer::State state() override { return QMediaPlayer::StoppedState; }
    bool isType(const QString &type) override { return type == name(); }
    bool isMediaLoaded() override { return false; }

protected:
    using MediaPlayer::MediaPlayer;

private:
    QPointer<QWidget> m_canvas;
    QStringList m_playlist;
    int m_index = 0;
    bool m_muted = false;
};
