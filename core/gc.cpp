// The cycle collector.
//
// Reference counting frees everything except cycles: a list that holds
// itself, or a frame whose table holds a function value that refers back to
// the frame. Every container (list storage, context) is on one list. A
// collection finds the objects that nothing outside the containers'
// reachable set refers to, by subtracting from each object's count the
// references that come from within that set ("trial deletion"). Objects
// whose count stays above zero are referred to from outside (a variable of
// the host, the evaluator's stack, the global table) and are kept, with all
// they reach; the rest are garbage, and their references are cut so that
// ordinary counting frees them.
#include <algorithm>
#include <unordered_map>
#include <vector>

#include "core/object.h"
#include "core/runtime.h"
#include "core/state.h"
#include "core/values.h"

namespace brelk {

namespace {

constexpr uint8_t kCandidate = 1;
constexpr uint8_t kReachable = 2;
// Surviving objects a collection may examine again for each container made
// since the last one: lower collects sooner and holds less garbage, higher
// spends less time.
constexpr size_t kSurvivorsPerContainer = 16;
// Objects made between collections for each object that survived the last
// one (and kMinMadeBetweenCollections at the least).
constexpr size_t kMadePerSurvivor = 16;

template <typename F>
void for_each_child(Object* obj, F&& f) {
    switch (obj->obj_kind) {
        case ObjKind::Context:
            static_cast<Context*>(obj)->for_each_child(f);
            break;
        case ObjKind::ListStorage:
            for (const auto& v : static_cast<ListStorage*>(obj)->elements) f(v.get());
            break;
        case ObjKind::StrData:
            break;
        case ObjKind::List: {
            auto* v = static_cast<List*>(obj);
            if (v->context()) f(v->context());
            f(v->elements().get());
            break;
        }
        default: {
            auto* v = static_cast<Value*>(obj);
            if (v->context()) f(v->context());
            break;
        }
    }
}

// Cuts the references of a garbage object.
void clear_object(Object* obj) {
    switch (obj->obj_kind) {
        case ObjKind::Context:
            static_cast<Context*>(obj)->gc_clear();
            break;
        case ObjKind::ListStorage:
            static_cast<ListStorage*>(obj)->cut();
            break;
        case ObjKind::StrData:
            break;
        default:
            static_cast<Value*>(obj)->set_context(nullptr);
            break;
    }
}

}  // namespace


Container::Container(ObjKind kind, bool track) : Object(kind) {
    if (track) retrack();
}

void Container::retrack() {
    if (gc_prev_) return;
    gc_next_ = core_state.tracked_head;
    gc_prev_ = reinterpret_cast<Container*>(&core_state.tracked_head);  // marks "tracked"
    if (core_state.tracked_head) core_state.tracked_head->gc_prev_ = this;
    core_state.tracked_head = this;
    ++core_state.tracked_count;
}

Container::~Container() { untrack(); }

void Container::untrack() {
    if (!gc_prev_) return;
    if (gc_prev_ == reinterpret_cast<Container*>(&core_state.tracked_head))
        core_state.tracked_head = gc_next_;
    else
        gc_prev_->gc_next_ = gc_next_;
    if (gc_next_) gc_next_->gc_prev_ = gc_prev_;
    gc_prev_ = gc_next_ = nullptr;
    --core_state.tracked_count;
}

class Collector {
public:
    static void collect() {
        if (core_state.collecting) return;
        core_state.collecting = true;
        // The lists keep their room from one collection to the next: giving
        // back and faulting in again tens of megabytes each time, with a
        // large live heap, costs more than the examining.
        static std::vector<Object*> candidates, work, garbage;

        for (Container* c = core_state.tracked_head; c; c = c->gc_next_) {
            c->gc_flags = kCandidate;
            candidates.push_back(c);
        }
        // Subtract the references that come from candidates, taking in every
        // object they reach as a candidate too. Nothing is freed or run until
        // they are put back, so a count may stand at zero meanwhile.
        for (size_t i = 0; i < candidates.size(); ++i) {
            for_each_child(candidates[i], [&](Object* child) {
                if (!(child->gc_flags & kCandidate)) {
                    child->gc_flags = kCandidate;
                    candidates.push_back(child);
                }
                child->gc_unref();
            });
        }
        // Whatever is referred to from outside, and all it reaches, lives.
        for (Object* o : candidates) {
            if (o->ref_count() > 0) {
                o->gc_flags |= kReachable;
                work.push_back(o);
            }
        }
        for (Object* o : candidates) for_each_child(o, [](Object* child) { child->gc_reref(); });
        while (!work.empty()) {
            Object* o = work.back();
            work.pop_back();
            for_each_child(o, [&](Object* child) {
                if (!(child->gc_flags & kReachable)) {
                    child->gc_flags |= kReachable;
                    work.push_back(child);
                }
            });
        }

        for (Object* o : candidates) {
            if (!(o->gc_flags & kReachable)) garbage.push_back(o);
            o->gc_flags = 0;
        }
        // What the next collection will examine again, at the least.
        const size_t survivors = candidates.size() - garbage.size();
        candidates.clear();

        // Hold every garbage object while cutting, so none is freed while
        // another still points at it; then let counting free them all.
        // Values come after the containers that led to them, so letting go
        // from the end frees a value before what it holds, each without a
        // detour through the queue of nested frees.
        for (Object* o : garbage) o->retain();
        for (Object* o : garbage) clear_object(o);
        for (size_t i = garbage.size(); i-- > 0;) {
            if (garbage[i]->release_last()) dispose_object(garbage[i]);
        }
        garbage.clear();

        // The next collection waits until the containers that survived this
        // one have doubled, and until enough new ones are made to pay for
        // examining again what survived (a large live list makes every
        // collection visit all its elements), so the work stays proportional
        // to what is made. Garbage does not count: it is gone.
        CoreState& s = core_state;
        s.next_collection_at = std::max({kMinContainersBetweenCollections, 2 * s.tracked_count,
                                         s.tracked_count + survivors / kSurvivorsPerContainer});
        s.made_count = 0;
        s.next_collection_made = std::max(kMinMadeBetweenCollections, kMadePerSurvivor * survivors);
        s.made_due_with_tracked = s.tracked_count + kMinNewContainers;
        core_state.collecting = false;
    }

