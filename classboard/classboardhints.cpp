// The watchers that run while a class is entered: the whiteboard room and
// its drawing state, the machine's health and the network, and the
// automatic end of an experience lesson.

#include "classboard/classboard.h"

#include "model/classentry.h"
#include "model/clientcontext.h"
#include "model/currentcontext.h"
#include "widgets/mainwindowbase.h"
#include "classboard/classboardheaderbar.h"
#include "classboard/classboardreactions.h"
#include "model/classcontroller.h"
#include "model/user.h"
#include "model/usermanager.h"
#include "model/userstate.h"
#include "documents/scribble/scribbleframe.h"
#include "documents/scribble/scribbleroom.h"
#include "documents/scribble/whiteboardpanel.h"
#include "foundation/clock.h"
#include "foundation/cpurate.h"
#include "stream/defaultnetworkqualitypolicy.h"
#include "report/performancecenter.h"
#include "widgets/commonbubbletips.h"
#include "widgets/toasttipmanager.h"
#include "widgets/uiresourcemanager.h"

#include <QCoreApplication>
#include <QTimer>
#include <QtDebug>

namespace {

QString uiString(const QString &key)
{
    return UiResourceManager::instance()->getString(key);
}

// Despite the name the toast is given a duration: ms is passed on, and the callers here use 5000.
int stickyToast(const QString &key, int type, int ms)
{
    return ::showToast(type, uiString(key), ms);
}

} // namespace

// ---------------------------------------------------------------------------
// Whiteboard room

void ClassBoard::prepareScribble()
{
    // A failed initialisation is shown to the user but does not stop the preparation; the entry is
    // still prepared and the signals are still connected.
    if (!mScribbleRoom->initialize()) {
        stickyToast(QStringLiteral("scribbleInitializeFailed"), 1, 5000);
    }
    const User *user = currentContextUser();
    mScribbleEntry.prepare(user && user->isTeacher(), currentContextClassMode(0));
    // The answer depends on the role and class mode given to prepare just above, so the order
    // matters. Whoever draws from the start gets none of the connections below.
    if (!mScribbleEntry.drawsFromStart()) {
        ScribbleRoom *room = mScribbleRoom.get();
        // Dropping this board's old connections first keeps a second preparation from running each
        // handler twice per signal. The null slot removes whatever this board had connected to
        // that signal. The enter result further down gets the same effect from a unique
        // connection.
        disconnect(room, &ScribbleRoom::signal_pullStaticStrokesBegin, this, nullptr);
        disconnect(room, &ScribbleRoom::signal_pullStaticStrokesEnd, this, nullptr);
        disconnect(room, &ScribbleRoom::signal_scribbleDisconnect, this, nullptr);
        disconnect(room, &ScribbleRoom::signal_scribbleReconnect, this, nullptr);
        connect(room, &ScribbleRoom::signal_pullStaticStrokesBegin, this, &ClassBoard::onPullStaticStrokesBegin);
        connect(room, &ScribbleRoom::signal_pullStaticStrokesEnd, this, &ClassBoard::onPullStaticStrokesEnd);
        connect(room, &ScribbleRoom::signal_scribbleDisconnect, this, &ClassBoard::onScribbleDisconnect);
        connect(room, &ScribbleRoom::signal_scribbleReconnect, this, &ClassBoard::onScribbleReconnect);
        connect(room, &ScribbleRoom::EnterRoomResult, this, &ClassBoard::slot_onScribbleEnterRoom,
                Qt::UniqueConnection);
    }
}

// Runs after prepareScribble, whose choice of drawsFromStart it reads again. Whoever draws from
// the start can draw at once and sees the frame; for the others drawing stays off until
// switchScribbleMode turns it on.
void ClassBoard::joinScribbleRoom()
{
    mScribbleEntry.enter(*mScribbleRoom);
    if (mWhiteBoardPanel) {
        mWhiteBoardPanel->setScribbleRoom(mScribbleRoom.get());
    }
    if (mScribbleEntry.drawsFromStart()) {
        mScribbleRoom->setDrawEnabled(true);
        if (mScribbleFrame) {
            mScribbleFrame->show();
        }
    } else {
        mScribbleRoom->setDrawEnabled(false);
    }
}

