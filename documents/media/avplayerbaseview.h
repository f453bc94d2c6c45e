#pragma once

#include <QMediaPlayer>
#include <QPointer>
#include <QRect>
#include <QStringList>
#include <QWidget>

class ChangeMediaPlayerPopupView;
class MediaPlayer;
class QFrame;
class QLabel;
class QPushButton;
class QSlider;
class WindowSnapShotProvider;

// The window that plays one audio or video document in class around one core
// media player. In master mode (the teacher's document) its controls work
// and every state change, seek and recovery is emitted as signal_controlUpdated;
// in follower mode (a student's) it applies the teacher's play commands and
// emits signal_requestSynch whenever it is unsure of the teacher's state.
// Stalls, errors and core-player changes are handled here; the looks build
// the widgets. GUI thread only.
class AVPlayerBaseView : public QWidget
{
    Q_OBJECT

public:
    AVPlayerBaseView(QWidget *parent, bool master);
    ~AVPlayerBaseView() override;

    virtual void setupView() = 0;
    // urlText holds one or several alternative urls joined by ";".
    virtual bool open(const QString &urlText);
    virtual void close();
    virtual void show();
    // Pauses, hides and emits signal_hidden.
    virtual void hide();
    virtual void setFullScreen(bool fullScreen);
    virtual void setTitle(const QString &title);
    // The teacher's state applied on a follower: play or pause at position (s).
    virtual void play(bool play, int position);
    virtual void setResumePosition(int seconds);
    virtual bool isViewFullScreen();

    void setVisible(bool visible) override;

    // The board's container; the view watches its events.
    void installContainerFilter(QWidget *container);
    // The core position in seconds, at least the resume position.
    int positionSeconds();
    // The core play state (0 stopped, 1 playing, 2 paused); 0 without a core.
    int state();
    bool isPlaying();
    bool isMaster() const { return m_master; }
    bool isPreloading() const { return m_preloading; }
    bool isLoaded() const { return m_loaded; }
    bool isLoading() const { return m_loading; }
    // Feeds the core player's frames to provider (null stops it).
    void setVideoDataOutput(WindowSnapShotProvider *provider);
    MediaPlayer *corePlayer() const { return m_player; }
    QStringList urls() const { return m_urls; }
    int urlIndex() const { return m_urlIndex; }
    QString hintKey() const { return m_hintKey; }
    QString statusText() const { return m_statusText; }
    int openMark() const { return m_openMark; }

    // The waits before a requested resync and an automatic core change.
    void setWaits(int resyncMs, int coreChangeMs);

signals:
    void signal_controlUpdated(int playState, int position);
    void signal_geometryUpdated(bool fullScreen, const QRect &geometry);
    void signal_hidden();
    void signal_activated();
    void signal_requestSynch();
    void signal_requestProgress();
    void signal_loaded();
    void signal_status_error(int error, const QString &errorString);

public slots:
    virtual void durationChanged(qint64 duration);
    virtual void positionChanged(qint64 progress);
    virtual void stateChanged(QMediaPlayer::State state, QMediaPlayer::State oldState);
    virtual void advance(int seconds);
    virtual void seek(int seconds);
    virtual void onVideoDataOutput(const char *data, int width, int height, int format);
    virtual void onMediaDownloaded();
    virtual void onMediaDownloading();
    virtual void onMediaDownloadFailed(int error, const QString &errorString);
    void bufferingProgress(int progress);
    virtual void showHint(const QString &hintKey, bool canRetry);
    void showHint(const QString &hintKey) { showHint(hintKey, false); }
    virtual void onRetry();
    virtual void onError(int errorCode, const QString &errorMessage);
    virtual void onErrorResumed(int errorCode);
    virtual void onChangeCorePlayer();
    virtual void onChangeCorePlayerByUser();
    virtual void togglePlay();
    virtual void loaded();
    virtual void play();
    virtual void playFinished();
    virtual void minimize();
    virtual void refresh();
    virtual bool changeCorePlayer(bool autoChange);
    void adjustChangeCorePlayerPopupView();
    void onNetworkReconnected();
    virtual void adjustNormalSize();

protected:
    // The board's capture the view feeds, if any.
    WindowSnapShotProvider *snapshotProvider() const;
    virtual void reset();
    virtual bool innerOpen(const QString &url);
    virtual void reopenFile();
    virtual void attachCanvas();
    virtual void updatePlayButton() = 0;
    virtual QFrame *setupHint(QWidget *parent);

