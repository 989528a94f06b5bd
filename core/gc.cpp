// The cycle collector.
//
// Reference counting frees everything except cycles: a list that holds
// itself, or a frame whose table holds a function value that refers back to
// the frame. Every container (list storage, a frame's table) is on the list
// of its generation. A collection finds the objects that nothing outside the
// containers' reachable set refers to, by subtracting from each object's
// count the references that come from within that set ("trial deletion").
// Objects whose count stays above zero are referred to from outside (a
// variable of the host, the evaluator's stack, the global table) and are
// kept, with all they reach; the rest are garbage, and their references are
// cut so that ordinary counting frees them.
//
// Most cycles die young: a frame and the list it was building, dropped as
// a step of a pipeline ends. Collections of the young examine only the
// containers made since the last collection, and every other one those
// that survived one such collection too; a full collection examines
// everything, on a schedule that keeps its work proportional to what is
// made. A large structure being built makes collections of the young find
// nothing, and they then wait for the next full one.
#include <algorithm>
#include <cstdint>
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
constexpr uint8_t kPassed = 16;  // above the generation bits
// Surviving objects a collection may examine again for each container made
// since the last one: lower collects sooner and holds less garbage, higher
// spends less time.
constexpr size_t kSurvivorsPerContainer = 16;
// Objects made between collections for each object that survived the last
// one (and kMinMadeBetweenCollections at the least).
constexpr size_t kMadePerSurvivor = 16;
// A collection of the young that finds less garbage than this share of
// what it examines (one part in so many) is not worth repeating soon.
constexpr size_t kYoungGarbageShare = 8;

template <typename F>
void for_each_child(Object* obj, F&& f) {
    switch (obj->obj_kind) {
        case ObjKind::Context:
            static_cast<Context*>(obj)->for_each_child(f);
            break;
        case ObjKind::ListStorage:
            for (const auto& v : static_cast<ListStorage*>(obj)->elements) f(v.get());
            break;
        case ObjKind::SymbolTable:
            static_cast<SymbolTable*>(obj)->for_each_value(f);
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
        case ObjKind::SymbolTable:
            static_cast<SymbolTable*>(obj)->clear();
            break;
        case ObjKind::StrData:
            break;
        default:
            static_cast<Value*>(obj)->set_context(nullptr);
            break;
    }
}

}  // namespace


namespace {

constexpr uint8_t kGenerationBits = uint8_t(3) << Container::kGenerationShift;
constexpr int kOldest = kGenerations - 1;

// What a list's first container points back to: the list's head pointer.
Container* head_mark(int generation) {
    return reinterpret_cast<Container*>(&core_state.generation_head[generation]);
}

// Containers in generations older than the one collected.
size_t older_than_young() { return core_state.tracked_count - core_state.generation_count[0]; }

// Sets the first counts at which maybe_collect_cycles() looks whether a
// collection is due: the containers that make either kind due; and, for
// each rule of objects made, the objects, or, once they count, the few
// containers still missing.
void schedule_checks() {
    CoreState& s = core_state;
    s.next_check_tracked = s.next_collection_at;
    s.next_check_made = SIZE_MAX;
    if (s.made_count >= s.next_collection_made)
        s.next_check_tracked = std::min(s.next_check_tracked, s.made_due_with_tracked);
    else
        s.next_check_made = s.next_collection_made;
    if (s.young_paused) return;
    s.next_check_tracked = std::min(s.next_check_tracked, older_than_young() + kYoungContainers);
    if (s.made_count - s.made_at_last_collection >= kYoungMade)
        s.next_check_tracked = std::min(s.next_check_tracked, older_than_young() + kMinNewContainers);
    else
        s.next_check_made = std::min(s.next_check_made, s.made_at_last_collection + kYoungMade);
}

}  // namespace

void Container::retrack() {
    if (gc_prev_) return;
    CoreState& s = core_state;
    gc_flags &= ~kGenerationBits;
    gc_next_ = s.generation_head[0];
    gc_prev_ = head_mark(0);  // marks "tracked"
    if (gc_next_) gc_next_->gc_prev_ = this;
    s.generation_head[0] = this;
    ++s.generation_count[0];
    ++s.tracked_count;
}

