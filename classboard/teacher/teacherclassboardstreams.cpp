// The teacher board's received commands, co-hosting, floating previews,
// stream mixing and recording callbacks. Where the board adds nothing yet to
// the base behaviour, the base runs.
#include "classboard/teacher/teacherclassboard.h"

#include "app/classentry.h"
#include "app/clientcontext.h"
#include "classboard/classboardheaderbar.h"
#include "classboard/classcontroller.h"
#include "classboard/commands/classboardcommands.h"
#include "classboard/user.h"
#include "classroom/plugincontext.h"
#include "docs/web/webpptadapter.h"
#include "devices/devicecontroller.h"
#include "docs/model/doccontainer.h"
#include "docs/model/docitem.h"
#include "docs/model/mutidocmanager.h"
#include "docs/model/slideadapter.h"
#include "im/onlinedocsession.h"
#include "im/onlinelistcommunicator.h"
#include "preview/videoholder.h"
#include "recording/docrecorder.h"
#include "report/recordstatereporter.h"
#include "stream/captureadapter.h"
#include "stream/streamsession.h"
#include "widgets/toasttipmanager.h"
#include "widgets/uiresourcemanager.h"

#include <QJsonDocument>
#include <QJsonArray>
#include <QJsonObject>
#include <QtDebug>

namespace {

// Without a client context the mode falls back to 1, so the branches for modes 3 and 4 further
// down are not taken.
int classMode()
{
    ClientContext *context = ClientContext::instance();
    return context ? context->classMode() : 1;
}

QString uiString(const QString &key)
{
    return UiResourceManager::instance()->getString(key);
}

} // namespace

// ---------------------------------------------------------------------------
// Received class-board commands

void TeacherClassBoard::onRecivedOnlineDocCmd(const QString &command, const QString &version)
{
    // A command with another protocol version is dropped whole: it is neither handled here nor
    // passed on to the plugin.
    if (version != QLatin1String("1.0")) {
        qInfo() << "online document command protocal version not match";
        return;
    }
    qInfo().noquote() << "on recived online document command, msg=" + command;
    // Text that is no JSON object gives an empty object. The command name is then empty and no
    // branch matches, yet the raw text still goes to the plugin below.
    const QJsonObject object = QJsonDocument::fromJson(command.toUtf8()).object();
    const QString cmd = object.value(QStringLiteral("cmd")).toString();
    if (cmd == QLatin1String("mouseEvent")) {
        // The position is sent together with the width and height of the area it was measured in.
        // The closing false marks a cursor from outside, where onSlideMouseMove passes true for
        // the teacher's own.
        showDocumentCursor(object.value(QStringLiteral("type")).toInt(), object.value(QStringLiteral("x")).toInt(),
                           object.value(QStringLiteral("y")).toInt(), object.value(QStringLiteral("w")).toInt(),
                           object.value(QStringLiteral("h")).toInt(), object.value(QStringLiteral("uid")).toString(),
                           object.value(QStringLiteral("name")).toString(), false);
    } else if (cmd == QLatin1String("authorizeDocOperationAck")) {
        // The result has to be a number: 1 is passed on as true, while 0, a missing field or a
        // JSON true gives false, because toInt() falls back to 0.
        emit signal_authorizeDocOperationResult(object.value(QStringLiteral("uid")).toString(), 0,
                                                object.value(QStringLiteral("result")).toInt() != 0);
    } else if (cmd == QLatin1String("requestDocSync")) {
        handleRequestDocSyncCommand(object);
    } else if (cmd == QLatin1String("docSendMessage")) {
        handleDocSendMessageCommand(object);
    }
    // The plugin gets the command unchanged and after the board's own handling, including commands
    // that matched no branch.
    if (ClientContext *context = ClientContext::instance()) {
        if (PluginContext *plugin = context->pluginContext()) {
            plugin->sendDocMessage(command, version);
        }
    }
}

// Sends the state of one document to the one user who asked for it. A request for a document that
// has since been removed, or one without a sender, ends without an answer.
void TeacherClassBoard::handleRequestDocSyncCommand(const QJsonObject &object)
{
    qInfo() << "TeacherClassBoard::handleRequestDocSyncCommand: " << object;
    DocContainer *container =
        m_docManager ? m_docManager->findDocContainer(object.value(QStringLiteral("docID")).toString()) : nullptr;
    if (!container || !container->docItem()) {
        qInfo() << " -- doc has removed";
        return;
    }
    const QString from = object.value(QStringLiteral("from")).toString();
    if (from.isEmpty()) {
        return;
    }
    const QString aspects = object.value(QStringLiteral("aspects")).toString();
    qInfo().noquote() << " -- synchronize " << aspects << " to: " << from;
    container->docItem()->sync(aspects, from);
}

