// The base of the run-time heap objects (values, list storage, contexts).
//
// Objects are reference counted. Freeing one may free what it holds, and a
// chain of nested lists or contexts can be millions long, so objects are
// destroyed from a work list rather than by recursion: no structure is too
// deep to free. Small objects come from per-size free lists, because the
// evaluator makes and drops short-lived values at a very high rate.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "core/ref.h"
#include "core/sanitizer.h"
#include "core/state.h"

namespace brelk {

enum class ObjKind : uint8_t {
    Number, String, List, Function, BuiltInFunction,  // values
    ListStorage, Context, StrData, SymbolTable,
};

class Object : public RefCounted {
public:
    explicit Object(ObjKind kind) : obj_kind(kind) {}
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    static void* operator new(size_t size);
    static void operator delete(void* p, size_t size);

    const ObjKind obj_kind;
    uint8_t gc_flags = 0;  // scratch for the cycle collector
    bool shared_constant = false;  // one of the values made once for the process

protected:
    // Objects are destroyed by kind (destroy_object), not through a table
    // of virtual functions: a pointer per object is a seventh of a number.
    ~Object() = default;

private:
    // The cycle collector takes the references from within the objects it
    // examines off the counts themselves, and puts them back before it
    // frees anything: no object carries a second count for it.
    friend class Collector;
    void gc_unref() { --refs_; }
    void gc_reref() { ++refs_; }
};

namespace detail {
// Free lists of the small-object pool, one per 8-byte size class (see
// object.cpp); the common cases of making and freeing an object are inline.
// No object needs more than 8-byte alignment (checked where the kinds of
// object are defined), and several kinds (a list value, a frame) would be
// padded by 8 bytes in 16-byte classes.
struct FreeBlock {
    FreeBlock* next;
};
constexpr size_t kGranule = 8;
constexpr size_t kMaxPooled = 256;
extern FreeBlock* free_lists[kMaxPooled / kGranule + 1];
void* allocate_slow(size_t size);
void free_slow(void* p, size_t size);
#ifdef BRELK_ASAN
// Under AddressSanitizer every object goes to the general allocator, so
// that use after free and leaks stay visible.
constexpr bool kPooling = false;
#else
constexpr bool kPooling = true;
#endif
}  // namespace detail

namespace detail {
inline void* pool_allocate(size_t size) {
    if (kPooling && size <= kMaxPooled) {
        const size_t c = (size + kGranule - 1) / kGranule;
        if (FreeBlock* b = free_lists[c]) {
            free_lists[c] = b->next;
            return b;
        }
    }
    return allocate_slow(size);
}

inline void pool_free(void* p, size_t size) {
    if (kPooling && p && size <= kMaxPooled) {
        const size_t c = (size + kGranule - 1) / kGranule;
        auto* b = static_cast<FreeBlock*>(p);
        b->next = free_lists[c];
        free_lists[c] = b;
        return;
    }
    free_slow(p, size);
}
}  // namespace detail

inline void* Object::operator new(size_t size) {
    ++core_state.made_count;
    return detail::pool_allocate(size);
}

inline void Object::operator delete(void* p, size_t size) { detail::pool_free(p, size); }

// An allocator on the same pool, for the element buffers of lists: short
// lists are made and dropped as fast as values (and freed in bulk by a
// collection, which the general allocator's caches are not made for).
// Buffers are not objects, so they do not count toward a collection.
template <typename T>
struct PoolAllocator {
    using value_type = T;
    PoolAllocator() = default;
    template <typename U>
    PoolAllocator(const PoolAllocator<U>&) {}
    T* allocate(size_t n) { return static_cast<T*>(detail::pool_allocate(n * sizeof(T))); }
    void deallocate(T* p, size_t n) { detail::pool_free(p, n * sizeof(T)); }
    template <typename U>
    bool operator==(const PoolAllocator<U>&) const { return true; }
};

// An object that can close a reference cycle: list storage and the tables
// of frames.
// All of them are kept on one list, which the cycle collector scans.
class Container : public Object {
public:
    // A container starts on the collector's list unless `track` is false.
    explicit Container(ObjKind kind, bool track = true) : Object(kind) {
        if (track) retrack();
    }
    ~Container() { untrack(); }
    // Takes the object off the collector's list, for a container that can
    // no longer be part of a cycle.
    void untrack() {
        if (gc_prev_) untrack_tracked();
    }
    void retrack();
    bool tracked() const { return gc_prev_ != nullptr; }
    // How many collections it survived, up to the oldest generation's
    // number: it is examined only by collections of that generation or an
    // older one. Kept in the collector's flags, above its scratch bits.
    int generation() const { return gc_flags >> kGenerationShift; }
    static constexpr int kGenerationShift = 2;

protected:
    // The header's spare byte, before the collector's links: the kind's
    // own flags (a table's).
    mutable uint8_t kind_bits_ = 0;

private:
    friend class Collector;
    void untrack_tracked();
    Container* gc_prev_ = nullptr;
    Container* gc_next_ = nullptr;
};

// Frees unreachable reference cycles of containers and values. Runs by
// itself as containers are made; hosts also call it when a run ends.
void collect_cycles();
// The same among the generations up to `oldest` only (0: the containers
// made since the last collection).
void collect_generations(int oldest);
// Walks the core's state and stops the process at the first broken
// invariant of its bookkeeping: the collector's list, counts that balance,
// frames put aside, and, `between_runs`, that every call has ended.
// Sanitizer builds run it as each outermost run ends.
void check_state(bool between_runs);

// Collects everything once the containers have grown enough, or enough
// objects and a few containers have been made since the last collection;
// else collects the young once enough containers, or objects, are new.
// Which is due is decided out of line, when either count reaches the
// first point at which a collection may be due.
void collect_when_due();
inline void maybe_collect_cycles() {
    if (core_state.tracked_count >= core_state.next_check_tracked ||
        core_state.made_count >= core_state.next_check_made)
        collect_when_due();
}

namespace detail {
extern bool disposing;
extern size_t pending_count;
void dispose_nested(Object* obj);
void drain_pending();
}  // namespace detail

// Runs the destructor of the object's own kind and frees its block.
void destroy_object(Object* obj);

// Frees an object whose last reference is gone, and then, iteratively,
// everything that only it held. Out of line: dropping a handle is then a
// test and a call, small enough to inline wherever a handle dies.
[[gnu::noinline]] void dispose_object(Object* obj);

template <typename T>
    requires std::is_base_of_v<Object, T>
inline void ref_dispose(T* p) {
    dispose_object(p);
}

}  // namespace brelk