void Container::untrack_tracked() {
    CoreState& s = core_state;
    const int gen = generation();
    if (gc_prev_ == head_mark(gen))
        s.generation_head[gen] = gc_next_;
    else
        gc_prev_->gc_next_ = gc_next_;
    if (gc_next_) gc_next_->gc_prev_ = gc_prev_;
    gc_prev_ = gc_next_ = nullptr;
    --s.generation_count[gen];
    --s.tracked_count;
    gc_flags &= ~kGenerationBits;
}

class Collector {
public:
    // Examines the containers of the generations up to `oldest`. A
    // container of an older generation is then taken as referred to from
    // outside, and so is whatever it refers to: a cycle through it waits for
    // a collection of its generation. Most garbage is young, and a
    // collection of the young walks nothing that has lived long.
    static void collect(int oldest) {
        if (core_state.collecting) return;
        core_state.collecting = true;
        if (oldest == kOldest)
            collect_up_to<true>(oldest);
        else
            collect_up_to<false>(oldest);
        core_state.collecting = false;
    }

private:
    // A full collection has no older containers to tell apart, and examines
    // the most: it gets a loop of its own without that test.
    template <bool Full>
    static void collect_up_to(int oldest) {
        std::vector<Object*>& candidates = candidates_;
        std::vector<Object*>& work = work_;
        std::vector<Object*>& garbage = garbage_;
        // The flags of a child to leave alone: of a container that is older.
        const uint8_t newest_older = uint8_t((oldest + 1) << Container::kGenerationShift);
        const auto older = [newest_older](const Object* o) {
            return !Full && (o->gc_flags & kGenerationBits) >= newest_older;
        };

        for (int gen = 0; gen <= oldest; ++gen) {
            for (Container* c = core_state.generation_head[gen]; c; c = c->gc_next_) {
                c->gc_flags |= kCandidate;
                candidates.push_back(c);
            }
        }
        // Subtract the references that come from candidates, taking in every
        // object they reach as a candidate too. Nothing is freed or run until
        // they are put back, so a count may stand at zero meanwhile.
        for (size_t i = 0; i < candidates.size(); ++i) {
            for_each_child(candidates[i], [&](Object* child) {
                if (older(child)) return;
                if (!(child->gc_flags & kCandidate)) {
                    child->gc_flags |= kCandidate;
                    candidates.push_back(child);
                }
                child->gc_unref();
            });
        }
        // Whatever is referred to from outside, and all it reaches, lives.
        // One pass in the order the candidates were found marks most of it,
        // as most references point to objects found later: only a reference
        // back to one already passed needs a walk from there, so the stack
        // of the walk stays small however much lives.
        const auto reach = [&](Object* child) {
            if ((child->gc_flags & kReachable) || older(child)) return;
            child->gc_flags |= kReachable;
            if (child->gc_flags & kPassed) work.push_back(child);
        };
        for (Object* o : candidates) {
            o->gc_flags |= o->ref_count() > 0 ? kPassed | kReachable : kPassed;
            if (!(o->gc_flags & kReachable)) continue;
            for_each_child(o, reach);
            while (!work.empty()) {
                Object* back = work.back();
                work.pop_back();
                for_each_child(back, reach);
            }
        }
        for (Object* o : candidates)
            for_each_child(o, [&](Object* child) {
                if (!older(child)) child->gc_reref();
            });

        for (Object* o : candidates) {
            if (!(o->gc_flags & kReachable)) garbage.push_back(o);
            o->gc_flags &= kGenerationBits;
        }
        // What the next collection will examine again, at the least.
        const size_t survivors = candidates.size() - garbage.size();
        // Collections of the young pay only while they find garbage: one
        // that finds little (a program building a large structure) leaves
        // the next to a full collection.
        core_state.young_paused =
            oldest < kOldest && garbage.size() * kYoungGarbageShare < candidates.size();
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
        // The survivors move on a generation; after a full collection they
        // are all old.
        const int to = std::min(oldest + 1, kOldest);
        for (int gen = std::min(oldest, kOldest - 1); gen >= 0; --gen) move_up(gen, to);

        CoreState& s = core_state;
        if (oldest == kOldest) {
            // The next full collection waits until the containers that
            // survived this one have doubled, and until enough new ones are
            // made to pay for examining again what survived (a large live
            // list makes every collection visit all its elements), so the
            // work stays proportional to what is made. Garbage does not
            // count: it is gone.
            s.next_collection_at = std::max({kMinContainersBetweenCollections, 2 * s.tracked_count,
                                             s.tracked_count + survivors / kSurvivorsPerContainer});
            s.made_count = 0;
            s.next_collection_made =
                std::max(kMinMadeBetweenCollections, kMadePerSurvivor * survivors);
            s.made_due_with_tracked = s.tracked_count + kMinNewContainers;
        }
        s.made_at_last_collection = s.made_count;
        s.young_collections = oldest == 0 ? s.young_collections + 1 : 0;
        schedule_checks();
    }

