// The student's side of the teacher's tools: the countdown timer, the
// responder and the online test, each handed to its own object.
#include "classboard/student/studentclassboard.h"
#include "classboard/student/studentclassboardprivate.h"
#include "classboard/student/studentonlinetest.h"

// Takes the raw command text, whereas the five handlers below take a command that is already
// parsed. Both ways end in the same reader, which must exist by then.
void StudentClassBoard::onRecievedTimerCmd(const QString &command, const QString &version)
{
    d->timerReader->receive(command, version);
}

void StudentClassBoard::handleTimerStartCommand(const ClassBoardCommand &c, const QString &text)
{
    d->timerReader->start(c, text);
}

void StudentClassBoard::handleTimerPauseCommand(const ClassBoardCommand &c, const QString &text)
{
    d->timerReader->pause(c, text);
}

void StudentClassBoard::handleTimerContinueCommand(const ClassBoardCommand &c, const QString &text)
{
    d->timerReader->resume(c, text);
}

void StudentClassBoard::handleTimerCloseCommand(const ClassBoardCommand &c, const QString &text)
{
    d->timerReader->close(c, text);
}

void StudentClassBoard::handleTimerSyncCommand(const ClassBoardCommand &c, const QString &text)
{
    d->timerReader->sync(c, text);
}

// The responder has its own reader, so its commands never pass through the timer's.
void StudentClassBoard::onRecievedResponderCmd(const QString &command, const QString &version)
{
    d->responderReader->receive(command, version);
}

// Uses nothing of the board's state; the caller supplies the user, class type and language that go
// into the address.
QString StudentClassBoard::onlineTestDialogUrl(const QString &url, const QString &type, const QString &classType,
                                               const QString &language, const QString &userId, const QString &userName,
                                               const QString &avatar)
{
    return StudentOnlineTest::dialogUrl(url, type, classType, language, userId, userName, avatar);
}

QString StudentClassBoard::onlineTestPopupUrl(const QString &url, const QString &type)
{
    return StudentOnlineTest::popupUrl(url, type);
}

// The id given here is the one the teacher's stop message is passed on with.
void StudentClassBoard::onOnlineTestStarted(int testId, const QString &url, const QString &args)
{
    mStudentOnlineTest->start(testId, url, args);
}

void StudentClassBoard::onOnlineTestStoped(int testId, const QString &args)
{
    mStudentOnlineTest->stop(testId, args);
}

// Both arguments are ignored: the dialog is closed whichever test the message names.
void StudentClassBoard::onOnlineTestCloseDialog(int, const QString &)
{
    mStudentOnlineTest->closeDialog();
}

// Takes no id, so a caller can end the test without knowing which one is running.
void StudentClassBoard::stopRunningOnlineTest()
{
    mStudentOnlineTest->stopRunning();
}
