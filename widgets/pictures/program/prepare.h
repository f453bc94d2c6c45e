#pragma once

#include <QGuiApplication>

#include <memory>

// The picture program's start, up to the moment it may read a picture: its
// end bound to its client's (pictureprotocol::ClientVariable), its bounds
// (processlimits.h), the sandbox's ban on changing files, Qt, the sandbox's
// hold on what it reads (sandbox.h),
// the warm-up that loads everything drawing loads lazily and starts the
// pools of threads it uses (warmup.h), then the sandbox's hold on calls.
// The program and the test that tries what a taken-over decoder would do
// both start so.
namespace pictureprogram {

enum class Confinement {
    Sandboxed,
    // Only for the benchmark that measures what the sandbox costs.
    Unsandboxed,
};

// The application the drawing needs, once everything held; nullptr where
// the program must not serve (a log line says why).
std::unique_ptr<QGuiApplication> prepare(int &argc, char **argv, Confinement confinement = Confinement::Sandboxed);

} // namespace pictureprogram