// Room and panel are switched together, so that the panel's mode and status agree with what the
// room accepts. The panel is optional, the room is not.
void ClassBoard::switchScribbleMode(bool on)
{
    qInfo() << "ClassBoard::switchScribbleMode:" << on;
    mScribbleRoom->setDrawEnabled(on);
    if (mWhiteBoardPanel) {
        mWhiteBoardPanel->setScribbleMode(on);
        mWhiteBoardPanel->setScribbleStatus(on);
    }
}

namespace {

// With the new whiteboard engine the hints only matter in an ongoing class.
bool scribbleHintsApply(int classStatus, bool hasClass)
{
    // Without a class, without a context or with the old engine the hints always apply. With the
    // new engine and a class, status 2 lets them through and status 1, for example, holds them
    // back.
    const ClientContext *context = ClientContext::instance();
    if (!hasClass || !context || !context->isNewScribble()) {
        return true;
    }
    return classStatus == 2;
}

} // namespace

// Locks the frame and the panel while stored strokes are fetched. The hint doubles as the state:
// while it reports pulling, a repeated begin is ignored, and onPullStaticStrokesEnd acts only if
// it does.
void ClassBoard::onPullStaticStrokesBegin()
{
    qInfo() << "ClassBoard::onPullStaticStrokesBegin";
    if (!scribbleHintsApply(currentClassStatus(), mCurrentClass) || mHints.isPullingStrokes()) {
        return;
    }
    if (mScribbleFrame) {
        mScribbleFrame->enable(false);
    }
    if (mWhiteBoardPanel) {
        mWhiteBoardPanel->setScribbleAuthorized(false);
    }
    mHints.showPullingStrokes();
}

void ClassBoard::onPullStaticStrokesEnd()
{
    qInfo() << "ClassBoard::onPullStaticStrokesEnd";
    if (!scribbleHintsApply(currentClassStatus(), mCurrentClass) || !mHints.isPullingStrokes()) {
        return;
    }
    mHints.closePullingStrokes();
    if (mScribbleFrame) {
        mScribbleFrame->enable(true);
    }
    if (mWhiteBoardPanel) {
        // The right to draw is read anew instead of being restored, since it may have changed
        // during the pull. A missing user state counts as not authorised.
        const UserState *state = UserManager::instance()->currentUserState();
        mWhiteBoardPanel->setScribbleAuthorized(state && state->isAuthorized());
    }
}

// Same lock as for pulling strokes, but guarded by the hint's disconnected state, so repeated
// disconnects show one hint.
void ClassBoard::onScribbleDisconnect()
{
    qInfo() << "ClassBoard::onScribbleDisconnect";
    if (!scribbleHintsApply(currentClassStatus(), mCurrentClass) || mHints.isScribbleDisconnected()) {
        return;
    }
    if (mScribbleFrame) {
        mScribbleFrame->enable(false);
    }
    if (mWhiteBoardPanel) {
        mWhiteBoardPanel->setScribbleAuthorized(false);
    }
    mHints.showScribbleDisconnected();
}

void ClassBoard::onScribbleReconnect()
{
    qInfo() << "ClassBoard::onScribbleReconnect";
    if (!scribbleHintsApply(currentClassStatus(), mCurrentClass)) {
        return;
    }
    // The disconnect hint is closed before the reconnect hint is shown at the end, so the two do
    // not stand side by side. Unlike the end of a pull, this handler does not ask whether the
    // opposite hint was open.
    mHints.closeScribbleDisconnected();
    if (mScribbleFrame) {
        mScribbleFrame->enable(true);
    }
    if (mWhiteBoardPanel) {
        const UserState *state = UserManager::instance()->currentUserState();
        mWhiteBoardPanel->setScribbleAuthorized(state && state->isAuthorized());
    }
    mHints.showScribbleReconnected();
}

void ClassBoard::slot_onScribbleEnterRoom(int result)
{
    qInfo() << "ClassBoard::slot_onScribbleEnterRoom:" << result;
    // Result 0 is taken as success; with another result the frame stays as it was.
    if (mScribbleFrame && result == 0) {
        mScribbleFrame->enable(true);
    }
}

// ---------------------------------------------------------------------------
// Health and network

namespace {

// The processor sampler that the monitors start runs on the global pool,
// which the application's teardown waits for: it must have ended by then,
// also in a program that never runs its own shutdown.
void stopSamplerAtTeardown()
{
    // A post routine is added to a list on each call, so the flag keeps repeated monitor starts
    // from registering the stop more than once.
    static bool registered = false;
    if (!registered) {
        registered = true;
        qAddPostRoutine([] { CpuRate::instance()->stop(); });
    }
}

} // namespace

