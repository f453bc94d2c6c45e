#include "widgets/pictures/program/landlock.h"

#include <QFile>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace landlock {

namespace {

// The system's headers stop at an older ABI: what this file needs of the
// kernel's interface, as the kernel defines it.
#ifndef SYS_landlock_create_ruleset
constexpr long SYS_landlock_create_ruleset = 444;
constexpr long SYS_landlock_add_rule = 445;
constexpr long SYS_landlock_restrict_self = 446;
#endif

struct RulesetAttributes
{
    std::uint64_t handledAccessFs;
    std::uint64_t handledAccessNet; // ABI 4
    std::uint64_t scoped;           // ABI 6
};

struct PathBeneathAttributes
{
    std::uint64_t allowedAccess;
    std::int32_t parentFd;
} __attribute__((packed));

constexpr unsigned CreateRulesetVersion = 1u << 0;
constexpr int RulePathBeneath = 1;

constexpr std::uint64_t FsExecute = 1ull << 0;
constexpr std::uint64_t FsWriteFile = 1ull << 1;
constexpr std::uint64_t FsReadFile = 1ull << 2;
constexpr std::uint64_t FsReadDir = 1ull << 3;
constexpr std::uint64_t FsRemoveDir = 1ull << 4;
constexpr std::uint64_t FsRemoveFile = 1ull << 5;
constexpr std::uint64_t FsMakeChar = 1ull << 6;
constexpr std::uint64_t FsMakeDir = 1ull << 7;
constexpr std::uint64_t FsMakeReg = 1ull << 8;
constexpr std::uint64_t FsMakeSock = 1ull << 9;
constexpr std::uint64_t FsMakeFifo = 1ull << 10;
constexpr std::uint64_t FsMakeBlock = 1ull << 11;
constexpr std::uint64_t FsMakeSym = 1ull << 12;
constexpr std::uint64_t FsRefer = 1ull << 13;    // ABI 2
constexpr std::uint64_t FsTruncate = 1ull << 14; // ABI 3
constexpr std::uint64_t FsIoctlDev = 1ull << 15; // ABI 5

constexpr std::uint64_t NetBindTcp = 1ull << 0;
constexpr std::uint64_t NetConnectTcp = 1ull << 1;

constexpr std::uint64_t ScopeAbstractUnixSocket = 1ull << 0;
constexpr std::uint64_t ScopeSignal = 1ull << 1;

constexpr std::uint64_t Reading = FsReadFile | FsReadDir;
// What may be done to a file (not a folder) beneath a rule.
constexpr std::uint64_t FileAccess = FsExecute | FsWriteFile | FsReadFile | FsTruncate | FsIoctlDev;

std::uint64_t handledFs(int abi)
{
    std::uint64_t handled = FsExecute | FsWriteFile | FsReadFile | FsReadDir | FsRemoveDir | FsRemoveFile | FsMakeChar |
                            FsMakeDir | FsMakeReg | FsMakeSock | FsMakeFifo | FsMakeBlock | FsMakeSym;
    if (abi >= 2) {
        handled |= FsRefer;
    }
    if (abi >= 3) {
        handled |= FsTruncate;
    }
    if (abi >= 5) {
        handled |= FsIoctlDev;
    }
    return handled;
}

// Every change to a file or a folder this ABI can bind.
std::uint64_t changes(int abi)
{
    std::uint64_t handled = FsWriteFile | FsRemoveDir | FsRemoveFile | FsMakeChar | FsMakeDir | FsMakeReg | FsMakeSock |
                            FsMakeFifo | FsMakeBlock | FsMakeSym;
    if (abi >= 2) {
        handled |= FsRefer;
    }
    if (abi >= 3) {
        handled |= FsTruncate;
    }
    return handled;
}

// Owns a descriptor.
class Descriptor final
{
public:
    explicit Descriptor(int fd)
        : m_fd(fd)
    {}
    ~Descriptor()
    {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

QString systemError(const char *what)
{
    return QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(errno)));
}

// Adds a rule that lets path (a folder and what lies beneath it, or a file
// alone) be accessed as allowed, within what the ruleset handles. false with
// error where the kernel refused it; true, adding nothing (Ruled::None), where
// the path is absent.
enum class Ruled { None, Folder, File };
bool addRule(int ruleset, const QString &path, std::uint64_t allowed, std::uint64_t handled, Ruled *ruled,
             QString *error)
{
    *ruled = Ruled::None;
    const Descriptor beneath(::open(QFile::encodeName(path).constData(), O_PATH | O_CLOEXEC));
    if (beneath.get() < 0) {
        // Named by a configuration but absent: nothing to read there.
        return true;
    }
    struct stat status = {};
    if (::fstat(beneath.get(), &status) != 0) {
        return true;
    }
    allowed &= handled;
    const bool folder = S_ISDIR(status.st_mode);
    if (!folder) {
        allowed &= FileAccess;
    }
    PathBeneathAttributes rule{allowed, beneath.get()};
    if (::syscall(SYS_landlock_add_rule, ruleset, RulePathBeneath, &rule, 0u) != 0) {
        *error = systemError("landlock_add_rule") + QLatin1String(" (") + path + QLatin1Char(')');
        return false;
    }
    *ruled = folder ? Ruled::Folder : Ruled::File;
    return true;
}

} // namespace

