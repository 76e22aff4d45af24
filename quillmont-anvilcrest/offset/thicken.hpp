#pragma once
// Thicken: a sheet turned into a solid of uniform thickness. Every face stays as the skin of
// one side, its wall (the surface offset along the face's outward direction) becomes the other
// side, and every run of open edges of the sheet gets a side wall between skin and wall: a
// plane where the run's outline is flat, an extrusion of the run's curve where the wall's rim is
// the skin's moved by one vector, else a strip fitted through both rims.

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "quillmont-anvilcrest/foundation/kernel_error.hpp"
#include "quillmont-anvilcrest/offset/face_loops.hpp"
#include "quillmont-brep/stage_progress.hpp"

namespace quillmont::anvilcrest {

KernelResult<TrimmedBrep> thicken_sheet(const TrimmedBrep& body, double thickness, double tolerance,
                                        ProgressSink& progress);

namespace offset_detail {

struct OpenRun {
    std::size_t start = 0;
    std::size_t length = 0;
    friend bool operator==(const OpenRun&, const OpenRun&) = default;
};

// The loop's runs of consecutive open edges, each on one curve (or none), a run that comes back
// to its own start cut in two.
std::vector<OpenRun> open_edge_runs(const std::vector<bool>& open, const CurveSlots& tags,
                                    const std::vector<std::uint64_t>& ids);

// The side wall between a skin's rim and its wall's rim, with the rim parameters of a
// free-form strip.
KernelResult<std::pair<Surface, std::optional<std::vector<double>>>> thicken_open_edge_walls(
    const std::vector<Vec3>& bottom, const std::vector<Vec3>& top,
    std::optional<std::uint64_t> one_curve, const std::vector<Curve>& curves, double tolerance);

}  // namespace offset_detail
}  // namespace quillmont::anvilcrest
