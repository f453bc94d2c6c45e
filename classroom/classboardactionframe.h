#pragma once

#include <QFrame>

class ClassEntry;

// The action bar of the class board: help, device check, voice watch and
// the playback-channel choice. The base shows nothing of its own; the
// classroom variants fill it.
class ClassBoardActionFrame : public QFrame
{
    Q_OBJECT

public:
    explicit ClassBoardActionFrame(QWidget *parent = nullptr);

    virtual void setup();
    // Re-applies the stored speaker or playback volume.
    virtual void restoreVolume();
    virtual void classStarted(const ClassEntry *entry);
    virtual void classEnd(const ClassEntry *entry);
    // Enables the bar while the class is active, disables it otherwise.
    virtual void classStatusUpdated(const ClassEntry *entry);
    virtual void updatePlaybackChannelButton(bool visible);
    // The network status widget of the bar; null in the base.
    virtual QWidget *networkStatusWidget();
    virtual void updateFrames();
    // Content notifications: empty in the base.
    virtual void onContentVideo();
    virtual void onContentSlide();
    virtual void onPlaybackChannel(bool shown);

signals:
    void signal_help();
    void signal_checkDevices();
    void signal_voiceWatchStatus(bool on);
};
