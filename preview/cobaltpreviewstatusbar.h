#pragma once

#include "preview/previewstatusbar.h"

class QHBoxLayout;

// The Cobalt line's status overlay on a one-to-one tile: a row of state
// icons (microphone closed, scribble authorised) at the top left, the
// network level and the speaking volume, two authorisation icons at the top
// right, and a weak-network strip along the bottom. The network level and
// the strip follow the holder's stream quality. Hidden until the tile's
// video renders. The caller runs setupUi. GUI thread only.
class CobaltPreviewStatusBar : public PreviewStatusBar
{
    Q_OBJECT

public:
    CobaltPreviewStatusBar(QWidget *parent, VideoHolder *holder);

    void setupUi() override;
    void notifyMicStatus(int status) override;
    void notifyScribbleAuthorized(bool authorized) override;

    QHBoxLayout *iconLayout() const { return m_iconLayout; }
    int iconCount() const { return m_iconCount; }

public slots:
    void setWeakNetworkLabelInvisible();
    void updateAuthIcon(bool authorized, bool docMode);
    void onPreviewRendered() override;
    void onPreviewReseted() override;
    void onStreamDeviceStatusUpdated(StreamType streamType, StreamDeviceStatus status) override;
    void onRewardedChanged(const QString &userId, int allCount, int userCount) override;
    void onPlayerVolumeChanged(StreamVolumeLevel level) override;
    void onRewardCountChanged(int count);
    void updateNetworkQuantityView(int level);
    void updateNetworkQuantityLabel(int level);
    void updateWeakNetworkLabel(int level);

private:
    // The holder's stream quality as a network level: 1 and 2 are good (3),
    // 3 medium (2), 4 weak (1); other qualities say nothing.
    void onHolderQualityChanged(StreamQuality quality);
    VolumeIndicationLabel *makeLabel(const QString &name, const QString &image);
    void addIcon(QWidget *icon);
    void removeIcon(const QString &name);
    void clearIcons();

    QHBoxLayout *m_iconLayout = nullptr;
    int m_iconCount = 0;
    QLabel *m_weakNetworkLabel = nullptr;
    VolumeIndicationLabel *m_authDocLabel = nullptr;
    VolumeIndicationLabel *m_authScribbleLabel = nullptr;
    VolumeIndicationLabel *m_networkQuantityLabel = nullptr;
    VolumeIndicationLabel *m_volumeLevelLabel = nullptr;
    VolumeIndicationLabel *m_micClosedIcon = nullptr;
    VolumeIndicationLabel *m_scribbleAuthorizedIcon = nullptr;
};
