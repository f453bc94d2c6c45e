#pragma once

#include <QJsonObject>
#include <QMetaObject>
#include <QString>

#include <functional>
#include <memory>

class QWidget;
class ScribbleRoom;
class WhiteBoardPanel;

// The class-board side of lumora_member: the member's board window (on the
// X display the test gives it), its whiteboard panel (a teacher's
// WhiteBoardPanel or a follower's SlaveWhiteboardPanel over the whole
// 1280x720 board) and its scribble room over the engine stand-in. lumora_member
// hands it the commands its own table does not know, with the same protocol
// ({"id", "cmd", ...} in, "done" with "ok" and an optional "result" out):
//
//   scribbleEnter  {server, role (1 teacher, 2 other), lesson, user, roomType}
//                  loads the new engine against the scribble server and enters;
//                  result {code} (the EnterRoomResult)
//   scribbleLeave  {}
//   classStatus    {status}: the current class's status (2 ongoing)
//   showDoc        {docId, page}: the teacher's panel shows the page; a
//                  follower's takes it as a received command would
//   draw           {from: [x, y], to: [x, y], color (ARGB), width}: a pen
//                  stroke dragged across the shown document, board coordinates
//   pixels         {points: [[x, y], ...]}: the colours a screen grab of the
//                  board window shows there; result {colors: [ARGB, ...]}
//   strokes        {docId}: result {have: bool} for the shown page
//   shown          {}: result {docId, page} of the panel
//   rejectTalk     {reason}: refuses the teacher's co-hosting invitation
//   answerPings    {on}: while on, every co-host ping for this member is
//                  answered at once as still on air; off leaves them unanswered
//
// The room's signals are relayed by lumora_member as "signal" lines.
class BoardMember
{
public:
    BoardMember();
    ~BoardMember();

    // The room whose signals the program relays.
    ScribbleRoom *room() const { return m_room.get(); }

    // False when the command is not a board command; else *handled is set
    // and the command's ok is returned, its result written to *result.
    bool run(const QJsonObject &command, QJsonObject *result, bool *handled);

private:
    bool enter(const QJsonObject &command, QJsonObject *result);
    bool draw(const QJsonObject &command);
    bool pixels(const QJsonObject &command, QJsonObject *result);
    void ensureBoard(bool teacher);

    std::unique_ptr<QWidget> m_board;
    WhiteBoardPanel *m_panel = nullptr;
    std::unique_ptr<ScribbleRoom> m_room;
    QMetaObject::Connection m_pingAnswers;
};
