// The replay of a finished class: waiting for the recording, asking the
// business server for it, building the play addresses and playing them in
// the replay window; switching the replay line.

#include "classboard/classboard.h"

#include "business/businessservice.h"
#include "classboard/classboardactionframe.h"
#include "classboard/classboardreactions.h"
#include "model/classcontroller.h"
#include "model/classentry.h"
#include "model/clientcontext.h"
#include "model/currentcontext.h"
#include "model/user.h"
#include "widgets/mainwindowbase.h"

#include "foundation/clock.h"
#include "foundation/textutils.h"
#include "recording/replay/replayer.h"
#include "report/reportcatalogue.h"
#include "widgets/confirmdialog.h"
#include "widgets/toasttipmanager.h"
#include "widgets/uiresourcemanager.h"
#include <QLabel>
#include <QLayout>

#include <QTimer>
#include <QtDebug>

namespace {

// Used when the replayReadyTime setting is empty; scheduleReplayCheck multiplies it by 1000, which
// gives a wait of 180000 ms.
const int DefaultReplayReadySecs = 180;

void setConfig(const QString &key, const QString &value)
{
    if (ClientContext *context = ClientContext::instance()) {
        context->setConfigParam(key, value);
    }
}

void replayTip(const QString &code, const QString &extra)
{
    reportKeyTip(QStringLiteral("replay"), code, extra);
}

// A missing main window counts as not minimised, so loadReplayVideo then loads at once instead of
// putting the load off.
bool isMainWindowMinimized()
{
    const MainWindowBase *window = MainWindowBase::instance();
    return window && window->isMinimized();
}

} // namespace

// The unique connections allow repeated calls: a second one adds no second slot call, so one
// server answer is handled once. Without a business service nothing is connected, and the method
// has to be called again later.
void ClassBoard::connectReplayReactions()
{
    ClientContext *context = ClientContext::instance();
    BusinessService *business = context ? context->businessService() : nullptr;
    if (!business) {
        return;
    }
    connect(business, &BusinessService::signal_getServerReplayVideoStatusSuccess, this,
            &ClassBoard::replayVideoSuccessFromServerVideo, Qt::UniqueConnection);
    connect(business, &BusinessService::signal_getServerReplayVideoStatusFailed, this,
            &ClassBoard::replayVideoFailedFromServerVideo, Qt::UniqueConnection);
    connect(business, &BusinessService::signal_replayVideoExpired, this, &ClassBoard::onReplayVideoExpired,
            Qt::UniqueConnection);
}

bool ClassBoard::hasServerReplay() const
{
    return (currentContextClassMode(0) == 3) || (mClassController && mClassController->recordingKind() == 1);
}

void ClassBoard::scheduleReplayCheck()
{
    if (!currentContextClass() || !mCurrentClass || mCurrentClass->status() != 3 ||
        mCurrentClass->isExperienceLesson()) {
        return;
    }
    const QString configured = currentContextConfig(QStringLiteral("replayReadyTime"));
    // Text that is not a number becomes 0 in toLongLong, so a malformed setting passes a wait of
    // 0, whereas an empty one passes 180 seconds.
    const qint64 wait = configured.isEmpty() ? DefaultReplayReadySecs : configured.toLongLong();
    // A number of 0 means that no toast is held, so a repeated check does not stack another one.
    // loadReplayVideo closes the toast by this number once addresses arrive.
    if (hasServerReplay() && mReplay.toast() == 0) {
        const QString key = mClassEnded ? QStringLiteral("loadingStream") : QStringLiteral("replayvediopreparing");
        mReplay.setToast(::showToast(1, UiResourceManager::instance()->getString(key), 5000));
    }
    replayTip(QStringLiteral("2003"), QStringLiteral("replayReadyTime:") + configured);
    waitForReplay(wait * 1000);
}

