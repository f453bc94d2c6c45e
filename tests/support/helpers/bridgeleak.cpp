// The web engine under leak-check, from a program of ours:
//   bridge_leak: a page script calls a bridge method that loses 4,321 bytes.
//     A leak-checking build must report that leak whatever suppressions it is
//     given: it is ours, though WebKit called it.
//   bridge_leak zeroed: our code takes two blocks (256 and 4,096 bytes) from
//     the engine's own zeroed allocation, the routine that also makes the
//     buffer of a process's first page load (which leak-check passes over),
//     and loses them: leaks of ours, whatever the engine's frames.
#include "bridgeleak.h"

#include <QApplication>
#include <QWebFrame>
#include <QWebPage>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <link.h>

namespace {

// Where the engine's zeroed allocation starts in the library, as measured on
// Debian 12's libQt5WebKit.so.5 (5.212), and its first bytes there: a call
// is made only when they match, so that another build of the library fails
// the probe instead of calling into the middle of some other code.
constexpr std::uintptr_t ZeroedAllocationOffset = 0xdf8c50;
constexpr unsigned char ZeroedAllocationStart[] = {0x80, 0x3d, 0xc1, 0x65, 0xee, 0x01, 0x00, 0x53, 0x48, 0x89, 0xfb};

using ZeroedAllocation = void *(*)(std::size_t);

ZeroedAllocation engineZeroedAllocation()
{
    void *engine = ::dlopen("libQt5WebKit.so.5", RTLD_LAZY | RTLD_NOLOAD);
    link_map *library = nullptr;
    if (!engine || ::dlinfo(engine, RTLD_DI_LINKMAP, &library) != 0 || !library) {
        return nullptr;
    }
    const auto *start = reinterpret_cast<const unsigned char *>(library->l_addr) + ZeroedAllocationOffset;
    if (std::memcmp(start, ZeroedAllocationStart, sizeof ZeroedAllocationStart) != 0) {
        return nullptr;
    }
    return reinterpret_cast<ZeroedAllocation>(const_cast<unsigned char *>(start));
}

// Holds a block until it is lost; cleared, so that no copy of it is left to find.
void *volatile held = nullptr;

} // namespace

int LeakingBridge::lose()
{
    auto *lost = static_cast<char *>(std::malloc(LostBytes));
    std::memset(lost, 1, LostBytes);
    return lost[LostBytes - 1];
}

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QByteArray mode = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    if (mode == "zeroed") {
        // The engine's allocation takes its blocks from the thread's cache
        // once a page has been made on the thread.
        QWebPage page;
        const ZeroedAllocation allocate = engineZeroedAllocation();
        if (!allocate) {
            std::fprintf(stderr, "bridge_leak: the engine's zeroed allocation is not where it was measured\n");
            return 4;
        }
        held = allocate(256);
        held = allocate(4096);
        held = nullptr;
        return 0;
    }
    LeakingBridge bridge;
    QWebPage page;
    page.mainFrame()->addToJavaScriptWindowObject(QStringLiteral("bridge"), &bridge);
    const QVariant result = page.mainFrame()->evaluateJavaScript(QStringLiteral("bridge.lose();"));
    return result.toInt() == 1 ? 0 : 3;
}
