#pragma once

#include <QString>

class JsonReader;
class TeacherClassBoard;

// The teacher's reader of what the students send the board: the "onlineDoc"
// commands (their pointer, document sync requests, playback progress, web
// courseware messages), the timer's sync requests and the responder's
// answers. Each family checks its version once and hands the text to the
// handler of its "cmd"; the board follows. Owned by the board, which
// outlives it. GUI thread only.
class TeacherCommandReader
{
public:
    explicit TeacherCommandReader(TeacherClassBoard &board);

    // Every document command of the right version also goes on to the plugin
    // context, whatever its "cmd".
    void receiveDocCommand(const QString &command, const QString &version);
    // Another version is only noted: whoever asks still gets the timer's state.
    void receiveSyncStateRequest(const QString &request, const QString &version);
    void receiveResponderCommand(const QString &command, const QString &version);

    // The documents: a student asks for a document's state, reports where
    // its player is, or sends a web courseware page's message to the
    // teacher's same page.
    void syncDocument(const QString &command, JsonReader &reader);
    void showPlayerProgress(const QString &command, JsonReader &reader);
    void forwardPageMessage(const QString &command, JsonReader &reader);

    // The timer: a student's request for its state, answered to the student
    // alone ("close" when no timer runs).
    void syncTimer(const QString &command, JsonReader &reader);

private:
    // The students' pointer and their answers to the document operation
    // handed to them.
    void replayPointer(const QString &command, JsonReader &reader);
    void readDocOperationAck(const QString &command, JsonReader &reader);

    TeacherClassBoard &m_board;
};
