#include "core/object.h"

#include <cstdlib>
#include <new>
#include <vector>

namespace brelk {

namespace {

// Free lists for small objects, one per 16-byte size class. Freed blocks
// are kept for reuse; the evaluator's working set of values is small and
// churns fast, so this is much cheaper than the general allocator.
constexpr size_t kGranule = 16;
constexpr size_t kMaxPooled = 256;

struct FreeBlock {
    FreeBlock* next;
};

FreeBlock* free_lists[kMaxPooled / kGranule + 1];

size_t size_class(size_t size) { return (size + kGranule - 1) / kGranule; }

// Objects waiting to be destroyed while a destruction is running.
std::vector<Object*>* pending = nullptr;

}  // namespace

namespace detail {
bool disposing = false;
}

// Under AddressSanitizer every object goes to the general allocator, so
// that use after free and leaks stay visible.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kPooling = false;
#else
constexpr bool kPooling = true;
#endif

void* Object::operator new(size_t size) {
    if (kPooling && size <= kMaxPooled) {
        size_t c = size_class(size);
        if (FreeBlock* b = free_lists[c]) {
            free_lists[c] = b->next;
            return b;
        }
        void* p = std::malloc(c * kGranule);
        if (!p) throw std::bad_alloc();
        return p;
    }
    void* p = std::malloc(size);
    if (!p) throw std::bad_alloc();
    return p;
}

void Object::operator delete(void* p, size_t size) {
    if (!p) return;
    if (kPooling && size <= kMaxPooled) {
        size_t c = size_class(size);
        auto* b = static_cast<FreeBlock*>(p);
        b->next = free_lists[c];
        free_lists[c] = b;
        return;
    }
    std::free(p);
}

namespace detail {

void dispose_nested(Object* obj) {
    if (!pending) pending = new std::vector<Object*>();
    pending->push_back(obj);
}

void drain_pending() {
    while (pending && !pending->empty()) {
        Object* next = pending->back();
        pending->pop_back();
        delete next;
    }
    disposing = false;
}

}  // namespace detail

}  // namespace brelk
