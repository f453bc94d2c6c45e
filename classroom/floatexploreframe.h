#pragma once

#include "model/notificationcenter.h"
#include "classboard/classboardsidebar.h"
#include "classroom/exploreframe.h"

#include <QPointer>

class ClassEntry;
class NinePatchFrame;
class QLabel;
class QTimer;
class QToolButton;
class QyCloudBoxFrame;
class RewardPopViewRight;
class StudentRankFrame;
class SaveBlackboradPopView;
class ToolCasePopUp;

// The floating control bar of the classroom: a frameless, translucent
// top-level window that the classroom page docks at its right edge. A column
// of tool buttons sits at its right edge; opening one of the side panels
// (cloud drive, courseware manager, student ranking) widens the sliding
// container and slides it in from the right. Only the container, less the
// strips above and below the buttons, is part of the window's shape, so the
// rest lets the board underneath take the pointer. In class modes 2 and 4 it
// is the page's explore frame as well and makes the small-class chat dialog.
// Which buttons exist is fixed at set-up (role, class mode, configuration,
// the profile list "ui.controlBar.buttons"); their visibility follows the
// class status. GUI thread only.
class FloatExploreFrame : public ExploreFrame, public ClassBoardSideBar
{
    Q_OBJECT

public:
    // Which side panel is open.
    enum Panel { NoPanel = 0, CoursewarePanel = 1, CloudboxPanel = 2, StudentRankPanel = 3 };

    // The page is the owner of the window (its parent), not its container.
    explicit FloatExploreFrame(QWidget *page = nullptr);
    ~FloatExploreFrame() override;

    void setup() override;
    void reset() override;
    // The bar keeps its width in both modes: its button column sits at its
    // right edge, which a narrower window would cut off.
    void showFullScreen() override;
    void showNormal() override;

    // Room kept above the buttons for the floating previews.
    void setPreviewSpaceHeight(int height) override;
    // Re-applies the mute-all and authorise-all icons from the teacher's
    // class controller; the teacher board calls it on joining the class room.
    void refreshTeacherButtons() override;
    void updateMuteAllButton();
    void updateAuthorizeAllButton();
    // Hides the tool case, the save-blackboard and the reward pop-ups.
    void hidePopups();
    // Hides (sharing) or shows again the buttons that have no use while the
    // screen is shared.
    void applyShareScreenState(bool sharing);

    QFrame *previewSpace() const { return m_previewSpacer; }
    QFrame *buttonRow() const;
    QFrame *controlFrame() const { return m_controlFrame; }
    QyCloudBoxFrame *cloudBoxFrame() const { return m_cloudBoxFrame; }
    StudentRankFrame *studentRankFrame() const { return m_studentRankFrame; }
    QLabel *unreadLabel() const { return m_unreadLabel; }
    ToolCasePopUp *toolCasePopup() const;
    SaveBlackboradPopView *saveBlackboardPopView() const;
    RewardPopViewRight *rewardPopView() const;
    int openPanel() const { return m_openPanel; }
    bool isCoursewareMgrShown() const { return m_openPanel == CoursewarePanel; }
    bool isSliding() const;
    // The addresses last given to the two web panels; empty before.
    QString cloudboxUrl() const { return m_cloudboxUrl; }
    QString studentRankUrl() const { return m_studentRankUrl; }
    // 150 ms unless a test slows the slide down to watch it.
    void setSlideDuration(int milliseconds) { m_slideDuration = milliseconds; }

