#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class ConfirmDialog;
class StudentClassBoard;

// The large class's sign-in as the student sees it: the teacher's "start"
// command opens a modal dialog that closes by itself after the command's
// duration; the student's "OK" signs in for the class the dialog was opened
// in, and a toast tells how that went. A newer command replaces an open
// dialog (closed, never deleted inside its loop); a dialog closed by a reset,
// by the class changing or by the board going signs in nothing. GUI thread only.
class LargeClassSignIn : public QObject
{
    Q_OBJECT

public:
    // The board parents the dialog and tells the class and its teacher.
    explicit LargeClassSignIn(StudentClassBoard *board);
    // Closes a dialog still in its modal loop.
    ~LargeClassSignIn() override;

    // A received sign-in command: acted on once the event loop is back.
    void receive(const QString &command);
    // The class reset: closes the dialog and forgets a command not yet shown.
    void cancel();
    // The dialog while it is open, else null.
    ConfirmDialog *dialog() const;

private:
    void run();

    StudentClassBoard *mBoard;
    QString mCommand;
    QPointer<ConfirmDialog> mDialog;
};