void ClassBoard::startPerformanceMonitor()
{
    stopSamplerAtTeardown();
    PerformanceCenter *center = PerformanceCenter::instance();
    // Connected before the monitors start, so an early reading is not lost. The unique connections
    // let this method run again without doubling the hints.
    connect(center, &PerformanceCenter::signal_cpuHigh, this, &ClassBoard::cpuHighHint, Qt::UniqueConnection);
    connect(center, &PerformanceCenter::signal_memoryHigh, this, &ClassBoard::memoryHighHint, Qt::UniqueConnection);
    connect(center, &PerformanceCenter::signal_networkQuality, this, &ClassBoard::networkQualityHint,
            Qt::UniqueConnection);
    for (const char *name : {"cpu", "memory", "network"}) {
        center->startMonitor(QLatin1String(name));
    }
}

void ClassBoard::endPerformanceMonitor()
{
    PerformanceCenter *center = PerformanceCenter::instance();
    // Disconnected before the monitors stop, so nothing they still emit on the way down becomes a
    // hint. The names below must match those in startPerformanceMonitor, or a monitor would keep
    // running.
    disconnect(center, &PerformanceCenter::signal_cpuHigh, this, &ClassBoard::cpuHighHint);
    disconnect(center, &PerformanceCenter::signal_memoryHigh, this, &ClassBoard::memoryHighHint);
    disconnect(center, &PerformanceCenter::signal_networkQuality, this, &ClassBoard::networkQualityHint);
    for (const char *name : {"cpu", "memory", "network"}) {
        center->stopMonitor(QLatin1String(name));
    }
}

void ClassBoard::cpuHighHint(int usage)
{
    qInfo() << "ClassBoard::cpuHighHint:" << usage;
    stickyToast(QStringLiteral("cpuHighHint"), 0, 5000);
}

void ClassBoard::memoryHighHint(int usage)
{
    qInfo() << "ClassBoard::memoryHighHint:" << usage;
    // The usage picks the text, whereas the processor hint has one text for all values.
    stickyToast(ClassHints::memoryHintKey(usage), 0, 5000);
}

void ClassBoard::networkQualityHint(NetworkQuality quality)
{
    // Only quality 3 raises the bubble, and only while there is a current user.
    if (quality == 3 && currentContextUser()) {
        showNetworkQualityBubble();
    }
}

void ClassBoard::showNetworkQualityBubble()
{
    if (mCurrentClass && mCurrentClass->isExperienceLesson()) {
        return;
    }
    // The base header bar has no network button, so with such a bar the bubble is silently left
    // out.
    QWidget *button = mHeaderBar ? mHeaderBar->networkButton() : nullptr;
    if (!button) {
        return;
    }
    // The bubble hangs from the bottom row of the button.
    const QPoint point = button->mapToGlobal(QPoint(0, 0)) + QPoint(3 - button->width(), button->height() - 1);
    // The x offset is 3 minus the button's width. For a button 40 wide and 30 high with its corner
    // at (500, 10) on the screen, the point is (463, 39).
    CommonBubbleTips::showTip(uiString(QStringLiteral("networkQualityHint")), point, 3000, 3000);
}

void ClassBoard::onNetworkStateChanged(bool connected)
{
    qInfo() << "ClassBoard::onNetworkStateChanged:" << connected;
    mHints.setNetworkConnected(connected);
}

// ---------------------------------------------------------------------------
// Experience lesson

void ClassBoard::startExperienceLessonAutoEndClassTimer()
{
    const User *user = currentContextUser();
    // A known user who is not a teacher is turned away, but a missing user passes this test. The
    // class must exist here, because the next check reads it.
    if ((user && !user->isTeacher()) || !mCurrentClass) {
        return;
    }
    if (mCurrentClass->status() != 2 || !mCurrentClass->isExperienceLesson()) {
        return;
    }
    const int delay = mAutoEnd.schedule(mCurrentClass.data());
    // A delay of 0 is still logged; a negative result is not.
    if (delay >= 0) {
        qInfo() << "ClassBoard::startExperienceLessonAutoEndClassTimer:" << delay;
    }
}