// Hands a message to the web page behind a document. It gets there just when docID, msg and body
// are present, the document is of type 5 and its adapter is a WebPPTAdapter; otherwise it is
// dropped silently.
void TeacherClassBoard::handleDocSendMessageCommand(const QJsonObject &object)
{
    const QString docId = object.value(QStringLiteral("docID")).toString();
    QJsonValue contentValue = object.value(QStringLiteral("content"));
    // The content may come as a JSON object or as a string that holds one. Both forms end up as
    // the same object, so the code below need not tell them apart.
    QJsonObject content = contentValue.isObject()
                              ? contentValue.toObject()
                              : QJsonDocument::fromJson(contentValue.toString().toUtf8()).object();
    // contains() asks whether the key is there, not what it holds: an empty msg still passes.
    if (docId.isEmpty() || !content.contains(QStringLiteral("msg")) || !content.contains(QStringLiteral("body"))) {
        return;
    }
    DocContainer *container = m_docManager ? m_docManager->findDocContainer(docId) : nullptr;
    // Holding the shared pointer keeps the item alive until the message has been forwarded.
    const std::shared_ptr<DocItem> item = container ? container->docItem() : nullptr;
    if (!item || item->docType() != 5) {
        return;
    }
    const QJsonValue body = content.value(QStringLiteral("body"));
    // The page gets the body as text. An object or array is written back as compact JSON, and a
    // plain value goes through QVariant, so the number 12 becomes the text 12.
    const QString bodyText = body.isObject()  ? QString::fromUtf8(QJsonDocument(body.toObject()).toJson(QJsonDocument::Compact))
                             : body.isArray() ? QString::fromUtf8(QJsonDocument(body.toArray()).toJson(QJsonDocument::Compact))
                                              : body.toVariant().toString();
    if (auto *web = qobject_cast<WebPPTAdapter *>(item->adapter())) {
        web->forwardDocSendMessage(content.value(QStringLiteral("msg")).toString(), bodyText);
    }
}

// Cursor moves from the class and from the teacher's own mouse both end here. While the adapter
// handles one, m_applyingMouseEvent makes onSlideMouseMove ignore moves set off by the dispatch;
// otherwise a received move could be sent out to the class again.
void TeacherClassBoard::showDocumentCursor(int type, int x, int y, int w, int h, const QString &uid,
                                           const QString &name, bool local)
{
    if (!m_activeSlideAdapter) {
        return;
    }
    m_applyingMouseEvent = true;
    m_activeSlideAdapter->dispatchMouseEvent(uid, name, type, x, y, w, h, local);
    // The flag has to be cleared after the dispatch, or the teacher's own moves would be ignored
    // from then on.
    m_applyingMouseEvent = false;
}

// Sends the teacher's mouse move to the class and then shows it on the teacher's own slide. A
// large-class teacher skips the sending but still gets the cursor locally.
void TeacherClassBoard::onSlideMouseMove(int type, QPoint point, QSize rect)
{
    if (m_applyingMouseEvent || !mClassController) {
        return;
    }
    ClientContext *context = ClientContext::instance();
    const User *user = context ? context->currentUser() : nullptr;
    // Without a current user the id and name stay empty and the move is still handled.
    const QString id = user ? user->id() : QString();
    const QString name = user ? user->name() : QString();
    if (!mClassController->isLargeClassTeacher()) {
        ClassBoardCommands::sendMouseEvent(type, point.x(), point.y(), rect.width(), rect.height(), name, id,
                                           QString());
    }
    showDocumentCursor(type, point.x(), point.y(), rect.width(), rect.height(), id, name, true);
}

void TeacherClassBoard::onRecievedSyncStateRequest(const QString &request, const QString &version)
{
    qInfo().noquote() << "TeacherClassBoard::onRecievedSyncStateRequest:" << request << version;
}

void TeacherClassBoard::onRecievedResponderCmd(const QString &command, const QString &version)
{
    qInfo().noquote() << "TeacherClassBoard::onRecievedResponderCmd:" << command << version;
}

// ---------------------------------------------------------------------------
// Streams and co-hosting

