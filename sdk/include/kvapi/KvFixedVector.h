#pragma once
// Vector used inside the public Matrix records (rows of a callback, audio channels and services of a
// frame). The engines size it once when they build a frame or a phase record and then only refill
// the elements, so nothing is allocated per frame.

#include <cstddef>
#include <vector>

template <typename T>
class KvFixedVector : public std::vector<T>
{
public:
    using std::vector<T>::vector;
    KvFixedVector() = default;
    KvFixedVector(const KvFixedVector&) = default;
    KvFixedVector(KvFixedVector&&) noexcept = default;
    KvFixedVector& operator=(const KvFixedVector&) = default;
    KvFixedVector& operator=(KvFixedVector&&) noexcept = default;
    virtual ~KvFixedVector() = default;

    // Bounds-checked element access for callers that hold an index from outside: null when out of range.
    T* Get(int i) { return InRange(i) ? this->data() + i : nullptr; }
    const T* Get(int i) const { return InRange(i) ? this->data() + i : nullptr; }

private:
    bool InRange(int i) const { return i >= 0 && static_cast<std::size_t>(i) < this->size(); }
};
