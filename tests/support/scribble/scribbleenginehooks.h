#pragma once

#include "platform/scribble/scribbletesthooks.h"

#include <QString>

#include <dlfcn.h>

// Reaches the test exports of an engine library the client has loaded,
// without holding it loaded: each call opens it only if it is already in the
// process (RTLD_NOLOAD) and closes it again, so that the client's own unload
// still unloads it.
class ScribbleEngineHooks
{
public:
    explicit ScribbleEngineHooks(const QString &libraryPath) : m_path(libraryPath.toLocal8Bit()) {}

    bool isLoaded() const { return Handle(m_path).handle != nullptr; }
    // -1 when the library is not loaded.
    int liveObjects(int kind) const
    {
        Handle h(m_path);
        auto f = h.symbol<ScribbleEngineLiveObjectsFunc>("ScribbleEngine_liveObjects");
        return f ? f(kind) : -1;
    }
    int initCount() const
    {
        Handle h(m_path);
        auto f = h.symbol<ScribbleEngineInitCountFunc>("ScribbleEngine_initCount");
        return f ? f() : -1;
    }
    // The last DllInit's port (0 for the new engine's form), address and bucket.
    int lastInit(QString *url = nullptr, QString *bucket = nullptr) const
    {
        Handle h(m_path);
        auto f = h.symbol<ScribbleEngineLastInitFunc>("ScribbleEngine_lastInit");
        if (!f)
            return -1;
        char16_t urlBuffer[256] = {};
        char16_t bucketBuffer[256] = {};
        const int port = f(urlBuffer, 256, bucketBuffer, 256);
        if (url)
            *url = QString::fromUtf16(urlBuffer);
        if (bucket)
            *bucket = QString::fromUtf16(bucketBuffer);
        return port;
    }
    void setDelays(int enterMs, int leaveMs) const
    {
        Handle h(m_path);
        if (auto f = h.symbol<ScribbleEngineSetDelaysFunc>("ScribbleEngine_setDelays"))
            f(enterMs, leaveMs);
    }
    int fireAreaCallback(const QString &docId, int slot, const QString &name = QString()) const
    {
        Handle h(m_path);
        auto f = h.symbol<ScribbleEngineFireAreaCallbackFunc>("ScribbleEngine_fireAreaCallback");
        return f ? f(reinterpret_cast<const char16_t *>(docId.utf16()), slot,
                     reinterpret_cast<const char16_t *>(name.utf16()))
                 : -1;
    }

private:
    struct Handle
    {
        explicit Handle(const QByteArray &path) : handle(dlopen(path.constData(), RTLD_NOW | RTLD_NOLOAD)) {}
        ~Handle()
        {
            if (handle)
                dlclose(handle);
        }
        template <typename Func>
        Func symbol(const char *name) const
        {
            return handle ? reinterpret_cast<Func>(dlsym(handle, name)) : nullptr;
        }
        void *handle;
    };

    QByteArray m_path;
};
