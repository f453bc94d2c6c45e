/*
 * Turns scribble records into query text by letting the base class write its part first and then
 * appending the ids and, for results, the status.
 */
#include "report/scribblemsg.h"

#include "foundation/textutils.h"

QString ScribbleAuthMsg::toQuery() const
{
    // Both ids go into one arg() call, which replaces the markers in a single pass. With chained
    // calls, an encoded owner id containing "%2F" would have its "%2" taken for the second marker.
    return KeyEventMsg::toQuery() + QStringLiteral("&ownerid=%1&guestid=%2")
                                        .arg(utility::percentEncode(m_ownerId), utility::percentEncode(m_guestId));
}

QString ScribbleAuthRetMsg::toQuery() const
{
    return ScribbleAuthMsg::toQuery() + QStringLiteral("&status=%1").arg(m_status);
}

QString ScribbleEnterRoomRetMsg::toQuery() const
{
    return KeyEventMsg::toQuery() + QStringLiteral("&status=%1").arg(m_status);
}
