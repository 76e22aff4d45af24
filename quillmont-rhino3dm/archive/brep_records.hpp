#pragma once
// The B-rep record: its eight tables (2D curves, 3D curves, surfaces, vertices, edges, trims,
// loops, faces) and its box, read into one TrimmedBrep.

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "quillmont-brep/trimmed_brep.hpp"
#include "quillmont-rhino3dm/archive/curve_records.hpp"

namespace quillmont::rhino3dm {

struct BrepVertex3dm {
    Vec3 point;
    // Finite and positive, else 0.
    double tolerance = 0.0;
};

// Writers from this build on store the trim's reversed flag.
inline constexpr std::uint32_t kTrimReversedSince = 200206180;

Read3dm<TrimmedBrep> read_3dm_brep(Cursor3dm data, std::uint32_t opennurbs_version);

// A table's cursor after its version byte; none for a table that is empty by rule (no chunk
// header left, or a table version other than 1).
Read3dm<std::optional<Cursor3dm>> open_3dm_brep_table(Cursor3dm& data);

Read3dm<std::vector<std::optional<Curve3dm>>> read_3dm_brep_curve_table(
    Cursor3dm& data, std::vector<std::string>& notes);
Read3dm<std::vector<BrepVertex3dm>> read_3dm_brep_vertices(Cursor3dm& data);
Read3dm<std::vector<std::optional<std::uint64_t>>> read_3dm_brep_edges(Cursor3dm& data,
                                                                       std::size_t space_curves);
struct BrepTrims3dm {
    std::vector<BrepTrim> trims;
    std::vector<std::pair<std::optional<std::uint64_t>, std::optional<std::uint64_t>>> vertices;
};
Read3dm<BrepTrims3dm> read_3dm_brep_trims(Cursor3dm& data, std::uint32_t opennurbs_version);
Read3dm<std::vector<BrepLoop>> read_3dm_brep_loops(Cursor3dm& data);
Read3dm<std::vector<BrepFace>> read_3dm_brep_faces(Cursor3dm& data);

// How the tables become the body: parameter-space curves as polylines refined on the faces'
// surfaces, space curves exact where the record allows, the ends and tolerances of the trims,
// and the check that every index names a record.
Curve curve3dm_to_sampled(Curve3dm curve);
Curve curve3dm_to_space_curve(const std::optional<Curve3dm>& entry);
void complete_3dm_trims(TrimmedBrep& body, const BrepTrims3dm& trims,
                        const std::vector<BrepVertex3dm>& vertices,
                        const std::vector<std::optional<std::uint64_t>>& edges);
void resample_3dm_trim_curves(TrimmedBrep& body,
                              const std::vector<std::optional<Curve3dm>>& entries);
Read3dm<void> check_3dm_brep_indices(const TrimmedBrep& body);

}  // namespace quillmont::rhino3dm
