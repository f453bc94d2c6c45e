#include "report/scribblereports.h"

#include "app/clientcontext.h"
#include "app/hosturlcenter.h"
#include "classboard/user.h"
#include "report/frequencyfilter.h"
#include "report/reportfill.h"
#include "report/reportmanager.h"
#include "report/scribblemsg.h"

#include <memory>

namespace {

struct ScribbleReportState
{
    bool authorisationPending = false;
    QString pendingGuestId;
    bool inRoom = false;
};

ScribbleReportState &scribbleState()
{
    static ScribbleReportState state;
    return state;
}

QString ownerId(const QString &fallback)
{
    ClientContext *context = ClientContext::instance();
    const User *user = context ? context->currentUser() : nullptr;
    return user ? user->id() : fallback;
}

template<typename T> void send(std::unique_ptr<T> record)
{
    if (record) {
        ReportManager::instance()->reportMessage(std::move(record), true);
    }
}

} // namespace

void reportScribbleAuth(bool authorize, const QString &guestId)
{
    auto record = newKeyEventRecord<ScribbleAuthMsg>(authorize ? QStringLiteral("scribble_auth")
                                                               : QStringLiteral("scribble_unauth"));
    if (record) {
        record->setOwnerId(ownerId(QStringLiteral("u")));
        record->setGuestId(guestId);
        send(std::move(record));
    }
    scribbleState().authorisationPending = true;
    scribbleState().pendingGuestId = guestId;
}

void reportScribbleAuthRet(bool authorize, const QString &guestId, int status)
{
    ScribbleReportState &state = scribbleState();
    if (!state.authorisationPending || state.pendingGuestId != guestId) {
        return;
    }
    state.authorisationPending = false;
    state.pendingGuestId.clear();
    auto record = newKeyEventRecord<ScribbleAuthRetMsg>(authorize ? QStringLiteral("scribble_auth_ret")
                                                                  : QStringLiteral("scribble_unauth_ret"));
    if (!record) {
        return;
    }
    record->setOwnerId(ownerId(QString()));
    record->setGuestId(guestId);
    record->setStatus(status);
    send(std::move(record));
}

void reportScribbleAuthorized(bool authorized)
{
    auto record = newKeyEventRecord<ScribbleAuthMsg>(authorized ? QStringLiteral("scribble_authorized")
                                                                : QStringLiteral("scribble_unauthorized"));
    if (!record) {
        return;
    }
    record->setOwnerId(ownerId(QStringLiteral("u")));
    record->setExtra(authorized ? QStringLiteral("authorize") : QStringLiteral("unauthorize"));
    send(std::move(record));
}

void reportScribbleEnterRoom(int roomType)
{
    scribbleState().inRoom = true;
    auto record = newKeyEventRecord<KeyEventMsg>(QStringLiteral("tuya_join"));
    if (!record) {
        return;
    }
    const QString server = HostUrlCenter::instance()->url(QStringLiteral("scribbleServerUrl"));
    record->setExtra(QString::number(roomType) +
                     (server.contains(QLatin1String("ak-")) ? QStringLiteral(",AK") : QStringLiteral(",WS")));
    send(std::move(record));
}

void reportScribbleEnterRoomRet(int status, const QString &extra)
{
    if (status != 0) {
        scribbleState().inRoom = false;
    }
    auto record = newKeyEventRecord<ScribbleEnterRoomRetMsg>(QStringLiteral("tuya_join_ret"));
    if (!record) {
        return;
    }
    record->setStatus(status);
    record->setExtra(extra);
    send(std::move(record));
}

void reportScribbleLeaveRoom()
{
    scribbleState().inRoom = false;
    send(newKeyEventRecord<KeyEventMsg>(QStringLiteral("tuya_leave")));
}

void reportScribbleDisconnect()
{
    if (!scribbleState().inRoom || !FrequencyFilter::instance()->filter(QStringLiteral("scribbledisconnect"))) {
        return;
    }
    send(newKeyEventRecord<KeyEventMsg>(QStringLiteral("tuya_disconnect")));
}

void reportScribbleReconnected()
{
    if (!FrequencyFilter::instance()->filter(QStringLiteral("scribblereconnected"))) {
        return;
    }
    send(newKeyEventRecord<KeyEventMsg>(QStringLiteral("tuya_reconnect")));
}
