#pragma once
// B-spline blobs: the control data of a spline surface or curve between `{` and `}`, read from
// the form word up to the last control point or weight into a NURBS surface or curve. What
// follows in the blob is left to the caller.

#include "quillmont-acis/scan/records.hpp"
#include "quillmont/nurbs/nurbs_curve.hpp"
#include "quillmont/nurbs/nurbs_surface.hpp"

namespace quillmont::acis {

enum class SatBlobKind : std::uint8_t { Nubs, Nurbs, Other };

// A count or degree read as a number: truncated toward zero, a negative or NaN value 0, one past
// the 64-bit range the largest count.
std::uint64_t sat_count_of(double value);

// The kind word after an optional number and an optional `full`.
tl::expected<SatBlobKind, std::string> read_sat_blob_kind(SatRecordReader& reader);
// `closures` of open, closed or periodic, after an optional rationality word.
tl::expected<std::vector<std::string>, std::string> read_sat_closures(SatRecordReader& reader,
                                                                      std::size_t closures);
// `count` pairs of value and multiplicity, the end multiplicities raised to degree + 1.
tl::expected<std::vector<double>, std::string> read_sat_knots(SatRecordReader& reader,
                                                              std::uint64_t degree,
                                                              std::uint64_t count,
                                                              std::string_view prefix);

struct SatControlPoints {
    std::vector<Vec3> points;
    std::optional<std::vector<double>> weights;
};
tl::expected<SatControlPoints, std::string> read_sat_control_points(SatRecordReader& reader,
                                                                    std::uint64_t count,
                                                                    bool rational);
// u-major: point (i, j) at i * v_count + j; the file writes v as the outer loop.
tl::expected<SatControlPoints, std::string> read_sat_control_net(SatRecordReader& reader,
                                                                 std::uint64_t u_count,
                                                                 std::uint64_t v_count,
                                                                 bool rational);

tl::expected<std::string, std::string> read_sat_word(SatRecordReader& reader,
                                                     std::string_view what);
// An interval bound: `I`, or `F` and its value; anything else is left where it is.
tl::expected<void, std::string> skip_sat_bound(SatRecordReader& reader);

// Cursor on the form word. None for a kind other than nubs or nurbs.
tl::expected<std::optional<NurbsCurve>, std::string> read_sat_curve_blob(SatRecordReader& reader);
tl::expected<std::optional<NurbsSurface>, std::string> read_sat_surface_blob(
    SatRecordReader& reader);

}  // namespace quillmont::acis
