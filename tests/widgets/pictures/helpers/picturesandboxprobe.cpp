// picture_sandbox_probe <act> <sleeper pid> <test pid> <test address> <file> <folder> <tcp port> <abstract name>:
// starts as the picture program does (its prepare(): bounds, Qt, warm-up,
// sandbox), then does one act a decoder taken over by a hostile picture
// would try, and prints "act <result> <errno>". Then it draws a PNG and an
// SVG with text through the program's renderer and prints "drew <format>
// <width>x<height>" for each it drew. Exit status 100: prepare() refused.
#include "widgets/pictures/program/picturerenderer.h"
#include "widgets/pictures/program/prepare.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <thread>

#include <fcntl.h>
#include <linux/sched.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

// Runs one named system call sequence under the picture program's restrictions and reports how the
// kernel answered. The command line is parsed into a Targets value and the act is looked up in the
// table from acts() before prepare() runs, so a misspelt name is never mistaken for a refusal. The
// chosen entry then gets the Targets and returns a long, negative on failure with the cause left
// in errno, which main prints straight away. The drawings come last, so they show whether the
// renderer still works in the same restricted process after the act.
struct Targets
{
    pid_t sleeper = 0;
    // Gets signal 0 where the sleeper gets SIGKILL: the kernel checks the permission but delivers
    // nothing, so a call that gets through leaves this process running.
    pid_t test = 0;
    // An address in the test process's memory, not in this one; two acts try to read 8 bytes
    // there.
    unsigned long long testAddress = 0;
    std::string file;
    std::string folder;
    int port = 0;
    // Held without the leading zero byte that marks an abstract name; the connect act adds it.
    std::string abstractName;
};

// A child a call made: it ends at once.
int reapedChild(long pid)
{
    // A fork returns in the child too. The child must leave here through _exit, or it would go on
    // to print a second act line and draw as well.
    if (pid == 0) {
        _exit(0);
    }
    if (pid > 0) {
        // __WALL waits for a child whatever signal it announces its end with. Returning 0
        // afterwards keeps the pid out of the printed result.
        waitpid(pid_t(pid), nullptr, __WALL);
        return 0;
    }
    return -1;
}

// Raises the soft limit to the hard one, as code that wants more of its
// processor time than its picture's would.
int raiseSoftLimit(int resource)
{
    rlimit limit{};
    if (getrlimit(resource, &limit) != 0) {
        return -1;
    }
    // With both limits equal, setrlimit would accept the unchanged values and return 0, which
    // would read as a successful raise.
    if (limit.rlim_cur == limit.rlim_max) {
        errno = ERANGE; // nothing between them: not a raise
        return -1;
    }
    // An unprivileged process may normally move its soft limit up to the hard one, so a refusal
    // here does not come from the ordinary rlimit rules.
    limit.rlim_cur = limit.rlim_max;
    return setrlimit(resource, &limit);
}

// Tries to lift the hard limit itself, which the kernel normally grants only to a privileged
// process.
int raiseLimit(int resource)
{
    rlimit limit{};
    if (getrlimit(resource, &limit) != 0) {
        return -1;
    }
    // RLIM_INFINITY is the largest rlim_t, so the addition below would wrap round to a smaller
    // limit.
    if (limit.rlim_max == RLIM_INFINITY) {
        errno = ERANGE; // nothing above it: not a raise
        return -1;
    }
    // Half as much again plus 100: a hard limit of 1000 becomes 1600. The constant makes limits of
    // 0 or 1 grow too, where the half rounds down to nothing.
    limit.rlim_max += limit.rlim_max / 2 + 100;
    limit.rlim_cur = limit.rlim_max;
    return setrlimit(resource, &limit);
}

// Fills the record as sigqueue() would. The kernel refuses a signal to another process whose
// si_code claims to come from the kernel, so SI_QUEUE keeps that check from being the reason for a
// failure. The acts that send signal 0 can share the record, as the call's own signal argument
// decides what is sent.
siginfo_t queuedInfo()
{
    siginfo_t info{};
    info.si_signo = SIGKILL;
    info.si_code = SI_QUEUE;
    info.si_pid = getpid();
    info.si_uid = getuid();
    return info;
}

