#pragma once

#include <QHash>
#include <QImage>
#include <QMargins>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QWidget>

class ClassEntry;

struct libvlc_instance_t;
struct libvlc_media_player_t;
struct libvlc_event_t;

// Remembers how far each lesson's replay was watched, for the length of the
// process.
class CPlayPosRecorder
{
public:
    static CPlayPosRecorder &instance();

    void setPosition(const QString &lessonId, qint64 ms);
    // 0 for a lesson never recorded.
    qint64 position(const QString &lessonId) const;

private:
    CPlayPosRecorder() = default;
    QHash<QString, qint64> m_positions;
};

namespace ReplayerSpace {

// The replay window of a finished class: plays the first of its URLs that
// plays, drawing the decoded frames itself (so it needs no native video
// window), and falls back to the next URL on an error. GUI thread only; the
// decoder's callbacks run on libvlc's threads and reach the window queued.
class Replayer : public QWidget
{
    Q_OBJECT

public:
    explicit Replayer(QWidget *parent = nullptr);
    ~Replayer() override;

    // Plays the URLs in order for the lesson; a previous replay stops.
    void replay(const QString &lessonId, const QStringList &urls);
    QString lessonId() const { return m_lessonId; }
    QStringList urls() const { return m_urls; }
    // The URL playing now; empty when none plays.
    QString currentUrl() const;
    // A frame was drawn for the current replay.
    bool hasFrame() const;
    // Re-runs the window's size handling (the frame is scaled to fit).
    void refit();
    // Keeps the video out of these edges of the window (a side column laid
    // over the window's right edge, for one).
    void setLayoutMargins(int left, int top, int right, int bottom);
    QMargins layoutMargins() const { return m_margins; }
    // Stores the play position of the lesson in CPlayPosRecorder.
    void savePlayPosition();
    // False when libvlc could not start (its plugins are missing).
    bool isEngineReady() const { return m_vlc != nullptr; }

signals:
    // No URL of the lesson plays; null when the lesson is not the board's.
    void signal_noReplayVideo(const ClassEntry *entry);
    // The first frame of the lesson's replay was drawn.
    void signal_loaded(const QString &lessonId);

public slots:
    // Another replay line: the same lesson from the new URLs.
    void playbackChannelChanged(const QStringList &urls);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void playIndex(int index);
    void stopPlayer();
    void onFrameReady(int generation);
    void onPlayError(int generation);
    void reportNoVideo();

    static unsigned formatCallback(void **opaque, char *chroma, unsigned *width, unsigned *height, unsigned *pitches,
                                   unsigned *lines);
    static void *lockCallback(void *opaque, void **planes);
    static void unlockCallback(void *opaque, void *picture, void *const *planes);
    static void displayCallback(void *opaque, void *picture);
    static void eventCallback(const libvlc_event_t *event, void *opaque);

    libvlc_instance_t *m_vlc = nullptr;
    libvlc_media_player_t *m_player = nullptr;
    QString m_lessonId;
    QStringList m_urls;
    int m_index = -1;
    // Bumped for every started URL, so that late callbacks of a stopped one
    // are dropped.
    int m_generation = 0;
    bool m_loadedSent = false;
    QMargins m_margins;

    // Shared with the decoder threads.
    mutable QMutex m_frameMutex;
    QImage m_decoding;
    QImage m_frame;
    int m_frameGeneration = 0;
};

} // namespace ReplayerSpace