void TeacherClassBoard::streamAdded(const QString &message)
{
    ClassBoard::streamAdded(message);
}

void TeacherClassBoard::streamRemoved(const QString &message)
{
    ClassBoard::streamRemoved(message);
}

void TeacherClassBoard::postStreamAdded(PlayerEntry *entry)
{
    ClassBoard::postStreamAdded(entry);
}

void TeacherClassBoard::postStreamRemoved(PlayerEntry *entry)
{
    ClassBoard::postStreamRemoved(entry);
}

void TeacherClassBoard::postStreamChanged(PlayerEntry *entry)
{
    if (!entry) {
        return;
    }
    ClassBoard::postStreamChanged(entry);
}

// The base runs first because it turns the JSON into the User that the plugin is told about and
// the caller gets back.
User *TeacherClassBoard::userJoined(const QString &json)
{
    User *user = ClassBoard::userJoined(json);
    ClientContext *context = ClientContext::instance();
    if (PluginContext *plugin = context ? context->pluginContext() : nullptr) {
        plugin->onUserJoined(user);
    }
    return user;
}

QString TeacherClassBoard::userLeft(const QString &userId)
{
    return ClassBoard::userLeft(userId);
}

User *TeacherClassBoard::userJoinedAck(const QString &json)
{
    return ClassBoard::userJoinedAck(json);
}

// Connects the session's signals after the base has set up its part. Qt::UniqueConnection refuses
// a second identical connection, so running this again for the same session does not make the
// slots run twice per signal.
void TeacherClassBoard::streamContextInitialized()
{
    ClassBoard::streamContextInitialized();
    if (StreamSession *session = StreamSession::current()) {
        connect(session, &StreamSession::signal_streamDeviceStatusUpdated, this,
                &TeacherClassBoard::streamDeviceStatusUpdated, Qt::UniqueConnection);
        connect(session, &StreamSession::signal_rejectTalk, this, &TeacherClassBoard::onRejectStreamTalk,
                Qt::UniqueConnection);
        connect(session, &StreamSession::signal_notifyChangeStreamService, this,
                &TeacherClassBoard::onStreamServiceChangeNotify, Qt::UniqueConnection);
    }
}

// After the base has handled the change, two follow-ups are checked apart from each other:
// reopening the document when the core video's user is concerned, and refreshing the mix in an
// ongoing mode 3 class.
void TeacherClassBoard::onStreamDeviceStatusChanged(const QString &userId, StreamType streamType,
                                                    StreamDeviceStatus status)
{
    ClassBoard::onStreamDeviceStatusChanged(userId, streamType, status);
    // The bit test also accepts combined types, unlike the mix test below. With streamType 3 and
    // status 0 for the core user, 3 & 1 is set and the document is reopened, but the mix is left
    // alone because it wants exactly 1.
    if (mCoreVideoHolder && mCoreVideoHolder->source() && mCoreVideoHolder->userId() == userId
        && mCoreVideoHolder->streamTypes() == 3 && (streamType & 1) && status != 1) {
        refreshDocuments();
    }
    if (classMode() == 3 && currentClassStatus() == ClassEntry::StatusOngoing && streamType == 1) {
        updateMixStreams();
    }
}

void TeacherClassBoard::streamDeviceStatusUpdated(const QString &json)
{
    Q_UNUSED(json)
}

// Switches stream talk for the class. Asking for the state already in force does nothing, so the
// session is not told twice. Switching off also takes back the co-hosting granted so far.
void TeacherClassBoard::onEnableStreamTalk(bool enabled)
{
    if (!mClassController || mClassController->isStreamTalkEnabled() == enabled) {
        return;
    }
    if (StreamSession *session = StreamSession::current()) {
        session->enableTalk(enabled, QString());
    }
    // The controller takes the new state even when there is no current session to tell.
    mClassController->setStreamTalkEnabled(enabled);
    if (!enabled) {
        revokeAllCoHosts();
    }
}

// The toast depends on the result of stopStreamTalkTracker, but the signal does not: it goes out
// for each rejection with type 0, the value that also withdraws a stream in authorizeUserStream.
void TeacherClassBoard::onRejectStreamTalk(const QString &actorId, const QString &actorName, const QString &reason)
{
    Q_UNUSED(actorName)
    Q_UNUSED(reason)
    if (stopStreamTalkTracker(actorId)) {
        showToast(QStringLiteral("streamTalkInviteIsRejected"), 3000);
    }
    emit NotificationCenter::instance()->signal_userStreamAuthorizationAccept(actorId, 0);
}

