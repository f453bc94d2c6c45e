#pragma once

#include "classroom/exploreframe.h"

#include <QPointer>

class MemberListWebView;
class NoticeBoardFrame;
class QLabel;
class UserState;

// The side frame of the large class for a teacher or an assistant. From the
// top: the seat area (the participant videos over a seat picture, with a
// hint for the teacher once the last video left), a title bar with the chat
// and member tabs (an unread counter on the first, a red dot for a raised
// hand on the second), the class notice above the chat, and the member-list
// page shown instead of them while its tab is selected. A finished class
// keeps only the chat. GUI thread only.
class LargeClassExploreFrame : public ExploreFrame
{
    Q_OBJECT

public:
    explicit LargeClassExploreFrame(QWidget *parent = nullptr);
    // Kills the member-count timer.
    ~LargeClassExploreFrame() override;

    void setup() override;
    void reset() override;
    // The videos go into the seat area, hidden until one shows.
    void setActorsPreviewFrame(QWidget *frame) override;
    QFrame *createImTitleBar() override;
    // The notice is editable for a current user who is not a student.
    void refreshUserRole() override;

    // The member tab's title changes at most once per this interval (5000 ms);
    // tests shorten it.
    void setMemberCountThrottleMs(int ms) { m_memberCountThrottleMs = ms; }

    MemberListWebView *memberList() const;
    QFrame *seatArea() const { return containerFrame; }
    QFrame *messageArea() const { return messageFrame; }
    NoticeBoardFrame *notices() const;
    // Null while no hint is shown.
    QLabel *seatUpHint() const;
    QLabel *unreadCounter() const;

public slots:
    void classEnd(const ClassEntry *classEntry) override;
    void classStatusUpdated(const ClassEntry *classEntry) override;
    void showMessageFrame() override;
    // The recorded class can be replayed: the seat area stays only for
    // record mode 4.
    virtual void classReplayReady(const ClassEntry *classEntry);
    void slotImUnreadMsgChanged(int num);
    void onMemeberChanged(int num);
    void onPreviewNumChanged(int num);
    void onSendNotice(const QString &msg);
    void slotTabTitleClicked(bool checked);
    void onUserHandupNotify(const UserState *state);
    void onLargeClassMaskChanged(const QString &maskKey);
    // Loads the chat page and the member-list page.
    void classBoardReady() override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void timerEvent(QTimerEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void updateMemberTab();
    void removeSeatUpHint();
    void setSeatPicture(bool shown);
    // Chat selected, member list hidden, chat button in the given style.
    void selectChatTab(const QString &chatStyle);

    QPointer<MemberListWebView> memberListView;
    QPointer<QFrame> containerFrame;
    QPointer<QFrame> messageFrame;
    QPointer<NoticeBoardFrame> noticeBoard;
    QPointer<QWidget> actorsPreviewFrame;
    QPointer<QLabel> seatUpLabel;
    bool previewsShown = false;
    int pendingMemberCount = 0;
    int memberCountTimerId = 0;
    QPointer<QLabel> unreadLabel;
    int m_memberCountThrottleMs = 5000;
};
