/*
 * Turns a member's part and the class mode into the numbers the whiteboard room expects, then
 * joins with them. prepare has to run before enter, or the room gets the defaults, role 2 and type
 * 1.
 */
#include "classboard/scribbleroomentry.h"

#include "documents/scribble/scribbleroom.h"
#include "model/classentry.h"
#include "model/clientcontext.h"
#include "model/user.h"

void ScribbleRoomEntry::prepare(bool teacher, int classMode)
{
    m_role = teacher ? 1 : 2;
    m_roomType = (classMode == 2 || classMode == 4) ? 2 : classMode == 3 ? 3 : 1;
}

void ScribbleRoomEntry::enter(ScribbleRoom &room) const
{
    const ClassEntry *entry = currentContextClass();
    const User *user = currentContextUser();
    if (entry && user) {
        room.EnterRoom(m_role, entry->lessonId(), user->id(), m_roomType);
    }
}
