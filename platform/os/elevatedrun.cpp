/*
 * Hands a program to pkexec as its first argument, either waiting for the exit code under a time
 * limit or leaving it detached.
 */
#include "platform/os/elevatedrun.h"

#include <QProcess>

namespace platform::os {

bool runElevated(const QString &program, const QStringList &arguments, int timeoutMs)
{
    QProcess process;
    process.setProgram(QStringLiteral("pkexec"));
    process.setArguments(QStringList{program} + arguments);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(QIODevice::NotOpen);
    if (!process.waitForStarted()) {
        return false;
    }
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        // kill() merely sends the signal; this second wait, bounded by Qt's default of 30 seconds,
        // lets the ended process be collected before its QProcess is destroyed.
        process.waitForFinished();
        return false;
    }
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

bool startElevatedDetached(const QString &program, const QStringList &arguments)
{
    return QProcess::startDetached(QStringLiteral("pkexec"), QStringList{program} + arguments);
}

} // namespace platform::os
