#pragma once

#include "classboard/classboardactionframe.h"
#include "model/streamtypes.h"

#include <QPointer>
#include <QPushButton>

class QToolButton;

// The horizontal volume pop-up of the Qy action bar, opened below its button.
class QyVolumePopupView : public VolumePopupView
{
    Q_OBJECT

public:
    explicit QyVolumePopupView(QWidget *parent = nullptr);

    void setup() override;
    void syncVolume(QWidget *anchor) override;
};

// The action bar of the Qy classroom: while the class waits or runs, voice
// watch (an assistant in a one-to-one class), network status coloured by
// the stream quality, refreshing the classroom, volume, device check and
// help as 18 x 18 icon buttons; after the class, the replay-line chooser and
// help. Disabled until the exit-class command is enabled. GUI thread only.
class QyClassBoardActionFrame : public ClassBoardActionFrame
{
    Q_OBJECT

public:
    explicit QyClassBoardActionFrame(QWidget *parent = nullptr);

    void setup() override;
    void classStatusUpdated(const ClassEntry *entry) override;
    void classStarted(const ClassEntry *entry) override;
    void classEnd(const ClassEntry *entry) override;
    void hideNetworkStatus() override;
    void showNetworkStatus() override;
    void enableHelp() override;
    void updatePlaybackChannelButton(bool replayReady) override;
    QWidget *networkStatusWidget() override;

    QToolButton *networkButton() const;
    QPushButton *playbackButton() const { return m_playbackButton; }
    bool isVoiceWatchEnabled() const { return m_voiceWatchEnabled; }
    // The base button at 18 x 18 without focus, with the two images from
    // ":/icon/images/"; the header bar makes its own buttons with it too.
    static QToolButton *createIconButton(const QString &objectName, const QString &tooltipKey, const QString &imageName,
                                         const QString &hoverImageName, QWidget *parent = nullptr);
    // The replay lines: "vodUrls" split at ";" without empty parts.
    static QStringList playbackLines();

public slots:
    void setVolumButtonState(bool highlight) override;
    void refreshClassroom();
    void playbackChangeChannel();
    void toggleVoiceWatchStatus();
    void onStreamQualityChanged(StreamQuality quality);
    void onStreamQosChanged(const QString &streamUrl, const QString &qosJson);
    void onLargeClassPlayStatus(int status, int lineIndex);

protected:
    void fillActiveFrame(QBoxLayout *layout) override;
    void fillInactiveFrame(QBoxLayout *layout) override;
    VolumePopupView *createVolumePopupView() override;
    virtual QToolButton *createTextButton(const QString &objectName, int width);

private:
    QToolButton *createHelpButton(const QString &objectName);
    void applyPlaybackRule(const ClassEntry *entry);

    QPointer<QToolButton> m_networkButton;
    QPointer<QToolButton> m_refreshButton;
    QPointer<QToolButton> m_helpButton;
    QPointer<QToolButton> m_helpButtonInactive;
    QPointer<QPushButton> m_playbackButton;
    QPointer<QToolButton> m_voiceWatchButton;
    bool m_voiceWatchEnabled = false;
};
