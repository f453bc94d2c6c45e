#include "widgets/pictures/program/prepare.h"

#include "widgets/pictures/program/outofmemory.h"
#include "widgets/pictures/program/processlimits.h"
#include "widgets/pictures/program/sandbox.h"
#include "widgets/pictures/program/warmup.h"

#include "widgets/pictures/pictureprotocol.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <malloc.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace pictureprogram {

namespace {

// The program ends with the client that started it, whatever its threads
// do: a decoding that blocks reads no end of its input. The kernel kills it
// when its parent goes; a parent that went before that was asked left it
// to another, which the client's id it was started with tells.
bool endWithClient()
{
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) {
        std::fprintf(stderr, "LumoraPictures::prepare: it could not be bound to its client's life: %s\n",
                     std::strerror(errno));
        return false;
    }
    const char *const client = std::getenv(pictureprotocol::ClientVariable);
    if (client && std::strtoll(client, nullptr, 10) != ::getppid()) {
        std::fprintf(stderr, "LumoraPictures::prepare: its client has gone\n");
        return false;
    }
    return true;
}

} // namespace

std::unique_ptr<QGuiApplication> prepare(int &argc, char **argv, Confinement confinement)
{
    if (!endWithClient()) {
        return nullptr;
    }
    if (!processlimits::limitAtStart()) {
        std::fprintf(stderr, "LumoraPictures::prepare: a bound could not be set: %s\n", std::strerror(errno));
        return nullptr;
    }
    // One heap arena: each thread Qt's scaling starts would otherwise reserve
    // one of 64 MB of the bounded address space.
    mallopt(M_ARENA_MAX, 1);
    outofmemory::install();
    const bool sandboxed = confinement == Confinement::Sandboxed;
    if (sandboxed && !sandbox::forbidFileChanges()) {
        return nullptr;
    }
    // No window system: pictures are drawn in memory.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    auto application = std::make_unique<QGuiApplication>(argc, argv);
    landlock::Outcome files;
    if (sandboxed && !sandbox::bindFiles(&files)) {
        return nullptr;
    }
    if (!warmup::renderSamples()) {
        return nullptr;
    }
    if (sandboxed && !sandbox::restrictCalls(files)) {
        return nullptr;
    }
    return application;
}

} // namespace pictureprogram
