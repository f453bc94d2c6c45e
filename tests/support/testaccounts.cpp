/*
 * Builds a tree of account folders below /tmp and runs programs there under other user ids through
 * setpriv. home() creates an account's folders on demand; environment(), copyProgram() and start()
 * go through it, so no separate setup call is needed. run() is start() plus a bounded wait.
 */
#include "testaccounts.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString Setpriv = QStringLiteral("setpriv");

// The umask can narrow the mode of a new folder, so chmod sets it exactly, on the last folder of
// the path only.
bool makeFolder(const QString &path, mode_t mode)
{
    return QDir().mkpath(path) && ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

} // namespace

TestAccounts::TestAccounts()
    // Below the system's own temporary folder, which every account can enter;
    // the tests' temporary folders are private to root.
    : m_root(QStringLiteral("/tmp/lumora-accounts-XXXXXX"))
{
    // QTemporaryDir makes its folder for the owner alone; 0755 lets the other accounts pass
    // through. With 01777 each may create files in the shared folder but not remove another's.
    if (m_root.isValid()) {
        ::chmod(QFile::encodeName(m_root.path()).constData(), 0755);
        makeFolder(sharedTemp(), 01777);
    }
}

bool TestAccounts::available(QString *reason)
{
    QString why;
    if (::geteuid() != 0) {
        why = QStringLiteral("other accounts need root");
    } else if (QStandardPaths::findExecutable(Setpriv).isEmpty()) {
        why = QStringLiteral("setpriv is missing");
    }
    // Written on success too, as an empty string.
    if (reason) {
        *reason = why;
    }
    return why.isEmpty();
}

bool TestAccounts::isValid() const
{
    // The constructor drops makeFolder's result, so the shared folder is checked here.
    return m_root.isValid() && QFileInfo(sharedTemp()).isDir();
}

QString TestAccounts::sharedTemp() const
{
    return m_root.filePath(QStringLiteral("tmp"));
}

QString TestAccounts::home(uint uid) const
{
    const QString path = m_root.filePath(QStringLiteral("home%1").arg(uid));
    // An existing home is returned untouched: files root adds later need their own giveTo, as
    // copyProgram does.
    if (!QFileInfo::exists(path)) {
        makeFolder(path, 0700);
        for (const char *sub : {"app", "data", "config", "cache"}) {
            makeFolder(path + QLatin1Char('/') + QLatin1String(sub), 0700);
        }
        makeFolder(path + QStringLiteral("/runtime"), 0700);
        // Comes last because giveTo reaches only what exists when it walks the tree.
        giveTo(path, uid);
    }
    return path;
}

QProcessEnvironment TestAccounts::environment(uint uid) const
{
    const QString root = home(uid);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), root);
    environment.insert(QStringLiteral("XDG_DATA_HOME"), root + QStringLiteral("/data"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), root + QStringLiteral("/config"));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), root + QStringLiteral("/cache"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), root + QStringLiteral("/runtime"));
    environment.insert(QStringLiteral("TMPDIR"), sharedTemp());
    return environment;
}

QString TestAccounts::copyProgram(uint uid, const QString &programPath, const QString &name) const
{
    const QString target = home(uid) + QStringLiteral("/app/") + name;
    QFile::remove(target);
    if (!QFile::copy(programPath, target) || ::chmod(QFile::encodeName(target).constData(), 0755) != 0 ||
        !giveTo(target, uid)) {
        return QString();
    }
    return target;
}

void TestAccounts::start(QProcess &process, uint uid, const QString &program, const QStringList &arguments,
                         const QProcessEnvironment &environment) const
{
    // An empty environment selects the account's own, so a truly empty one cannot be requested.
    process.setProcessEnvironment(environment.isEmpty() ? this->environment(uid) : environment);
    process.setWorkingDirectory(home(uid));
    const QString id = QString::number(uid);
    // setpriv replaces itself with the program, so the exit code seen is the program's. Dropping
    // supplementary groups keeps root's from carrying over.
    process.start(Setpriv, QStringList{QStringLiteral("--reuid"), id, QStringLiteral("--regid"), id,
                                       QStringLiteral("--clear-groups"), program} +
                               arguments);
}

int TestAccounts::run(uint uid, const QString &program, const QStringList &arguments) const
{
    QProcess process;
    start(process, uid, program, arguments);
    // Also false when setpriv could not start, which gives -1 as well. After a timeout, the second
    // wait reaps the killed process.
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished(5000);
        return -1;
    }
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

bool TestAccounts::giveTo(const QString &path, uint uid)
{
    const auto give = [uid](const QString &entry) {
        // lchown changes a link itself, never its target; the group id equals the uid.
        return ::lchown(QFile::encodeName(entry).constData(), uid, uid) == 0;
    };
    bool ok = give(path);
    if (QFileInfo(path).isDir() && !QFileInfo(path).isSymLink()) {
        QDirIterator it(path, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            // give() stands before ok so that one failure does not stop the remaining entries.
            ok = give(it.next()) && ok;
        }
    }
    return ok;
}
