#include "core/object.h"

#include <sys/mman.h>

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

// Fresh blocks are carved from large chunks: a program that keeps millions
// of values alive would otherwise pay the general allocator for each one.
// A chunk is one huge page, aligned as one, and the system is asked to back
// it so: a program that fills hundreds of megabytes with values then takes
// one page fault per two megabytes instead of one per four kilobytes.
constexpr size_t kChunkSize = size_t{2} << 20;
char* chunk_next = nullptr;
char* chunk_end = nullptr;

char* new_chunk() {
    void* p = std::aligned_alloc(kChunkSize, kChunkSize);
    if (!p) throw std::bad_alloc();
#if defined(MADV_HUGEPAGE)
    madvise(p, kChunkSize, MADV_HUGEPAGE);  // only advice: without it, small pages
#endif
    return static_cast<char*>(p);
}

void* carve(size_t bytes) {
    if (static_cast<size_t>(chunk_end - chunk_next) < bytes) {
        // The rest of the old chunk is too small for this block; it stays unused.
        chunk_next = new_chunk();
        chunk_end = chunk_next + kChunkSize;
    }
    void* p = chunk_next;
    chunk_next += bytes;
    return p;
}

// Objects waiting to be destroyed while a destruction is running.
std::vector<Object*>* pending = nullptr;

}  // namespace

namespace detail {
bool disposing = false;
size_t pending_count = 0;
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
        return carve(c * kGranule);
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
    ++pending_count;
}

void drain_pending() {
    while (pending && !pending->empty()) {
        Object* next = pending->back();
        pending->pop_back();
        --pending_count;
        delete next;
    }
    disposing = false;
}

}  // namespace detail

}  // namespace brelk
