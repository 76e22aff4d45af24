#pragma once
// Sweep surfaces: a straight profile line carried along a law-curve path in a frame whose normal
// follows a rail law, kept as a ruled surface between two cubic rails fitted through the swept
// ends of the profile. Read in two passes: the sweep's own fields when the scan meets it, the
// surface once every blob is read and its path (the blob after it) is known.

#include "quillmont-acis/sweep/law_curve.hpp"

namespace quillmont::acis {

struct PendingSweep {
    std::size_t record = 0;  // index in the file's record list
    std::uint64_t blob = 0;
    bool straight = false;
    Vec3 profile_root{0, 0, 0};
    Vec3 profile_direction{0, 0, 0};
    std::string kind;
    std::size_t path_position = 0;  // the first Open token after the fields read
};

struct SweepRecipe {
    const SatLaw* path = nullptr;
    SatLaw rail;
    Vec3 profile_root{0, 0, 0};
    Vec3 profile_direction{0, 0, 0};
    double b1 = 0, b2 = 0, b3 = 0, b4 = 0;
};

struct SweepFrame {
    Vec3 rail, tangent, binormal;
};

struct Placement {
    Vec3 origin, a1, a2, a3;
};

// Cursor on the form word; none when the sweep's own fields do not read.
std::optional<PendingSweep> read_sweep_blob(SatRecordReader& reader, std::size_t record,
                                            std::uint64_t blob);
// None when the sweep is not one this reader builds or its fit fails.
std::optional<NurbsSurface> build_sweep_surface(const PendingSweep& sweep,
                                                const std::vector<SatRecord>& records,
                                                const LawCurveTable& table,
                                                LawSampleBudget& budget);

tl::expected<SweepFrame, std::string> sweep_rail_frame(const SweepRecipe& recipe, double x);
tl::expected<Vec3, std::string> sweep_profile_point(const SweepRecipe& recipe, const Vec3& p,
                                                    double x, const Placement& placement);
tl::expected<NurbsSurface, std::string> ruled_surface_from_rails(const NurbsCurve& a,
                                                                 const NurbsCurve& b);

}  // namespace quillmont::acis