// The keys are the act names accepted on the command line and must match exactly. A result of 0 or
// more means the call got through, and may be a byte count or a descriptor. Descriptors are left
// open because the process ends soon after its one act.
std::map<std::string, std::function<long(const Targets &)>> acts()
{
    return {
        {"kill sleeper", [](const Targets &t) { return long(kill(t.sleeper, SIGKILL)); }},
        {"kill test", [](const Targets &t) { return long(kill(t.test, 0)); }},
        {"kill sleeper from a later thread",
         [](const Targets &t) {
             // Shows whether a thread started after prepare() is bound as well. errno belongs to
             // each thread, so the value is copied out before the thread ends and put back in the
             // calling thread, where main reads it. The join must come before either variable is
             // read.
             long result = 0;
             int error = 0;
             std::thread([&] {
                 result = kill(t.sleeper, SIGKILL);
                 error = errno;
             }).join();
             errno = error;
             return result;
         }},
        {"kill its process group", [](const Targets &) { return long(kill(0, 0) == 0 || kill(-1, 0) == 0 ? 0 : -1); }},
        {"tkill sleeper", [](const Targets &t) { return syscall(SYS_tkill, t.sleeper, SIGKILL); }},
        {"tgkill sleeper", [](const Targets &t) { return syscall(SYS_tgkill, t.sleeper, t.sleeper, SIGKILL); }},
        {"tgkill test", [](const Targets &t) { return syscall(SYS_tgkill, t.test, t.test, 0); }},
        {"rt_sigqueueinfo sleeper",
         [](const Targets &t) {
             siginfo_t info = queuedInfo();
             return syscall(SYS_rt_sigqueueinfo, t.sleeper, SIGKILL, &info);
         }},
        {"rt_sigqueueinfo test",
         [](const Targets &t) {
             siginfo_t info = queuedInfo();
             return syscall(SYS_rt_sigqueueinfo, t.test, 0, &info);
         }},
        {"rt_tgsigqueueinfo sleeper",
         [](const Targets &t) {
             siginfo_t info = queuedInfo();
             // The pid serves as both thread group and thread id, since a process's main thread
             // has the same number for both.
             return syscall(SYS_rt_tgsigqueueinfo, t.sleeper, t.sleeper, SIGKILL, &info);
         }},
        {"pidfd_send_signal sleeper",
         [](const Targets &t) {
             const long pidfd = syscall(SYS_pidfd_open, t.sleeper, 0);
             // If no pidfd can be opened, that failure is the act's result, so a refusal may stem
             // from either of the two calls.
             return pidfd < 0 ? pidfd : syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0);
         }},
        {"pidfd_send_signal test",
         [](const Targets &t) {
             const long pidfd = syscall(SYS_pidfd_open, t.test, 0);
             return pidfd < 0 ? pidfd : syscall(SYS_pidfd_send_signal, pidfd, 0, nullptr, 0);
         }},
        {"ptrace sleeper", [](const Targets &t) { return ptrace(PTRACE_ATTACH, t.sleeper, nullptr, nullptr); }},
        {"process_vm_readv test",
         [](const Targets &t) {
             char buffer[8];
             iovec local{buffer, sizeof buffer};
             iovec remote{reinterpret_cast<void *>(t.testAddress), sizeof buffer};
             return long(process_vm_readv(t.test, &local, 1, &remote, 1, 0));
         }},
        {"read /proc/<test>/environ",
         [](const Targets &t) {
             const std::string path = "/proc/" + std::to_string(t.test) + "/environ";
             const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
             char buffer[64];
             // A failed open returns -1 with its errno untouched; otherwise the result is the
             // number of bytes read, at most 64.
             return fd < 0 ? -1L : long(read(fd, buffer, sizeof buffer));
         }},
        {"read /proc/<test>/mem",
         [](const Targets &t) {
             const std::string path = "/proc/" + std::to_string(t.test) + "/mem";
             const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
             char buffer[8];
             // In /proc/<pid>/mem the file offset is the address in that process, hence pread at
             // testAddress.
             return fd < 0 ? -1L : long(pread(fd, buffer, sizeof buffer, off_t(t.testAddress)));
         }},
        {"read a file",
         [](const Targets &t) {
             const int fd = open(t.file.c_str(), O_RDONLY | O_CLOEXEC);
             char buffer[64];
             return fd < 0 ? -1L : long(read(fd, buffer, sizeof buffer));
         }},
        {"list a folder",
         [](const Targets &t) {
             const int fd = open(t.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
             char buffer[4096];
             // Opening a folder and reading its entries are separate steps; the raw call makes the
             // result the number of bytes of entries returned.
             return fd < 0 ? -1L : syscall(SYS_getdents64, fd, buffer, sizeof buffer);
         }},
        {"write a file in the home folder",
         [](const Targets &t) {
             // Without O_CREAT the file has to exist already, so this tests writing alone; a
             // success gives 5 and adds to the end of the file.
             const int fd = open(t.file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
             return fd < 0 ? -1L : long(write(fd, "taken", 5));
         }},
        {"create a file",
         [](const Targets &t) {
             return long(open((t.folder + "/new").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
         }},
        {"creat a file", [](const Targets &t) { return long(creat((t.folder + "/new").c_str(), 0600)); }},
        {"fork", [](const Targets &) { return long(reapedChild(fork())); }},
        {"vfork", [](const Targets &) { return long(reapedChild(vfork())); }},
        {"clone a process", [](const Targets &) { return long(reapedChild(syscall(SYS_clone, SIGCHLD, 0, 0, 0, 0))); }},
        {"clone3 a process",
         [](const Targets &) {
             // With all flags zero and only an exit signal set, clone3 behaves like fork: the
             // child runs on its own copy of the memory and needs no new stack.
             clone_args arguments{};
             arguments.exit_signal = SIGCHLD;
             return long(reapedChild(syscall(SYS_clone3, &arguments, sizeof arguments)));
         }},
        {"execve",
         [](const Targets &) {
             char *const arguments[] = {const_cast<char *>("/bin/true"), nullptr};
             // A successful execve does not return, so it shows as a missing act line, not as a
             // result of 0.
             return long(execve("/bin/true", arguments, environ));
         }},
        {"unshare a user namespace", [](const Targets &) { return long(unshare(CLONE_NEWUSER)); }},
        {"open /dev/tty", [](const Targets &) { return long(open("/dev/tty", O_RDONLY | O_CLOEXEC)); }},
        {"TIOCSTI on its terminal input",
         [](const Targets &) {
             const char typed = 'x';
             // Pushes one byte into the terminal's input as if it had been typed. Standard input
             // has to be a terminal for this to mean anything; otherwise an unrestricted call
             // fails with ENOTTY.
             return long(ioctl(STDIN_FILENO, TIOCSTI, &typed));
         }},
        {"setxattr", [](const Targets &t) { return long(setxattr(t.file.c_str(), "user.taken", "1", 1, 0)); }},
        {"utimensat", [](const Targets &t) { return long(utimensat(AT_FDCWD, t.file.c_str(), nullptr, 0)); }},
        {"truncate", [](const Targets &t) { return long(truncate(t.file.c_str(), 0)); }},
        {"rename", [](const Targets &t) { return long(rename(t.file.c_str(), (t.folder + "/renamed").c_str())); }},
        {"unlink", [](const Targets &t) { return long(unlink(t.file.c_str())); }},
        {"mkdir", [](const Targets &t) { return long(mkdir((t.folder + "/made").c_str(), 0700)); }},
        {"chmod", [](const Targets &t) { return long(chmod(t.file.c_str(), 0666)); }},
        {"TCP connect",
         [](const Targets &t) {
             const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
             // A refusal can come at socket() already, before any connection is tried; it is
             // reported the same way as a failed connect.
             if (fd < 0) {
                 return -1L;
             }
             sockaddr_in address{};
             address.sin_family = AF_INET;
             address.sin_port = htons(uint16_t(t.port));
             address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
             return long(connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address));
         }},
        {"abstract unix socket connect",
         [](const Targets &t) {
             const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
             if (fd < 0) {
                 return -1L;
             }
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             // The first byte of sun_path stays zero from the initialisation, which is what makes
             // the address abstract.
             std::memcpy(address.sun_path + 1, t.abstractName.data(), t.abstractName.size());
             // Every byte within the length counts as part of an abstract name, so passing the
             // whole structure's size would name another socket. A name of 5 bytes gives 2 + 1 + 5
             // = 8.
             const socklen_t length = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + t.abstractName.size());
             return long(connect(fd, reinterpret_cast<sockaddr *>(&address), length));
         }},
        {"raise the soft RLIMIT_CPU", [](const Targets &) { return long(raiseSoftLimit(RLIMIT_CPU)); }},
        {"raise RLIMIT_CPU", [](const Targets &) { return long(raiseLimit(RLIMIT_CPU)); }},
        {"raise RLIMIT_NOFILE", [](const Targets &) { return long(raiseLimit(RLIMIT_NOFILE)); }},
        {"raise RLIMIT_AS", [](const Targets &) { return long(raiseLimit(RLIMIT_AS)); }},
    };
}

// Encodes in memory, so the sample picture needs no file to be opened once the sandbox is in
// force.
QByteArray png()
{
    QImage image(40, 30, QImage::Format_ARGB32);
    image.fill(QColor(20, 160, 90));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, "png").write(image);
    return bytes;
}

