#pragma once

#include <QList>
#include <mutex>

#include <functional>

class DataBuffer;

// A thread-safe free list of frame buffers, so that a capture running at a
// steady rate recycles its frames instead of allocating one per tick.
// Buffers handed out by acquire() belong to their holder until release().
class DataBufferPool
{
public:
    // create may return null (counts as no buffer); destroy frees a buffer
    // create made. Both get owner back.
    using CreateFunction = std::function<DataBuffer *(void *owner)>;
    using DestroyFunction = std::function<void(void *owner, DataBuffer *buffer)>;

    // destroy may be empty: buffers are then deleted.
    DataBufferPool(void *owner, CreateFunction create, DestroyFunction destroy, int capacity);
    // Destroys the free buffers; buffers still handed out stay with their holders.
    ~DataBufferPool();

    DataBufferPool(const DataBufferPool &) = delete;
    DataBufferPool &operator=(const DataBufferPool &) = delete;

    // The free buffer released last (the one likeliest still in the
    // processor's caches), else a new one; null when none can be made.
    DataBuffer *acquire();
    // Keeps buffer for reuse while the free list holds no more than capacity
    // buffers (so up to capacity + 1 wait), else destroys it.
    void release(DataBuffer *buffer);
    // Destroys every free buffer.
    void clear();

    int freeCount() const;

private:
    void destroy(DataBuffer *buffer) const;

    void *const m_owner;
    const CreateFunction m_create;
    const DestroyFunction m_destroy;
    const int m_capacity;
    mutable std::mutex m_mutex;
    QList<DataBuffer *> m_free;
};
