#pragma once

#include "classboard/commands/classboardcommandreader.h"

#include <QPointer>
#include <QString>

class ClassBoard;
class StudentResponderController;

// The student's reader of the teacher's "responder" commands: it checks
// each received text once (version) and hands it whole to the responder,
// made with the board as its parent on the first command and shown over
// the board's content frame. Owned by the board, which outlives it. GUI
// thread only.
class StudentResponderCommandReader
{
public:
    explicit StudentResponderCommandReader(ClassBoard &board);

    void receive(const QString &command, const QString &version);
    // Null before the first command.
    StudentResponderController *controller() const;
    // Closes an open responder; nothing before the first command.
    void closeResponder();

private:
    ClassBoard &m_board;
    ClassBoardCommandReader m_reader;
    QPointer<StudentResponderController> m_controller;
};
