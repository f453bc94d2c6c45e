// scribble_misuse <engine folder> <fault>: makes one ownership fault against
// the engine stand-in and must not live through it. Faults:
//   call-after-release   an area used after its last release
//   unload-while-live    the library unloaded while an area lives
// Exits 0 only if the fault went unnoticed.
//
// One more case is no fault: "exit-while-live" ends the process with exit(7)
// while an area lives and the application object stands, as a library that
// lost the display does. The engine reports the live area and the process
// ends with 7.
#include "platform/scribble/scribbleengine.h"

#include <QApplication>
#include <QLibrary>

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc < 3)
        return 2;
    QLibrary library(QString::fromLocal8Bit(argv[1]) + QStringLiteral("/libdoodle.so"));
    auto init = reinterpret_cast<DoodleDllInitFunc>(library.resolve("DllInit"));
    auto create = reinterpret_cast<ScribbleDllCreateInstanceFunc>(library.resolve("DllCreateInstance"));
    if (!init || !create || !init(u"http://127.0.0.1:1", u"bucket"))
        return 3;
    void *object = nullptr;
    if (!create(Scribble::IdArea, &object) || !object)
        return 4;
    auto *area = static_cast<Scribble::IArea *>(object);
    const QByteArray fault = argv[2];
    if (fault == "call-after-release") {
        area->Release();
        area->HaveStroke();
    } else if (fault == "unload-while-live") {
        library.unload();
    } else if (fault == "exit-while-live") {
        std::exit(7);
    } else {
        return 2;
    }
    std::fprintf(stderr, "scribble_misuse: the fault went unnoticed\n");
    return 0;
}
