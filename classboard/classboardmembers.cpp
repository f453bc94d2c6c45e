// Members joining and leaving, rewards and the tool windows of the board.

#include "classboard/classboard.h"

#include "model/classentry.h"
#include "model/classruntimeinfo.h"
#include "model/clientcontext.h"
#include "model/currentcontext.h"
#include "widgets/mainwindowbase.h"
#include "model/classcontroller.h"
#include "classboard/streamtalktracker.h"
#include "model/user.h"
#include "report/reportcatalogue.h"
#include "model/usermanager.h"
#include "model/userstate.h"
#include "devices/assistantdevicecheckcontroller.h"
#include "devices/remotedevicechecksession.h"
#include "documents/scribble/scribbleframe.h"
#include "documents/scribble/scribbleroom.h"
#include "documents/scribble/whiteboardpanel.h"
#include "foundation/jsonreader.h"
#include "preview/actorspreviewframe.h"
#include "preview/primaryviewcontrolbar.h"
#include "tools/rewards/classrewardplayer.h"
#include "tools/dice/dicedialogmanager.h"
#include "tools/qrcode/qrcodedisplaydialog.h"
#include "tools/rewards/studentrankdatas.h"
#include "tools/snapshot/takesnapshootview.h"
#include "widgets/toasttipmanager.h"
#include "widgets/uiresourcemanager.h"

#include <QDialog>
#include <QtDebug>

namespace {

// Applies class messages about members to shared state and to the board's windows. Joins arrive as
// JSON and go through addJoinedMember, which registers the actor with UserManager and returns null
// when no user comes back, so callers check the result before using it. State updates pass on to
// the preview widgets and the scribble frame. Rewards take one of two paths by the current user's
// role; on the student path the recipients and number are stored first, because
// reportStudentRewardNum reads them from the members. Tool windows are created on demand, and the
// dice manager and snapshot view are then reused.
User *addJoinedMember(const QString &json)
{
    JsonReader reader(json);
    const QString id = reader.getString(QStringLiteral("actorId"));
    const QString name = reader.getString(QStringLiteral("actorName"));
    const QString type = reader.getString(QStringLiteral("actorType"));
    const QString clientType = reader.getString(QStringLiteral("clientType"));
    User *user = UserManager::instance()->addMember(id, name, type, QString(), QString());
    if (user) {
        user->setClientType(clientType);
    }
    return user;
}

} // namespace

// Unlike userJoinedAck, this handler also ends a device check that is under way with the joining
// member. The logged JSON is cut to 4096 characters.
User *ClassBoard::userJoined(const QString &json)
{
    qInfo().noquote() << "ClassBoard::userJoined:" + json.left(4096);
    User *user = addJoinedMember(json);
    RemoteDeviceCheckSession *check = RemoteDeviceCheckSession::instance();
    AssistantDeviceCheckController *assistant = check ? check->assistantController() : nullptr;
    // An assistant that joins again has lost its side of the check.
    QDialog *test = mDeviceCheck.testDialog();
    // The check is broken off only when the joining id is that of the check's own assistant;
    // anyone else joining leaves the dialog open.
    if (user && test && assistant && assistant->assistantId() == user->id()) {
        test->reject();
        check->closeCheckDevices();
    }
    return user;
}

// The actor type is read from the JSON itself, so a teacher is marked online even when
// addJoinedMember then returns null.
User *ClassBoard::userJoinedAck(const QString &json)
{
    qInfo().noquote() << "ClassBoard::userJoinedAck:" + json.left(4096);
    JsonReader reader(json);
    if (reader.getString(QStringLiteral("actorType")) == QLatin1String("teacher")) {
        if (ClientContext *context = ClientContext::instance()) {
            context->setTeacherOnline(true, QString());
        }
    }
    return addJoinedMember(json);
}

QString ClassBoard::userLeft(const QString &userId)
{
    qInfo().noquote() << "ClassBoard::userLeft:" + userId.left(4096);
    return QString();
}

