// The teacher board's co-hosting: the students' stream authorisation, their
// stream and device events, and the stage.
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

void TeacherClassBoard::streamAdded(const QString &message)
{
    ClassBoard::streamAdded(message);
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

void TeacherClassBoard::onStreamDeviceStatusChanged(const QString &userId, StreamType streamType,
                                                    StreamDeviceStatus status)
{
    ClassBoard::onStreamDeviceStatusChanged(userId, streamType, status);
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

void TeacherClassBoard::onEnableStreamTalk(bool enabled)
{
    if (!mClassController || mClassController->isStreamTalkEnabled() == enabled) {
        return;
    }
    if (StreamSession *session = StreamSession::current()) {
        session->enableTalk(enabled, QString());
    }
    mClassController->setStreamTalkEnabled(enabled);
    if (!enabled) {
        revokeAllCoHosts();
    }
}

void TeacherClassBoard::onRejectStreamTalk(const QString &actorId, const QString &actorName, const QString &reason)
{
    Q_UNUSED(actorName)
    Q_UNUSED(reason)
    if (stopStreamTalkTracker(actorId)) {
        showToast(QStringLiteral("streamTalkInviteIsRejected"), 3000);
    }
    emit NotificationCenter::instance()->signal_userStreamAuthorizationAccept(actorId, 0);
}

void TeacherClassBoard::pendingStreamTalkTimeout(const QString &userId)
{
    if (!m_coHostUsers.contains(userId)) {
        return;
    }
    authorizeUserStream(userId, 0);
    showToast(QStringLiteral("pendingStreamTalkTimeout"), 3000);
}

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

void TeacherClassBoard::authorizeUserStream(const QString &userId, StreamType streamType)
{
    StreamSession *session = StreamSession::current();
    if (streamType == 0 || m_coHostUsers.value(userId, -1) == streamType) {
        if (m_coHostUsers.contains(userId)) {
            qInfo() << "-- unauthorize stream";
            if (session) {
                session->authorizeStream(userId, 0, false, QString());
            }
            m_coHostUsers.remove(userId);
        }
        return;
    }
    if (currentClassStatus() != ClassEntry::StatusOngoing) {
        showToast(QStringLiteral("cannotauthorizeaudio"), 3000);
        return;
    }
    if (mClassController && mClassController->isSharingScreen()) {
        emit NotificationCenter::instance()->signal_userStreamAuthorizationAccept(userId, 0);
        showToast(QStringLiteral("forbidLianMaiOnShareScreen"), 3000);
        return;
    }
    if (session) {
        session->authorizeStream(userId, streamType, false, QString());
    }
    m_coHostUsers.insert(userId, streamType);
}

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
    const int limit = mClassController ? mClassController->maxAuthNumber() : 8;
    ::showToast(0, uiString(QStringLiteral("outofAuthorizeStreamNum")).arg(limit), 3000);
}

bool TeacherClassBoard::shouldAuthorizeOnFocus(const QString &userId) const
{
    Q_UNUSED(userId)
    return false;
}

void TeacherClassBoard::reauthorizeUserStreamForSmallClass(const QString &userId, StreamType streamType)
{
    authorizeUserStream(userId, streamType);
}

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
