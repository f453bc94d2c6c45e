// Two threads that write one variable with nothing ordering them, the second
// write made where our code runs inside Qt's machinery: a slot connected the
// Qt 5 way (its call templates are compiled into this program) or a task of
// QtConcurrent::run. A ThreadSanitizer build must report the race whatever
// suppressions it is given. The argument picks the case: "slot" or "task";
// "handover" passes data from thread to thread the ways Qt orders (a queued
// call, a task and its result), which must not be reported.
#include <QCoreApplication>
#include <QObject>
#include <QThread>
#include <QtConcurrent>

#include <cstring>
#include <thread>

namespace {

// Read at the end, so that neither write can be left out.
int g_shared = 0;

void raceInSlot()
{
    std::thread other([] {
        QObject sender;
        QObject::connect(&sender, &QObject::objectNameChanged, [] { g_shared = 1; });
        sender.setObjectName(QStringLiteral("x"));
    });
    g_shared = 2;
    other.join();
}

void raceInTask()
{
    QFuture<void> task = QtConcurrent::run([] { g_shared = 1; });
    g_shared = 2;
    task.waitForFinished();
}

// A value written on one thread and read on the next, in turn: into a queued
// call to a worker thread, back by a queued call, then into a task of the
// pool and out through its result.
bool handOver()
{
    QThread worker;
    worker.start();
    QObject onWorker;
    onWorker.moveToThread(&worker);
    int *value = new int(1);
    QMetaObject::invokeMethod(
        &onWorker,
        [value] {
            *value += 1;
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
    QCoreApplication::exec();
    *value += 1;
    const int result = QtConcurrent::run([value] { return *value + 1; }).result();
    delete value;
    worker.quit();
    worker.wait();
    return result == 4;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 2 && std::strcmp(argv[1], "slot") == 0) {
        raceInSlot();
    } else if (argc == 2 && std::strcmp(argv[1], "task") == 0) {
        raceInTask();
    } else if (argc == 2 && std::strcmp(argv[1], "handover") == 0) {
        return handOver() ? 0 : 3;
    } else {
        return 2;
    }
    return g_shared == 1 || g_shared == 2 ? 0 : 3;
}
