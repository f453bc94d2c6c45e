#pragma once

#include "classboard/notificationcenter.h"

#include <QString>
#include <QPointer>
#include <QWidget>

class ActorsPreviewFrame;
class ClassBoard;
class ClassBoardHeaderBar;
class ClassEntry;
#include "classroom/exploreframe.h"

// The classroom page of the current class inside the main window: it holds
// the class board of the user's role and passes full-screen switches and
// leaves between the main window and the board.
class ClassRoomPage : public QWidget
{
    Q_OBJECT

public:
    explicit ClassRoomPage(QWidget *parent = nullptr);

    // Builds the class board of the current class.
    virtual void setup();
    // Null before setup().
    ClassBoard *classBoard() const { return m_classBoard; }
    ClassBoardHeaderBar *headerBar() const;
    ActorsPreviewFrame *actorsPreviewFrame() const;
    // The class the page was set up for.
    int classMode() const { return m_classMode; }
    QString smallClassMode() const { return m_smallClassMode; }
    bool isExperienceLesson() const { return m_experienceLesson; }
    // The class board reported ready; signal_classRoomReady was emitted then.
    bool isClassBoardReady() const { return m_classBoardReady; }
    // Switch the main window and the board, and remember the state in the
    // local data "classRoomFullScreen".
    void showFullScreen();
    void showNormal();

    // Leaves the class for the reason; signal_leaveClassRoom follows once
    // the class has been left.
    void leave(const ClassEntry *entry, eLeaveFrom reason);

    // The side panel of the class type, and its floating form; either may be
    // null, and both may be the same object.
    ExploreFrame *exploreFrame() const { return m_exploreFrame; }
    ExploreFrame *floatExploreFrame() const { return m_floatExploreFrame; }

signals:
    void signal_leaveClassRoom(eLeaveFrom reason);
    void signal_classRoomReady();
    // The device test dialog closed; the newcomer guide may start.
    void signal_newcomerGuid();

public slots:
    // Hands the students to the actors frame unless the class has finished.
    void classBoardReady();
    void onClassStatusUpdated();

private:
    void storeFullScreen(bool fullScreen);
    static ActorsPreviewFrame *createActorsPreviewFrame(int classMode);

    void onClassBoardLeft(const ClassEntry *entry, eLeaveFrom reason);

    ClassBoard *m_classBoard = nullptr;
    QPointer<ClassBoardHeaderBar> m_headerBar;
    QPointer<ActorsPreviewFrame> m_actorsPreviewFrame;
    int m_classMode = 0;
    QString m_smallClassMode;
    bool m_experienceLesson = false;
    bool m_classBoardReady = false;
    eLeaveFrom m_leaveReason = eLeaveFrom(0);
    QPointer<ExploreFrame> m_exploreFrame;
    QPointer<ExploreFrame> m_floatExploreFrame;
};