// Needs a current class, since mCurrentClass is dereferenced without a test; scheduleReplayCheck
// has made that test.
void ClassBoard::waitForReplay(qint64 ms)
{
    const qint64 nowSecs = Clock::nowMs() / 1000;
    // An invalid end time leaves 0, the epoch, so the class looks as if it had ended decades ago
    // and the elapsed time becomes very large.
    qint64 endSecs = mCurrentClass->actualEndTime().isValid() ? mCurrentClass->actualEndTime().toSecsSinceEpoch() : 0;
    // In this start mode the class counts as ending now, so the elapsed time handed on is 0.
    if (currentContextConfig(QStringLiteral("startMode")) == QLatin1String("testisolated")) {
        endSecs = nowSecs;
    }
    // Held at 0 when the end lies ahead of the local clock. An end 50 s ago gives 50000 ms, an end
    // 50 s ahead gives 0.
    const qint64 elapsedMs = qMax<qint64>(0, nowSecs - endSecs) * 1000;
    qInfo().noquote() << QStringLiteral("replay_to_wait_msec%1ms, class_end_time:%2s, currentTime:%3s")
                             .arg(ms)
                             .arg(endSecs)
                             .arg(nowSecs);
    maskContentFrame(QStringLiteral("classOver"), false);
    // Notes the lesson the timer is started for. replayVideoReady compares it with the current
    // class, so a timer that fires after a change of lesson asks for nothing.
    mReplay.expect(mCurrentClass->lessonId());
    // Computed in 64 bits: a ready time of days in milliseconds is beyond an int.
    const qint64 delay = replayDelayMs(ms, elapsedMs, mWaits.replayMarginMs);
    // With the board as the timer's context object, a board destroyed during the wait is not
    // called.
    QTimer::singleShot(timerInterval(delay), this, &ClassBoard::replayVideoReady);
}

void ClassBoard::replayVideoReady()
{
    qInfo() << "ClassBoard::replayVideoReady";
    if (!currentContextClass() || !mCurrentClass || mReplay.expectedLesson().isEmpty() ||
        mReplay.expectedLesson() != mCurrentClass->lessonId()) {
        qInfo() << "-- class is not replay class";
        return;
    }
    // Narrower than hasServerReplay, which also accepts class mode 3: without recording kind 1 the
    // wait ends here and the server is not asked.
    if (!mClassController || mClassController->recordingKind() != 1) {
        return;
    }
    BusinessService *business = ClientContext::instance()->businessService();
    const User *user = ClientContext::instance()->currentUser();
    if (!business || !user) {
        return;
    }
    if (mCurrentClass->isInstitutionClass()) {
        business->getInstitutionReplayVideoStatus(QString::number(mCurrentClass->institutionId()), user->id(),
                                                  mCurrentClass->id(), user->token());
    } else {
        business->getServerReplayVideoStatus(mCurrentClass->lessonId(), user->token());
    }
}

void ClassBoard::replayVideoFailedFromServerVideo(const QString &message)
{
    replayTip(QStringLiteral("2006"), QStringLiteral("getReplyUrlFailedFromServer-") + message);
    // The retry goes back through replayVideoReady, which repeats its own checks, so the cycle
    // ends once the class is dropped, the lesson changes or a request succeeds.
    if (currentContextClass() && mCurrentClass) {
        QTimer::singleShot(timerInterval(mWaits.replayRetryMs), this, &ClassBoard::replayVideoReady);
    }
}

void ClassBoard::replayVideoSuccessFromServerVideo(const QString &classId, const QString &playUrl)
{
    // A late answer for a class the board has left meanwhile carries another id and is dropped
    // here.
    if (!currentContextClass() || !mCurrentClass || classId != mCurrentClass->id()) {
        return;
    }
    const QStringList urls =
        ReplaySource::serverUrls(playUrl, mCurrentClass.data(), ClientContext::instance()->classMode());
    loadReplayVideo(urls);
    replayTip(QStringLiteral("2005"), QStringLiteral("replay-get-url-success-") + utility::percentEncode(urls.first()));
    if (mActionFrame) {
        mActionFrame->updatePlaybackChannelButton(true);
    }
}