// A timeout for a user no longer in m_coHostUsers is ignored. Otherwise type 0 withdraws the grant
// and removes the entry, so a second timeout for the same user does nothing.
void TeacherClassBoard::pendingStreamTalkTimeout(const QString &userId)
{
    if (!m_coHostUsers.contains(userId)) {
        return;
    }
    authorizeUserStream(userId, 0);
    showToast(QStringLiteral("pendingStreamTalkTimeout"), 3000);
}

void TeacherClassBoard::onStreamServiceChangeNotify(const QString &serviceName, const QString &fromActorId)
{
    onChangeStreamSdk(serviceName, fromActorId);
}

// Entry point for giving or taking a user's stream; an empty id is ignored. A mode 4 class whose
// smallClassMode is set to partial goes through the toggle, other classes go straight to
// authorizeUserStream.
void TeacherClassBoard::controlUserStream(const QString &userId, StreamType streamType)
{
    if (userId.isEmpty()) {
        return;
    }
    ClientContext *context = ClientContext::instance();
    if (classMode() == 4 && context && context->configParam(QStringLiteral("smallClassMode")) == QLatin1String("partial")) {
        toggleUserStreamAuthorization(userId, streamType);
    } else {
        authorizeUserStream(userId, streamType);
    }
}

// Grants a stream type or withdraws it, with m_coHostUsers as the record of who holds what. Type 0
// withdraws, and so does asking again for the type already held. A new user asking for 3 is stored
// with 3, then 1 replaces it, and a second 1 removes the entry.
void TeacherClassBoard::authorizeUserStream(const QString &userId, StreamType streamType)
{
    StreamSession *session = StreamSession::current();
    // The default of -1 stands for a user without an entry, so a first request is not mistaken for
    // a repeated one.
    if (streamType == 0 || m_coHostUsers.value(userId, -1) == streamType) {
        // Withdrawing from a user who holds nothing sends no message.
        if (m_coHostUsers.contains(userId)) {
            qInfo() << "-- unauthorize stream";
            if (session) {
                session->authorizeStream(userId, 0, false, QString());
            }
            m_coHostUsers.remove(userId);
        }
        return;
    }
    // This check and the one for screen sharing come after the withdrawal, so a co-host can still
    // be dropped outside an ongoing class or while the screen is shared.
    if (currentClassStatus() != ClassEntry::StatusOngoing) {
        showToast(QStringLiteral("cannotauthorizeaudio"), 3000);
        return;
    }
    if (mClassController && mClassController->isSharingScreen()) {
        // Besides the toast the refusal is signalled with type 0, as onRejectStreamTalk does when
        // the user declines.
        emit NotificationCenter::instance()->signal_userStreamAuthorizationAccept(userId, 0);
        showToast(QStringLiteral("forbidLianMaiOnShareScreen"), 3000);
        return;
    }
    if (session) {
        session->authorizeStream(userId, streamType, false, QString());
    }
    // insert() replaces an earlier type, so a user who moves from 1 to 3 keeps one entry. The
    // entry is made even when there was no session to carry the grant.
    m_coHostUsers.insert(userId, streamType);
}

// Turns a request for the type already held into a withdrawal. A user with type 1 loses it when
// asked for 1 again, and gets 3 when asked for 3.
void TeacherClassBoard::toggleUserStreamAuthorization(const QString &userId, StreamType streamType)
{
    if (m_coHostUsers.value(userId, -1) == streamType) {
        authorizeUserStream(userId, 0);
    } else {
        authorizeUserStream(userId, streamType);
    }
}

void TeacherClassBoard::tipOutOfAuthorizeStreamNum()
{
    // Without a controller the tip names 8 as the limit.
    const int limit = mClassController ? mClassController->maxAuthNumber() : 8;
    ::showToast(0, uiString(QStringLiteral("outofAuthorizeStreamNum")).arg(limit), 3000);
}

// Answers false for each user, so flipPreviewToPrimary leaves stream authorizations as they are.
bool TeacherClassBoard::shouldAuthorizeOnFocus(const QString &userId) const
{
    Q_UNUSED(userId)
    return false;
}

void TeacherClassBoard::reauthorizeUserStreamForSmallClass(const QString &userId, StreamType streamType)
{
    authorizeUserStream(userId, streamType);
}

