#pragma once

#include <QString>

// Reports of the scribble whiteboard on "critical.gif": authorising a guest
// and the answer, the local user's authorised state, and the scribble room's
// entry, exit and connection. A process-wide state remembers the pending
// authorisation and whether the user is in the room. GUI thread only.

void reportScribbleAuth(bool authorize, const QString &guestId);
// Only the answer for the pending guest is reported.
void reportScribbleAuthRet(bool authorize, const QString &guestId, int status);
void reportScribbleAuthorized(bool authorized);
void reportScribbleEnterRoom(int roomType);
void reportScribbleEnterRoomRet(int status, const QString &extra);
void reportScribbleLeaveRoom();
// Only while in the room, behind the report rate filter.
void reportScribbleDisconnect();
void reportScribbleReconnected();