    bool eventFilter(QObject *watched, QEvent *event) override;

    // Emits signal_geometryUpdated with the full-screen state and the geometry.
    virtual void notifyGeometry();
    // A drag of the window by a widget's mouse events: a left press starts it
    // (the press kept relative to the window), a move follows the pointer
    // inside the container, a release after a move notifies the geometry.
    // Moves without a press, or all of them while locked, are consumed (true).
    bool filterDrag(QEvent *event, bool locked);
    // The seek slider's mouse and arrow keys: a left release seeks to the
    // handle's value while dragged, else to the clicked point; Left and Right
    // go 5 s back and forth.
    void filterSliderEvent(QEvent *event);
    // The window's place in the container, kept at its first activation.
    QRect normalGeometry() const { return m_normalGeometry; }

    void createPlayer(const QString &name);
    void setStatus(const QString &text);
    void moveWithinContainer(const QPoint &globalPoint);
    QPushButton *createButton(const QString &objectName, const QSize &size, const QString &icon,
                              const QString &hoverIcon, const QString &tooltipKey = QString());
    static void setButtonStyle(QPushButton *button, const QString &icon, const QString &hoverIcon,
                               const QString &tooltipKey = QString());
    // "mm:ss", or "hh:mm:ss" when the duration is above an hour.
    QString timeText(int seconds) const;
    static bool isLargeClassWithoutMix();
    // The UI string of key, or the key itself where the tables have none.
    static QString uiText(const QString &key);

    QWidget *m_contentWindow = nullptr;
    QPointer<QWidget> m_container;
    QSlider *m_slider = nullptr;
    QLabel *m_titleLabel = nullptr;
    QLabel *m_durationLabel = nullptr;
    QLabel *m_positionLabel = nullptr;
    QPushButton *m_playButton = nullptr;
    QPushButton *m_minimizeButton = nullptr;
    QPushButton *m_refreshButton = nullptr;
    QPushButton *m_changeCoreButton = nullptr;
    ChangeMediaPlayerPopupView *m_changeCorePopup = nullptr;
    QLabel *m_hintLabel = nullptr;
    QPushButton *m_hintActionButton = nullptr;
    QFrame *m_hintFrame = nullptr;
    QString m_title;
    int m_resumePosition = 0;
    int m_durationSeconds = 0;
    bool m_moved = false;
    bool m_dragging = false;
    QPoint m_pressPosition;

private:
    int preferredUrlIndex() const;
    void rememberVodUrlHost();
    void autoHandleError(int error);
    bool tryNextUrl();
    void reportPlayerChange(bool autoChange, const QString &from, const QString &to);
    void innerSeek(int seconds);
    void emitControlUpdate(int playState, int position);
    void requestSynchLater();

    MediaPlayer *m_player = nullptr;
    bool m_master;
    QStringList m_urls;
    int m_urlIndex = 0;
    QString m_statusText;
    qint64 m_durationMs = 0;
    qint64 m_lastPosition = -1;
    int m_repeatCount = 0;
    qint64 m_seekTarget = -1;
    qint64 m_restorePosition = 0;
    bool m_needRestore = false;
    QString m_openPlayerName;
    bool m_loading = false;
    bool m_preloading = false;
    bool m_loaded = false;
    bool m_opened = false;
    bool m_controlUpdatePending = false;
    int m_openMark = 0;
    bool m_popupShown = false;
    bool m_changingCore = false;
    // One automatic core change per opening: a change that yields a player
    // of the same name would otherwise change again at every error.
    bool m_autoChangedThisOpening = false;
    QPointer<WindowSnapShotProvider> m_snapshotProvider;
    QMetaObject::Connection m_videoDataConnection;
    QString m_hintKey;
    QRect m_normalGeometry;
    int m_resyncDelayMs = 1000;
    int m_coreChangeDelayMs = 1;
};
