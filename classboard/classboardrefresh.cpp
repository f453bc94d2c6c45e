// Leaving the class room to enter it again: a classroom refresh, the
// machine waking from sleep, a display change; and the stream errors that
// only inform the user.

#include "classboard/classboard.h"

#include "model/classentry.h"
#include "model/clientcontext.h"
#include "widgets/mainwindowbase.h"
#include "im/joinstatehandler.h"
#include "classboard/classboardreactions.h"
#include "model/classcontroller.h"
#include "model/user.h"
#include "recording/docrecord/docrecorder.h"
#include "report/reportcatalogue.h"
#include "widgets/confirmdialog.h"
#include "widgets/toasttipmanager.h"
#include "widgets/uiresourcemanager.h"

#include <QTimer>
#include <QtDebug>

// A null controller counts as not leaving, so an early return on this test does not cover a
// missing controller; callers that go on to use the controller have to test it themselves.
bool isLeaving(const ClassController *controller)
{
    return controller && controller->roomState() == ClassController::Leaving;
}

void ClassBoard::refreshClassroom()
{
    qInfo() << "ClassBoard::refreshClassroom";
    // A missing controller does not hold the refresh back; the return needs a controller that
    // reports NotInClass.
    if (mClassController && mClassController->roomState() == ClassController::NotInClass) {
        return;
    }
    exitClassRoom(LeaveForClassroomRefresh);
}

void ClassBoard::onSystemSuspend()
{
    qInfo() << "ClassBoard::onSystemSuspend";
    reportTip(QStringLiteral("common"), QStringLiteral("34"), QStringLiteral("system-suspend"));
}

void ClassBoard::onSystemResumed()
{
    // The mask goes up at once, while the refresh waits for the event loop, so the window is
    // covered before the board starts to leave.
    if (MainWindowBase *window = MainWindowBase::instance()) {
        window->maskScreen(true, UiResourceManager::instance()->getString(QStringLiteral("refreshingClassroomHint")));
    }
    // The hub's handlers of the resume return before the board leaves.
    QTimer::singleShot(0, this, [] { emit NotificationCenter::instance()->signal_refreshClassroom(); });
    qInfo() << "ClassBoard::onSystemResumed";
    reportTip(QStringLiteral("common"), QStringLiteral("35"), QStringLiteral("system-resume"));
}

void ClassBoard::onDisplayChanged(int width, int height)
{
    qInfo() << "ClassBoard::onDisplayChanged:" << width << height;
    // Comes ahead of the checks below, so the recorder is stopped on a display change even without
    // a class or while the room is being left.
    DocRecorder::stopInstance();
    if (!mCurrentClass || isLeaving(mClassController)) {
        return;
    }
    MainWindowBase *window = MainWindowBase::instance();
    // The limits themselves still pass: 1280 x 640 goes on to the tip, while 1279 x 800 or a
    // minimised window leaves straight away without one.
    if (width < 1280 || height < 640 || (window && window->isMinimized())) {
        exitClassRoom(LeaveForSmallDisplay);
        return;
    }
    if (window) {
        window->closeModalDialog();
    }
    // Both are taken before the tip. The guarded pointer turns null if the board is destroyed
    // meanwhile, and the old entry's address is kept to compare with the class held afterwards.
    const QPointer<ClassBoard> self(this);
    const ClassEntry *before = mCurrentClass.data();
    popTipDialogWithKey(QStringLiteral("displayChangeToRejoin"), true, this);
    // The tip ran its own event loop: the page may have dropped the class.
    if (!stillHasClass(self, before)) {
        return;
    }
    exitClassRoom(LeaveToReenterAfterDisplayChange);
}

void ClassBoard::onStreamFatalError()
{
    // The toast is shown once; later errors return silently for as long as the flag stays set.
    if (mStreamFatalErrorShown) {
        return;
    }
    qCritical() << "ClassBoard::onStreamFatalError: stream fatal error to exit classroom";
    mStreamFatalErrorShown = true;
    const ClientContext *context = ClientContext::instance();
    const User *user = context ? context->currentUser() : nullptr;
    // A teacher with at least two services to choose from gets the hint to change. Without a
    // context user is null too, so the short circuit keeps context from being dereferenced.
    const bool canChange = user && user->isTeacher() && context->streamServiceList().size() > 1;
    const QString key =
        canChange ? QStringLiteral("streamFatalErrorToChangeStream") : QStringLiteral("streamFatalError");
    ::showToast(1, UiResourceManager::instance()->getString(key), 5000);
}

void ClassBoard::onAvLogInTimeout(eJoinStateResult result)
{
    if (result != JOIN_AV_FAILED) {
        return;
    }
    qInfo() << "ClassBoard::onAvLogInTimeout:" << int(result);
    JoinStateHandler::instance()->stopAVCheckTimer();
}