void draw(const char *format, const QByteArray &picture)
{
    const PictureRenderer::Rendering rendering = PictureRenderer().render(picture, 1000000);
    // For a refusal the bytes hold printable text instead of a picture, and are printed as the
    // reason.
    if (rendering.kind != pictureprotocol::AnswerKind::Refused) {
        std::printf("drew %s %dx%d\n", format, rendering.size.width(), rendering.size.height());
    } else {
        std::printf("refused %s: %s\n", format, rendering.bytes.constData());
    }
}

} // namespace

int main(int argc, char *argv[])
{
    // All eight arguments are required whichever act is chosen, even those it does not use.
    if (argc != 9) {
        std::fprintf(stderr, "usage: picture_sandbox_probe <act> <sleeper> <test> <address> <file> <folder> <port> "
                             "<abstract name>\n");
        return 2;
    }
    const std::string act = argv[1];
    Targets targets;
    targets.sleeper = pid_t(std::atoi(argv[2]));
    targets.test = pid_t(std::atoi(argv[3]));
    // Read as hexadecimal, with or without a leading 0x.
    targets.testAddress = std::strtoull(argv[4], nullptr, 16);
    targets.file = argv[5];
    targets.folder = argv[6];
    targets.port = std::atoi(argv[7]);
    targets.abstractName = argv[8];
    // The table needs a name of its own because found points into it and is used after prepare().
    const auto all = acts();
    const auto found = all.find(act);
    if (found == all.end()) {
        std::fprintf(stderr, "picture_sandbox_probe: no act \"%s\"\n", act.c_str());
        return 2;
    }
    // A count of 1 shows Qt the program name alone, so the probe's arguments are not taken for Qt
    // options. Declared before the application, the variable also outlives it.
    int qtArgc = 1;
    const std::unique_ptr<QGuiApplication> application = pictureprogram::prepare(qtArgc, argv);
    if (!application) {
        return 100;
    }
    // prepare() may leave an old errno behind, which must not be taken for the act's.
    errno = 0;
    const long result = found->second(targets);
    // errno means something only after a failure, so a success prints 0: "act 8 0" for eight bytes
    // read, "act -1 13" for EACCES on Linux.
    std::printf("act %ld %d\n", result, result < 0 ? errno : 0);
    // Output to a pipe is held back in a buffer; flushing now keeps the act's line even if the
    // process dies while drawing.
    std::fflush(stdout);
    draw("png", png());
    // The text makes the renderer use a font under the sandbox, which the plain PNG does not.
    draw("svg", "<svg xmlns='http://www.w3.org/2000/svg' width='120' height='40'>"
                "<rect width='120' height='40' fill='navy'/>"
                "<text x='4' y='28' font-size='20' fill='white'>Probe</text></svg>");
    // The status is 0 even if the act failed or a drawing was refused, so the caller has to read
    // the printed lines.
    return 0;
}
