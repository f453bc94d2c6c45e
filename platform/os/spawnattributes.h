#pragma once

#include <csignal>

#include <spawn.h>

namespace platform::os {

// The attributes of a child started with posix_spawn: the default handling
// of every signal and none blocked, whatever this process set up for itself
// (SIGPIPE ignored, signals its threads block). With Session::New, the child
// leads a session of its own, with no terminal: nothing it does reaches the
// terminal this process was started from.
class DefaultSignalsSpawnAttributes
{
public:
    enum class Session { Inherited, New };

    explicit DefaultSignalsSpawnAttributes(Session session = Session::Inherited)
    {
        posix_spawnattr_init(&m_attributes);
        sigset_t all;
        sigfillset(&all);
        sigset_t none;
        sigemptyset(&none);
        posix_spawnattr_setsigdefault(&m_attributes, &all);
        posix_spawnattr_setsigmask(&m_attributes, &none);
        short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
        if (session == Session::New) {
            flags |= POSIX_SPAWN_SETSID;
        }
        posix_spawnattr_setflags(&m_attributes, flags);
    }
    ~DefaultSignalsSpawnAttributes() { posix_spawnattr_destroy(&m_attributes); }
    DefaultSignalsSpawnAttributes(const DefaultSignalsSpawnAttributes &) = delete;
    DefaultSignalsSpawnAttributes &operator=(const DefaultSignalsSpawnAttributes &) = delete;

    const posix_spawnattr_t *get() const { return &m_attributes; }

private:
    posix_spawnattr_t m_attributes;
};

} // namespace platform::os
