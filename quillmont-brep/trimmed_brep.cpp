/*
 * Creates and copies bodies, records skipped geometry and reads the body's lists by index. The
 * read functions all go through one bounds check and answer with a pointer into the body or null,
 * so a caller can follow trim, loop, face and pool indices without testing them first. The
 * pointers own nothing and hold only while the list they point into is unchanged.
 */
#include "quillmont-brep/trimmed_brep.hpp"

#include <algorithm>

namespace quillmont {

namespace {

// The index is unsigned, so one comparison covers every bad value; with an empty list even index 0
// gives null.
template <class T>
const T* at(const std::vector<T>& list, std::uint64_t index) {
    return index < list.size() ? &list[index] : nullptr;
}

}  // namespace

const char* to_string(LoopKind kind) {
    switch (kind) {
        case LoopKind::Outer: return "Outer";
        case LoopKind::Inner: return "Inner";
        case LoopKind::Slit: return "Slit";
        case LoopKind::Unknown: break;
    }
    return "Unknown";
}

TrimmedBrep trimmed_brep_new() { return TrimmedBrep{}; }

TrimmedBrep trimmed_brep_clone(const TrimmedBrep& body) { return body; }

void brep_note_skipped(TrimmedBrep& body, std::string text) {
    // A linear search over whole texts: texts that differ in a single character are both kept, in
    // the order they came.
    if (std::find(body.skipped_geometry.begin(), body.skipped_geometry.end(), text) ==
        body.skipped_geometry.end()) {
        body.skipped_geometry.push_back(std::move(text));
    }
}

const BrepTrim* brep_trim(const TrimmedBrep& body, std::uint64_t index) {
    return at(body.trims, index);
}
const BrepLoop* brep_loop(const TrimmedBrep& body, std::uint64_t index) {
    return at(body.loops, index);
}
const BrepFace* brep_face(const TrimmedBrep& body, std::uint64_t index) {
    return at(body.faces, index);
}

const Curve* brep_pcurve(const TrimmedBrep& body, std::optional<std::uint64_t> index) {
    if (!index) return nullptr;
    const auto* entry = at(body.pcurves, *index);
    // Two things can be missing here: the slot itself (entry is null) and the curve in it (the
    // optional is empty). The first star reaches the optional, the second its value.
    return entry && entry->has_value() ? &**entry : nullptr;
}

const std::vector<Vec3>* brep_point_list(const TrimmedBrep& body,
                                         std::optional<std::uint64_t> index) {
    return index ? at(body.point_lists, *index) : nullptr;
}

const Curve* brep_space_curve(const TrimmedBrep& body, std::optional<std::uint64_t> index) {
    // This pool holds plain curves, so a slot within range is never empty.
    return index ? at(body.space_curves, *index) : nullptr;
}

const Surface* brep_surface(const TrimmedBrep& body, std::optional<std::uint64_t> index) {
    if (!index) return nullptr;
    const auto* entry = at(body.surfaces, *index);
    return entry && entry->has_value() ? &**entry : nullptr;
}

const Surface* brep_face_surface(const TrimmedBrep& body, const BrepFace& face) {
    return brep_surface(body, face.surface);
}

}  // namespace quillmont
