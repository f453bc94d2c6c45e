#pragma once

#include "im/communicatorbase.h"

#include <QJsonObject>
#include <QMetaType>
#include <QString>
#include <QVector>

// One member as the member-list signals carry it.
struct OnlineMemberItem
{
    QString uid;
    QString username;
    QString avatar;
    int device = 0;
    int talkNum = 0;
    bool handup = false;
    bool canTalk = false;

    // From a member object; idKey is "uid" in list data, "userid" in state changes.
    static OnlineMemberItem fromJson(const QJsonObject &object, const QString &idKey);
};
Q_DECLARE_METATYPE(OnlineMemberItem)

// The online member list's side of the control page: asks the page for the
// members, collects the records its replies deliver, reports members entering
// and leaving, and relays the chat page's mute notices. Published in the page
// as "onlinemeber". Created by the channel manager with the view as parent.
class OnlineListCommunicator : public CommunicatorBase
{
    Q_OBJECT

public:
    explicit OnlineListCommunicator(QObject *parent = nullptr);

    // Asks for the online list; repeated after the login when logged out.
    void sendMemberListReq();
    // Asks for the members from..to; repeated as (0, 50) after the next login
    // when logged out.
    void sendOnlineMemberListReq(int from, int to);
    // Forwards a mute operation to the chat page; nothing without one.
    void unspeakOperate(const QString &targetid, const QString &unspeak);

    static constexpr int pageSize = 50;

public slots:
    void injectJavaScriptObjects() override;
    void reset() override;
    void onPageReady(bool login) override;

    // ---- called by the control page ----
    void onRecvOnlineMemberData(const QString &dataArray);
    void onRecvMemberStateChange(const QString &userdata);
    // ---- called by the chat page ----
    void onUnspeakList(const QString &unspeaklist);
    void onUnspeakResult(const QString &targetid, const QString &unspeak, int result);
    void onUnspeakNotify(const QString &targetid, const QString &unspeak);
    void onSelfUnspeakNotify(const QString &unspeak);
    void onChatLogInSuccess(int state);

signals:
    void signal_recvOnlineMembersList(const QVector<OnlineMemberItem> &members, const QString &unspeakList);
    void signal_StudentEnterRoom(const OnlineMemberItem &userinfo);
    void signal_StudentOffline(const QString &userid, bool islogout);
    void sigUnspeakList(const QString &unspeakList);
    void sigUnspeakOpResult(const QString &targetid, const QString &unspeak, int result);
    void sigUnspeakNotify(const QString &targetid, const QString &unspeak);
    void sigSelfUnspeakStateNotify(bool prohibit);
    // Declared for listeners of the whole list; nothing emits it.
    void recvOnlineMembers(const QVector<OnlineMemberItem> &members);

private:
    bool webDebug() const;
    void runScript(const QString &script);

    bool pendingRequest = false;
    QVector<OnlineMemberItem> members;
    bool requested = false;
};
