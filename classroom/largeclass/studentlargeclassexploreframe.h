#pragma once

#include "classroom/exploreframe.h"

#include <QPointer>

class HandsUpHandler;
class NoticeBoardFrame;
class QLabel;
class QPushButton;

// The side panel of a student in the large class. From the top: the seat
// strip of the actors on stage (in a container that keeps a 4:3 shape), a bar
// with the member count, the hand-up count-down and the button that asks the
// teacher for a video-chat, a separator, and the class notice above the chat.
// It replaces the base layout completely and follows the class through the
// notification hub. GUI thread only.
class StudentLargeClassExploreFrame : public ExploreFrame
{
    Q_OBJECT

public:
    explicit StudentLargeClassExploreFrame(QWidget *parent = nullptr);
    // Stops both timers; the hand handler goes with the frame.
    ~StudentLargeClassExploreFrame() override;

    void setup() override;
    void reset() override;
    // The seat strip goes into the container, hidden until it has seats.
    void setActorsPreviewFrame(QWidget *frame) override;
    // The panel's width is the large-class layout's; both do nothing.
    void showFullScreen() override;
    void showNormal() override;
    QFrame *createImTitleBar() override;
    void refreshUserRole() override;

    // The member count is shown at most once per throttle interval (5000 ms)
    // and the count-down ticks once per interval (1000 ms); tests shorten them.
    void setMemberCountThrottleMs(int ms) { m_memberCountThrottleMs = ms; }
    void setCountdownIntervalMs(int ms) { m_countdownIntervalMs = ms; }

    QFrame *container() const { return containerFrame; }
    QWidget *actorsFrame() const { return actorsPreviewFrame; }
    QFrame *messageArea() const { return messageFrame; }
    NoticeBoardFrame *notices() const { return noticeBoard; }
    QPushButton *handsUpBtn() const { return handsUpButton; }
    QLabel *countdown() const { return countdownLabel; }
    QLabel *memberCount() const { return memberCountLabel; }
    HandsUpHandler *handsUp() const { return handsUpHandler; }
    int secondsLeft() const { return countdownSeconds; }
    // The container shows the empty-seat picture (no seat and a co-host on stage).
    bool showsEmptySeats() const { return m_emptySeats; }

public slots:
    void classStarted(const ClassEntry *classEntry) override;
    void classEnd(const ClassEntry *classEntry) override;
    void classStatusUpdated(const ClassEntry *classEntry) override;
    void classBoardReady() override;
    void onMemeberChanged(int num);
    void handsUpBtnPress();
    void handsUpBtnRelease();
    void onHandsUpUpdated(bool handsUp);
    void onEnableStreamTalk(bool enabled);
    void onStreamTalkStateChanged(bool onStage);
    void onPreviewNumChanged(int num);

protected:
    void timerEvent(QTimerEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void showMemberCount(int num);
    void startCountdown();
    void stopCountdown();
    void showCountdown();
    void resetHandsUp();
    void setEmptySeats(bool empty);
    void setRaisedStyle(bool raised);
    // Ongoing class with co-hosting enabled.
    static bool canRequestVideoChat(const ClassEntry *classEntry);

    QFrame *containerFrame = nullptr;
    QPointer<QWidget> actorsPreviewFrame;
    QFrame *messageFrame = nullptr;
    NoticeBoardFrame *noticeBoard = nullptr;
    HandsUpHandler *handsUpHandler = nullptr;
    QPushButton *handsUpButton = nullptr;
    QLabel *countdownLabel = nullptr;
    QLabel *memberCountLabel = nullptr;
    int pendingMemberCount = 0;
    int memberCountTimerId = 0;
    int countdownTimerId = 0;
    int countdownSeconds = 0;

    int m_memberCountThrottleMs = 5000;
    int m_countdownIntervalMs = 1000;
    bool m_emptySeats = false;
};
