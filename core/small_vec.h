// A vector that keeps its first N elements inline, for the short lists the
// evaluator makes at every call (arguments, a frame's bindings), so that a
// call needs no trip to the general allocator. Longer ones (a function with
// many locals) take their room from the small-object pool.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

#include "core/object.h"

namespace brelk {

template <typename T, size_t N>
class SmallVec {
public:
    SmallVec() = default;
    SmallVec(const SmallVec&) = delete;
    SmallVec& operator=(const SmallVec&) = delete;
    SmallVec(SmallVec&& o) noexcept { take(std::move(o)); }
    SmallVec& operator=(SmallVec&& o) noexcept {
        if (this != &o) {
            // take() overwrites data_ and size_ without looking, so the old elements and block
            // must go first.
            clear();
            release_heap();
            take(std::move(o));
        }
        return *this;
    }
    ~SmallVec() {
        clear();
        release_heap();
    }

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    T* begin() { return data_; }
    T* end() { return data_ + size_; }
    const T* begin() const { return data_; }
    const T* end() const { return data_ + size_; }
    T& operator[](size_t i) { return data_[i]; }
    const T& operator[](size_t i) const { return data_[i]; }
    T& back() { return data_[size_ - 1]; }

    void reserve(size_t n) {
        if (n > capacity_) grow(n);
    }
    template <typename... Args>
    T& emplace_back(Args&&... args) {
        // With N = 4, the fifth element moves the first four into a block of 8, which ends every
        // pointer to them.
        if (size_ == capacity_) grow(capacity_ * 2);
        T* p = new (data_ + size_) T(std::forward<Args>(args)...);
        ++size_;
        return *p;
    }
    void push_back(T v) { emplace_back(std::move(v)); }
    void erase(T* pos) {
        // Keeps the order: erasing index 1 of 4 shifts 2 and 3 down, then destroys slot 3. `pos`
        // must point at a live element.
        for (T* p = pos; p + 1 < end(); ++p) *p = std::move(p[1]);
        data_[--size_].~T();
    }
    void clear() {
        // Elements go last to first, the reverse of their making.
        while (size_ > 0) data_[--size_].~T();
    }

private:
    T* inline_data() { return reinterpret_cast<T*>(inline_); }
    void grow(size_t n) {
        T* fresh = static_cast<T*>(detail::pool_allocate(n * sizeof(T)));
        for (size_t i = 0; i < size_; ++i) {
            new (fresh + i) T(std::move(data_[i]));
            data_[i].~T();
        }
        release_heap();
        data_ = fresh;
        capacity_ = static_cast<uint32_t>(n);
    }
    void release_heap() {
        if (data_ != inline_data()) detail::pool_free(data_, capacity_ * sizeof(T));
        data_ = inline_data();
        capacity_ = N;
    }
    void take(SmallVec&& o) {
        if (o.data_ == o.inline_data()) {
            for (size_t i = 0; i < o.size_; ++i) {
                new (data_ + i) T(std::move(o.data_[i]));
                o.data_[i].~T();
            }
            size_ = o.size_;
        } else {
            data_ = o.data_;
            capacity_ = o.capacity_;
            size_ = o.size_;
            o.data_ = o.inline_data();
            o.capacity_ = N;
        }
        o.size_ = 0;
    }

    alignas(T) unsigned char inline_[N * sizeof(T)];
    T* data_ = inline_data();
    // Four bytes each: a frame's table is one of these, and no list of
    // arguments or bindings comes near four billion.
    uint32_t size_ = 0;
    uint32_t capacity_ = N;
};

}  // namespace brelk
