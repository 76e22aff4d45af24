#pragma once
// An element's exact geometry after the read: its pieces evaluated into bodies on request, the
// bodies merged into the one shared body the scene hands out, once, and the bodies' GPU surface
// patches. Everything runs on whatever thread asks.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "quillmont-brep/shared_brep.hpp"
#include "quillmont-ifc/geometry/face_records.hpp"
#include "quillmont/scene/gpu_surface_patch.hpp"
#include "quillmont/scene/once_cell.hpp"

namespace quillmont::ifc {

// Shared and thread-safe; each call evaluates again. None: no usable exact geometry.
using ElementBodySource = std::function<std::optional<std::vector<TrimmedBrep>>()>;

// A copy of each piece's body, in order, boolean pieces evaluated by the kernel; none when an
// evaluation fails.
std::optional<std::vector<TrimmedBrep>> evaluate_brep_pieces(const std::vector<BrepPiece>& pieces);

// The pieces' bodies, evaluated from the shared list at every call.
ElementBodySource plain_piece_source(std::shared_ptr<const std::vector<BrepPiece>> pieces);

// The exact evaluations of a scene that failed, one line per element, for its diagnostics:
// such an element keeps the mesh the read gave it. Shared by every thread that asks for bodies.
class BodyFailureLog {
public:
    void add(std::string line);
    std::vector<std::string> lines() const;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

// As plain_piece_source; the first failed evaluation of the element (its instance name) adds
// a line to the log.
ElementBodySource logged_piece_source(std::shared_ptr<const std::vector<BrepPiece>> pieces,
                                      std::uint64_t element, std::shared_ptr<BodyFailureLog> log);

struct MergedBodyProvider {
    std::shared_ptr<const ElementBodySource> source;
    std::shared_ptr<OnceCell<std::optional<SharedBrep>>> cell =
        std::make_shared<OnceCell<std::optional<SharedBrep>>>();
};

// The bodies with faces appended into the first, computed on the first call; later calls give
// the same body (or none again).
std::optional<SharedBrep> merged_body(const MergedBodyProvider& provider);

// Every body's patches at a tolerance of its coordinates' magnitude, in body order; none when
// the source gives none or any body has no patches.
std::optional<std::vector<GpuSurfacePatch>> surface_patches(const ElementBodySource& source);

}  // namespace quillmont::ifc
