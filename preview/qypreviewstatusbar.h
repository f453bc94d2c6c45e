#pragma once

#include "preview/previewstatusbar.h"

#include <QHash>
#include <QSet>

class PreviewVideoHolder;
class QHBoxLayout;

// The Qy status strip along the top of a tile: the student's reward badge,
// the microphone and volume state, whether the student may scribble and,
// by class and role, ending a co-hosting student's turn (large class), the
// network quality and the assistant's remote device check. Hidden until
// the tile's video renders. The caller runs setupUi. GUI thread only.
class QyPreviewStatusBar : public PreviewStatusBar
{
    Q_OBJECT

public:
    QyPreviewStatusBar(QWidget *parent, VideoHolder *holder);

    void setupUi() override;
    void notifyMicStatus(int status) override;
    void notifyScribbleAuthorized(bool authorized) override;
    bool hasActiveSource() const override;

    int barHeight() const { return m_barHeight; }
    int iconWidth() const { return m_iconWidth; }

public slots:
    void onPreviewRendered() override;
    void onPreviewReseted() override;
    void onStreamDeviceStatusUpdated(StreamType streamType, StreamDeviceStatus status) override;
    void onRewardedChanged(const QString &userId, int allCount, int userCount) override;
    virtual void onStreamAuthorizedChanged();
    virtual void onStopStreamTalk();
    void remoteCheckDevices();

private:
    QPushButton *makeButton(const QString &name, const QString &image, const QString &hoverImage,
                            const QString &toolTip);
    VolumeIndicationLabel *makeLabel(const QString &name, const QSize &size, const QString &image);
    bool isPartialSmallClass() const;
    PreviewVideoHolder *previewHolder() const;
    void showRewardBadge(int count);

    VolumeIndicationLabel *m_authorizationLabel = nullptr;
    VolumeIndicationLabel *m_rewardImageLabel = nullptr;
    VolumeIndicationLabel *m_rewardCountLabel = nullptr;
    QPushButton *m_stopCohostButton = nullptr;
    QPushButton *m_checkDevicesButton = nullptr;
    int m_barHeight = 26;
    int m_iconWidth = 23;
    int m_iconHeight = 23;
    // Students' reward counts as the notifications told them, and those
    // asked for and not yet told.
    QHash<QString, int> m_knownRewards;
    QSet<QString> m_askedRewards;
};
