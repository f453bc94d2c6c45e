/*
 * Hands out buffers from a free list and calls the create function only when that list is empty.
 * Both callbacks run outside the mutex.
 */
#include "recording/databufferpool.h"

#include "recording/databuffer.h"

#include <mutex>

DataBufferPool::DataBufferPool(void *owner, CreateFunction create, DestroyFunction destroy, int capacity)
    : m_owner(owner)
    , m_create(std::move(create))
    , m_destroy(std::move(destroy))
    , m_capacity(capacity)
{}

// Destroys only the buffers in the free list; those still handed out must be released before.
DataBufferPool::~DataBufferPool()
{
    for (DataBuffer *buffer : qAsConst(m_free)) {
        m_destroy(m_owner, buffer);
    }
}

DataBuffer *DataBufferPool::acquire()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_free.isEmpty()) {
            return m_free.takeFirst();
        }
    }
    // The result can be null when the create function returns null.
    return m_create(m_owner);
}

void DataBufferPool::release(DataBuffer *buffer)
{
    if (!buffer) {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The capacity limits idle buffers, not the number in use.
        if (m_free.size() < m_capacity) {
            m_free.append(buffer);
            return;
        }
    }
    m_destroy(m_owner, buffer);
}

int DataBufferPool::freeCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_free.size();
}
