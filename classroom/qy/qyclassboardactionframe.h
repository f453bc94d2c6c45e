#pragma once

#include "classroom/classboardactionframe.h"

#include <QPointer>

class QToolButton;

// The action bar of the Qy classroom: voice watch, network status, help,
// playback channel and volume, as 18 x 18 icon buttons.
class QyClassBoardActionFrame : public ClassBoardActionFrame
{
    Q_OBJECT

public:
    explicit QyClassBoardActionFrame(QWidget *parent = nullptr);

    void setup() override;
    void restoreVolume() override;
    void classStatusUpdated(const ClassEntry *entry) override;
    void updatePlaybackChannelButton(bool visible) override;
    QWidget *networkStatusWidget() override;
    void onPlaybackChannel(bool shown) override;

    QToolButton *networkButton() const;
    // An 18 x 18 transparent button with the two images from
    // ":/icon/images/"; the tooltip is the UI string of the key.
    static QToolButton *createIconButton(const QString &objectName, const QString &tooltipKey,
                                         const QString &imageName, const QString &hoverImageName,
                                         QWidget *parent = nullptr);

private:
    QPointer<QToolButton> m_networkButton;
    QPointer<QToolButton> m_helpButton;
    QPointer<QToolButton> m_voiceWatchButton;
    QPointer<QToolButton> m_playbackButton;
    QPointer<QToolButton> m_volumeButton;
    bool m_setupDone = false;
};
