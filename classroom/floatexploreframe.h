#pragma once

#include "classboard/notificationcenter.h"
#include "classroom/exploreframe.h"

#include <QPointer>

class ClassEntry;
class QFrame;
class QToolButton;

// The floating control bar of the classroom: a frameless, translucent
// top-level window that the classroom page docks at its right edge. A column
// of tool buttons sits at its right edge; only that column is part of the
// window's shape, so the rest lets the board underneath take the pointer. In
// class modes 2 and 4 it is the page's explore frame as well and makes the
// small-class chat dialog. GUI thread only.
class FloatExploreFrame : public ExploreFrame
{
    Q_OBJECT

public:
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
    void setPreviewSpaceHeight(int height);
    QFrame *previewSpace() const { return m_previewSpacer; }
    QFrame *buttonRow() const { return m_buttonRow; }
    // Re-applies the mute-all and authorise-all icons from the teacher's
    // class controller; the teacher board calls it on joining the class room.
    void refreshTeacherButtons();
    void updateMuteAllButton();
    void updateAuthorizeAllButton();

signals:
    void signal_newWhiteboard();
    void signal_takeSnapshot();
    void signal_onlineTest();
    void signal_shareScreen();

public slots:
    void classStatusUpdated(const ClassEntry *classEntry) override;
    void classStarted(const ClassEntry *classEntry) override;
    void classEnd(const ClassEntry *classEntry) override;
    void enableUserOperate(bool enable);
    // The teacher joined a waiting or ongoing class: the cloud drive's address
    // for the lesson is made.
    void slot_UnfinishedClassJoin(const ClassEntry *classEntry);
    void slot_ClassLeave(const ClassEntry *classEntry, eLeaveFrom leaveFrom);
    void slot_ClassboardReady();
    void onlineTestOpened();
    void onlineTestClosed();
    void onRevokeAuthorizeAllUsers();
    void onUnShareScreen();
    // Shows the document manager's navigation list beside the buttons, or
    // hides it again.
    void toggleCoursewareMgr();

public:
    // The cloud drive's address of the joined lesson; empty until a teacher
    // joins an unfinished class and after the class is left.
    QString cloudboxUrl() const { return m_cloudboxUrl; }
    bool isCoursewareMgrShown() const { return m_coursewareMgrShown; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private slots:
    // The list hid itself (a document was picked): the manager closes too.
    void onDocNavListHidden();

private:
    void restyleButton(const QString &objectName, const QString &icon, const QString &tooltipKey, bool checkable);
    void setButtonChecked(const QString &objectName, bool checked);
    void updateButtonRowVisibility();

    QFrame *m_controlFrame = nullptr;
    QFrame *m_buttonRow = nullptr;
    QFrame *m_previewSpacer = nullptr;
    QString m_cloudboxUrl;
    // The manager's list while it sits in the frame; the manager deletes it.
    QPointer<QWidget> m_docNavList;
    bool m_coursewareMgrShown = false;
};
