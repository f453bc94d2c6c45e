#include "widgets/pictures/program/outofmemory.h"

#include "widgets/pictures/pictureprotocol.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>

#include <glib.h>

#include <unistd.h>

#ifndef __has_feature
#define __has_feature(feature) 0
#endif

namespace {

// Whether a malloc failed since the picture started.
std::atomic<bool> g_allocationFailed{false};

void noteFailure(size_t size)
{
    if (size != 0) {
        g_allocationFailed.store(true, std::memory_order_relaxed);
    }
}

} // namespace

// The C allocator's entries, which every library of the process calls
// through (librsvg's Rust code, cairo, pixman, Qt), passed on to glibc's own
// and noted where they fail. Not in a sanitizer build, whose runtime has an
// allocator of its own (and no address-space bound to fail against).
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__) && !__has_feature(address_sanitizer) &&            \
    !__has_feature(thread_sanitizer) && !__has_feature(memory_sanitizer) && defined(__GLIBC__)
extern "C" {
void *__libc_malloc(size_t size);
void *__libc_calloc(size_t count, size_t size);
void *__libc_realloc(void *block, size_t size);
void *__libc_memalign(size_t alignment, size_t size);

void *malloc(size_t size)
{
    void *block = __libc_malloc(size);
    if (!block) {
        noteFailure(size);
    }
    return block;
}

void *calloc(size_t count, size_t size)
{
    void *block = __libc_calloc(count, size);
    if (!block) {
        noteFailure(count | size);
    }
    return block;
}

void *realloc(void *block, size_t size)
{
    void *moved = __libc_realloc(block, size);
    if (!moved) {
        noteFailure(size);
    }
    return moved;
}

void *memalign(size_t alignment, size_t size)
{
    void *block = __libc_memalign(alignment, size);
    if (!block) {
        noteFailure(size);
    }
    return block;
}

void *aligned_alloc(size_t alignment, size_t size)
{
    return memalign(alignment, size);
}

int posix_memalign(void **block, size_t alignment, size_t size)
{
    if (alignment == 0 || alignment % sizeof(void *) != 0 || (alignment & (alignment - 1)) != 0) {
        return EINVAL;
    }
    void *aligned = memalign(alignment, size);
    if (!aligned) {
        return ENOMEM;
    }
    *block = aligned;
    return 0;
}
}
#endif

namespace outofmemory {

namespace {

// Written with write(2) alone: the heap may be what failed.
void writeLine(const char *first, const char *second)
{
    const auto put = [](const char *text) {
        size_t length = 0;
        while (text[length] != '\0') {
            ++length;
        }
        const ssize_t written = ::write(STDERR_FILENO, text, length);
        Q_UNUSED(written);
    };
    put(first);
    put(second);
    put("\n");
}

bool tellsOfFailedAllocation(const QString &message)
{
    return message.contains(QLatin1String("out of memory"), Qt::CaseInsensitive) ||
           message.contains(QLatin1String("insufficient memory"), Qt::CaseInsensitive) ||
           message.contains(QLatin1String("failed to allocate"), Qt::CaseInsensitive);
}

void onQtMessage(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (tellsOfFailedAllocation(message)) {
        writeLine("LumoraPictures::outOfMemory: ", message.toLocal8Bit().constData());
        ::_exit(pictureprotocol::ExitOutOfMemory);
    }
    const QByteArray line = message.toLocal8Bit();
    writeLine(line.constData(), "");
    if (type == QtFatalMsg) {
        ::abort();
    }
}

void onFailedNew()
{
    end("operator new");
}

// Qt's containers throw std::bad_alloc where their allocation fails; thrown
// through a decoder, nothing catches it.
void onTerminate()
{
    if (const std::exception_ptr exception = std::current_exception()) {
        try {
            std::rethrow_exception(exception);
        } catch (const std::bad_alloc &) {
            end("a container of Qt's");
        } catch (...) {
        }
    }
    ::abort();
}

// GLib's g_malloc (librsvg's Pango and GLib's own) ends the program by a
// breakpoint trap where an allocation fails; its log line comes first.
GLogWriterOutput onGLibLog(GLogLevelFlags level, const GLogField *fields, gsize count, gpointer data)
{
    if (level & G_LOG_LEVEL_ERROR) {
        for (gsize i = 0; i < count; ++i) {
            if (std::strcmp(fields[i].key, "MESSAGE") == 0 && fields[i].length < 0 &&
                std::strstr(static_cast<const char *>(fields[i].value), "failed to allocate")) {
                end("GLib's g_malloc");
            }
        }
    }
    return g_log_writer_default(level, fields, count, data);
}

// Where a failed allocation came first, the abort is its consequence. Any
// other returns, and abort() ends the program by the signal.
void onAbort(int)
{
    if (g_allocationFailed.load(std::memory_order_relaxed)) {
        writeLine("LumoraPictures::outOfMemory: ", "an allocation failed, then a library aborted");
        ::_exit(pictureprotocol::ExitOutOfMemory);
    }
}

} // namespace

void install()
{
    qInstallMessageHandler(onQtMessage);
    g_log_set_writer_func(onGLibLog, nullptr, nullptr);
    std::set_new_handler(onFailedNew);
    std::set_terminate(onTerminate);
    struct sigaction onAbortSignal = {};
    onAbortSignal.sa_handler = onAbort;
    sigemptyset(&onAbortSignal.sa_mask);
    sigaction(SIGABRT, &onAbortSignal, nullptr);
}

void startPicture()
{
    g_allocationFailed.store(false, std::memory_order_relaxed);
}

void end(const char *where)
{
    writeLine("LumoraPictures::outOfMemory: an allocation failed in ", where);
    ::_exit(pictureprotocol::ExitOutOfMemory);
}

} // namespace outofmemory
