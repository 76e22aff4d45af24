#pragma once
// The SAT writer's shared state: records numbered across the whole file (reserved first where a
// record is referred to before it is written), the per-solid vertex pool and the maps that share
// edges, curves and surfaces within a solid; and the number forms of every record.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "quillmont-acis/write/sat_write.hpp"
#include "quillmont-brep/vertex_pool.hpp"

namespace quillmont::acis {

struct SatEdgeEntry {
    std::uint64_t record = 0;
    Vec3 start;
    Vec3 end;
    bool sense = true;
};

struct SatWriter {
    std::vector<std::optional<std::string>> records;
    VertexPool vertex_pool = vertex_pool_new(1e-9);
    std::vector<std::uint64_t> vertex_records;
    std::unordered_map<std::uint64_t, SatEdgeEntry> edges;
    std::unordered_map<std::uint64_t, std::uint64_t> curves;
    std::unordered_map<std::uint64_t, std::uint64_t> surfaces;
    // Spheres written about the axis of their circles, whose seam-only loops are left out.
    std::unordered_set<std::uint64_t> turned_spheres;
    // Set when a number that is not finite went into a record: SAT has no text for it, so the
    // record's owner fails instead of writing it.
    bool non_finite = false;
};

std::uint64_t sat_reserve_record(SatWriter& w);
std::uint64_t sat_push_record(SatWriter& w, std::string text);

// "0" for either zero, else the shortest round-trip digits, positional, no exponent. A value
// that is not finite sets the writer's flag (and is written NaN, inf or -inf).
std::string sat_format_number(SatWriter& w, double value);
std::string sat_format_point(SatWriter& w, const Vec3& p);
std::string sat_format_knots(SatWriter& w, std::span<const double> values,
                             std::span<const std::uint64_t> multiplicities);
std::string sat_ref(std::uint64_t record);

// Record texts without number and closing " #"; none when the geometry has no SAT form.
std::optional<std::string> sat_curve_record(SatWriter& w, const Curve& curve);
std::optional<std::string> sat_write_surface(SatWriter& w, const Surface& surface);
std::optional<NurbsCurve> sat_clamped_nurbs(const NurbsCurve& curve);
// The face's surface as a record, converting swept and sum surfaces first; the error is the
// kind text to report.
tl::expected<std::string, std::string> sat_face_surface_record(SatWriter& w,
                                                               const TrimmedBrep& body,
                                                               std::uint64_t face,
                                                               const Surface& surface);

tl::expected<void, SatWriteError> sat_write_topology(SatWriter& w, const TrimmedBrep& body);

}  // namespace quillmont::acis