void ClassBoard::updateUserState(const UserState *state)
{
    if (!mCurrentClass || mCurrentClass->status() != ClassEntry::StatusOngoing) {
        return;
    }
    // The preview frame takes a non-const pointer, so it gets the same object with const cast
    // away, not a copy.
    auto *mutableState = const_cast<UserState *>(state);
    if (mPrimaryViewControlBar) {
        mPrimaryViewControlBar->updateUserState(state);
    }
    if (mActorsPreviewFrame) {
        mActorsPreviewFrame->updateUserState(mutableState);
    }
    const User *user = currentContextUser();
    // The widgets above get the state of whichever user changed; the scribble frame follows only
    // the current user's own state, and only in content mode 2.
    if (mScribbleFrame && mContentMode == 2 && state && user && state->userId() == user->id()) {
        const bool authorized = state->isAuthorized();
        // An assistant never sees the frame here, yet the panel still gets the plain flag: an
        // authorized assistant gives setVisible(false) and setScribbleAuthorized(true).
        mScribbleFrame->setVisible(authorized && !user->isAssistant());
        if (mWhiteBoardPanel) {
            mWhiteBoardPanel->setScribbleAuthorized(authorized);
        }
    }
}

// An empty map stops everything, even for students, whose path does not read it. A number of 0 is
// accepted, a negative one is not.
void ClassBoard::playClassRewards(const QHash<QString, int> &rewards, const QList<QString> &userIds, int number)
{
    const User *user = currentContextUser();
    if (rewards.isEmpty() || number < 0 || !user) {
        return;
    }
    qInfo() << "ClassBoard::playClassRewards:" << number;
    if (user->isStudent() || user->isAssistant()) {
        // Stored before the report below, which takes no arguments and reads both members.
        mRewardUserIds = userIds;
        mRewardNumber = number;
        if (!mRewardPlayer) {
            QWidget *host = MainWindowBase::instance() ? static_cast<QWidget *>(MainWindowBase::instance()) : this;
            mRewardPlayer = new ClassRewardPlayer(QStringLiteral(":/gif/images/class_reward.pnga"), host);
        }
        mRewardPlayer->playRewards(userIds, number);
        reportStudentRewardNum();
        return;
    }
    if (user->isTeacher() && mClassController && mClassController->isRegularClass()) {
        for (auto it = rewards.cbegin(); it != rewards.cend(); ++it) {
            // The teacher's own entry in the map is no student reward and is skipped.
            if (it.key() == user->id()) {
                continue;
            }
            UserState *state = UserManager::instance()->getUserState(it.key());
            if (!state) {
                continue;
            }
            state->setHasStarCount(true);
            // The map holds totals, not increases: an entry of 5 passes 5, whatever the count was
            // before. The count is set before syncStarCount sends it on.
            state->setStarCount(it.value());
            state->syncStarCount(QString());
        }
    }
}

void ClassBoard::publishRosterToRank()
{
    // Tracking starts before the loop so that it is already on when the first signal goes out.
    StudentRankDatas::instance()->startTracking();
    UserManager *users = UserManager::instance();
    for (User *student : users->students()) {
        if (!student) {
            continue;
        }
        UserState *state = users->getUserState(student->id());
        // A student without a state is still announced, with 0 stars.
        emit NotificationCenter::instance()->signal_studentRankUpdatedUser(student->id(), student->avatar(),
                                                                          student->name(),
                                                                          state ? state->starCount() : 0);
    }
}

void ClassBoard::startStreamTalkTracker(const QString &userId, int ms)
{
    // The empty id matches whichever tracker runs, so the board holds at most one and a new start
    // replaces the old.
    stopStreamTalkTracker(QString());
    mStreamTalkTracker = new StreamTalkTracker(userId, ms, this);
    connect(mStreamTalkTracker, &StreamTalkTracker::signal_timeout, this, &ClassBoard::pendingStreamTalkTimeout);
}