    // The checks of check_state() that need the collector's view.
    static void check(bool between_runs) {
        CoreState& s = core_state;
        BRELK_ASSERT(!s.collecting);
        // The list of containers is whole: linked both ways, as long as its
        // count says, each container on it once.
        size_t count = 0;
        std::vector<Object*> reached;
        for (Container* c = s.tracked_head; c; c = c->gc_next_) {
            BRELK_ASSERT(c->tracked() && c->gc_flags == 0);
            BRELK_ASSERT(c->gc_next_ == nullptr || c->gc_next_->gc_prev_ == c);
            c->gc_flags = kCandidate;
            reached.push_back(c);
            ++count;
        }
        BRELK_ASSERT(count == s.tracked_count);
        // Counts balance: no object is referred to from the objects the
        // containers reach more often than its count says (a reference
        // taken without a count would let it be freed while still held).
        std::unordered_map<const Object*, uint32_t> inner;
        for (size_t i = 0; i < reached.size(); ++i) {
            for_each_child(reached[i], [&](Object* child) {
                if (!(child->gc_flags & kCandidate)) {
                    child->gc_flags = kCandidate;
                    reached.push_back(child);
                }
                ++inner[child];
            });
        }
        for (Object* o : reached) {
            BRELK_ASSERT(inner[o] <= o->ref_count());
            // Between runs no call is in progress in any frame.
            BRELK_ASSERT(o->obj_kind != ObjKind::Context || !between_runs ||
                         !static_cast<Context*>(o)->in_call());
            o->gc_flags = 0;
        }
    }
};

void collect_cycles() { Collector::collect(); }

void check_state(bool between_runs) {
    const CoreState& s = core_state;
    Collector::check(between_runs);
    // Frames put aside for later calls are held by that list alone and
    // keep nothing of their last call.
    BRELK_ASSERT(s.idle_count <= kMaxIdleFrames);
    for (size_t i = 0; i < s.idle_count; ++i) {
        const Context* frame = s.idle_frames[i];
        BRELK_ASSERT(frame && frame->ref_count() == 1 && !frame->in_call() &&
                     frame->parent() == nullptr && !frame->tracked());
    }
    // Every call and script that started has ended; only a set statement
    // hook keeps calls without frames aside.
    if (between_runs) {
        BRELK_ASSERT(s.call_depth == 0);
        BRELK_ASSERT(s.frameless_paused == (s.hook ? 1u : 0u));
    }
}

}  // namespace brelk
