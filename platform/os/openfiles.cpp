#include "platform/os/openfiles.h"

#include "platform/os/kernelfs.h"
#include "platform/os/processes.h"

#include <QFile>
#include <QHash>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

struct DirCloser
{
    void operator()(DIR *dir) const { ::closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

struct FileId
{
    dev_t device;
    ino_t inode;

    bool operator==(const FileId &other) const { return device == other.device && inode == other.inode; }
};

uint qHash(const FileId &id, uint seed = 0)
{
    return ::qHash(quint64(id.device), seed) ^ ::qHash(quint64(id.inode), seed);
}

bool isDecimal(const char *name)
{
    if (*name == '\0') {
        return false;
    }
    for (; *name; ++name) {
        if (*name < '0' || *name > '9') {
            return false;
        }
    }
    return true;
}

// The access mode of a descriptor, from the "flags:" line (octal) of its fdinfo.
bool openedForWriting(const QString &fdinfoPath)
{
    const QList<QByteArray> lines = platform::os::readKernelFile(fdinfoPath).split('\n');
    for (const QByteArray &line : lines) {
        if (line.startsWith("flags:")) {
            const long flags = std::strtol(line.mid(6).trimmed().constData(), nullptr, 8);
            return (flags & O_ACCMODE) != O_RDONLY;
        }
    }
    return false;
}

} // namespace

namespace platform::os {

QSet<QString> filesOpenForWriting(const QStringList &paths)
{
    QHash<FileId, QString> wanted;
    for (const QString &path : paths) {
        struct stat status;
        if (::stat(QFile::encodeName(path).constData(), &status) == 0) {
            wanted.insert(FileId{status.st_dev, status.st_ino}, path);
        }
    }
    QSet<QString> open;
    if (wanted.isEmpty()) {
        return open;
    }

    // Only the processes of this account are looked at (a process's folder
    // belongs to the account it runs for), this one always: the files asked
    // about lie in the user's own folders, written by the user's programs.
    // Reading every process's descriptors made the look grow with the
    // machine where they are all readable (as root).
    const uid_t user = ::geteuid();
    const int self = currentProcessId();
    for (int pid : runningProcessIds()) {
        const QByteArray processDir = "/proc/" + QByteArray::number(pid);
        struct stat owner;
        if (pid != self && (::stat(processDir.constData(), &owner) != 0 || owner.st_uid != user)) {
            continue;
        }
        const DirHandle descriptors(::opendir(QByteArray(processDir + "/fd").constData()));
        if (!descriptors) {
            continue;
        }
        while (const dirent *descriptor = ::readdir(descriptors.get())) {
            if (!isDecimal(descriptor->d_name)) {
                continue;
            }
            struct stat status;
            if (::stat(QByteArray(processDir + "/fd/" + descriptor->d_name).constData(), &status) != 0) {
                continue;
            }
            const auto found = wanted.constFind(FileId{status.st_dev, status.st_ino});
            if (found != wanted.constEnd() && !open.contains(found.value()) &&
                openedForWriting(QString::fromLatin1(processDir + "/fdinfo/" + descriptor->d_name))) {
                open.insert(found.value());
            }
        }
    }
    return open;
}

} // namespace platform::os
