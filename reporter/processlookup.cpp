/*
 * Walks the numeric folders of /proc and compares each process's program name with the wanted one,
 * stopping at the first match. Both names pass through bareName, so the two sides are reduced by
 * the same rules.
 */
#include "reporter/processlookup.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace ripcord {

namespace {

QString bareName(QString name)
{
    // Endings are stripped repeatedly: " Game.exe.EXE " becomes "game", and ".exe" alone becomes
    // empty, which findProcessIdByName refuses.
    name = name.trimmed();
    while (name.endsWith(QLatin1String(".exe"), Qt::CaseInsensitive)) {
        name.chop(4);
    }
    return name.toLower();
}

// The program file's name of a process: its executable, or, where that link
// cannot be read (another user's process), the first word of its command line.
QString programName(const QString &pidDir)
{
    QString target = QFileInfo(pidDir + QStringLiteral("/exe")).symLinkTarget();
    if (!target.isEmpty()) {
        // Linux appends this mark to the link target once the running program's file has been
        // unlinked or replaced.
        target.remove(QStringLiteral(" (deleted)"));
        return QFileInfo(target).fileName();
    }
    QFile cmdline(pidDir + QStringLiteral("/cmdline"));
    if (!cmdline.open(QIODevice::ReadOnly)) {
        return QString();
    }
    // Arguments are separated by NUL bytes; an empty command line gives an empty name, which
    // matches nothing.
    const QByteArray first = cmdline.read(4096).split('\0').value(0);
    return QFileInfo(QString::fromLocal8Bit(first)).fileName();
}

} // namespace

bool findProcessIdByName(const QString &executableName)
{
    const QString wanted = bareName(executableName);
    if (wanted.isEmpty()) {
        return false;
    }
    const QString ownPid = QString::number(QCoreApplication::applicationPid());
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &pid : pids) {
        bool numeric = false;
        pid.toLongLong(&numeric);
        if (!numeric || pid == ownPid) {
            continue;
        }
        if (bareName(programName(QStringLiteral("/proc/") + pid)) == wanted) {
            return true;
        }
    }
    return false;
}

} // namespace ripcord