// Follows the stage state of the signed-in user alone: other ids are ignored, and so is a call
// made without a current user. Going on stage sets the camera-close count back to 0, while leaving
// the stage keeps it.
void TeacherClassBoard::setUserOnStage(const QString &userId, bool onStage)
{
    ClientContext *context = ClientContext::instance();
    const bool self = context && context->currentUser() && context->currentUser()->id() == userId;
    if (!self) {
        return;
    }
    if (onStage) {
        m_teacherCameraCloseCount = 0;
        m_teacherOnStage = true;
    } else {
        m_teacherOnStage = false;
    }
}

void TeacherClassBoard::onTeacherKickOff(const QString &userId)
{
    Q_UNUSED(userId)
}

void TeacherClassBoard::slotMemberEnterRoom(const OnlineMemberItem &item)
{
    Q_UNUSED(item)
}

void TeacherClassBoard::slotMemberOffline(const QString &userId, bool offline)
{
    Q_UNUSED(userId)
    Q_UNUSED(offline)
}

// ---------------------------------------------------------------------------
// Floating previews

void TeacherClassBoard::sendVideoPreviewModeMessage(int mode, const QString &targetUserId)
{
    qInfo() << "TeacherClassBoard::sendVideoPreviewModeMessage:" << mode << targetUserId;
}

// Drops the entries that match both user and stream type, then sends the layout mode again, even
// if nothing matched.
void TeacherClassBoard::removeFloatingPreviewEntry(const QString &userId, StreamType streamType)
{
    // Counting down keeps the remaining indexes valid, because removeAt() shifts the later
    // entries. With matches at 1 and 2, removing 2 first leaves 1 in its place; counting up would
    // skip the second match.
    for (int i = m_floatingPreviews.size() - 1; i >= 0; --i) {
        if (m_floatingPreviews.at(i).userId == userId && m_floatingPreviews.at(i).streamType == streamType) {
            m_floatingPreviews.removeAt(i);
        }
    }
    sendVideoPreviewModeMessage(m_autoLayoutMode, QString());
}

void TeacherClassBoard::refreshAutoLayoutView() {}

void TeacherClassBoard::requestStreamGeometry(const QString &userId, StreamType streamType, const QString &streamUrl,
                                              const QString &from)
{
    ClassBoard::requestStreamGeometry(userId, streamType, streamUrl, from);
}

void TeacherClassBoard::showLianPreview() {}

void TeacherClassBoard::placeLianPreview() {}

void TeacherClassBoard::onLianPreviewGeometryChanged(const FloatPreviewFrame *frame, const QRect &rect)
{
    Q_UNUSED(frame)
    Q_UNUSED(rect)
}

// Removing before appending keeps one entry per user and stream type, so floating the same preview
// twice does not list it twice. The rectangle stays empty until slot_floatPreviewGeometryChanged
// fills it in.
void TeacherClassBoard::slot_changePreviewToFloat(const QString &actorId, StreamType streamType)
{
    removeFloatingPreviewEntry(actorId, streamType);
    m_floatingPreviews.append(FloatingPreview{actorId, streamType, QRect()});
}

void TeacherClassBoard::slot_floatPreviewGeometryChanged(const QString &actorId, StreamType streamType,
                                                         const QRect &geometry)
{
    // The loop needs a reference so that the stored entry changes and not a copy. A geometry for a
    // preview that is not in the list is dropped.
    for (FloatingPreview &preview : m_floatingPreviews) {
        if (preview.userId == actorId && preview.streamType == streamType) {
            preview.geometry = geometry;
        }
    }
}

void TeacherClassBoard::slot_changeFloatToPreview(const QString &actorId, StreamType streamType)
{
    removeFloatingPreviewEntry(actorId, streamType);
}

void TeacherClassBoard::slot_AutoAdjustLayoutStatuChange(bool automatic)
{
    // The mode is kept as 1 or 0 because removeFloatingPreviewEntry sends it again later.
    m_autoLayoutMode = automatic ? 1 : 0;
    sendVideoPreviewModeMessage(m_autoLayoutMode, QString());
}

// ---------------------------------------------------------------------------
// Stream mixing and recording

void TeacherClassBoard::startMixStreams()
{
    if (classMode() != 3 || !mCameraCapture) {
        return;
    }
    qInfo() << "TeacherClassBoard::startMixStreams";
}

