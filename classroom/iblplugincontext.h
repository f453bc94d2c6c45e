#pragma once

#include "model/plugincontext.h"
#include "im/onlinelistcommunicator.h"

#include <QVector>

#include <memory>

class IBLTeacherClassBoard;

// The plugin context of interactive lessons (class mode 1000). With a
// teacher board attached it keeps an IBLTeacherClassBoard beside it and
// forwards the room's members, the test commands, the class's join and
// start, newly joined users and the lesson page's messages to it; it carries
// the lesson's "interactiveCmd" messages both ways and makes the lesson
// page's bridge. A student's client only answers the room status.
// GUI thread only.
class IBLPluginContext : public PluginContext
{
    Q_OBJECT

public:
    IBLPluginContext();
    // The IBL board goes before the base.
    ~IBLPluginContext() override;

    // A teacher board replaces the IBL board (and its state) with a new one.
    void attachClassBoard(ClassBoard *board) override;
    // From the first session on, the room's interactive commands arrive.
    void attachStreamSession(StreamSession *session) override;
    // "start.test" and "stop.test" with the body's "tid".
    void onClassCommand(const QString &cmd, const QString &body) override;
    void joinClassRoom(const ClassEntry *currentClass) override;
    // An ongoing class asks to be started, any other reports its status.
    void checkRoomStatus(const ClassEntry *classEntry) override;
    void onUserJoined(User *user) override;
    void classStarted(const ClassEntry *classEntry) override;
    void classStatusUpdated(const ClassEntry *classEntry) override;
    // A "docSendMessage" whose content has "msg" and "body" goes to the board.
    void sendDocMessage(const QString &command, const QString &body) override;
    OvDocJSSDK *createDocJSSDK(QWebView *view, SlideAdapter *adapter) override;

    // Sends {"api":"interactiveCmd", "command": command, ...} to the target
    // user, or to the room when the target is empty.
    void sendInteractiveCmd(const QString &command, const QString &targetUserId);
    // Asks the "OnlineMember" communicator for the room's member list.
    void requestOnlineMembers();
    // Null on a client without a teacher board.
    IBLTeacherClassBoard *teacherClassBoard() const;
    // Makes the IBL board over the given board whatever its kind (the
    // member-list tests use a plain board).
    void setTeacherClassBoard(ClassBoard *board);

public slots:
    void onMessageReceived(const QString &message);
    void onRecvOnlineMembers(const QVector<OnlineMemberItem> &members);
    void onMemberEnterRoom(const OnlineMemberItem &member);
    void onMemberOffline(const QString &uid, bool isLogout);

private:
    std::unique_ptr<IBLTeacherClassBoard> m_teacherBoard;
    bool m_messagesConnected = false;
};
