#pragma once

#include <QDialog>
#include <QFrame>
#include <QPointer>

class ClassEntry;
class NetworkPopupView;
class QBoxLayout;
class QHBoxLayout;
class QLabel;
class QSlider;
class QToolButton;

// The speaker volume pop-up of the class board's action bar: a slider that
// reports every move and closes (and deletes itself) when it loses the
// activation. GUI thread only.
class VolumePopupView : public QDialog
{
    Q_OBJECT

public:
    explicit VolumePopupView(QWidget *parent = nullptr);

    // Builds the window and its slider; the creator calls it once.
    virtual void setup();
    // Takes the current volume and shows the pop-up at the anchor.
    virtual void syncVolume(QWidget *anchor);
    // Moves the slider without reporting the move.
    void setVolume(int value);
    QSlider *slider() const { return volumeSlider; }

signals:
    void signal_volumeChanged(int volume);
    void signal_hide();

public slots:
    void valueChanged(int value);

protected:
    bool event(QEvent *event) override;
    void hideEvent(QHideEvent *event) override;

    QSlider *volumeSlider = nullptr;
};

// The action bar in the class board's header: the variant's row of tool
// buttons (volume, network status, help, device check, ...) in an "active"
// set while the class waits or runs and an "inactive" set afterwards. It
// owns the classroom's speaker volume: the system speaker's when the stream
// service can set it, else the service's playback volume, kept in the local
// data for the next class. GUI thread only.
class ClassBoardActionFrame : public QFrame
{
    Q_OBJECT

public:
    explicit ClassBoardActionFrame(QWidget *parent = nullptr);

    // Builds both button sets (the variant fills them) and follows the
    // speaker's mute state and volume.
    virtual void setup();
    // Hides both sets and closes the pop-ups (the board was reset).
    virtual void updateFrames();
    virtual void classStatusUpdated(const ClassEntry *entry);
    virtual void classStarted(const ClassEntry *entry);
    virtual void classEnd(const ClassEntry *entry);
    virtual void hideNetworkStatus() = 0;
    virtual void showNetworkStatus() = 0;
    // The content area switched to the document or to the core video.
    virtual void onContentSlide();
    virtual void onContentVideo();
    // Kept for a variant's help button; nothing calls it through the board.
    virtual void enableHelp();
    // Re-applies the stored volume once the stream service is initialised.
    virtual void restoreVolume();
    virtual QLabel *createSeparator();
    // A replay video is ready (true) or the class was (re)joined or ended.
    virtual void updatePlaybackChannelButton(bool replayReady);
    // The network status widget the header places; null in the base.
    virtual QWidget *networkStatusWidget();

    // The volume to start with: the stored one, else 40 (system) or 80 (playback).
    int storedVolume() const;
    int volume() const { return m_volume; }
    bool isVolumeSilent() const { return m_volumeSilent; }
    bool isSpeakerMuted() const { return m_speakerMuted; }
    VolumePopupView *volumePopup() const;
    NetworkPopupView *networkPopup() const;
    void showActiveFrame(bool active);
    // Image and hover image from ":/icon/images/" at the button's size (20
    // for a size that is not positive); null is ignored.
    static void setIconButtonStyle(QToolButton *button, const QString &image, const QString &hoverImage);

signals:
    void signal_checkDevices();
    void signal_help();
    void signal_voiceWatchStatus(bool on);

public slots:
    void showVolumePopupView();
    void showNetworkPopView();
    virtual void setVolumButtonState(bool highlight);
    void volumeSliderHide();
    void adjustVolume(int volume);
    void onSpeakerMuteChanged(bool muted);
    void onSpeakerVolumeChanged(int volume);

protected:
    virtual void fillActiveFrame(QBoxLayout *layout) = 0;
    virtual void fillInactiveFrame(QBoxLayout *layout) = 0;
    virtual QToolButton *createButton(const QString &objectName, const QString &tooltipKey);
    virtual VolumePopupView *createVolumePopupView() = 0;

    // Whether the system speaker's volume is the classroom's volume.
    static bool usesSystemVolume();
    static void applyVolume(int volume);

    QHBoxLayout *m_layout = nullptr;
    int m_volume = 0;
    bool m_volumeSilent = false;
    bool m_speakerMuted = false;
    QPointer<NetworkPopupView> m_networkPopView;
    QPointer<VolumePopupView> m_volumePopView;
};