// Returns true only if a tracker was dropped. With one running for "a", stopping "b" returns false
// and leaves it, stopping "a" or an empty id returns true, and a second stop returns false.
bool ClassBoard::stopStreamTalkTracker(const QString &userId)
{
    if (!mStreamTalkTracker || (!userId.isEmpty() && mStreamTalkTracker->userId() != userId)) {
        return false;
    }
    // The tracker may be the sender of the signal being handled.
    mStreamTalkTracker->deleteLater();
    // Deletion waits for the event loop, so the pointer is cleared now; otherwise a new call would
    // still find the old tracker.
    mStreamTalkTracker = nullptr;
    return true;
}

// The leading :: in the body is needed because this member hides the free function of the same
// name.
void ClassBoard::showToast(const QString &key, int ms)
{
    ::showToast(0, UiResourceManager::instance()->getString(key), ms);
}

void ClassBoard::setPersistentToast(const QString &key, bool show)
{
    ToastTipManager *toasts = ToastTipManager::instance();
    if (!show) {
        toasts->closeManualToast(key);
        return;
    }
    ManualToastAction *action = toasts->findManualAction(key);
    // The key names both the text and the action. Showing a key that already has an action reuses
    // it, so one closeManualToast call with that key can address it.
    if (!action) {
        action = toasts->createManualAction(key, QString());
    }
    toasts->makeToast(2, UiResourceManager::instance()->getString(key), 0, action);
}

void ClassBoard::onRecievedDiceCmd(const QString &command, const QString &)
{
    if (!mDiceDialogManager) {
        mDiceDialogManager = new DiceDialogManager(this);
        // The anchor is set once, at creation, and before the first command is delivered.
        mDiceDialogManager->setAnchorWidget(mContentFrame);
    }
    mDiceDialogManager->reciveDiceMessage(command);
}

void ClassBoard::slot_takeSnapShoot()
{
    qInfo() << "ClassBoard::slot_takeSnapShoot";
    if (!mSnapshotView) {
        mSnapshotView = new TakeSnapshootView(this);
    }
    mSnapshotView->takeSnapImage();
}

void ClassBoard::slot_scanUpload(const QString &provider)
{
    qInfo().noquote() << "ClassBoard::slot_scanUpload:" + provider.left(4096);
    const ClientContext *context = ClientContext::instance();
    // A missing context or missing runtime info counts as offline, so the user gets the toast and
    // no dialog.
    const bool online = context && context->runtimeInfo() && context->runtimeInfo()->isChannelOnline();
    if (!online) {
        showToast(QStringLiteral("memberlistoffline"), 5000);
        return;
    }
    if (mQrCodeDialog) {
        // The old dialog is closed before the member is pointed at the new one, after which the
        // board could no longer reach it.
        mQrCodeDialog->close();
    }
    auto *dialog = new QRCodeDisplayDialog(this);
    mQrCodeDialog = dialog;
    dialog->setContentFrame(contentFrame());
    dialog->loadPage(provider);
}

void ClassBoard::closeToolDialogs()
{
    qInfo() << "ClassBoard::closeToolDialogs";
    if (mTimerDialog) {
        mTimerDialog->close();
    }
    if (mQrCodeDialog) {
        mQrCodeDialog->close();
    }
}

void ClassBoard::reportStudentRewardNum()
{
    const User *user = currentContextUser();
    // Assistants play the animation too, but only a student who is among the stored recipients
    // reports a reward.
    if (!user || !user->isStudent() || !mRewardUserIds.contains(user->id())) {
        return;
    }
    ReportParams params;
    params.insert(QStringLiteral("student_id"), user->id());
    params.insert(QStringLiteral("diamonds_num"), QString::number(mRewardNumber));
    reportUserOperation(QStringLiteral("common"), QStringLiteral("49"), QStringLiteral("reward_receive"), params,
                        QStringLiteral("student_reward_changed"), 0);
}
