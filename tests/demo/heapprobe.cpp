// heapprobe: preloaded (LD_PRELOAD) into the processes of a demo run by the
// memory test, it acts in the client (the program file named Lumora) only,
// where $LUMORA_HEAP_PROBE names a local socket to listen on. Each
// connection that writes a byte is answered with one line, "<bytes> <objects>":
// the bytes of the heap in use (blocks handed out and not freed, whatever the
// allocator keeps free or has not given back to the system left out) and the
// QObjects alive. Both count what the client keeps, not how its allocator
// lays it out: an allocator's step or an arena added is none of them.
//
// It links nothing of Qt (every process of the run loads it): it finds Qt's
// hook table in the client once that is loaded, and the sanitizer runtime's
// count of allocated bytes where a sanitizer build's allocator stands in for
// the C library's.
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <dlfcn.h>
#include <malloc.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Qt's hook table (qhooks_p.h): its size, and the callbacks a QObject's
// constructor and destructor call.
constexpr int HookDataSize = 1;
constexpr int AddQObject = 3;
constexpr int RemoveQObject = 4;

std::atomic<long long> liveObjects{0};

void objectAdded(void *)
{
    liveObjects.fetch_add(1, std::memory_order_relaxed);
}

void objectRemoved(void *)
{
    liveObjects.fetch_sub(1, std::memory_order_relaxed);
}

bool isTheClient()
{
    char exe[4096];
    const ssize_t length = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (length <= 0) {
        return false;
    }
    exe[length] = '\0';
    const char *name = std::strrchr(exe, '/');
    return name && std::strcmp(name + 1, "Lumora") == 0;
}

unsigned long long heapInUse()
{
    using AllocatedBytes = size_t (*)();
    if (auto sanitizer =
            reinterpret_cast<AllocatedBytes>(::dlsym(RTLD_DEFAULT, "__sanitizer_get_current_allocated_bytes"))) {
        return sanitizer();
    }
    const struct mallinfo2 info = ::mallinfo2();
    // Small blocks from the heaps, and large ones mapped on their own.
    return info.uordblks + info.hblkhd;
}

void serve(int listening)
{
    for (;;) {
        const int peer = ::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
        if (peer < 0) {
            if (errno == EINTR || errno == ECONNABORTED) {
                continue;
            }
            return;
        }
        char asked = 0;
        if (::read(peer, &asked, 1) == 1) {
            char line[64];
            const int length = std::snprintf(line, sizeof line, "%llu %lld\n", heapInUse(),
                                             liveObjects.load(std::memory_order_relaxed));
            if (length > 0 && ::write(peer, line, size_t(length)) != length) {
                // The test went away: nothing waits for the line.
            }
        }
        ::close(peer);
    }
}

__attribute__((constructor)) void startProbe()
{
    const char *path = std::getenv("LUMORA_HEAP_PROBE");
    if (!path || std::strlen(path) >= sizeof(sockaddr_un::sun_path) || !isTheClient()) {
        return;
    }
    if (auto *hooks = static_cast<std::uintptr_t *>(::dlsym(RTLD_DEFAULT, "qtHookData"));
        hooks && hooks[HookDataSize] > RemoveQObject) {
        hooks[AddQObject] = reinterpret_cast<std::uintptr_t>(&objectAdded);
        hooks[RemoveQObject] = reinterpret_cast<std::uintptr_t>(&objectRemoved);
    }
    const int listening = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listening < 0) {
        return;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path);
    // A second client of the run (the first still listens) answers nothing.
    if (::bind(listening, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0 ||
        ::listen(listening, 4) != 0) {
        ::close(listening);
        return;
    }
    std::thread(serve, listening).detach();
}

} // namespace
