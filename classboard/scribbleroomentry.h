#pragma once

class ScribbleRoom;

// How this member enters the class's whiteboard room, in the room's terms:
// its role there (1 the teacher, who draws from the start; 2 any other
// member, who follows the teacher's strokes) and the room type of the class
// kind (3 large class, 2 one-to-many and small class, else 1).
class ScribbleRoomEntry
{
public:
    // Takes the role from the member and the room type from the class mode.
    void prepare(bool teacher, int classMode);

    int role() const { return m_role; }
    int roomType() const { return m_roomType; }
    bool drawsFromStart() const { return m_role == 1; }

    // Enters the room as the context's current user in its current class;
    // nothing without both.
    void enter(ScribbleRoom &room) const;

private:
    int m_role = 2;
    int m_roomType = 1;
};
