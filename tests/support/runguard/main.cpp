// runguard <program> [arguments...]
//
// Runs a test's program in its own process (it execs it) and ends, once that
// process is gone, every process the run left behind: the recorder stand-ins
// the client starts detached, a client a test started, an X server, a
// signalling server. CTest ends a test that outlives its time-out by killing
// the test's process tree, but a detached program is no longer in that tree
// (it left its session and its parent), and a SIGKILLed test runs no clean-up
// of its own. So the guard is itself detached, and it knows the run's
// processes by what every one of them inherits: the variable
// LUMORA_TEST_RUN=<a token of this run> in its environment.
//
// The guard waits on a pidfd of the test's process, so it wakes at the test's
// end however it ended (its own exit, SIGTERM, SIGKILL), and never mistakes a
// reused pid for the test. It then asks each leftover to end (SIGTERM), and
// kills what still runs after kGraceMs. It holds none of the descriptors the
// test got from CTest: CTest waits for its output pipes to close.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr const char *kVariable = "LUMORA_TEST_RUN";
constexpr int kGraceMs = 2000;
constexpr int kRoundMs = 100;
// A process that forks again as it is told to end shows in the next round;
// one that outlives all of these rounds (uninterruptible sleep) is left.
constexpr int kRounds = 100;

bool readAll(const std::string &path, std::string *content)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    content->clear();
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        content->append(buffer, static_cast<size_t>(got));
    }
    ::close(fd);
    return true;
}

// The processes whose environment holds the entry; another account's (or a
// zombie's) environment does not read and never matches.
std::vector<pid_t> processesWith(const std::string &entry)
{
    std::vector<pid_t> found;
    DIR *proc = ::opendir("/proc");
    if (!proc) {
        return found;
    }
    const pid_t self = ::getpid();
    std::string environment;
    while (const dirent *item = ::readdir(proc)) {
        char *end = nullptr;
        const long pid = std::strtol(item->d_name, &end, 10);
        if (pid <= 0 || *end != '\0' || pid == self) {
            continue;
        }
        if (!readAll(std::string("/proc/") + item->d_name + "/environ", &environment)) {
            continue;
        }
        // Entries are NUL-terminated: the leading NUL (or the start) and the
        // trailing one make the match exact.
        const std::string wanted = entry + '\0';
        if (environment.compare(0, wanted.size(), wanted) == 0 ||
            environment.find('\0' + wanted) != std::string::npos) {
            found.push_back(static_cast<pid_t>(pid));
        }
    }
    ::closedir(proc);
    return found;
}

void pause(int ms)
{
    timespec wait{ms / 1000, (ms % 1000) * 1000000L};
    while (::nanosleep(&wait, &wait) != 0 && errno == EINTR) {
    }
}

[[noreturn]] void guard(int testProcess, const std::string &entry)
{
    pollfd ended{testProcess, POLLIN, 0};
    while (::poll(&ended, 1, -1) < 0 && errno == EINTR) {
    }
    for (int round = 0; round < kRounds; ++round) {
        const std::vector<pid_t> left = processesWith(entry);
        if (left.empty()) {
            break;
        }
        const int signal = round * kRoundMs < kGraceMs ? SIGTERM : SIGKILL;
        for (const pid_t pid : left) {
            ::kill(pid, signal);
        }
        pause(kRoundMs);
    }
    // _exit: nothing of the test's program (atexit handlers, a sanitizer's
    // leak check) runs in this copy of it.
    ::_exit(0);
}

// Forks the guard out of the test's process tree and session; returns once it
// runs on its own.
bool startGuard(int testProcess, const std::string &entry)
{
    const pid_t between = ::fork();
    if (between < 0) {
        return false;
    }
    if (between == 0) {
        ::setsid();
        const pid_t guardPid = ::fork();
        if (guardPid != 0) {
            ::_exit(guardPid < 0 ? 1 : 0);
        }
        const int nothing = ::open("/dev/null", O_RDWR);
        for (int fd = 0; fd <= 2; ++fd) {
            ::dup2(nothing, fd);
        }
        ::dup2(testProcess, 3);
        ::closefrom(4);
        if (::chdir("/") != 0) {
            // Only keeps the test's folder from being held; the guard works anyway.
        }
        guard(3, entry);
    }
    int status = 0;
    while (::waitpid(between, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: runguard <program> [arguments...]\n");
        return 2;
    }
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const std::string token =
        std::to_string(::getpid()) + '-' + std::to_string(now.tv_sec) + '-' + std::to_string(now.tv_nsec);
    ::setenv(kVariable, token.c_str(), 1);
    // Close-on-exec: the test's program never sees it; the guard, forked
    // before the exec, keeps it.
    const int self = static_cast<int>(::syscall(SYS_pidfd_open, ::getpid(), 0));
    if (self < 0 || !startGuard(self, std::string(kVariable) + '=' + token)) {
        std::fprintf(stderr, "runguard: cannot watch the test (%s); what it leaves is not ended\n",
                     std::strerror(errno));
    }
    if (self >= 0) {
        ::close(self);
    }
    ::execvp(argv[1], argv + 1);
    std::fprintf(stderr, "runguard: cannot run %s: %s\n", argv[1], std::strerror(errno));
    return 127;
}
