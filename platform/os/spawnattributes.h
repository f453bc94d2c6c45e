#pragma once

#include <csignal>

#include <spawn.h>

namespace platform::os {

// The attributes of a child started with posix_spawn: the default handling
// of every signal and none blocked, whatever this process set up for itself
// (SIGPIPE ignored, signals its threads block).
class DefaultSignalsSpawnAttributes
{
public:
    DefaultSignalsSpawnAttributes()
    {
        posix_spawnattr_init(&m_attributes);
        sigset_t all;
        sigfillset(&all);
        sigset_t none;
        sigemptyset(&none);
        posix_spawnattr_setsigdefault(&m_attributes, &all);
        posix_spawnattr_setsigmask(&m_attributes, &none);
        posix_spawnattr_setflags(&m_attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    }
    ~DefaultSignalsSpawnAttributes()
    {
        posix_spawnattr_destroy(&m_attributes);
    }
    DefaultSignalsSpawnAttributes(const DefaultSignalsSpawnAttributes &) = delete;
    DefaultSignalsSpawnAttributes &operator=(const DefaultSignalsSpawnAttributes &) = delete;

    const posix_spawnattr_t *get() const
    {
        return &m_attributes;
    }

private:
    posix_spawnattr_t m_attributes;
};

} // namespace platform::os