    // The lists keep their room from one collection to the next: giving
    // back and faulting in again tens of megabytes each time, with a large
    // live heap, costs more than the examining.
    static inline std::vector<Object*> candidates_, work_, garbage_;

public:
    // Puts a generation's containers in front of an older one's.
    static void move_up(int gen, int to) {
        CoreState& s = core_state;
        Container* first = s.generation_head[gen];
        if (!first) return;
        const uint8_t next_bits = uint8_t(to << Container::kGenerationShift);
        Container* last = first;
        for (Container* c = first; c; c = c->gc_next_) {
            c->gc_flags = uint8_t((c->gc_flags & ~kGenerationBits) | next_bits);
            last = c;
        }
        Container*& next_head = s.generation_head[to];
        last->gc_next_ = next_head;
        if (next_head) next_head->gc_prev_ = last;
        first->gc_prev_ = head_mark(to);
        next_head = first;
        s.generation_head[gen] = nullptr;
        s.generation_count[to] += s.generation_count[gen];
        s.generation_count[gen] = 0;
    }

    // The checks of check_state() that need the collector's view.
    static void check(bool between_runs) {
        CoreState& s = core_state;
        BRELK_ASSERT(!s.collecting);
        // The list of containers is whole: linked both ways, as long as its
        // count says, each container on it once.
        size_t count = 0;
        std::vector<Object*> reached;
        for (int gen = 0; gen < kGenerations; ++gen) {
            size_t in_generation = 0;
            for (Container* c = s.generation_head[gen]; c; c = c->gc_next_) {
                BRELK_ASSERT(c->tracked() && c->generation() == gen &&
                             (c->gc_flags & ~kGenerationBits) == 0);
                BRELK_ASSERT(c->gc_next_ == nullptr || c->gc_next_->gc_prev_ == c);
                c->gc_flags |= kCandidate;
                reached.push_back(c);
                ++in_generation;
            }
            BRELK_ASSERT(in_generation == s.generation_count[gen]);
            count += in_generation;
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
            o->gc_flags &= kGenerationBits;
        }
    }
};

void collect_cycles() { Collector::collect(kOldest); }

void collect_generations(int oldest) { Collector::collect(oldest); }

void collect_when_due() {
    CoreState& s = core_state;
    const size_t young = s.generation_count[0];
    if (s.tracked_count >= s.next_collection_at ||
        (s.made_count >= s.next_collection_made && s.tracked_count >= s.made_due_with_tracked))
        collect_cycles();
    else if (!s.young_paused &&
             (young >= kYoungContainers || (s.made_count - s.made_at_last_collection >= kYoungMade &&
                                            young >= kMinNewContainers)))
        collect_generations(s.young_collections >= kYoungPerMiddle ? 1 : 0);
    else
        schedule_checks();
}

void check_state(bool between_runs) {
    const CoreState& s = core_state;
    Collector::check(between_runs);
    // Frames put aside for later calls are held by that list alone and
    // keep nothing of their last call.
    BRELK_ASSERT(s.idle_count <= kMaxIdleFrames);
    for (size_t i = 0; i < s.idle_count; ++i) {
        const Context* frame = s.idle_frames[i];
        BRELK_ASSERT(frame && frame->ref_count() == 1 && !frame->in_call() &&
                     frame->parent() == nullptr &&
                     !(frame->symbol_table && frame->symbol_table->tracked()));
    }
    // Every call and script that started has ended; only a set statement
    // hook keeps calls without frames aside.
    if (between_runs) {
        BRELK_ASSERT(s.call_depth == 0);
        BRELK_ASSERT(s.frameless_paused == (s.hook ? 1u : 0u));
    }
}

}  // namespace brelk
