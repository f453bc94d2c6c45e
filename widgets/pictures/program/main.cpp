// LumoraPictures: the client's picture program. It decodes, scales and draws
// the pictures members and servers write, one request at a time over its
// standard input and output (widgets/pictureprotocol.h), within the bounds
// of processlimits.h and the sandbox of sandbox.h, and says what it has to
// say on its standard error, which the client reads.
#include "widgets/pictures/program/prepare.h"
#include "widgets/pictures/program/requestloop.h"
#include "widgets/pictures/pictureprotocol.h"

#include <unistd.h>

// Built a second time without the sandbox, for the benchmark of its cost
// alone.
#ifdef LUMORA_PICTURES_UNSANDBOXED
constexpr pictureprogram::Confinement Confinement = pictureprogram::Confinement::Unsandboxed;
#else
constexpr pictureprogram::Confinement Confinement = pictureprogram::Confinement::Sandboxed;
#endif

int main(int argc, char *argv[])
{
    const std::unique_ptr<QGuiApplication> application = pictureprogram::prepare(argc, argv, Confinement);
    if (!application) {
        return pictureprotocol::ExitStartFailed;
    }
    RequestLoop loop(STDIN_FILENO, STDOUT_FILENO);
    return loop.run();
}
