/*
 * Recycles frame buffers through a list guarded by one mutex. Acquiring takes from the list's end
 * or calls the create function; releasing appends, or destroys the buffer when the list is full.
 * The create and destroy functions run outside the lock, so a slow one does not block other
 * threads.
 */
#include "stream/databufferpool.h"

#include "stream/databuffer.h"

#include <mutex>

DataBufferPool::DataBufferPool(void *owner, CreateFunction create, DestroyFunction destroy, int capacity)
    : m_owner(owner)
    , m_create(std::move(create))
    , m_destroy(std::move(destroy))
    , m_capacity(capacity)
{}

DataBufferPool::~DataBufferPool()
{
    clear();
}

void DataBufferPool::clear()
{
    QList<DataBuffer *> free;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Swapping empties the shared list in one step, so no other thread can acquire a buffer
        // that is about to be destroyed.
        free.swap(m_free);
    }
    for (DataBuffer *buffer : qAsConst(free)) {
        destroy(buffer);
    }
}

void DataBufferPool::destroy(DataBuffer *buffer) const
{
    if (m_destroy) {
        m_destroy(m_owner, buffer);
    } else {
        delete buffer;
    }
}

DataBuffer *DataBufferPool::acquire()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_free.isEmpty()) {
            return m_free.takeLast();
        }
    }
    return m_create(m_owner);
}

void DataBufferPool::release(DataBuffer *buffer)
{
    if (!buffer) {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_free.size() <= m_capacity) {
            m_free.append(buffer);
            return;
        }
    }
    destroy(buffer);
}

int DataBufferPool::freeCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_free.size();
}