    // "base?key=value&..." with every value percent-encoded once: characters
    // that need no encoding stay byte-identical, so "+", "&", "#" or a space
    // in a token or an id never add, cut or change keys.
    static QString buildPageUrl(const QString &base, const QList<QPair<QString, QString>> &items);

signals:
    void signal_newWhiteboard();
    void signal_takeSnapshot();
    void signal_onlineTest();
    void signal_shareScreen();

public slots:
    void slotImUnreadMsgChanged(int num);
    void shrinkFrame();
    void classStatusUpdated(const ClassEntry *classEntry) override;
    void classStarted(const ClassEntry *classEntry) override;
    void classEnd(const ClassEntry *classEntry) override;
    void enableUserOperate(bool enable);
    // A teacher joined a waiting or ongoing class: the cloud drive loads
    // the lesson's page.
    void slot_UnfinishedClassJoin(const ClassEntry *classEntry);
    // The teacher left the class: both web panels empty and the panels close.
    void slot_ClassLeave(const ClassEntry *classEntry, eLeaveFrom leaveFrom);
    // The board is ready: the ranking panel loads the lesson's ranking page.
    void slot_ClassboardReady();
    void onlineTestOpened();
    void onlineTestClosed();
    void showMessageFrame() override;
    void slot_studentChatBtnClicked();
    void slot_largeClassSignInViewVisible(bool visible);
    void onRevokeAuthorizeAllUsers();
    void toggleCloudbox();
    // Shows the document manager's navigation list beside the buttons, or
    // hides it again.
    void toggleCoursewareMgr();
    void toggleStudentRank();
    void toggleMuteAllAudio();
    void toggleAuthorizeAll();
    void singleStepMove();
    void onDocNavListHidden();
    void onHideCloudbox();
    void onShareScreen();
    void onSignIn();
    void onUnShareScreen();
    void onChat();
    void onResetUnReadMsg() override;
    void slot_saveBlackBoard();
    void onOpenLocalMedia();
    void onRewardPopClosed();
    void toggleAwardPartialUser();
    // A file dialog of the cloud drive is about to take the focus: the next
    // deactivation keeps the panels open.
    void beforeUploadFileSelecting();
    void slot_unmuteActor(const QString &id);
    void slot_onClickToolCaseBtn(bool checked);
    void slot_onHideToolCaseBtn();

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void buildButtonRow();
    QToolButton *addButton(const QString &objectName, const QString &icon, const QString &tooltipKey, bool checkable);
    void createCloudBoxFrame();
    void createStudentRankFrame();
    void restyleButton(const QString &objectName, const QString &icon, const QString &tooltipKey, bool checkable);
    void setButtonChecked(const QString &objectName, bool checked);
    void setButtonVisible(const QString &objectName, bool visible);
    void updateButtonRowVisibility();

    void togglePanel(int panel);
    void showPanelContent(int panel);
    void hidePanelContent(int panel);
    void collapse();
    void startSlide(int distance, int duration);
    void dock();
    static int panelWidth(int panel);
    static QString panelButtonName(int panel);
    // Whether the bar and its class outlived a modal wait; logs when not.
    static bool stillCurrent(const QPointer<FloatExploreFrame> &bar, const QPointer<const ClassEntry> &entry,
                             const char *where);

    QFrame *m_controlFrame = nullptr;
    NinePatchFrame *m_buttonRow = nullptr;
    QFrame *m_panelFrame = nullptr;
    QFrame *m_cloudPanel = nullptr;
    QFrame *m_rankPanel = nullptr;
    QyCloudBoxFrame *m_cloudBoxFrame = nullptr;
    StudentRankFrame *m_studentRankFrame = nullptr;
    // The manager's list while it sits in the panel frame; the manager deletes it.
    QPointer<QWidget> m_docNavList;
    QTimer *m_slideTimer = nullptr;
    int m_slideDuration = 150;
    int m_openPanel = NoPanel;
    int m_slideRemaining = 0;
    int m_slideStep = 0;
    QLabel *m_unreadLabel = nullptr;
    QPointer<RewardPopViewRight> m_rewardPopView;
    QFrame *m_previewSpacer = nullptr;
    bool m_keepOnDeactivate = false;
    bool m_chatPlaced = false;
    QPointer<ToolCasePopUp> m_toolCasePopup;
    // Made on a teacher's first save click; belongs to the main window.
    QPointer<SaveBlackboradPopView> m_saveBlackboardPopView;
    bool m_signInOpen = false;
    bool m_toolCaseOpen = false;
    QString m_cloudboxUrl;
    QString m_studentRankUrl;
};
