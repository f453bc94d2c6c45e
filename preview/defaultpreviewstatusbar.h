#pragma once

#include "preview/previewstatusbar.h"

class ClassRewardStatusView;
class QHBoxLayout;

// The status bar the actors' frames give every tile: volume and network
// icons on the right, the class reward count in one-to-one classes.
class DefaultPreviewStatusBar : public PreviewStatusBar
{
    Q_OBJECT

public:
    DefaultPreviewStatusBar(QWidget *parent, VideoHolder *holder);

    void setupUi() override;
    void notifyMicStatus(int status) override;
    void notifyScribbleAuthorized(bool authorized) override;

public slots:
    void onPreviewRendered() override;
    void onPreviewReseted() override;
    void onStreamDeviceStatusUpdated(StreamType streamType, StreamDeviceStatus status) override;
    void onRewardedChanged(const QString &userId, int allCount, int userCount) override;
    void onRewardCountChanged(int count);

private:
    void clearLeftArea();

    QHBoxLayout *m_leftLayout = nullptr;
    int m_leftCount = 0;
    VolumeIndicationLabel *m_rewardIconLabel = nullptr;
    ClassRewardStatusView *m_rewardCountView = nullptr;
};
