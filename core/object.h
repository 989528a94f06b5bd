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

namespace brelk {

enum class ObjKind : uint8_t {
    Number, String, List, Function, BuiltInFunction,  // values
    ListStorage, Context, StrData,
};

class Object : public RefCounted {
public:
    explicit Object(ObjKind kind) : obj_kind(kind) {}
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;
    virtual ~Object() = default;

    static void* operator new(size_t size);
    static void operator delete(void* p, size_t size);

    const ObjKind obj_kind;
    uint8_t gc_flags = 0;  // scratch for the cycle collector
};

// Frees an object whose last reference is gone, and then, iteratively,
// everything that only it held.
void dispose_object(Object* obj);

template <typename T>
    requires std::is_base_of_v<Object, T>
inline void ref_dispose(T* p) {
    dispose_object(p);
}

}  // namespace brelk
