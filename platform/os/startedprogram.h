#pragma once

#include <QString>
#include <QStringList>

namespace platform::os {

// A program this process started detached, known by what names exactly that
// one process: its id, its start time and its program file. The id alone
// would name a later process given the same id; a name would name any copy
// of the program this account runs (another client's, another test's).
// Whether it runs, and ending it, look at that process and no other. One
// owner, one thread.
class StartedProgram
{
public:
    // Starts the program detached, in the folder given (the caller's own when
    // empty); false when it could not be started. The process started before
    // is forgotten, not ended.
    bool start(const QString &program, const QStringList &arguments, const QString &workingDirectory = QString());

    // Whether the process started last still runs the program file: not
    // ended, not a later process under the same id.
    bool isRunning() const;

    // Ends that process (SIGKILL) and waits, boundedly, until it has gone;
    // false when it no longer ran or could not be ended. Forgotten either way.
    bool end();

    // Stops looking after the process: it runs on as it may.
    void forget();

    // 0 when none was started or it was forgotten.
    qint64 pid() const { return m_pid; }

private:
    QString m_programFile; // canonical path of the program started
    qint64 m_pid = 0;
    qint64 m_startTicks = 0;
};

} // namespace platform::os
