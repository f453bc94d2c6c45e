#pragma once

#include "classboard/notificationcenter.h"

#include <QWidget>

class ClassBoard;
class ClassEntry;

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

    // Switch the main window and the board, and remember the state in the
    // local data "classRoomFullScreen".
    void showFullScreen();
    void showNormal();

    // Leaves the class for the reason; signal_leaveClassRoom follows once
    // the class has been left.
    void leave(const ClassEntry *entry, eLeaveFrom reason);

signals:
    void signal_leaveClassRoom(eLeaveFrom reason);
    void signal_classRoomReady();

private:
    void storeFullScreen(bool fullScreen);

    ClassBoard *m_classBoard = nullptr;
    eLeaveFrom m_leaveReason = eLeaveFrom(0);
};