void ClassBoard::onReplayVideoExpired()
{
    qInfo() << "ClassBoard::onReplayVideoExpired";
    // The tip can run an event loop in which the board is destroyed, so the guard is read before
    // the method goes on. A class that has already ended on the board skips the tip and leaves
    // directly.
    const QPointer<ClassBoard> self(this);
    if (!mClassEnded) {
        popTipDialogWithKey(QStringLiteral("playbackVideoExpired"), true, nullptr);
        if (!self) {
            return;
        }
    }
    emit NotificationCenter::instance()->signal_leaveRoom(currentContextClass(), LeaveFromOrdinary);
}

void ClassBoard::loadReplayVideo(const QStringList &urls)
{
    if (!currentContextClass() || !mCurrentClass) {
        return;
    }
    if (const int toast = mReplay.takeToast()) {
        closeToast(toast);
    }
    // Stored before the minimised test, so the replay state holds the addresses even when the load
    // is put off.
    mReplay.setUrls(urls);
    if (isMainWindowMinimized()) {
        mReplay.deferLoad();
        return;
    }
    // Marks the start of the wait that finishLoad measures in onReplayLoaded. A deferred load
    // returns before this, so its time in the minimised window is not started here.
    mReplay.startLoad(Clock::nowMs());
    mMaskKey = QStringLiteral("loadingReplayVideo");
    unmaskContentFrame();
    // Has to precede the resize and the replay call, since mReplayer may still be null up to here.
    ensureReplayer();
    resizeReplayFrame();
    mReplayer->replay(mCurrentClass->lessonId(), urls);
    emit NotificationCenter::instance()->signal_classReplayReady(mCurrentClass.data());
    replayTip(QStringLiteral("2004"), QStringLiteral("replay-ready"));
}

void ClassBoard::ensureReplayer()
{
    // The window is made on first use and kept until deleteReplayer. The connections stand outside
    // this test and are unique, so calling again for an existing window leaves one connection to
    // each slot.
    if (!mReplayer) {
        mReplayer = new ReplayerSpace::Replayer(this);
        if (mContentFrame) {
            mReplayer->setGeometry(mContentFrame->geometry());
        }
        mReplayer->show();
        mReplayer->raise();
    }
    connect(mReplayer, &ReplayerSpace::Replayer::signal_noReplayVideo, this, &ClassBoard::noReplayVideo,
            Qt::UniqueConnection);
    connect(mReplayer, &ReplayerSpace::Replayer::signal_loaded, this, &ClassBoard::onReplayLoaded,
            Qt::UniqueConnection);
    connect(this, &ClassBoard::signal_playbackChannelChanged, mReplayer,
            &ReplayerSpace::Replayer::playbackChannelChanged, Qt::UniqueConnection);
}