// Does not mix by itself but starts a 100 ms wait over again. Calls at 0, 40 and 80 ms lead to a
// first timeout at about 180 ms instead of three. Outside mode 3, or without a camera capture,
// nothing is started.
void TeacherClassBoard::updateMixStreams()
{
    if (classMode() != 3 || !mCameraCapture) {
        return;
    }
    // The old timer must be killed before its id is overwritten. QObject timers repeat until they
    // are killed, and without its id this one could no longer be stopped.
    if (m_mixTimerId > 0) {
        killTimer(m_mixTimerId);
    }
    m_mixTimerId = startTimer(100);
}

// Setting the id to 0 makes a second stop harmless and keeps updateMixStreams from killing an id
// that Qt may have given to another timer since.
void TeacherClassBoard::stopMixStreams()
{
    if (m_mixTimerId > 0) {
        killTimer(m_mixTimerId);
        m_mixTimerId = 0;
    }
}

void TeacherClassBoard::onMixStreamResult(int resultCode, const QStringList &streamIds)
{
    qInfo() << "TeacherClassBoard::onMixStreamResult:" << resultCode << streamIds;
}

// With m_backupMixTimerId at -1 the tip is shown for 5 seconds at once; otherwise
// m_backupMixPending notes the error. The header mark goes off in both cases, provided that the
// class is ongoing.
void TeacherClassBoard::onVmCaptureAdapterNetworkError()
{
    if (m_backupMixTimerId == -1) {
        ::showToast(0, uiString(QStringLiteral("obs_failedToConnectRTMPServer")), 5000);
    } else {
        m_backupMixPending = true;
    }
    if (currentClassStatus() == ClassEntry::StatusOngoing && mHeaderBar) {
        mHeaderBar->setRecording(false);
    }
}

// Clears the noted error in any class state, but turns the header mark back on just during an
// ongoing class.
void TeacherClassBoard::onVmCaptureAdapterNetworkResume()
{
    m_backupMixPending = false;
    if (currentClassStatus() == ClassEntry::StatusOngoing && mHeaderBar) {
        mHeaderBar->setRecording(true);
    }
}

void TeacherClassBoard::startDocRecord(bool check)
{
    const int mode = mClassController ? mClassController->recordMode() : 0;
    if (check && mode != 2 && mode != 3) {
        return;
    }
    qInfo() << "TeacherClassBoard::startDocRecord";
}

// Outside an ongoing class the whole callback is skipped: the header, the reporter and the lasting
// connection tip stay as they are.
void TeacherClassBoard::onRecordStarted(int recordMode)
{
    if (currentClassStatus() != ClassEntry::StatusOngoing) {
        return;
    }
    if (mHeaderBar) {
        mHeaderBar->setRecording(true);
    }
    m_recordStateReporter->onRecordStart(recordMode);
    setPersistentToast(QStringLiteral("obs_failedToConnectRTMPServer"), false);
}

// Follows the same rule as onRecordStarted, so a stop that arrives after the class has left the
// ongoing state is not reported.
void TeacherClassBoard::onRecordStopped(int recordMode)
{
    if (currentClassStatus() != ClassEntry::StatusOngoing) {
        return;
    }
    if (mHeaderBar) {
        mHeaderBar->setRecording(false);
    }
    m_recordStateReporter->onRecordStop(recordMode);
}

// Keeps the address in the board and, if there is a client context, also in the local data under
// recordServerUrl.
void TeacherClassBoard::onRecordServerChanged(const QString &url)
{
    mRecordServerUrl = url;
    if (ClientContext *context = ClientContext::instance()) {
        context->setLocalData(QStringLiteral("recordServerUrl"), url);
    }
}

void TeacherClassBoard::onDesktopRecordFailed(int code, const QString &errorMsg)
{
    ClassBoard::onDesktopRecordFailed(code, errorMsg);
}

void TeacherClassBoard::onDocAreaRecordFailed(int code, const QString &errorMsg)
{
    ClassBoard::onDocAreaRecordFailed(code, errorMsg);
}

// A capture error ends the screen sharing whatever its code is. The code and message go to the log
// and have no part in the decision.
void TeacherClassBoard::onScreenCaptureError(int errorCode, const QString &message)
{
    qInfo() << "ClassBoard::exceptToCapture:" << errorCode << message;
    unshareScreen();
}

// Reopens the current document. onStreamDeviceStatusChanged relies on it when the core video's
// user reports a status other than 1.
void TeacherClassBoard::refreshDocuments()
{
    if (m_docManager) {
        m_docManager->reopenCurrentDoc();
    }
}
