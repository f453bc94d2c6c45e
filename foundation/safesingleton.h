#pragma once

#include <QMutex>
#include <QMutexLocker>

#include <atomic>
#include <new>

namespace ns_utils {

// Lazy process-wide instance of T. The first T::instance() builds the object,
// every later call returns it without locking. The object is never destroyed:
// services that need exit work are stopped explicitly by the exit order.
//
// Each T gets its own lock, so a constructor may call another class's
// instance(); it must not call its own.
template <typename T>
class SafeSingleton
{
public:
    static T *instance()
    {
        if (T *existing = s_instance.load(std::memory_order_acquire)) {
            return existing;
        }
        QMutexLocker locker(&s_mutex);
        T *current = s_instance.load(std::memory_order_relaxed);
        if (!current) {
            // A failed allocation leaves the pointer null; the next call tries again.
            current = new (std::nothrow) T();
            s_instance.store(current, std::memory_order_release);
        }
        return current;
    }

protected:
    SafeSingleton() = default;
    ~SafeSingleton() = default;

private:
    static inline std::atomic<T *> s_instance{nullptr};
    static inline QMutex s_mutex;
};

} // namespace ns_utils
