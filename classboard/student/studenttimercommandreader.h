#pragma once

#include "classboard/commands/classboardcommandreader.h"

#include <QPointer>
#include <QString>

class StudentClassBoard;
class TimerDialog;
class QWidget;

// The student's reader of the teacher's "timer" commands: it checks each
// received text once (version, addressee, "cmd") and hands it to the handler
// of its command, which drives the countdown window the teacher shows. The
// window lives in the board's timer slot, so that the board's window-state
// and class-exit steps still find it. Owned by the board, which outlives it.
// GUI thread only.
class StudentTimerCommandReader
{
public:
    // dialog: the board's timer slot, read and filled by the handlers.
    StudentTimerCommandReader(StudentClassBoard &board, QPointer<QWidget> &dialog);

    // Commands addressed to another member than the current user are dropped.
    void receive(const QString &command, const QString &version);

    // Each handler logs its name with text, the command as received.
    // Opens the window when none is open, then counts the given seconds down.
    void start(const ClassBoardCommand &c, const QString &text);
    // An open countdown that is not stopped pauses.
    void pause(const ClassBoardCommand &c, const QString &text);
    // A paused countdown runs on.
    void resume(const ClassBoardCommand &c, const QString &text);
    void close(const ClassBoardCommand &c, const QString &text);
    // The teacher's whole state for a student who (re)joined: seconds and
    // "start", "pause" or "close"; a closed timer opens no window.
    void sync(const ClassBoardCommand &c, const QString &text);

private:
    TimerDialog *dialog() const;
    // The open countdown window, told the command's timer index first; null
    // when none is open.
    TimerDialog *indexedDialog(const ClassBoardCommand &c) const;
    TimerDialog *openDialog(int index);

    StudentClassBoard &m_board;
    QPointer<QWidget> &m_dialog;
    ClassBoardCommandReader m_reader;
    // The text being received, for the handlers' log lines.
    QString m_text;
};
