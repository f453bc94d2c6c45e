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

private:
    std::unique_ptr<CommandController> m_exitCommand;
    std::unique_ptr<DeviceController> m_deviceController;
    QPointer<ClassEntry> m_currentClass;
    int m_roomState = NotInClass;
};
