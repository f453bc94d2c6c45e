#pragma once

#include <QPointer>
#include <QSize>
#include <QString>

class CaptureAdapter;
class ClassController;
class QWidget;
class VmMixStreamProvider;
class WindowSnapShotProvider;

// The user's own camera and screen captures in a class: made once the stream
// context is ready, sized and tuned by the class mode and the configuration,
// published under the class's stream ids and stopped when the class ends.
// The board decides where each capture is shown; this class keeps the
// captures and the rules for their sizes, encoders and publishing.
//
// The stream context keeps guarded pointers to the captures: release()
// deletes them, and the context makes new ones for the next class.
class LocalCaptures
{
public:
    LocalCaptures() = default;
    ~LocalCaptures();
    LocalCaptures(const LocalCaptures &) = delete;
    LocalCaptures &operator=(const LocalCaptures &) = delete;

    // Makes the camera capture when the controller lets the user publish
    // one, and the screen capture when it lets them share the screen and the
    // stream service can.
    void create(const ClassController *controller);
    // Stops and deletes both captures.
    void release();

    // Either may be null: not allowed, not made yet or released.
    CaptureAdapter *camera() const;
    CaptureAdapter *screen() const;

    // Set once the board published its captures in the stream room; cleared
    // when the class ends. Nothing is adjusted before.
    bool isPublished() const { return m_published; }
    void setPublished(bool published) { m_published = published; }

    // The camera's encoded size: "encodedResolution" when valid, else 640x480
    // (640x360 for a core video frame wider than 4:3 where the service can
    // encode it); a large class encodes 4:3, at most 640x480 with the backup mix.
    static QSize cameraResolution(const QWidget *coreVideoFrame);
    // A seat's capture size: "previewResolution" when valid, else 320x240
    // (320x180 for a seat wider than 4:3 where the service can encode it).
    static QSize previewResolution(const QSize &widgetSize);
    // The screen's size: in a large class "encodedResolution" or 640x480;
    // else the height "screenMaxEncodedResolution" (360 to 1080, 720 unset).
    static QSize screenResolution();

    // The camera's encoder: the controller's core-video or seat bitrate and
    // frame rate; a large class with the backup mix keeps the core video at
    // 500 kbit/s at most.
    void setCameraParameters(const ClassController *controller, bool large);
    void setScreenParameters(const ClassController *controller);

    // Publishes the capture under the stream id, unless a large class sends
    // only the backup mix.
    void publishCamera(const QString &streamId);
    void publishScreen(const QString &streamId);

    // Starts the camera at its seat size with the seat encoder. Without a
    // camera device the capture sends no picture; a large-class student's
    // camera does not send, and an assistant's is not started.
    void startCamera(const ClassController *controller);
    // Shows the camera's picture in widget and encodes it at size (a large
    // class with the backup mix sizes the camera itself too), then starts it.
    void showCamera(QWidget *widget, const QSize &size, bool large, const ClassController *controller);
    // Captures the area on the screen and follows it when it moved; in a large
    // class the provider delivers the picture.
    void captureArea(QWidget *area, WindowSnapShotProvider *provider);
    // Whether the camera capture films with the device, and whether either
    // capture records with the microphone.
    bool cameraUses(const QString &deviceId) const;
    bool microphoneUses(const QString &deviceId) const;
    // Turns the camera's picture off and on, so that it opens its device anew.
    void reopenCamera();
    // Both captures send the microphone or not.
    void enableAudio(bool enabled);
    // The voice watch: the camera capture runs with the microphone only, or
    // sends nothing and stops.
    void setVoiceWatch(bool on);
    bool isVoiceWatchOn() const { return m_voiceWatch; }
    // Stops both captures and drops their devices, once the stream context
    // exists.
    void stop();

    // The face-effect parameters: the text of "camera_effect.dat" beside the
    // program, or the default pair when it is missing or empty.
    static QString cameraEffectParams();
    // The slide source of the large-class backup mix; the caller owns it.
    static VmMixStreamProvider *makeBackupMixProvider();

private:
    // A large class that sends only the backup mix publishes neither capture.
    static bool publishesOnlyBackupMix();

    QPointer<CaptureAdapter> m_camera;
    QPointer<CaptureAdapter> m_screen;
    bool m_published = false;
    bool m_voiceWatch = false;
};
