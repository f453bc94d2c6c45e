#pragma once

#include "classboard/notificationcenter.h"

#include <QString>
#include <QWidget>

class ClassBoard;
class ClassEntry;
class ExploreFrame;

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

private:
    void storeFullScreen(bool fullScreen);

    void onClassBoardLeft(const ClassEntry *entry, eLeaveFrom reason);

    ClassBoard *m_classBoard = nullptr;
    int m_classMode = 0;
    QString m_smallClassMode;
    bool m_experienceLesson = false;
    bool m_classBoardReady = false;
    eLeaveFrom m_leaveReason = eLeaveFrom(0);
    ExploreFrame *m_exploreFrame = nullptr;
    ExploreFrame *m_floatExploreFrame = nullptr;
};
