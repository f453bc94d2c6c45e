// blackboardindex_child <index path>: a teacher's blackboard cache adding one
// page after another to its index, forever, so that a test can kill it
// (SIGKILL) at any moment of a write. Each page number is the count of pages
// the index held, so an index that lost nothing is 0, 1, 2, ... Writes
// "saved <n>" on standard output after each write that completed.
#include "classboard/teacher/blackboardcache.h"

#include <cstdio>

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: blackboardindex_child <index path>\n");
        return 2;
    }
    const QString path = QString::fromLocal8Bit(argv[1]);
    BlackboardCache cache;
    for (;;) {
        cache.loadIndex(path);
        const int next = cache.pages().size();
        if (!cache.addPage(path, next)) {
            return 1;
        }
        std::printf("saved %d\n", next + 1);
        std::fflush(stdout);
    }
}
