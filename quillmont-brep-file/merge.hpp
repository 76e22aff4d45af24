#pragma once
// Placed bodies into one BRep text document: one location per placement, each distinct body
// written once (its surfaces, curves, parameter curves and TShapes), the top-level shapes of
// every placement under one root.

#include <atomic>
#include <cstdint>
#include <vector>

#include "quillmont-brep-file/document.hpp"
#include "quillmont-brep-file/polygon_sections.hpp"
#include "quillmont-brep/trimmed_brep.hpp"
#include "quillmont/transform.hpp"

namespace quillmont::brep_file {

// How a body's shells are written: a closed one as a solid and an open one as a shell (as its
// closure finds them), or each as a shell (a body read from a shell or a face). An open shell is
// never written inside a solid, which would make the solid invalid.
enum class BodyShells : std::uint8_t { ByClosure, Shells };

struct PlacedBody {
    const TrimmedBrep* body = nullptr;  // identity decides which placements share a body
    Transform placement;
    BodyShells shells = BodyShells::ByClosure;
    // A body of one face that a file stored with a triangulation (in the body's frame): the
    // face is written with it, unless the writer splits the face.
    const Triangulation* triangulation = nullptr;
};

// A long write's report to a host on another thread: `done` goes up by one per face written,
// and a non-zero `cancel` stops the write before its next face (refused as Cancelled). Either
// may be null.
struct WriteProgress {
    std::atomic<std::uint64_t>* done = nullptr;
    const std::atomic<std::uint8_t>* cancel = nullptr;

    bool cancelled() const {
        return cancel != nullptr && cancel->load(std::memory_order_relaxed) != 0;
    }
    void face_written() const {
        if (done != nullptr) done->fetch_add(1, std::memory_order_relaxed);
    }
};

// The faces merge_brep_shapes writes for these bodies: those of each distinct body once.
std::uint64_t merged_face_count(const std::vector<PlacedBody>& bodies);

// The document text, or the first refusal. A placement that mirrors or scales is baked into a
// placed copy of its body (written at no location); one that cannot be inverted is refused.
WriteResult<std::string> merge_brep_shapes(const std::vector<PlacedBody>& bodies,
                                           const WriteProgress& progress = {});

}  // namespace quillmont::brep_file
