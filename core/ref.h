// Intrusive reference counting for the core's shared objects.
//
// The core runs on one thread, so counts are plain integers: a handle copy is
// one increment, with no atomic operations and no separate control block.
#pragma once

#include <cstdint>
#include <utility>

namespace brelk {

class RefCounted {
public:
    RefCounted() = default;
    RefCounted(const RefCounted&) : refs_(0) {}
    RefCounted& operator=(const RefCounted&) { return *this; }

    void retain() const { ++refs_; }
    // Drops one reference; true when it was the last one.
    bool release_last() const { return --refs_ == 0; }
    uint32_t ref_count() const { return refs_; }

protected:
    mutable uint32_t refs_ = 0;
};

// Default disposal: delete. Types with their own reclamation (pools, deferred
// destruction of deep structures) provide an overload found by lookup.
template <typename T>
inline void ref_dispose(T* p) { delete p; }

template <typename T>
class Ref {
public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    Ref(T* p) : p_(p) { if (p_) p_->retain(); }
    Ref(const Ref& o) : p_(o.p_) { if (p_) p_->retain(); }
    Ref(Ref&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
    template <typename U>
    Ref(const Ref<U>& o) : p_(o.get()) { if (p_) p_->retain(); }
    template <typename U>
    Ref(Ref<U>&& o) noexcept : p_(o.leak()) {}
    ~Ref() { reset(); }

    Ref& operator=(const Ref& o) {
        T* old = p_;
        p_ = o.p_;
        if (p_) p_->retain();
        drop(old);
        return *this;
    }
    [[gnu::always_inline]] Ref& operator=(Ref&& o) noexcept {
        if (this != &o) {
            T* old = p_;
            p_ = o.p_;
            o.p_ = nullptr;
            drop(old);
        }
        return *this;
    }

    [[gnu::always_inline]] void reset() {
        T* old = p_;
        p_ = nullptr;
        drop(old);
    }
    // Gives up ownership without releasing.
    T* leak() { return std::exchange(p_, nullptr); }
    // Takes ownership of a pointer that already carries a counted reference.
    static Ref adopt(T* p) { Ref r; r.p_ = p; return r; }

    T* get() const { return p_; }
    T* operator->() const { return p_; }
    T& operator*() const { return *p_; }
    explicit operator bool() const { return p_ != nullptr; }
    bool operator==(const Ref& o) const { return p_ == o.p_; }
    bool operator==(std::nullptr_t) const { return p_ == nullptr; }

private:
    static void drop(T* p) {
        if (p && p->release_last()) ref_dispose(p);
    }
    T* p_ = nullptr;
};

template <typename T, typename... Args>
Ref<T> make_ref(Args&&... args) {
    return Ref<T>(new T(std::forward<Args>(args)...));
}

}  // namespace brelk
