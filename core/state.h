// The core's mutable process-wide state, in one object: the run in
// progress, the step budget, the frames put aside for reuse and the cycle
// collector's list and schedule. reset_state() sets it, with the global
// table and the cache of parsed programs, as a new process has it, for
// tests and harnesses that run many programs in one process.
//
// Not here: the small-object pool (object.cpp), which holds free memory
// but nothing a run can see; the interned names (symbol.cpp), which only
// grow; the evaluating thread's stack floor, which belongs to that thread;
// and, in builds that have it, the switch for the fast routes (routes.h).
#pragma once

#include <csignal>
#include <cstddef>
#include <cstdint>

namespace brelk {

class Container;
class Context;
class Host;
class StatementHook;

// A full collection examines every container, and is due at the earliest
// after this many of them.
inline constexpr size_t kMinContainersBetweenCollections = 10000;
// A collection of the young examines the containers made since the last
// collection, and is due once there are this many, or once this many
// objects were made and a few containers that may hold them in a cycle.
inline constexpr size_t kYoungContainers = 10000;
inline constexpr size_t kYoungMade = size_t{1} << 17;
// Every so many collections of the young take in the middle generation too.
inline constexpr size_t kYoungPerMiddle = 2;
inline constexpr int kGenerations = 3;
// Objects made between collections, at the least, before their number makes
// one due.
inline constexpr size_t kMinMadeBetweenCollections = size_t{1} << 20;
// New containers that make the objects made count: with fewer, nothing new
// can hold a cycle worth a collection (a long list merely growing).
inline constexpr size_t kMinNewContainers = 16;
// Frames kept aside for later calls, at most.
inline constexpr size_t kMaxIdleFrames = 256;

struct CoreState {
    // The host of the run in progress; nested runs started by RUN share it.
    Host* host = nullptr;
    // Scripts started by RUN that have not finished.
    int run_depth = 0;
    // Whether a run ends with a collection (tests turn it off to see what a
    // run leaves behind).
    bool collect_after_run = true;

    // Evaluation steps left before a budgeted run is stopped.
    uint64_t steps_left = 0;
    bool budgeted = false;
    uint64_t budget = 0;  // 0: no budget
    // Set by request_stop(): the budget then runs out at the next step. The
    // handler that sets it runs on the evaluating thread, so the plain flags
    // above are seen at that step.
    volatile sig_atomic_t stop_asked = 0;

    // Frames whose calls ended with nothing left referring to them, each
    // held by one reference here: the next calls start in them. (A plain
    // array: it must outlive every static destructor that could still end
    // a call.)
    Context* idle_frames[kMaxIdleFrames] = {};
    size_t idle_count = 0;

    // Every container that may be part of a cycle, linked through the
    // containers themselves, and the collector's schedule (see gc.cpp).
    // The tables of call frames join the lists only when the frames
    // outlive their calls with bindings left, so only containers that may
    // form cycles build up pressure.
    // One list per generation (see gc.cpp): the containers made since the
    // last collection, those that survived one collection of the young, and
    // the old.
    Container* generation_head[kGenerations] = {};
    size_t generation_count[kGenerations] = {};
    size_t tracked_count = 0;  // in every generation
    // Collections of the young since the middle generation's last.
    size_t young_collections = 0;
    // The last collection of the young found little garbage: none is due
    // until the next full one.
    bool young_paused = false;
    bool collecting = false;
    size_t next_collection_at = kMinContainersBetweenCollections;
    // Objects made since the last collection: garbage that holds many
    // objects (a dropped frame's long list) makes a collection due though
    // it made few containers, once some new container may close a cycle.
    size_t made_count = 0;
    size_t next_collection_made = kMinMadeBetweenCollections;
    size_t made_due_with_tracked = kMinNewContainers;
    // made_count when the last collection, of either kind, ended.
    size_t made_at_last_collection = 0;
    // The counts at which a collection may first be due (see
    // maybe_collect_cycles).
    size_t next_check_tracked = kMinNewContainers;
    size_t next_check_made = 0;
    // Calls running again with frames after their bodies failed without
    // (see run_frameless): while any do, every call takes a frame. A
    // statement hook counts as one while it is set.
    uint32_t frameless_paused = 0;

    // Calls of functions and scripts started by RUN in progress.
    uint32_t call_depth = 0;
    // The statement hook (core/debug.h).
    StatementHook* hook = nullptr;
};

extern CoreState core_state;

// Between runs: empties the global table and binds the predefined names
// again, drops every cached parse and every frame put aside, collects what
// that leaves (which starts the collector's schedule afresh from what
// survives), and sets the rest as a new process has it: no host, no step
// budget, no stop asked.
void reset_state();

}  // namespace brelk
