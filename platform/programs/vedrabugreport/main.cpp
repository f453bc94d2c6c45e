// Stand-in of the bug-report tool that the crash catcher starts:
//     bugreport [/silence] /buginfo:<answer fd>:<unused>:<information block>:<pid>
// It reads the crash out of the crashed process, writes the dump and its
// companion text file into the user's private dump folder, and answers by
// writing one byte to the inherited descriptor. It never asks the user, so
// /silence changes nothing.
#include "crashdump.h"

#include "platform/os/userfolders.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>
#include <unistd.h>

namespace {

struct BugInfo
{
    int answerFd = -1;
    std::uint64_t infoAddress = 0;
    int pid = 0;
};

bool parseBugInfo(const QStringList &arguments, BugInfo &bugInfo)
{
    const QLatin1String prefix("/buginfo:");
    for (const QString &argument : arguments) {
        if (!argument.startsWith(prefix)) {
            continue;
        }
        const QStringList fields = argument.mid(prefix.size()).split(QLatin1Char(':'));
        if (fields.size() != 4) {
            return false;
        }
        bool fdOk = false;
        bool addressOk = false;
        bool pidOk = false;
        bugInfo.answerFd = int(fields.at(0).toULongLong(&fdOk, 16));
        bugInfo.infoAddress = fields.at(2).toULongLong(&addressOk, 16);
        bugInfo.pid = fields.at(3).toInt(&pidOk);
        return fdOk && addressOk && pidOk && bugInfo.pid > 0;
    }
    return false;
}

// "<the user's own temporary folder>/Vedra_dmp/", private to the user; empty
// when it cannot be had. A dump holds the crashed program's memory: no other
// account may read it, nor plant files where the reporter looks for dumps.
QString dumpFolder()
{
    const QString temp = platform::os::userTempFolder();
    if (temp.isEmpty()) {
        std::fprintf(stderr, "VedraBugReport: no private temporary folder\n");
        return QString();
    }
    const QString folder = temp + QStringLiteral("/Vedra_dmp/");
    if (!platform::os::ensurePrivateFolder(folder)) {
        std::fprintf(stderr, "VedraBugReport: the dump folder is not private\n");
        return QString();
    }
    return folder;
}

void answer(int fd)
{
    if (fd >= 0) {
        const char done = 1;
        if (::write(fd, &done, 1) != 1) {
            std::perror("VedraBugReport: answer");
        }
        ::close(fd);
    }
}

} // namespace

int main(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        arguments << QString::fromLocal8Bit(argv[i]);
    }
    BugInfo bugInfo;
    if (!parseBugInfo(arguments, bugInfo)) {
        std::fprintf(stderr, "VedraBugReport: expected /buginfo:<fd>:<unused>:<block>:<pid>\n");
        return 2;
    }
    CrashDump dump;
    bool written = false;
    if (!dump.read(bugInfo.pid, bugInfo.infoAddress)) {
        std::fprintf(stderr, "VedraBugReport: cannot read the crash of process %d\n", bugInfo.pid);
    } else {
        const QString folder = dumpFolder();
        written = !folder.isEmpty() && dump.write(folder, arguments);
        if (!written) {
            std::fprintf(stderr, "VedraBugReport: cannot write the dump\n");
        }
    }
    answer(bugInfo.answerFd);
    return written ? 0 : 1;
}
