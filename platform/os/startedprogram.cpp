#include "platform/os/startedprogram.h"

#include "platform/os/processes.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>

namespace platform::os {

namespace {

// The program file the process runs; a file replaced since it started shows
// with " (deleted)", which names the same program.
QString runningProgramFile(qint64 pid)
{
    QString target = QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid));
    const QLatin1String deleted(" (deleted)");
    if (target.endsWith(deleted)) {
        target.chop(deleted.size());
    }
    return target;
}

} // namespace

bool StartedProgram::start(const QString &program, const QStringList &arguments, const QString &workingDirectory)
{
    forget();
    qint64 pid = 0;
    // Returns once the program's file runs in the process, or failed to.
    if (!QProcess::startDetached(program, arguments, workingDirectory, &pid) || pid <= 0) {
        return false;
    }
    m_pid = pid;
    m_programFile = QFileInfo(program).canonicalFilePath();
    // A program that has already ended leaves no start time: it does not run.
    m_startTicks = processStartTicks(pid);
    return true;
}

bool StartedProgram::isRunning() const
{
    if (m_pid <= 0 || m_startTicks == 0 || m_programFile.isEmpty() || !processLives(m_pid)) {
        return false;
    }
    return processStartTicks(m_pid) == m_startTicks && runningProgramFile(m_pid) == m_programFile;
}

bool StartedProgram::end()
{
    const bool running = isRunning();
    const qint64 pid = m_pid;
    forget();
    return running && terminateProcess(int(pid));
}

void StartedProgram::forget()
{
    m_pid = 0;
    m_startTicks = 0;
    m_programFile.clear();
}

} // namespace platform::os
