#pragma once

#include "widgets/clickablewidgets.h"

class ClassBoardActionFrame;
class ClassEntry;

// The strip across the top of the class board. It owns the two actions every
// header has: leaving the class room (with a confirmation while the class
// runs) and minimising the client window. The class board holds it without
// owning it; the classroom page makes and owns it.
class ClassBoardHeaderBar : public DoubleClickableFrame
{
    Q_OBJECT

public:
    explicit ClassBoardHeaderBar(QWidget *parent = nullptr);

    // The network status button of the bar; null in the base.
    virtual QWidget *networkButton();
    virtual void setup() = 0;
    virtual void reset() = 0;
    virtual void updateClassInfo(const ClassEntry *entry) = 0;
    virtual void onClassStarted(const ClassEntry *entry) = 0;
    virtual void onClassEnded(const ClassEntry *entry) = 0;
    virtual void onClassStatusUpdated(const ClassEntry *entry) = 0;
    // The action bar the board connects; null in the base.
    virtual ClassBoardActionFrame *actionFrame();
    virtual void setRecording(bool on) = 0;

signals:
    void signal_toggleClass();

public slots:
    // The student's and the assistant's leave: asks first while the class is
    // ongoing, then asks the hub to leave with leave mode 0.
    virtual void exitClassRoom();
    // Reports the minimise and asks the main window to minimise itself.
    virtual void slot_minimumSize();

protected:
    // Disables the exit command (and so this bar) and asks the hub to leave.
    void leaveRoom();
};
