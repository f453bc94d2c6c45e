#pragma once

#include "classboard/commands/classboardcommandreader.h"

#include <QString>

class StudentClassBoard;

// The student's reader of the teacher's "onlineDoc" commands: it checks each
// received text once (version, addressee, "cmd") and hands it to the handler
// of its family, which reads its values, drops what it cannot use and asks
// the board to follow. Owned by the board, which outlives it. GUI thread only.
class StudentDocCommandReader
{
public:
    explicit StudentDocCommandReader(StudentClassBoard &board);

    // Commands addressed to another member than the current user are dropped.
    void receive(const QString &command, const QString &version);

private:
    // Documents opened, paged and closed.
    void openDocument(const ClassBoardCommand &c);
    void removeDocument(const ClassBoardCommand &c);
    void gotoPage(const ClassBoardCommand &c);
    void scrollPage(const ClassBoardCommand &c);
    // A message of the teacher's web document to the same page here.
    void forwardPageMessage(const ClassBoardCommand &c);

    // The own windows of audio and video documents.
    void activateWindow(const ClassBoardCommand &c);
    void placeWindow(const ClassBoardCommand &c);
    void controlPlayer(const ClassBoardCommand &c);
    void reportPlayerProgress(const ClassBoardCommand &c);

    // The teacher's shared pointer.
    void replayPointer(const ClassBoardCommand &c);

    // The floating previews and their layout.
    void floatPreview(const ClassBoardCommand &c);
    void unfloatPreview(const ClassBoardCommand &c);
    void placeFloatPreview(const ClassBoardCommand &c);
    void setFloatLayoutMode(const ClassBoardCommand &c);

    StudentClassBoard &m_board;
    ClassBoardCommandReader m_reader;
};
