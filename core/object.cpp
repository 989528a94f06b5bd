#include "core/object.h"

#include <sys/mman.h>

#include <cstdlib>
#include <new>
#include <vector>

namespace brelk {

namespace {

using detail::FreeBlock;
using detail::kGranule;
using detail::kMaxPooled;
using detail::kPooling;

size_t size_class(size_t size) { return (size + kGranule - 1) / kGranule; }

// Fresh blocks are carved from large chunks: a program that keeps millions
// of values alive would otherwise pay the general allocator for each one.
// A chunk is one huge page, aligned as one, and the system is asked to back
// it so: a program that fills hundreds of megabytes with values then takes
// one page fault per two megabytes instead of one per four kilobytes.
constexpr size_t kChunkSize = size_t{2} << 20;
char* chunk_next = nullptr;
char* chunk_end = nullptr;

// `bytes` (a whole number of huge pages), aligned as a huge page and backed
// by huge pages if the system can.
void* huge_pages(size_t bytes) {
    void* p = std::aligned_alloc(kChunkSize, bytes);
    if (!p) throw std::bad_alloc();
#if defined(MADV_HUGEPAGE)
    madvise(p, bytes, MADV_HUGEPAGE);  // only advice: without it, small pages
#endif
    return p;
}

char* new_chunk() { return static_cast<char*>(huge_pages(kChunkSize)); }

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

// Freed blocks are kept for reuse; the evaluator's working set of values is
// small and churns fast, so this is much cheaper than the general allocator.
FreeBlock* free_lists[kMaxPooled / kGranule + 1];

// A pooled size with an empty free list takes a fresh block from the
// current chunk. A block of a huge page or more (the elements of a long
// list) takes whole huge pages: filling it then faults once per two
// megabytes, not once per four kilobytes, which is most of the time a
// growing list of millions of elements spends. Anything else, or
// everything under AddressSanitizer, goes to the general allocator.
void* allocate_slow(size_t size) {
    if (kPooling && size <= kMaxPooled) return carve(size_class(size) * kGranule);
    if (kPooling && size >= kChunkSize)
        return huge_pages((size + kChunkSize - 1) & ~(kChunkSize - 1));
    void* p = std::malloc(size);
    if (!p) throw std::bad_alloc();
    return p;
}

void free_slow(void* p, size_t) { std::free(p); }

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
        destroy_object(next);
    }
    disposing = false;
}

}  // namespace detail

void dispose_object(Object* obj) {
    if (detail::disposing) {
        detail::dispose_nested(obj);
        return;
    }
    detail::disposing = true;
    destroy_object(obj);
    if (detail::pending_count != 0)
        detail::drain_pending();
    else
        detail::disposing = false;
}

}  // namespace brelk
