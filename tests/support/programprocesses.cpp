#include "programprocesses.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

QList<qint64> programProcesses(const QString &program)
{
    QList<qint64> pids;
    const QString wanted = QFileInfo(program).canonicalFilePath();
    if (wanted.isEmpty()) {
        return pids;
    }
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        if (isPid && QFileInfo(QStringLiteral("/proc/%1/exe").arg(entry)).canonicalFilePath() == wanted) {
            pids << pid;
        }
    }
    return pids;
}

QStringList processArguments(qint64 pid)
{
    QStringList arguments;
    QFile file(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (!file.open(QIODevice::ReadOnly)) {
        return arguments;
    }
    // Each argument ends in a zero byte.
    for (const QByteArray &argument : file.readAll().split('\0')) {
        if (!argument.isEmpty()) {
            arguments << QString::fromLocal8Bit(argument);
        }
    }
    return arguments;
}
