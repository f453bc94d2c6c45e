// picture_program_asleep: stands in for a picture program whose decoding
// blocks on every thread, using no processor time: it starts as the program
// does (its prepare(): its end bound to its client's, its bounds, Qt, the
// sandbox), then sleeps for ever and reads none of its input, so that no
// end of its input ends it either.
#include "widgets/pictures/program/prepare.h"

#include <poll.h>

int main(int argc, char *argv[])
{
    const std::unique_ptr<QGuiApplication> application = pictureprogram::prepare(argc, argv);
    if (!application) {
        return 100;
    }
    for (;;) {
        ::ppoll(nullptr, 0, nullptr, nullptr);
    }
}
