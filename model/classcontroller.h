#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

class ClassEntry;
class CommandController;
class DeviceController;

// The role policy of the current user in the current class: what the user may
// publish, share, scribble and record, the capture and recording parameters,
// the ids of the streams the user publishes and of the large-class mixed
// streams, and a few per-class flags the boards, tiles and bars consult.
//
// The client context makes the controller of the user's role whenever a user
// becomes current and hands it each class that becomes current. Every answer
// is computed on each call from the class mode, the configuration and the
// profile; only the flags and stored ids below are kept. It owns the user's
// device controller and the exit-class command. GUI thread only.
class ClassController : public QObject
{
    Q_OBJECT

public:
    enum RoomState { NotInClass = 0, Joining = 1, Joined = 2, Leaving = 3 };
    // The role whose policy a controller is; an assistant's policy is a
    // student's with changes.
    enum Role { TeacherRole, StudentRole, AssistantRole };

    ClassController();
    ~ClassController() override;

    virtual Role role() const = 0;
    // A student's controller, an assistant's included.
    bool isStudentRole() const { return role() == StudentRole || role() == AssistantRole; }
    // The stream service an assistant last asked the teacher to switch to;
    // empty for the other roles.
    virtual QString requestedStreamService() const { return QString(); }

    // Role policy; the base answers are those of a teacher unless noted.
    virtual bool isInteractive() const;
    // Interactive, and not an interactive lesson (class mode 1000).
    virtual bool isInteractiveNonIblClass() const;
    virtual bool isLargeClassTeacher() const;
    virtual bool canShareScreen() const = 0;
    virtual bool canPublishCamera() const = 0;
    // A large-class student who co-streams.
    virtual bool isLianMaiPublisher() const;
    // Profile "control.scribble" is "enabled".
    virtual bool isScribbleEnabled() const;
    virtual bool joinsScribbleRoom() const;
    // Neither a large class nor an interactive lesson.
    virtual bool isRegularClass() const;
    virtual bool showsStreamDeviceStatus() const;
    virtual bool isRecordEnabled() const;
    virtual bool isServerRecordEnabled() const;
    virtual bool isClientRecordEnabled() const;
    // Sent with the start-class request: 1 OBS-based, 2 document area,
    // 3 composite, 4 large class, 0 none.
    virtual int recordMode() const = 0;
    // 1 server recording, 2 client recording, 0 none.
    virtual int recordingKind() const;

    // Null until the client context hands a class over, and again once that
    // class is deleted; not owned.
    const ClassEntry *currentClass() const;
    virtual void setCurrentClass(ClassEntry *entry);

    // The current user's camera and screen stream ids as the running stream
    // service makes them from the record stream id (types 3 and 6; 1 and 4 for
    // the large class's backup mix); empty without a service.
    virtual QString cameraStreamId() const;
    virtual QString screenStreamId() const;
    virtual QString largeClassPrimaryStreamId() const;
    virtual QString largeClassSecondaryStreamId() const;
    virtual QString teacherStreamUrl() const;
    // The record stream id with "_7", "_4" and "_1".
    virtual QString mixStreamId() const;
    virtual QString backupScreenStreamId() const;
    virtual QString backupCameraStreamId() const;
    // The record stream id with "_5" when "largeClassH5MixStream" is
    // "enabled" and the large class's backup mix does not replace it; else empty.
    virtual QString h5MixStreamId() const;
    virtual void setTeacherStreamUrl(const QString &url);
    virtual void setLargeClassPrimaryStreamId(const QString &id);
    virtual void setLargeClassSecondaryStreamId(const QString &id);

    virtual void setSharingScreen(bool sharing);
    // Unmuting a student is refused while the screen is shared; true after
    // construction, false after reset().
    virtual void setMuteWhileSharingScreen(bool mute);
    virtual bool muteWhileSharingScreen() const;
    virtual void setHasStreamTalker(bool onStage);
    // Whether a shared screen carries the computer's sound; read by the
    // unmute warnings.
    void setSpeakerCaptureOn(bool on) { m_speakerCaptureOn = on; }
    bool isSpeakerCaptureOn() const { return m_speakerCaptureOn; }
    // Configuration "maxAuthNumber" as a decimal number; 8 when absent or not a number.
    virtual int maxAuthNumber() const;
    // Room state 0 and every flag false (the mute-while-sharing flag too).
    virtual void reset();

    int roomState() const { return m_roomState; }
    void setRoomState(int state) { m_roomState = state; }
    // Never null.
    DeviceController *deviceController() const { return m_deviceController.get(); }
    CommandController *exitClassCommand() const { return m_exitClassCommand.get(); }
    bool isSharingScreen() const { return m_sharingScreen; }
    bool hasStreamTalker() const { return m_hasStreamTalker; }
    bool isTeacherJoined() const { return m_teacherJoined; }
    void setTeacherJoined(bool joined) { m_teacherJoined = joined; }
    bool isStreamTalkEnabled() const { return m_streamTalkEnabled; }
    // A forced stream-service change waits for the business server's answer.
    bool isChangingStreamService() const { return m_changingStreamService; }
    void setChangingStreamService(bool changing) { m_changingStreamService = changing; }
    void setStreamTalkEnabled(bool enabled) { m_streamTalkEnabled = enabled; }

    // "<app id>_<lesson id of the current class>_<current user id>".
    QString makeRecordStreamId() const;

    // Capture and recording settings, read from the configuration on every
    // call and kept within the ranges the encoders take.
    int captureBitrate() const;
    int captureFps() const;
    int previewCaptureBitrate() const;
    int previewCaptureFps() const;
    int screenShareBitrate() const;
    int screenCaptureFps() const;
    int recordVideoBitrate() const;
    int recordFps() const;

protected:
    // The client context's class mode (1 when there is no context).
    static int classMode();
    // The configuration value; empty without a context.
    static QString config(const QString &key);

private:
    std::unique_ptr<DeviceController> m_deviceController;
    std::unique_ptr<CommandController> m_exitClassCommand;
    QPointer<ClassEntry> m_currentClass;
    int m_roomState = NotInClass;
    bool m_sharingScreen = false;
    bool m_muteWhileSharing = true;
    bool m_teacherJoined = false;
    bool m_hasStreamTalker = false;
    bool m_speakerCaptureOn = true;
    bool m_streamTalkEnabled = false;
    bool m_changingStreamService = false;
};
