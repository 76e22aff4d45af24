#pragma once
// Where two or three band ends meet at a vertex: a tangent join, a mitre of two bands, a ball
// of three convex (or three concave) bands, or a turn of two convex bands round a concave one.
// The meeting is classified and its record prepared before anything is built; the ball and
// turn faces are added after the band faces.

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "quillmont-anvilcrest/foundation/kernel_error.hpp"
#include "quillmont-anvilcrest/round/band_sections.hpp"

namespace quillmont::anvilcrest {

// The end entry of one band end at a vertex of two or three band ends.
KernelResult<BandEnd> classify_corner(const std::vector<RoundBand>& bands,
                                      const std::vector<BandVertex>& vertices, std::uint64_t vertex,
                                      std::uint64_t band, bool chamfer);

// The ball record and its sign at a vertex whose ends are balls.
KernelResult<std::pair<BallCorner, double>> prepare_ball(const TrimmedBrep& solid,
                                                         const std::vector<RoundBand>& bands,
                                                         const BandVertex& vertex, double value);
KernelResult<TurnCorner> prepare_turn(const TrimmedBrep& solid, const std::vector<RoundBand>& bands,
                                      const BandVertex& vertex);

// The arc that closes a turn on its cap face, drawn from the rail of `first` to the other
// convex band's.
struct TurnCapArc {
    std::vector<Vec3> points;  // seven
    Vec3 start;
    std::uint64_t curve = 0;
};
TurnCapArc make_turn_cap_arc(const BandGeometry& geometry, SolidBuilder& builder,
                             const TurnCorner& turn, const BandVertex& vertex, std::uint64_t first,
                             std::uint64_t second);

KernelResult<void> add_ball_face(const BandGeometry& geometry, BandSections& sections,
                                 SolidBuilder& builder, const BandVertex& vertex,
                                 std::uint64_t vertex_index, bool chamfer);
KernelResult<void> add_turn_face(const BandGeometry& geometry, BandSections& sections,
                                 SolidBuilder& builder, const BandVertex& vertex,
                                 std::uint64_t vertex_index,
                                 const std::map<std::uint64_t, TurnCapArc>& cap_arcs);

}  // namespace quillmont::anvilcrest
