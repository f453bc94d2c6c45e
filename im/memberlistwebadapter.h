#pragma once

#include "widgets/webadapter.h"

#include <QDateTime>
#include <QMap>
#include <QString>
#include <QTimer>

class OnlineListCommunicator;

// The bridge object of the large class's member-list page, published to it as
// "webAdapter". The page asks through the public slots for the member list, a
// chat mute of one student or of everybody, a co-streaming invitation and the
// co-streaming switch; the member-list view pushes single changes into the
// page through the operations below. Every ten seconds it asks the online
// member communicator for a fresh list, loaded page or not.
//
// Every string placed into a page call is escaped for a JavaScript string
// literal. Owned by the member-list view; GUI thread only.
class MemberListWebAdapter : public WebAdapter
{
    Q_OBJECT

public:
    MemberListWebAdapter(QWebView *view, const QString &name);
    ~MemberListWebAdapter() override;

    static constexpr int refreshIntervalMs = 10000;

    // Tells the page a student's stream authorisation; answers the student's
    // pending invitation, if any, with its duration.
    void updateUserStreamAuthorization(const QString &userId, int streamType);
    void updateUserHandupState(const QString &userId, bool handup);
    void notifyStreamTalk(bool enabled);
    void setStudentTalkNum(const QString &userId, int talkNum);
    // Forgets the invitations not yet answered.
    void clearPendingInvites();
    bool hasPendingInvite(const QString &userId) const { return pendingInvites.contains(userId); }

signals:
    // The page asked for everything; the view pushes it.
    void signal_readyToRefresh();

public slots:
    // ---- called by the page (and the refresh timer) ----
    void onRefreshStudentList();
    void getUserList();
    // {"toAll": "true"|"false", "uid": ..., "mute": "true"|"false"}
    void setMsgAuth(const QString &cmd);
    // {"uid": ..., "type": n}; a second call for a student with a pending
    // invitation withdraws it.
    void setAudioAndVideoAuth(const QString &cmd);
    void enableStreamTalk(bool enabled);

private:
    static OnlineListCommunicator *onlineList();

    QTimer refreshTimer;
    QMap<QString, QDateTime> pendingInvites;
};
