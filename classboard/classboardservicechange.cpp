// Switching the class's stream service: the request, the business server's
// answer, another member announcing a service, and the final leave.

#include "classboard/classboard.h"

#include "model/classentry.h"
#include "model/clientcontext.h"
#include "widgets/mainwindowbase.h"
#include "classboard/classboardreactions.h"
#include "model/classcontroller.h"
#include "im/defaultimsession.h"
#include "report/reportcatalogue.h"
#include "stream/streamcontextmanager.h"
#include "widgets/uiresourcemanager.h"

#include <QTimer>
#include <QtDebug>

namespace {

// The service the stream context manager runs now ("vm" for the default).
QString runningService()
{
    return StreamContextManager::instance()->currentStreamService();
}

void unmaskMainWindow()
{
    if (MainWindowBase *window = MainWindowBase::instance()) {
        window->maskScreen(false, QString());
    }
}

} // namespace

// Passes force as false, so this path neither reads nor sets the controller's changing mark.
void ClassBoard::onChangeStreamSdk(const QString &foreService, const QString &newService)
{
    qInfo().noquote() << "ClassBoard::onChangeStreamSdk:" + foreService + " to " + newService;
    doChangeStreamSdk(foreService, newService, false);
}

void ClassBoard::doChangeStreamSdk(const QString &foreService, const QString &newService, bool force)
{
    qInfo().noquote() << "ClassBoard::doChangeStreamSdk:" + foreService + " to " + newService << force;
    // Compared with the service running now; foreService goes into the log and decides nothing.
    if (newService.isEmpty() || newService == runningService()) {
        qInfo() << "-- stream service not changed";
        return;
    }
    if (isLeaving(mClassController)) {
        qInfo() << "-- is leaving classroom, cannot change sdk";
        return;
    }
    const ClientContext *context = ClientContext::instance();
    if (!context || !context->currentClass()) {
        return;
    }
    // A forced change sets the mark before the request goes out, and another forced one is ignored
    // until one of the two answer handlers clears it. An unforced change is not held back by the
    // mark.
    if (force && mClassController) {
        if (mClassController->isChangingStreamService()) {
            qInfo() << "ClassBoard::doChangeStreamSdk:is changing now,ignore";
            return;
        }
        mClassController->setChangingStreamService(true);
    }
    requestChangeStreamSdk(newService, force);
}

void ClassBoard::requestChangeStreamSdk(const QString &, bool) {}

void ClassBoard::onChangeStreamSdkAPISuccessed(const QString &service)
{
    qInfo().noquote() << "ClassBoard::onChangeStreamSdkAPISuccessed:" + service;
    // Cleared ahead of the early returns, so each way out of this handler lets a forced change
    // through again.
    if (mClassController) {
        mClassController->setChangingStreamService(false);
    }
    const QString running = runningService();
    // An empty answer or the running service means that no leave follows, so the mask is taken
    // down here.
    if (service.isEmpty() || service == running) {
        unmaskMainWindow();
        qInfo() << "-- stream service not changed";
        return;
    }
    if (isLeaving(mClassController)) {
        return;
    }
    // Reported before the leave begins, while the name of the old service is still at hand.
    reportLiveChangeLine(running, service);
    changeStreamSdk(service);
}

void ClassBoard::onChangeStreamSdkAPIFailed(int code, const QString &message)
{
    qInfo().noquote()
        << QStringLiteral("ClassBoard::onChangeStreamSdkAPIFailed: code=%1,msg=%2").arg(code).arg(message);
    // Mask and mark are undone before the leaving test, so a failure that arrives during a leave
    // clears them too; the test holds back just the toast and the critical log entry.
    unmaskMainWindow();
    if (mClassController) {
        mClassController->setChangingStreamService(false);
    }
    if (isLeaving(mClassController)) {
        return;
    }
    // Code 0 is shown as a service that was not assigned, other codes as a failed call.
    showToast(code != 0 ? QStringLiteral("streamServiceAPICallFailed") : QStringLiteral("streamServiceNotAssigned"),
              3000);
    qCritical().noquote() << QStringLiteral("change-stream-sdk-failed:%1,%2").arg(code).arg(message);
}

void ClassBoard::onStreamServiceSync(const QString &actorId, const QString &service)
{
    qInfo().noquote() << "ClassBoard::onStreamServiceSync: actorId=" + actorId + ", streamService=" + service;
    const ClientContext *context = ClientContext::instance();
    // Class mode 3 does not follow an announced service, and neither does a class whose status is
    // other than 1 or 2.
    if (!context || isLeaving(mClassController) || context->classMode() == 3) {
        return;
    }
    const int status = currentClassStatus();
    if (status != 1 && status != 2) {
        return;
    }
    // The measure here is the context's own service, whereas doChangeStreamSdk asks the stream
    // context manager.
    if (service.isEmpty() || service == context->streamService()) {
        return;
    }
    qInfo().noquote() << "-- change stream service to:" + service;
    // Nothing of the old service may be handled once the switch is decided.
    if (DefaultImSession *im = DefaultImSession::instance()) {
        im->stopReceiving();
    }
    // The leave starts from the event loop, after the handler that brought the announcement has
    // returned. Both strings are captured by value because the references would be gone by then,
    // and a board destroyed meanwhile is not called.
    QTimer::singleShot(1, this, [this, actorId, service] { onStreamServiceChanged(actorId, service); });
}

void ClassBoard::onStreamServiceChanged(const QString &actorId, const QString &service)
{
    qInfo().noquote() << "ClassBoard::onStreamServiceChanged: actorId=" + actorId + ", streamService:" + service;
    // Tested a second time, since a leave may have begun while the timer was pending.
    if (isLeaving(mClassController)) {
        return;
    }
    if (MainWindowBase *window = MainWindowBase::instance()) {
        window->closeModalDialog();
        window->maskScreen(true, UiResourceManager::instance()->getString(QStringLiteral("chaningStreamServiceHint")));
    }
    changeStreamSdk(service);
}

// The switch is carried out as a leave with its own mode; the service's name is logged here and
// not handed to exitClassRoom.
void ClassBoard::changeStreamSdk(const QString &service)
{
    qInfo().noquote() << "ClassBoard::changeStreamSdk:" + service;
    exitClassRoom(LeaveForStreamServiceChange);
}
