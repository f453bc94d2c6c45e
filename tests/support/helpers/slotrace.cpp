// Two threads that write one variable with nothing ordering them, the second
// write made where our code runs inside Qt's machinery: a slot connected the
// Qt 5 way (its call templates are compiled into this program) or a task of
// QtConcurrent::run, or the destructor of a slot's capture that Qt runs on
// another thread as it frees an orphaned connection. A ThreadSanitizer build
// must report the race whatever suppressions it is given. The argument picks
// the case: "slot", "task" or "capture"; "handover" passes data from thread to
// thread the ways Qt orders (a queued call, a task and its result, a
// connection made on one thread and freed on another), which must not be
// reported.
#include <QCoreApplication>
#include <QObject>
#include <QThread>
#include <QtConcurrent>

#include <atomic>
#include <cstring>
#include <memory>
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

// Writes the shared variable as the last copy of a capture goes.
struct WritesAtItsEnd
{
    ~WritesAtItsEnd() { g_shared = 1; }
};

// A connection made on this thread with a capture, and freed with its
// captures on another: that thread emits the signal and waits inside a slot
// until this one has disconnected, so that the connection, orphaned while in
// use, is freed as the emission ends, under Qt's deleteOrphaned. Only relaxed
// atomics pass between the two threads: what orders the capture's making and
// its end is Qt's own. With raceInCapture the capture's destructor writes the
// shared variable that this thread writes meanwhile.
void freedOnAnotherThread(bool raceInCapture)
{
    QObject sender;
    std::atomic<bool> inSlot{false};
    std::atomic<bool> disconnected{false};
    QObject::connect(
        &sender, &QObject::objectNameChanged, &sender,
        [&] {
            inSlot.store(true, std::memory_order_relaxed);
            while (!disconnected.load(std::memory_order_relaxed)) {
                std::this_thread::yield();
            }
        },
        Qt::DirectConnection);
    std::thread other([&sender] { sender.setObjectName(QStringLiteral("x")); });
    while (!inSlot.load(std::memory_order_relaxed)) {
        std::this_thread::yield();
    }
    auto capture = std::make_shared<WritesAtItsEnd>();
    const QString text = QStringLiteral("made here, let go there");
    const QMetaObject::Connection connection = QObject::connect(
        &sender, &QObject::destroyed, &sender, [capture, text] { g_shared = int(text.size()); }, Qt::DirectConnection);
    capture.reset();
    QObject::disconnect(connection);
    disconnected.store(true, std::memory_order_relaxed);
    if (raceInCapture) {
        g_shared = 2;
    }
    other.join();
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
    freedOnAnotherThread(false);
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
    } else if (argc == 2 && std::strcmp(argv[1], "capture") == 0) {
        freedOnAnotherThread(true);
    } else if (argc == 2 && std::strcmp(argv[1], "handover") == 0) {
        return handOver() ? 0 : 3;
    } else {
        return 2;
    }
    return g_shared == 1 || g_shared == 2 ? 0 : 3;
}
