#include "widgets/pictures/program/prepare.h"

#include "widgets/pictures/program/outofmemory.h"
#include "widgets/pictures/program/processlimits.h"
#include "widgets/pictures/program/sandbox.h"
#include "widgets/pictures/program/warmup.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <malloc.h>

namespace pictureprogram {

std::unique_ptr<QGuiApplication> prepare(int &argc, char **argv, Confinement confinement)
{
    if (!processlimits::limitAtStart()) {
        std::fprintf(stderr, "LumoraPictures::prepare: a bound could not be set: %s\n", std::strerror(errno));
        return nullptr;
    }
    // One heap arena: each thread Qt's scaling starts would otherwise reserve
    // one of 64 MB of the bounded address space.
    mallopt(M_ARENA_MAX, 1);
    outofmemory::install();
    // No window system: pictures are drawn in memory.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    auto application = std::make_unique<QGuiApplication>(argc, argv);
    const bool sandboxed = confinement == Confinement::Sandboxed;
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
