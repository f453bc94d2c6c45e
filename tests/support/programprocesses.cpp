/*
 * Answers questions about running processes from the text files and links under /proc, where a
 * directory whose name parses as a number is a process. The stat fields serve the processor time,
 * the liveness check and the process tree alike. Nothing is held between calls, and a process can
 * end between the listing and the reading; its fields then come back empty and the callers check
 * for that.
 */
#include "programprocesses.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <unistd.h>

QList<qint64> programProcesses(const QString &program)
{
    QList<qint64> pids;
    // An empty path must stop here: an exe link that cannot be read or resolved also gives an
    // empty canonical path, and such processes would all match.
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

QList<qint64> programProcessesIn(const QString &folder, const QString &name)
{
    QList<qint64> pids;
    // The kernel's exe links hold resolved paths, so a folder reached through a symbolic link has
    // to be resolved before the prefixes can match.
    const QString root = QFileInfo(folder).canonicalFilePath();
    if (root.isEmpty()) {
        return pids;
    }
    static const QString removed = QStringLiteral(" (deleted)");
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        if (!isPid) {
            continue;
        }
        // The link's own text: a removed file cannot be resolved further.
        QString program = QFileInfo(QStringLiteral("/proc/%1/exe").arg(entry)).symLinkTarget();
        if (program.endsWith(removed)) {
            program.chop(removed.size());
        }
        // The added slash keeps "/tmp/a" from matching "/tmp/ab/tool"; subfolders such as
        // "/tmp/a/bin/tool" do match.
        if (program.startsWith(root + QLatin1Char('/')) && QFileInfo(program).fileName() == name) {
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
        // Drops the piece after the final zero byte, but also arguments that were empty
        // themselves, so positions can differ from the original argv.
        if (!argument.isEmpty()) {
            arguments << QString::fromLocal8Bit(argument);
        }
    }
    return arguments;
}

QList<QByteArray> statFields(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QByteArray text = file.readAll();
    // The command may contain spaces and parentheses, so the last ")" is the one that counts: "12
    // (a) b) S 1" gives "S", "1". Field n of the file is thus at index n - 3.
    const int end = text.lastIndexOf(')');
    return end < 0 ? QList<QByteArray>() : text.mid(end + 2).split(' ');
}

double processorMs(qint64 pid)
{
    // After the state: utime and stime are the 12th and 13th.
    const QList<QByteArray> fields = statFields(pid);
    if (fields.size() < 13) {
        return -1;
    }
    // With 100 ticks a second, 250 user and 50 system ticks make 3000 ms.
    const double ticks = fields.at(11).toDouble() + fields.at(12).toDouble();
    return ticks * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

bool alive(const ProcessId &id)
{
    const QList<QByteArray> fields = statFields(id.pid);
    // Field 3 (state) is the first after the command; 22 (start time) the 20th.
    return fields.size() > 19 && fields.at(19) == id.startTime && fields.at(0) != "Z";
}

QList<ProcessId> processTree(qint64 root)
{
    // One pass over /proc records parents (index 1) and start times, then a breadth-first walk
    // builds the tree: root 10 with children 11 and 12, and 13 below 11, gives 10, 11, 12, 13. A
    // process whose parent ended earlier has a new parent and is not found below the old one.
    QHash<qint64, QList<qint64>> children;
    QHash<qint64, QByteArray> starts;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        const QList<QByteArray> fields = number ? statFields(pid) : QList<QByteArray>();
        if (fields.size() > 19) {
            children[fields.at(1).toLongLong()].append(pid);
            starts.insert(pid, fields.at(19));
        }
    }
    QList<ProcessId> tree;
    QList<qint64> pending{root};
    while (!pending.isEmpty()) {
        const qint64 pid = pending.takeFirst();
        if (starts.contains(pid)) {
            tree.append({pid, starts.value(pid)});
        }
        pending.append(children.value(pid));
    }
    return tree;
}

// The kernel cuts this name to 15 bytes, so "programprocesses" reads as "programprocesse"; compare
// longer names in that form.
QString commandOf(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/comm").arg(pid));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll().trimmed()) : QString();
}