// Splits the replay window into three quarters for the picture and a right column for the side
// frame and the teacher's name, and returns the column's width. mReplayer must exist.
int ClassBoard::showReplaySideColumn(const QString &teacherName)
{
    const int width = mReplayer->width();
    // The cut-off fraction falls to the column, so both parts add up to the full width: 1001 gives
    // a left part of 750 and a column of 251.
    const int left = int(width * 0.75);
    const int side = width - left;
    mReplayer->setLayoutMargins(0, 0, side, 0);
    if (mExploreFrame) {
        if (mExploreFrame->parentWidget() != mReplayer) {
            // Taken out of its former layout first, so that layout no longer places the frame.
            if (QWidget *owner = mExploreFrame->parentWidget(); owner && owner->layout()) {
                owner->layout()->removeWidget(mExploreFrame);
            }
            // Qt hides a widget when its parent changes, hence the show() further down.
            mExploreFrame->setParent(mReplayer);
        }
        mExploreFrame->setGeometry(left, 0, side, mReplayer->height());
        mExploreFrame->setFixedWidth(side);
        mExploreFrame->show();
        mExploreFrame->raise();
    }
    if (!teacherName.isEmpty()) {
        // Found again by its object name, so a repeated call updates the one label instead of
        // laying another on top.
        auto *name = mReplayer->findChild<QLabel *>(QStringLiteral("largeClassTeacherNameLabel"));
        if (!name) {
            name = new QLabel(mReplayer);
            name->setObjectName(QStringLiteral("largeClassTeacherNameLabel"));
            // The server's text, never markup to render.
            name->setTextFormat(Qt::PlainText);
            name->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
            name->setStyleSheet(QStringLiteral("background:transparent; color: white;"));
        }
        // Leaves 10 pixels on either side. With left 750 and a column of 250 the label starts at
        // 760, 157 and is 230 wide; qMax stops a column under 20 from giving a negative width.
        name->setGeometry(left + 10, int(side * 0.75 - 30), qMax(0, side - 20), 20);
        name->setText(teacherName);
        name->show();
        name->raise();
    }
    return side;
}

void ClassBoard::deleteReplayer()
{
    if (!mReplayer) {
        return;
    }
    // The large class lends its side frame to the replay as its right column:
    // the board keeps it for the next class.
    if (mExploreFrame && mExploreFrame->parentWidget() == mReplayer) {
        // As a child of the replay window the frame would be destroyed with it, so it goes back to
        // the board before the delete is scheduled.
        mExploreFrame->hide();
        mExploreFrame->setParent(this);
    }
    // Later, not now: the reset may come from one of the replay's own signals.
    mReplayer->hide();
    mReplayer->deleteLater();
    // Cleared although the object lives on until the event loop deletes it; otherwise
    // ensureReplayer would go on using the dying window.
    mReplayer = nullptr;
}

void ClassBoard::noReplayVideo(const ClassEntry *entry)
{
    // The report counts when its lesson is the current one, so a late report from an earlier
    // replay does not mask the new content.
    if (entry && mCurrentClass && entry->lessonId() == mCurrentClass->lessonId()) {
        maskContentFrame(QStringLiteral("classNoReplayVideo"), false);
    }
}

void ClassBoard::onReplayLoaded(const QString &lessonId)
{
    qInfo().noquote() << "ClassBoard::onReplayLoaded:" + lessonId;
    if (!mCurrentClass || mCurrentClass->lessonId() != lessonId) {
        return;
    }
    // A negative result stands for no wait to report, so nothing is sent for it.
    const qint64 wait = mReplay.finishLoad(Clock::nowMs());
    if (wait < 0) {
        return;
    }
    ReportParams params;
    params.insert(QStringLiteral("duration"), QString::number(wait));
    reportMediaEvent(QStringLiteral("1036"), QStringLiteral("wait_replay_time"), params, QString(),
                     QStringLiteral("wait_replay_time_") + QString::number(wait));
}

void ClassBoard::playbackChannelChanged(const QString &vodUrl)
{
    if (!mReplay.chooseChannel(vodUrl)) {
        return;
    }
    qInfo().noquote() << "ClassBoard::playbackChannelChanged:" + vodUrl;
    if (ClientContext *context = ClientContext::instance()) {
        context->setLocalData(QStringLiteral("lastPlaybackChannelUrl"), vodUrl);
    }
    // Must be read before setConfig overwrites it: urlsOnChannel is given both the old server and
    // the new address.
    const QString oldServer = currentContextConfig(QStringLiteral("replayServerUrl"));
    setConfig(QStringLiteral("replayServerUrl"), vodUrl);
    const QStringList urls = mReplay.urlsOnChannel(vodUrl, oldServer, mCurrentClass.data(), currentContextClassMode(0));
    if (!urls.isEmpty()) {
        emit signal_playbackChannelChanged(urls);
        loadReplayVideo(urls);
    }
}
