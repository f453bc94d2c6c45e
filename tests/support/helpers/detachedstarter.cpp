// A test's stand-in that starts a program detached, as the client starts its
// recorder (platform::os::StartedProgram), writes the program's pid to a file
// and then ends ("exit") or stays until it is killed ("stay").
//   detached_starter <pid file> exit|stay <program> [arguments...]
#include "platform/os/startedprogram.h"

#include <QCoreApplication>
#include <QSaveFile>
#include <QStringList>

#include <unistd.h>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() < 4) {
        return 2;
    }
    platform::os::StartedProgram program;
    if (!program.start(arguments.at(3), arguments.mid(4))) {
        return 3;
    }
    QSaveFile pidFile(arguments.at(1));
    if (!pidFile.open(QIODevice::WriteOnly) || pidFile.write(QByteArray::number(program.pid())) < 0 ||
        !pidFile.commit()) {
        return 4;
    }
    if (arguments.at(2) == QLatin1String("exit")) {
        return 0;
    }
    for (;;) {
        ::pause();
    }
}
