#pragma once

#include "model/streamtypes.h"

#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>

class PreviewFrame;
class User;

// The model behind one video tile: who is shown, which source feeds the
// picture (0 none, 1 the local camera capture, 2 a stream player, 3 a capture
// adapter shown as a still picture), which tile the picture goes into and
// which stream types (bit 1 camera video, bit 2 audio, bit 4 screen video)
// the tile stands for. Once started (onRendered) it passes the member's
// device status, volume and stream quality on to the tile's bars.
//
// Every pointer is weak: tiles, members and sources are owned elsewhere and
// read as null once deleted. The stream layer's hub may emit from library
// threads; the holder connects to it automatically, so those emissions reach
// it queued on the GUI thread. GUI thread only.
class VideoHolder : public QObject
{
    Q_OBJECT

public:
    enum SourceKind { NoSource = 0, CameraSource = 1, PlayerSource = 2, ImageSource = 3 };

    // The primary view's holder: empty, reset once.
    explicit VideoHolder(QObject *parent = nullptr);
    // A tile's holder; asks the class reward for the member's reward.
    VideoHolder(User *user, int sourceKind, QObject *source, PreviewFrame *frame, unsigned streamTypes,
                QObject *parent = nullptr);
    ~VideoHolder() override;

    virtual void setPreviewFrame(PreviewFrame *frame);
    // Takes the picture away from the tile (only where the source still
    // draws into this tile) and empties the holder.
    virtual void reset();
    // Starts the source into the tile; the owner calls it once user, source
    // and tile are set.
    virtual void onRendered();
    virtual QString streamName() const;

    User *user() const;
    QString userId() const;
    void setUser(User *user);
    PreviewFrame *previewFrame() const;
    QObject *source() const { return m_source.data(); }
    int sourceType() const { return m_sourceType; }
    // Stores both and does nothing else.
    void setSource(int sourceType, QObject *source);
    unsigned streamTypes() const { return m_streamTypes; }
    // Without camera video the tile's device-status hint goes.
    void setStreamTypes(unsigned mask);
    bool isRendered() const { return m_rendered; }
    bool isPrimary() const { return m_primary; }
    void setPrimary(bool primary) { m_primary = primary; }

    // The member's device statuses from the class's device controller; 0
    // without a member.
    StreamDeviceStatus cameraState() const;
    StreamDeviceStatus microphoneState() const;

    void setStreamDeviceStatus(StreamType streamType, StreamDeviceStatus status);

signals:
    void signal_reseted();
    void signal_rendered();
    void signal_streamDeviceStatusUpdated(StreamType streamType, StreamDeviceStatus status);
    void signal_volumeChanged(StreamVolumeLevel level);
    void signal_streamQualityChanged(StreamQuality quality);

public slots:
    void onStreamDeviceStatusUpdated(const QString &actorId, StreamType streamType, StreamDeviceStatus status);
    void slot_streamVolumedChanged(const QMap<QObject *, StreamVolumeLevel> &levels);
    void slot_streamQualityChanged(const QString &streamUrl, StreamQuality quality);

protected:
    // Takes the tile's render widget from the source, but only where the
    // source still draws into it: a view another tile holds is never taken.
    void detachSource();

private:
    void connectStreamSignals();

    QPointer<PreviewFrame> m_previewFrame;
    QPointer<User> m_user;
    int m_sourceType = NoSource;
    QPointer<QObject> m_source;
    unsigned m_streamTypes = 0;
    bool m_rendered = false;
    bool m_primary = false;
};

// The holder of a seat or floating tile: it adds the seat flag, the
// member's stream authorisation (0 none, 2 and 3 the two authorised kinds)
// and whether the seat's stream is shown in another view.
class PreviewVideoHolder : public VideoHolder
{
    Q_OBJECT

public:
    PreviewVideoHolder(User *user, int sourceKind, QObject *source, PreviewFrame *frame, unsigned streamTypes,
                       bool isSeat, QObject *parent = nullptr);

    void setPreviewFrame(PreviewFrame *frame) override;
    QString streamName() const override;

    bool isSeat() const { return m_isSeat; }
    int streamAuthorizeState() const { return m_authorizeState; }
    void setStreamAuthorizeState(int state);
    bool isShownElsewhere() const { return m_shownElsewhere; }
    void setShownElsewhere(bool on);

signals:
    void signal_streamAuthorizeStateChanged(PreviewVideoHolder *holder);

public slots:
    void onStreamAuthorizationAccept(const QString &userId, StreamType streamType);

private:
    bool m_isSeat = false;
    int m_authorizeState = 0;
    bool m_shownElsewhere = false;
};
