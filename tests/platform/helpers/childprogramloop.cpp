// child_program_loop <program> [mark]: starts the program as a child again and
// again, each killed as soon as it runs and the next started once its end is
// taken, until this process is killed. Prints "started <n>" after
// every tenth child, so that whoever kills it does so at any moment of a
// start. The program reads a pipe that only this process can write to: it
// ends with this process. The mark only names the caller's loops among others.
#include "platform/os/childprogram.h"

#include <QCoreApplication>

#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

namespace {

class Loop final : public QObject
{
public:
    Loop(const QString &program, int input)
        : m_program(program)
        , m_input(input)
    {}

    void next()
    {
        if (++m_started % 10 == 0) {
            std::printf("started %d\n", m_started);
            std::fflush(stdout);
        }
        auto *child = new platform::os::ChildProgram(this);
        connect(child, &platform::os::ChildProgram::finished, this, [this, child] {
            child->deleteLater();
            next();
        });
        QString error;
        if (!child->start(m_program, m_input, 0, &error)) {
            std::fprintf(stderr, "child_program_loop: %s\n", qPrintable(error));
            QCoreApplication::exit(2);
            return;
        }
        child->kill();
    }

private:
    QString m_program;
    int m_input;
    int m_started = 0;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: child_program_loop <program>\n");
        return 2;
    }
    int input[2];
    if (pipe2(input, O_CLOEXEC) != 0) {
        return 2;
    }
    Loop loop(QString::fromLocal8Bit(argv[1]), input[0]);
    QMetaObject::invokeMethod(&app, [&loop] { loop.next(); }, Qt::QueuedConnection);
    return app.exec();
}
