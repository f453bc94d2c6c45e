#pragma once

#include <QObject>
#include <QPointer>

#include <memory>

class ClassEntry;
class CommandController;

// The class controller of the current user's role. The client context makes
// the one of the role whenever a user becomes current and hands it each class
// that becomes current. It owns the exit-class command. GUI thread only.
class DeviceController;

class ClassController : public QObject
{
    Q_OBJECT

public:
    enum RoomState { NotInClass = 0, Joining = 1, Joined = 2, Leaving = 3 };

    ClassController();
    ~ClassController() override;

    // The exit-class command; never null.
    CommandController *exitCommand() const { return m_exitCommand.get(); }
    // The devices of the class: whether they were tested; never null.
    DeviceController *deviceController() const { return m_deviceController.get(); }

    int roomState() const { return m_roomState; }
    void setRoomState(int state) { m_roomState = state; }

    // Null until the client context hands a class over, and again once that
    // class is deleted; not owned.
    const ClassEntry *currentClass() const;
    virtual void setCurrentClass(ClassEntry *entry);

    virtual bool isServerRecordEnabled() const { return false; }
    virtual bool isClientRecordEnabled() const { return false; }
    bool isRecordEnabled() const { return isClientRecordEnabled() || isServerRecordEnabled(); }
    // Sent with the start-class request: 1 when recording is enabled, else 0.
    virtual int recordMode() const;

    // The current user's camera and screen stream ids as the running stream
    // service makes them (types 3 and 6; 1 and 4 for the large class's backup
    // mix); empty without a service.
    QString cameraStreamId() const;
    QString screenStreamId() const;
    // "<app id>_<lesson id>_<current user id>", and the mix, screen and camera
    // record stream ids built on it ("_7", "_4", "_1").
    QString makeRecordStreamId() const;
    virtual QString mixRecordStreamId() const;
    virtual QString screenRecordStreamId() const;
    virtual QString cameraRecordStreamId() const;

    // A student stream talker is on stage; co-streaming of students is
    // enabled for the class.
    bool hasStreamTalker() const { return m_hasStreamTalker; }
    void setStreamTalker(bool onStage) { m_hasStreamTalker = onStage; }
    bool isStreamTalkEnabled() const { return m_streamTalkEnabled; }
    void setStreamTalkEnabled(bool enabled) { m_streamTalkEnabled = enabled; }

private:
    std::unique_ptr<CommandController> m_exitCommand;
    std::unique_ptr<DeviceController> m_deviceController;
    QPointer<ClassEntry> m_currentClass;
    int m_roomState = NotInClass;
    bool m_hasStreamTalker = false;
    bool m_streamTalkEnabled = false;
};
