// blackboardindex_child <index path>: a teacher board adding one page after
// another to a blackboard cache index, forever, so that a test can kill it
// (SIGKILL) at any moment of a write. Each page number is the count of pages
// the index held, so an index that lost nothing is 0, 1, 2, ... Writes
// "saved <n>" on standard output after each write that completed.
#include "classboard/teacher/teacherclassboard.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: blackboardindex_child <index path>\n");
        return 2;
    }
    const QString path = QString::fromLocal8Bit(argv[1]);
    TeacherClassBoard board;
    for (;;) {
        board.loadBlackboardIndexFromFile(path);
        const int next = board.blackboardCachedPages().size();
        if (!board.addBlackboardCachedPage(path, next)) {
            return 1;
        }
        std::printf("saved %d\n", next + 1);
        std::fflush(stdout);
    }
}
