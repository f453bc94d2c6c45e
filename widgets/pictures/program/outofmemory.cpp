#include "widgets/pictures/program/outofmemory.h"

#include "widgets/pictures/pictureprotocol.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>

#include <glib.h>

#include <unistd.h>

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

} // namespace

void install()
{
    qInstallMessageHandler(onQtMessage);
    g_log_set_writer_func(onGLibLog, nullptr, nullptr);
    std::set_new_handler(onFailedNew);
    std::set_terminate(onTerminate);
}

void end(const char *where)
{
    writeLine("LumoraPictures::outOfMemory: an allocation failed in ", where);
    ::_exit(pictureprotocol::ExitOutOfMemory);
}

} // namespace outofmemory
