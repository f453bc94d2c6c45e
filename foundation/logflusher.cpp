#include "foundation/logflusher.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

namespace {

constexpr char Written = 'w';
constexpr char FlushNow = 'f';
constexpr char Quit = 'q';

// The living flushers, for signal handlers: fixed slots, no allocation.
constexpr int Slots = 8;
std::atomic<LogFlusher *> s_flushers[Slots];
// Callers of flushFromSignal inside their walk over the slots: a flusher that
// left its slot is not destroyed while one of them may still hold it.
std::atomic<int> s_walkers{0};

void registerFlusher(LogFlusher *flusher)
{
    for (std::atomic<LogFlusher *> &slot : s_flushers) {
        LogFlusher *empty = nullptr;
        if (slot.compare_exchange_strong(empty, flusher)) {
            return;
        }
    }
}

void unregisterFlusher(LogFlusher *flusher)
{
    for (std::atomic<LogFlusher *> &slot : s_flushers) {
        LogFlusher *expected = flusher;
        slot.compare_exchange_strong(expected, nullptr);
    }
}

bool openPipe(int &readFd, int &writeFd)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        return false;
    }
    readFd = fds[0];
    writeFd = fds[1];
    return true;
}

void closeFd(int &fd)
{
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

std::int64_t nowMs()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

} // namespace

LogFlusher::LogFlusher(std::function<void()> flush)
    : m_flush(std::move(flush))
{
    if (!openPipe(m_commandRead, m_commandWrite) || !openPipe(m_doneRead, m_doneWrite)) {
        return;
    }
    m_thread = std::thread([this] { run(); });
    registerFlusher(this);
}

LogFlusher::~LogFlusher()
{
    unregisterFlusher(this);
    // A walk is bounded by DelayMs; its caller may be a signal handler on
    // this very thread, which has returned by the time this runs again.
    while (s_walkers.load() > 0) {
        const timespec pause{0, 1000000};
        ::nanosleep(&pause, nullptr);
    }
    if (m_thread.joinable()) {
        // A full pipe still wakes the thread; it then reads the quit.
        while (!ask(Quit) && errno == EINTR) {
        }
        m_thread.join();
    }
    closeFd(m_commandRead);
    closeFd(m_commandWrite);
    closeFd(m_doneRead);
    closeFd(m_doneWrite);
}

bool LogFlusher::ask(char command) const
{
    return m_commandWrite >= 0 && ::write(m_commandWrite, &command, 1) == 1;
}

void LogFlusher::markWritten()
{
    if (!m_dirty.exchange(true)) {
        ask(Written);
    }
}

void LogFlusher::flushFromSignal()
{
    const int savedErrno = errno;
    s_walkers.fetch_add(1);
    const std::int64_t deadline = nowMs() + DelayMs;
    for (std::atomic<LogFlusher *> &slot : s_flushers) {
        LogFlusher *flusher = slot.load();
        if (!flusher) {
            continue;
        }
        const std::uint32_t ticket = flusher->m_flushAsked.fetch_add(1) + 1;
        if (!flusher->ask(FlushNow)) {
            continue;
        }
        const auto served = [&] {
            return std::int32_t(flusher->m_flushServed.load() - ticket) >= 0;
        };
        char answer;
        while (!served()) {
            const std::int64_t left = deadline - nowMs();
            if (left <= 0) {
                break;
            }
            // A caller on another thread may empty the pipe of this flush's
            // answer: the ticket is looked at again every few milliseconds.
            pollfd done{flusher->m_doneRead, POLLIN, 0};
            const int ready = ::poll(&done, 1, int(std::min<std::int64_t>(left, 10)));
            if (ready < 0 && errno != EINTR) {
                break;
            }
            if (ready > 0) {
                while (::read(flusher->m_doneRead, &answer, 1) == 1) {
                }
            }
        }
    }
    s_walkers.fetch_sub(1);
    errno = savedErrno;
}

void LogFlusher::run()
{
    std::int64_t deadline = -1;
    for (;;) {
        const int timeout = deadline < 0 ? -1 : int(std::max<std::int64_t>(0, deadline - nowMs()));
        pollfd command{m_commandRead, POLLIN, 0};
        const int ready = ::poll(&command, 1, timeout);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready == 0) {
            deadline = -1;
            m_dirty.store(false);
            m_flush();
            continue;
        }
        char commands[64];
        const ssize_t got = ::read(m_commandRead, commands, sizeof commands);
        for (ssize_t i = 0; i < got; ++i) {
            switch (commands[i]) {
            case Quit:
                return;
            case Written:
                if (deadline < 0) {
                    deadline = nowMs() + DelayMs;
                }
                break;
            case FlushNow: {
                deadline = -1;
                m_dirty.store(false);
                // Every ticket taken before the flush starts is served by it.
                const std::uint32_t serving = m_flushAsked.load();
                m_flush();
                m_flushServed.store(serving);
                const char answer = 'd';
                (void)!::write(m_doneWrite, &answer, 1);
                break;
            }
            default:
                break;
            }
        }
    }
}
