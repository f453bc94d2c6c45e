#pragma once

#include "preview/networkpopupview.h"
#include "model/streamtypes.h"

#include <QFrame>
#include <QLabel>
#include <QPointer>

class MicStatusPopupView;

class QEvent;
class QPushButton;
class VideoHolder;

// A label that paints an image scaled into its whole rectangle, or the
// label's own painting while it has none.
class VolumeIndicationLabel : public QLabel
{
    Q_OBJECT

public:
    explicit VolumeIndicationLabel(QWidget *parent = nullptr);

    void setImagePath(const QString &path);
    QString imagePath() const { return m_imagePath; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_imagePath;
};

// The strip along the top edge of a tile: the member's microphone volume,
// the network quality of the member's stream and, for the student watching
// the own tile, toasts when the teacher grants or withdraws the scribble
// tools. Subclasses build the widgets. GUI thread only.
class PreviewStatusBar : public QFrame
{
    Q_OBJECT

public:
    // The creator calls setupUi next.
    PreviewStatusBar(QWidget *parent, VideoHolder *holder);
    ~PreviewStatusBar() override;

    virtual void setupUi() = 0;
    virtual void notifyMicStatus(int status);
    virtual void notifyScribbleAuthorized(bool authorized) = 0;
    virtual void setVideoHolder(VideoHolder *holder);
    virtual bool hasActiveSource() const;

    void setVisible(bool visible) override;
    // Whether the bar's network pop-up is open.
    bool isNetworkPopupOpen() const { return !m_networkPopup.isNull(); }
    NetworkPopupView *networkPopup() const { return m_networkPopup.data(); }
    bool isMicStatusPopupOpen() const { return !m_micStatusPopup.isNull(); }
    int micStatus() const { return m_micStatus; }
    QLabel *volumeLabel() const { return m_volumeLabel; }
    QPushButton *networkButton() const { return m_networkButton; }
    // A mouse-button release whose global position lies on the visible
    // network button (its edges included) clicks the button; any other
    // event is left alone. A frame laid over the bar hands its releases on.
    void forwardMouseRelease(QEvent *event);

public slots:
    virtual void onPreviewRendered();
    virtual void onPreviewReseted();
    virtual void onStreamDeviceStatusUpdated(StreamType streamType, StreamDeviceStatus status) = 0;
    virtual void onRewardedChanged(const QString &userId, int allCount, int userCount) = 0;
    virtual void onOperationAuthorized(const QString &userId, bool authorized);
    virtual void onPlayerVolumeChanged(StreamVolumeLevel level);
    virtual void onStreamQualitChanged(StreamQuality quality);
    virtual void showNetworkPopView();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

    void connectHolder();
    bool isPrimaryScreenShare() const;

    QPointer<VideoHolder> m_holder;
    bool m_visibleWanted = true;
    bool m_wasAuthorized = false;
    int m_micStatus = 1;
    VolumeIndicationLabel *m_volumeLabel = nullptr;
    QPushButton *m_networkButton = nullptr;
    QPointer<NetworkPopupView> m_networkPopup;
    QPointer<MicStatusPopupView> m_micStatusPopup;
};
