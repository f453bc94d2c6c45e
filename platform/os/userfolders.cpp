/*
 * Provides folders closed to other accounts. userRuntimeFolder() tries XDG_RUNTIME_DIR and falls
 * back to userTempFolder(); both accept a folder only after ensurePrivateFolder() has made or
 * checked it.
 */
#include "platform/os/userfolders.h"

#include <QDir>
#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::os {

namespace {

constexpr mode_t PrivateMode = S_IRWXU;

QString withoutTrailingSlashes(QString path)
{
    // Stops at one character, so "/" stays itself.
    while (path.size() > 1 && path.endsWith(QLatin1Char('/'))) {
        path.chop(1);
    }
    return path;
}

} // namespace

bool ensurePrivateFolder(const QString &path)
{
    if (path.isEmpty()) {
        return false;
    }
    // With a trailing slash, the open below would follow a link despite O_NOFOLLOW.
    const QByteArray native = QFile::encodeName(withoutTrailingSlashes(path));
    // An existing entry is no failure here; the checks below judge it.
    if (::mkdir(native.constData(), PrivateMode) != 0 && errno != EEXIST) {
        return false;
    }
    // Opened without following a link, so that the checks and the tightening
    // below concern the very folder found, whatever is renamed meanwhile.
    const int fd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    struct stat info = {};
    bool usable = ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid();
    // Mode 0755 has group and other bits 055, so it is set to 0700; 0700 has none and stays.
    if (usable && (info.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        usable = ::fchmod(fd, PrivateMode) == 0;
    }
    ::close(fd);
    return usable;
}

QString userTempFolder()
{
    const QString systemTemp = QDir::tempPath();
    if (systemTemp.isEmpty() || !QDir(systemTemp).exists()) {
        return QString();
    }
    const QString folder =
        withoutTrailingSlashes(systemTemp) + QStringLiteral("/lumora-") + QString::number(::geteuid());
    return ensurePrivateFolder(folder) ? folder : QString();
}

QString userRuntimeFolder()
{
    const QString runtime = withoutTrailingSlashes(QFile::decodeName(qgetenv("XDG_RUNTIME_DIR")));
    // exists() comes first, so a missing runtime folder is not created but leads to the fallback.
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime) && QDir(runtime).exists() && ensurePrivateFolder(runtime)) {
        return runtime;
    }
    return userTempFolder();
}

} // namespace platform::os
