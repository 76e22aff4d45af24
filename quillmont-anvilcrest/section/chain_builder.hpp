#pragma once
// Snapped chains turned into section chains: each chain cut into runs by the exact curve they
// follow (where the nearest curve changes, where the surfaces meet at a shallow angle, where
// points stop lying on both), short strays handed to a neighbour, the points where
// neighbouring curves meet put in, open ends snapped to the boundary edges, and each run given
// its curve with the parameter range it covers.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "quillmont-anvilcrest/section/section_curves.hpp"
#include "quillmont/curve.hpp"

namespace quillmont::anvilcrest {

struct SectionChain {
    std::vector<Vec3> points;
    std::vector<std::uint8_t> snapped;  // 1 where the point lies on the exact intersection
    std::optional<Curve> curve;
    std::uint32_t face_a = 0;
    std::uint32_t face_b = 0;
    double t0 = 0.0;
    double t1 = 0.0;
    std::uint8_t closed = 0;
    std::uint8_t polyline = 0;  // grazing, or some point not snapped
};

// One chain, or its points along a curve: the points with nonzero snap moved onto the curve
// and ordered along it, strays and repeats dropped, and the curve attached with its range when
// every point lies within on_tol of it. A chain across a closed spline's seam becomes two.
void build_section_chains(std::vector<SectionChain>& out, std::uint32_t face_a,
                          std::uint32_t face_b, std::vector<Vec3> points,
                          std::vector<std::uint8_t> snapped, std::vector<std::uint8_t> snap,
                          std::uint8_t closed, bool grazing, const ExactCurve* curve, double on_tol,
                          double dup_tol);

// A stretch of a snapped chain that follows one exact curve, or none.
struct ChainPiece {
    std::optional<std::uint64_t> curve;
    std::vector<std::uint64_t> positions;  // chain points below N, added points from N
    std::vector<std::uint8_t> flags;       // 1: a point taken over from a neighbouring piece
};

ChainPiece chain_piece_whole(std::uint64_t n, std::optional<std::uint64_t> curve);

// Neighbouring pieces that follow the same curve (or none) merged; a closed chain's last piece
// with its first.
void merge_chain_pieces(std::uint8_t closed, std::vector<ChainPiece>& pieces);

// The section chains of one snapped chain on the face pair's exact curves.
std::vector<SectionChain> fit_crossing_to_curves(const TrimmedBrep& body_a,
                                                 const TrimmedBrep& body_b, SnappedChain chain,
                                                 std::span<const ExactCurve> curves,
                                                 double tolerance, double dup_tol);

// Whether a sorts before b in the IEEE total order (NaN never breaks a sort).
bool total_less(double a, double b);

}  // namespace quillmont::anvilcrest
