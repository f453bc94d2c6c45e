// Stand-in of the bug-report tool that the crash catcher starts:
//     bugreport [/silence] /buginfo:<answer fd>:<unused>:<information block>:<pid>
// It reads the crash out of the crashed process, writes the dump and its
// companion text file into the dump folder (see crashdump.h), and answers by
// writing one byte to the inherited descriptor. It never asks the user, so
// /silence changes nothing.
#include "crashdump.h"

#include <QCoreApplication>
#include <QDir>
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
        written = dump.write(QDir::tempPath() + QStringLiteral("/Vedra_dmp/"), arguments);
        if (!written) {
            std::fprintf(stderr, "VedraBugReport: cannot write the dump\n");
        }
    }
    answer(bugInfo.answerFd);
    return written ? 0 : 1;
}
