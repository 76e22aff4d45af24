// One side of the body handoff: a shared object of its own, with its own copy of the body code,
// loaded by the tests beside the other side. The C functions below are its only exports.

#include <cstdint>
#include <exception>

#include "../brep_fixtures.hpp"
#include "quillmont-brep/layout_id.hpp"
#include "quillmont-brep/manifold.hpp"
#include "quillmont-brep/shared_brep.hpp"

#define HANDOFF_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
using namespace quillmont;
}

HANDOFF_EXPORT const char* handoff_side() { return QUILLMONT_HANDOFF_SIDE; }

HANDOFF_EXPORT const char* handoff_layout_id() { return brep_layout_id().c_str(); }

// A closed box body with one strong reference for the caller; null on failure.
HANDOFF_EXPORT const void* handoff_make_box(double size) {
    try {
        TrimmedBrep body = testing::box_body({0, 0, 0}, {size, size, size});
        body.edge_tolerances[7] = 0.25;
        body.marked_edges.insert(3);
        brep_note_skipped(body, "a placed B-spline surface");
        return SharedBrep::make(std::move(body)).into_raw();
    } catch (...) {
        return nullptr;
    }
}

HANDOFF_EXPORT int handoff_acquire(const void* body) {
    try {
        brep_acquire(static_cast<const TrimmedBrep*>(body));
        return 1;
    } catch (...) {
        return 0;
    }
}

HANDOFF_EXPORT void handoff_release(const void* body) {
    brep_release(static_cast<const TrimmedBrep*>(body));
}

HANDOFF_EXPORT std::uint64_t handoff_strong_count(const void* body) {
    const SharedBrep view = SharedBrep::acquire(static_cast<const TrimmedBrep*>(body));
    return view.strong_count() - 1;
}

// Reads the whole body through this side's code: counts, maps (with the seed stored in them)
// and texts. Returns the face count when all is as made, else -1.
HANDOFF_EXPORT std::int64_t handoff_read(const void* raw) {
    try {
        const auto* body = static_cast<const TrimmedBrep*>(raw);
        const ManifoldCounts counts = brep_manifold_counts(*body);
        const bool maps_ok = body->edge_tolerances.count(7) == 1 &&
                             body->edge_tolerances.at(7) == 0.25 &&
                             body->marked_edges.count(3) == 1 &&
                             body->marked_edges.count(4) == 0;
        const bool texts_ok = body->skipped_geometry.size() == 1 &&
                              body->skipped_geometry[0] == "a placed B-spline surface";
        const bool closed = counts.edges == 12 && counts.vertices == 8 && counts.open_edges == 0;
        if (!maps_ok || !texts_ok || !closed) return -1;
        return static_cast<std::int64_t>(counts.faces);
    } catch (...) {
        return -1;
    }
}

// Copies the body in this side's code and shares the copy (as a modelling step would).
HANDOFF_EXPORT const void* handoff_clone(const void* raw) {
    try {
        return SharedBrep::make(trimmed_brep_clone(*static_cast<const TrimmedBrep*>(raw)))
            .into_raw();
    } catch (...) {
        return nullptr;
    }
}
