// The teacher board's members: joining, re-joining and leaving users and
// the member list's notices, brought up to date with the class.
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

void TeacherClassBoard::streamRemoved(const QString &message)
{
    ClassBoard::streamRemoved(message);
}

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

void TeacherClassBoard::slotMemberEnterRoom(const OnlineMemberItem &item)
{
    Q_UNUSED(item)
}

void TeacherClassBoard::slotMemberOffline(const QString &userId, bool offline)
{
    Q_UNUSED(userId)
    Q_UNUSED(offline)
}
