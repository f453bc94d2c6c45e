#pragma once

#include <utility>

// A counting handle over a scribble engine object: adds a reference when it
// takes a pointer and releases it when it lets go (reset, replace, destruction).
template <typename T>
class ScribbleHandle
{
public:
    ScribbleHandle() = default;
    explicit ScribbleHandle(T *object) { reset(object); }
    ScribbleHandle(const ScribbleHandle &other) { reset(other.m_object); }
    ScribbleHandle(ScribbleHandle &&other) noexcept : m_object(std::exchange(other.m_object, nullptr)) {}
    ScribbleHandle &operator=(const ScribbleHandle &other)
    {
        reset(other.m_object);
        return *this;
    }
    ScribbleHandle &operator=(ScribbleHandle &&other) noexcept
    {
        if (this != &other) {
            reset();
            m_object = std::exchange(other.m_object, nullptr);
        }
        return *this;
    }
    ~ScribbleHandle() { reset(); }

    // Takes over a reference the caller already holds (an engine factory's).
    static ScribbleHandle adopt(T *object)
    {
        ScribbleHandle handle;
        handle.m_object = object;
        return handle;
    }

    void reset(T *object = nullptr)
    {
        if (object == m_object)
            return;
        if (object)
            object->AddRef();
        T *old = std::exchange(m_object, object);
        if (old)
            old->Release();
    }

    T *get() const { return m_object; }
    T *operator->() const { return m_object; }
    explicit operator bool() const { return m_object != nullptr; }

private:
    T *m_object = nullptr;
};
