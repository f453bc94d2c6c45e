// LumoraPictures: the client's picture program. It decodes, scales and draws
// the pictures members and servers write, one request at a time over its
// standard input and output (widgets/pictureprotocol.h), within the bounds
// of processlimits.h and the sandbox of sandbox.h.
#include "widgets/pictureprogram/outofmemory.h"
#include "widgets/pictureprogram/processlimits.h"
#include "widgets/pictureprogram/requestloop.h"
#include "widgets/pictureprogram/sandbox.h"
#include "widgets/pictureprogram/warmup.h"
#include "widgets/pictureprotocol.h"

#include <QGuiApplication>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <malloc.h>
#include <unistd.h>

int main(int argc, char *argv[])
{
    if (!processlimits::limitAtStart()) {
        std::fprintf(stderr, "LumoraPictures::main: the memory bound could not be set: %s\n", std::strerror(errno));
        return pictureprotocol::ExitStartFailed;
    }
    // One heap arena: each thread Qt's scaling starts would otherwise reserve
    // one of 64 MB of the bounded address space.
    mallopt(M_ARENA_MAX, 1);
    outofmemory::install();
    // No window system: pictures are drawn in memory.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    if (!warmup::renderSamples()) {
        return pictureprotocol::ExitStartFailed;
    }
    if (!sandbox::forbidOutsideAccess()) {
        return pictureprotocol::ExitStartFailed;
    }
    RequestLoop loop(STDIN_FILENO, STDOUT_FILENO);
    return loop.run();
}
