#pragma once

#include "im/onlinelistcommunicator.h"
#include "model/streamtypes.h"

#include <QFrame>
#include <QList>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QSslError>
#include <QString>
#include <QVector>

#include <memory>

class ClassEntry;
class MemberListWebAdapter;
class QLabel;
class QNetworkReply;
class QTimer;
class QWebView;
class UserState;

// The cover of the member list while the channel is not logged in: a waiting
// animation over a translucent white and a text from the string table.
class MemberListMaskView : public QFrame
{
    Q_OBJECT

public:
    explicit MemberListMaskView(QWidget *parent = nullptr);

    void initUi();
    // Shows or hides the mask; a non-empty key replaces the text's key.
    void setMaskVisible(bool visible, const QString &key);
    QString currentKey() const { return textKey; }
    QString text() const;

private:
    int scale = 1;
    QLabel *textLabel = nullptr;
    QString textKey;
};

// The large class's member list: an embedded page that shows the online
// students. The view keeps the large-class student table up to date from the
// online-member communicator and the classroom's notices, and pushes the table
// and every change into the page's window.stuList; the page's requests come
// back through the MemberListWebAdapter published as "webAdapter".
//
// Every string placed into a page call is escaped for a JavaScript string
// literal; names travel as Base64 of their UTF-8 bytes. GUI thread only.
class MemberListWebView : public QFrame
{
    Q_OBJECT

public:
    explicit MemberListWebView(QWidget *parent = nullptr);
    ~MemberListWebView() override;

    // Builds the page view and its bridge and hooks the classroom's notices;
    // once.
    bool initialize();
    // Starts loading the page and ends the closed state.
    void loadPage(const QString &url);
    void showList(bool show);
    // Covers the list unless the channel is logged in; the key names the text.
    void showMask(bool show, const QString &key);
    // The class is reset: page results are ignored until the next loadPage
    // and the table is emptied.
    void closeList();
    int memberCount() const;

    QWebView *pageView() const { return webView; }
    MemberListWebAdapter *bridge() const { return webAdapter.get(); }
    // Null until the mask was first shown.
    MemberListMaskView *maskView() const { return mask; }
    bool isPageLoaded() const { return pageLoaded; }
    // The address last given to loadPage.
    QString lastPageUrl() const { return pageUrl; }

public slots:
    void loadFinished(bool ok);
    void reload();
    void onReadyToRefresh();
    void slotRecvOnlineMembers(const QVector<OnlineMemberItem> &members);
    void onRecvOnlineMembersList(const QVector<OnlineMemberItem> &members, const QString &unspeakList);
    void slotMemberEnterRoom(const OnlineMemberItem &member);
    void slotMemberOffline(const QString &userid, bool islogout);
    void slotUnspeakList(const QString &unspeakList);
    void slotUnspeakOpResult(const QString &targetid, const QString &unspeak, int result);
    void slotUnspeakNotify(const QString &targetid, const QString &unspeak);
    void slotChatLogInSuccess();
    void slotChatDisconnect();
    void slotMLWClassstatusChanged(const ClassEntry *entry);
    void onUserStreamAuthorizationAccept(const QString &userId, StreamType streamType);
    void onEnableStreamTalk(bool enabled);
    void onUserStateUpdated(const UserState *state);
    void handleSslErrors(QNetworkReply *reply, const QList<QSslError> &errors);
    // The manager's accessibility value (its enumeration is deprecated API).
    void netAccessStateChanged(int accessible);
    void slotNetworkFinished(QNetworkReply *reply);
    void recoverExperienceLessonSendMessageStatus();

private:
    enum MemberDataFlag { MemberListStored = 1, UnspeakListParsed = 2, MemberDataAll = 3 };

    void uninitialize();
    // Hooks the page's current network manager (the bridge's reload swaps it).
    void watchNetwork();
    bool isMemberListChanged(const QVector<OnlineMemberItem> &members) const;
    void storeMembers(const QVector<OnlineMemberItem> &members);
    void parseUnspeakList(const QString &text);
    // Pushes the whole table once both a member list and an unspeak list came.
    void pushWhenComplete();
    void sendMemberData2JS();
    void notifyMemberChanged(const QString &userId, const QString &type);
    void clearMembers();
    // The address on the member list's backup line for a page on its main
    // line after a bad gateway; empty when there is nothing to switch to.
    QString backupLineUrl(const QString &url) const;
    QVariant runScript(const QString &script);
    bool webDebug() const;

    bool initialized = false;
    bool pageLoaded = false;
    bool badGatewaySeen = false;
    QString pageUrl;
    QWebView *webView = nullptr;
    MemberListMaskView *mask = nullptr;
    std::shared_ptr<MemberListWebAdapter> webAdapter;
    int memberDataFlags = 0;
    QString talkingUserId;
    bool allMuted = false;
    bool channelLoggedIn = false;
    bool pageClosed = false;
    QString lastUnspeakList;
    QPointer<QNetworkAccessManager> watchedManager;
    QPointer<QTimer> recoverTimer;
};
