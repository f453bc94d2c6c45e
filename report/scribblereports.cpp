/*
 * Builds and sends the whiteboard's report records and decides which events deserve one. Each
 * function asks newKeyEventRecord for a record, fills in what its event adds and hands it to
 * sendReport. Functions that fill a record first check that they got one. A single shared state
 * links the calls: a request remembers its guest so that the matching answer can be recognised,
 * and entering or leaving the room controls whether a disconnect is reported. That state is
 * updated even when no record is available.
 */
#include "report/scribblereports.h"

#include "model/clientcontext.h"
#include "model/hosturlcenter.h"
#include "model/user.h"
#include "report/frequencyfilter.h"
#include "report/reportfill.h"
#include "report/reportvocabulary.h"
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

// The caller chooses what stands in when there is no current user: requests and the authorised
// state use "u", answers an empty id.
QString ownerId(const QString &fallback)
{
    const User *user = currentContextUser();
    return user ? user->id() : fallback;
}

} // namespace

void reportScribbleAuth(bool authorize, const QString &guestId)
{
    auto record = newKeyEventRecord<ScribbleAuthMsg>(authorize ? ReportOpt::ScribbleAuth : ReportOpt::ScribbleUnauth);
    if (record) {
        record->setOwnerId(ownerId(QStringLiteral("u")));
        record->setGuestId(guestId);
        sendReport(std::move(record));
    }
    // Set outside the check above, so an answer is still matched when the request itself got no
    // record. Only one guest is remembered; a new request replaces the one before.
    scribbleState().authorisationPending = true;
    scribbleState().pendingGuestId = guestId;
}

void reportScribbleAuthRet(bool authorize, const QString &guestId, int status)
{
    ScribbleReportState &state = scribbleState();
    // With guest "7" pending, an answer for "8" is dropped and leaves "7" waiting; the answer for
    // "7" passes, and a repeat of it is dropped.
    if (!state.authorisationPending || state.pendingGuestId != guestId) {
        return;
    }
    // The pending entry is used up before the record is requested, so the answer counts as
    // received even if no record can be made.
    state.authorisationPending = false;
    state.pendingGuestId.clear();
    auto record =
        newKeyEventRecord<ScribbleAuthRetMsg>(authorize ? ReportOpt::ScribbleAuthRet : ReportOpt::ScribbleUnauthRet);
    if (!record) {
        return;
    }
    record->setOwnerId(ownerId(QString()));
    record->setGuestId(guestId);
    record->setStatus(status);
    sendReport(std::move(record));
}

void reportScribbleAuthorized(bool authorized)
{
    auto record = newKeyEventRecord<ScribbleAuthMsg>(authorized ? ReportOpt::ScribbleAuthorized
                                                                : ReportOpt::ScribbleUnauthorized);
    if (!record) {
        return;
    }
    record->setOwnerId(ownerId(QStringLiteral("u")));
    record->setExtra(authorized ? QStringLiteral("authorize") : QStringLiteral("unauthorize"));
    sendReport(std::move(record));
}

void reportScribbleEnterRoom(int roomType)
{
    // Set before the result is known, so a disconnect while still entering is reported as well. A
    // nonzero status in reportScribbleEnterRoomRet takes it back.
    scribbleState().inRoom = true;
    auto record = newKeyEventRecord<KeyEventMsg>(ReportOpt::TuyaJoin);
    if (!record) {
        return;
    }
    const QString server = HostUrlCenter::instance()->url(QStringLiteral("scribbleServerUrl"));
    // Room type 3 gives "3,AK" when the server address contains "ak-", otherwise "3,WS".
    record->setExtra(QString::number(roomType) +
                     (server.contains(QLatin1String("ak-")) ? QStringLiteral(",AK") : QStringLiteral(",WS")));
    sendReport(std::move(record));
}

void reportScribbleEnterRoomRet(int status, const QString &extra)
{
    if (status != 0) {
        scribbleState().inRoom = false;
    }
    auto record = newKeyEventRecord<ScribbleEnterRoomRetMsg>(ReportOpt::TuyaJoinRet);
    if (!record) {
        return;
    }
    record->setStatus(status);
    record->setExtra(extra);
    sendReport(std::move(record));
}

void reportScribbleLeaveRoom()
{
    scribbleState().inRoom = false;
    sendReport(newKeyEventRecord<KeyEventMsg>(ReportOpt::TuyaLeave));
}

void reportScribbleDisconnect()
{
    // The room is tested first, so a disconnect outside it does not reach the rate filter.
    if (!scribbleState().inRoom || !FrequencyFilter::instance()->filter(QStringLiteral("scribbledisconnect"))) {
        return;
    }
    sendReport(newKeyEventRecord<KeyEventMsg>(ReportOpt::TuyaDisconnect));
}

void reportScribbleReconnected()
{
    if (!FrequencyFilter::instance()->filter(QStringLiteral("scribblereconnected"))) {
        return;
    }
    sendReport(newKeyEventRecord<KeyEventMsg>(ReportOpt::TuyaReconnect));
}