int abi()
{
    const long version = ::syscall(SYS_landlock_create_ruleset, nullptr, 0, CreateRulesetVersion);
    return version > 0 ? int(version) : 0;
}

bool restrictSelf(const QList<Readable> &readable, Outcome *outcome, QString *error)
{
    *outcome = Outcome();
    Outcome held;
    held.abi = abi();
    if (held.abi == 0) {
        return true;
    }
    const std::uint64_t handled = handledFs(held.abi);
    RulesetAttributes attributes{handled, 0, 0};
    size_t attributesSize = sizeof attributes.handledAccessFs;
    if (held.abi >= 4) {
        // No rule allows a port: no TCP bind or connect at all.
        attributes.handledAccessNet = NetBindTcp | NetConnectTcp;
        attributesSize += sizeof attributes.handledAccessNet;
        held.network = true;
    }
    if (held.abi >= 6) {
        attributes.scoped = ScopeAbstractUnixSocket | ScopeSignal;
        attributesSize += sizeof attributes.scoped;
        held.scoped = true;
    }
    held.deviceIoctls = held.abi >= 5;
    const Descriptor ruleset(int(::syscall(SYS_landlock_create_ruleset, &attributes, attributesSize, 0u)));
    if (ruleset.get() < 0) {
        *error = systemError("landlock_create_ruleset");
        return false;
    }
    for (const Readable &path : readable) {
        std::uint64_t allowed = Reading;
        if (path.writable) {
            allowed |= FsWriteFile | FsMakeReg | FsTruncate;
        }
        Ruled ruled = Ruled::None;
        if (!addRule(ruleset.get(), path.path, allowed, handled, &ruled, error)) {
            return false;
        }
        held.folders += ruled == Ruled::Folder ? 1 : 0;
        held.files += ruled == Ruled::File ? 1 : 0;
    }
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
        *error = systemError("prctl(PR_SET_NO_NEW_PRIVS)");
        return false;
    }
    if (::syscall(SYS_landlock_restrict_self, ruleset.get(), 0u) != 0) {
        *error = systemError("landlock_restrict_self");
        return false;
    }
    // What was asked is not yet what holds: a call that said yes without
    // binding (a library in between, a mistake here) leaves the root folder
    // open, which no rule names.
    const Descriptor root(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (root.get() >= 0) {
        *error = QStringLiteral("the kernel took the rules, but the root folder still opens");
        return false;
    }
    if (errno != EACCES) {
        *error = systemError("open(\"/\") after landlock_restrict_self");
        return false;
    }
    *outcome = held;
    return true;
}

bool forbidChanges(const QStringList &writable, QString *error)
{
    const int version = abi();
    if (version == 0) {
        return true;
    }
    const std::uint64_t handled = changes(version);
    RulesetAttributes attributes{handled, 0, 0};
    const Descriptor ruleset(
        int(::syscall(SYS_landlock_create_ruleset, &attributes, sizeof attributes.handledAccessFs, 0u)));
    if (ruleset.get() < 0) {
        *error = systemError("landlock_create_ruleset");
        return false;
    }
    for (const QString &path : writable) {
        Ruled ruled = Ruled::None;
        if (!addRule(ruleset.get(), path, FsWriteFile | FsMakeReg | FsTruncate, handled, &ruled, error)) {
            return false;
        }
    }
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
        *error = systemError("prctl(PR_SET_NO_NEW_PRIVS)");
        return false;
    }
    if (::syscall(SYS_landlock_restrict_self, ruleset.get(), 0u) != 0) {
        *error = systemError("landlock_restrict_self");
        return false;
    }
    return true;
}

} // namespace landlock
