#pragma once

#include "model/notificationcenter.h"
#include "classroom/floatexploreframe.h"

#include <QFrame>
#include <QPointer>
#include <QString>

class ActorsPreviewFrame;
class ClassBoard;
class ClassBoardHeaderBar;
class ClassEntry;
class QyClassBoardHeaderBar;

// The classroom as the main window shows it. For the class mode of the
// current class and the role of the current user it builds, once, the side
// frame, the floating control bar, the header bar, the role's class board
// and the participant video frame, wires them together and hands the board
// to the class's plugin context. Afterwards it follows the class, enables
// itself when the board is ready, switches full-screen and normal mode and
// runs the leave sequence that ends with signal_leaveClassRoom.
//
// The main window owns the page; a kept page serves the next class through
// reset(). GUI thread only.
class ClassRoomPage : public QFrame
{
    Q_OBJECT

public:
    explicit ClassRoomPage(QWidget *parent = nullptr);
    ~ClassRoomPage() override;

    // Builds the page from the current class and user and disables it until
    // the board is ready. A second call only disables the page again.
    virtual void setup();
    // The class was left: every part back to its state after set-up.
    virtual void reset();

    // Null before setup().
    ClassBoard *classBoard() const;
    // The side frame; in class modes 2 and 4 the floating bar itself.
    ExploreFrame *exploreFrame() const;
    FloatExploreFrame *floatExploreFrame() const;
    ClassBoardHeaderBar *headerBar() const;
    ActorsPreviewFrame *actorsPreviewFrame() const;
    // What the page was set up for.
    int classMode() const { return m_classMode; }
    QString smallClassMode() const { return m_smallClassMode; }
    bool isExperienceLesson() const { return m_isExperienceLesson; }
    // The class board reported ready; signal_classRoomReady was emitted then.
    bool isClassBoardReady() const { return m_classBoardReady; }

    // Switch the main window and every part, and remember the choice in the
    // local data "classRoomFullScreen" for the next join.
    void showFullScreen();
    void showNormal();

public slots:
    // Leaves the class for the reason: the business service and, for an
    // institution class, the start page are told; the IM session leaves its
    // room and leftImSession() ends the leave.
    void leave(const ClassEntry *classEntry, eLeaveFrom leaveFrom);
    void classStarted(const ClassEntry *classEntry);
    void classEnd(const ClassEntry *classEntry);
    void onNewcomerGuid();
    // The board asked for the other of full screen and the window, while
    // this is the main window's page.
    void toggleFullScreen();
    void classBoardReady();
    void exploreFrameWidthChanged();
    // Puts the floating bar at the page's right edge below the header bar.
    void dockFloatExploreFrame();
    void leftImSession();
    // The current user deleted from the class leaves with reason 6.
    void userDeleted(const QString &userId);
    void onClassStatusUpdated(const ClassEntry *classEntry);
    void onWindowMoved();

signals:
    // The page has left the class; the main window continues its own leave.
    void signal_leaveClassRoom(eLeaveFrom leaveFrom);
    void signal_classRoomReady();
    void signal_newcomerGuid();

protected:
    // Both keep the floating bar docked: it is a window of its own and does
    // not follow the page by itself.
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void createExploreFrames(bool studentUser);
    void createClassBoard();
    void createActorsPreviewFrame();
    void connectParts();
    void storeFullScreen(bool fullScreen);
    void showForceLogoutTip();

    bool m_isSetup = false;
    QPointer<ExploreFrame> m_exploreFrame;
    QPointer<FloatExploreFrame> m_floatExploreFrame;
    QPointer<QyClassBoardHeaderBar> m_headerBar;
    QPointer<ClassBoard> m_classBoard;
    // Made without a parent and placed by the board or the side frame, which
    // then own it; the page deletes it only while nobody took it.
    QPointer<ActorsPreviewFrame> m_actorsPreviewFrame;
    int m_classMode = 0;
    QString m_smallClassMode;
    bool m_isExperienceLesson = false;
    bool m_classBoardReady = false;
    eLeaveFrom m_leaveFrom = eLeaveFrom(0);
};
