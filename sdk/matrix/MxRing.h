#pragma once
// A queue over storage sized once: the control loop cycles frames and messages through it every frame
// time, and a deque would allocate and free its blocks as it goes. It grows (allocating) only when a
// queue gets deeper than it was ever sized for. Popped slots keep their contents' capacity, so a slot
// holding a vector is refilled without allocating.

#include <cstddef>
#include <utility>
#include <vector>

template <typename T>
class MxRing
{
public:
    void Reserve(size_t n)
    {
        if (n > m_Slots.size())
            Regrow(n);
    }
    bool empty() const { return m_Count == 0; }
    size_t size() const { return m_Count; }
    void clear()
    {
        m_Head = 0;
        m_Count = 0;
    }
    T& operator[](size_t i) { return m_Slots[(m_Head + i) % m_Slots.size()]; }
    const T& operator[](size_t i) const { return m_Slots[(m_Head + i) % m_Slots.size()]; }
    T& front() { return (*this)[0]; }
    T& back() { return (*this)[m_Count - 1]; }
    const T& back() const { return (*this)[m_Count - 1]; }
    // The next free slot, appended; its old contents are left for the caller to overwrite.
    T& Append()
    {
        if (m_Count == m_Slots.size())
            Regrow(m_Slots.empty() ? 8 : m_Slots.size() * 2);
        ++m_Count;
        return back();
    }
    void push_back(const T& v) { Append() = v; }
    void pop_front()
    {
        m_Head = (m_Head + 1) % m_Slots.size();
        --m_Count;
    }
    // Removes element i, keeping the order of the others.
    void erase(size_t i)
    {
        for (size_t k = i; k + 1 < m_Count; ++k)
            std::swap((*this)[k], (*this)[k + 1]);
        --m_Count;
    }

private:
    void Regrow(size_t n)
    {
        std::vector<T> slots(n);
        for (size_t i = 0; i < m_Count; ++i)
            slots[i] = std::move((*this)[i]);
        m_Slots.swap(slots);
        m_Head = 0;
    }

    std::vector<T> m_Slots;
    size_t m_Head = 0;
    size_t m_Count = 0;
};
