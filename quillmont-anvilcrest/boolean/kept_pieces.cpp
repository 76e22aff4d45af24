/*
 * Groups the polygons that survived clipping by face, drops sliver groups and finds the faces that
 * can be carried over unchanged. group_kept_pieces builds the map, remove_sliver_groups erases
 * from it, sorted_piece_keys lists what is left, and find_whole_faces looks each of those keys up
 * again, so the keys must be taken after the slivers are gone. Areas link the steps: a group's
 * summed polygon area is held against its face's mesh area, first for nearly nothing, then for
 * nearly everything. faces_apart works on bounding boxes alone, without the map.
 */
#include "quillmont-anvilcrest/boolean/kept_pieces.hpp"

#include <algorithm>
#include <cmath>

#include "quillmont-anvilcrest/boolean/box.hpp"
#include "quillmont-anvilcrest/boolean/bsp_polygon.hpp"
#include "quillmont-anvilcrest/foundation/surface_inversion.hpp"
#include "quillmont/fault.hpp"

namespace quillmont::anvilcrest::boolean {

namespace {

double face_area(const std::array<std::span<const double>, 2>& areas, std::uint8_t operand,
                 std::uint32_t face) {
    if (operand > 1 || face >= areas[operand].size())
        throw InternalFault("boolean: kept piece names a face beyond its operand's areas");
    return areas[operand][face];
}

// Whether every corner of the polygon lies within tol along face f and some corner reaches more
// than 1e-4 × tol beyond it on the side e selects, none as far on the other.
bool confirmed_along(const BspPolygon& p, const FaceRef& f, const OperandSurfaces& surfaces,
                     std::uint8_t expected, double tol) {
    const Surface* s = surfaces.face_surface(f.operand, f.face);
    if (s == nullptr) return false;
    const bool reversed = surfaces.solid(f.operand).faces[f.face].reversed != 0;
    // With expected = 0 and a face that is not reversed, d is the height over the face along its
    // surface normal, so the corners must lie below it. A reversed face or expected = 1 turns the
    // sign, and both together cancel.
    const bool negate = reversed != (expected != 0);
    double m = 0.0;
    for (const BspVertex& v : p.vertices) {
        const auto uv = surface_params(*s, v.position, std::nullopt);
        if (!uv) return false;
        const SurfacePoint q = invert_point_on_surface(*s, v.position, uv->x, uv->y);
        double d = dot(v.position - q.point, surface_normal(*s, q.u, q.v));
        if (negate) d = -d;
        // One corner too far off, or too high on the wrong side, rejects the whole polygon. With
        // tol = 0.001, a corner at d = -0.0005 passes and one at d = 0.0000002 is refused.
        if (distance(v.position, q.point) > tol || d > 1e-4 * tol) return false;
        m = std::fmin(m, d);
    }
    return m < -1e-4 * tol;
}

Box3 triangles_box(const std::vector<Triangle>& triangles) {
    Box3 box;
    for (const Triangle& t : triangles) {
        for (const Vec3& p : t) box.add(p);
    }
    return box;
}

// Whether the two boxes, b widened by tol, overlap on every axis; false where a comparison
// meets a NaN.
bool boxes_meet(const Box3& a, const Box3& b, double tol) {
    return a.lo.x <= b.hi.x + tol && a.hi.x >= b.lo.x - tol && a.lo.y <= b.hi.y + tol &&
           a.hi.y >= b.lo.y - tol && a.lo.z <= b.hi.z + tol && a.hi.z >= b.lo.z - tol;
}

bool box_has_nan(const Box3& b) {
    return std::isnan(b.lo.x) || std::isnan(b.lo.y) || std::isnan(b.lo.z) || std::isnan(b.hi.x) ||
           std::isnan(b.hi.y) || std::isnan(b.hi.z);
}

}  // namespace

FaceRefSet faces_apart(const FaceTriangles& face_triangles, double tol) {
    std::array<Box3, 2> operand_boxes;
    std::array<std::vector<std::pair<std::uint32_t, Box3>>, 2> face_boxes;
    for (std::uint8_t o = 0; o < 2; ++o) {
        for (const auto& [face, triangles] : face_triangles[o]) {
            const Box3 box = triangles_box(triangles);
            face_boxes[o].emplace_back(face, box);
            operand_boxes[o].add(box.lo);
            operand_boxes[o].add(box.hi);
        }
    }
    FaceRefSet apart;
    for (std::uint8_t o = 0; o < 2; ++o) {
        const Box3& other = operand_boxes[1 - o];
        // Nothing of the other operand to be apart from: a sheet with no triangles, say.
        if (!(other.lo.x <= other.hi.x) || box_has_nan(other)) continue;
        for (const auto& [face, box] : face_boxes[o]) {
            // A face left out here is merely treated as one that may touch the other operand.
            if (box_has_nan(box) || !(box.lo.x <= box.hi.x)) continue;
            if (!boxes_meet(box, other, tol)) apart.insert(FaceRef{o, face});
        }
    }
    return apart;
}

double group_area(const std::vector<BspPolygon>& polygons) {
    double sum = 0.0;
    for (const BspPolygon& p : polygons) sum += polygon_area(p);
    return sum;
}

KeptPieces group_kept_pieces(std::vector<BspPolygon> polygons) {
    KeptPieces out;
    for (BspPolygon& p : polygons) {
        const PieceKey key{p.face, p.operand, p.flipped};
        out[key].push_back(std::move(p));
    }
    return out;
}

void remove_sliver_groups(KeptPieces& pieces,
                          const std::array<std::span<const double>, 2>& face_areas,
                          const OperandSurfaces& surfaces, BooleanOp op, double tol) {
    // Keys are collected first and erased after the loop, because erasing an entry while the map
    // is being walked would invalidate the loop's iterator.
    std::vector<PieceKey> doomed;
    for (const auto& [key, polygons] : pieces) {
        const double area = face_area(face_areas, key.operand, key.face);
        // The negated test keeps the group when an area is NaN or the face's area is 0. For a face
        // of area 50, only a group under 0.05 is examined further.
        if (!(group_area(polygons) < 0.001 * area)) continue;
        // The side on which kept pieces belong: 0 is outside the other operand, 1 inside. For the
        // remaining operations the flipped pieces are the inside ones, so the key itself gives the
        // answer.
        const std::uint8_t expected = op == BooleanOp::Join     ? 0
                                      : op == BooleanOp::Common ? 1
                                                                : key.flipped;
        bool all_confirmed = true;
        for (const BspPolygon& p : polygons) {
            std::vector<FaceRef> faces;
            for (const BspVertex& v : p.vertices) {
                // Only corners cut by a face of the other operand name a face to test against. A
                // polygon with none cannot be confirmed, and its whole group stays.
                if (v.cut_plane && v.cut_plane->operand != p.operand) faces.push_back(*v.cut_plane);
            }
            std::sort(faces.begin(), faces.end());
            faces.erase(std::unique(faces.begin(), faces.end()), faces.end());
            const bool confirmed = std::any_of(faces.begin(), faces.end(), [&](const FaceRef& f) {
                return confirmed_along(p, f, surfaces, expected, tol);
            });
            if (!confirmed) {
                all_confirmed = false;
                break;
            }
        }
        if (all_confirmed) doomed.push_back(key);
    }
    for (const PieceKey& key : doomed) pieces.erase(key);
}

std::vector<PieceKey> sorted_piece_keys(const KeptPieces& pieces) {
    std::vector<PieceKey> keys;
    keys.reserve(pieces.size());
    for (const auto& [key, polygons] : pieces) keys.push_back(key);
    std::sort(keys.begin(), keys.end());
    return keys;
}

// The slack is tol² held between 1e-12 × a and 1e-6 × a. For a = 100, tol = 0.001 gives 1e-6,
// while tol = 1e-6 would give 1e-12 and is raised to 1e-10. A NaN area never covers.
bool group_covers_face(double g, double a, double tol) {
    return a > 0.0 && std::fabs(g - a) <= std::fmax(1e-12 * a, std::fmin(1e-6 * a, tol * tol));
}

FaceRefSet find_whole_faces(const KeptPieces& pieces, std::span<const PieceKey> keys,
                            const std::array<std::span<const double>, 2>& face_areas,
                            const std::array<FaceAdjacency, 2>& adjacency, double tol) {
    FaceRefSet whole;
    for (const PieceKey& key : keys) {
        auto it = pieces.find(key);
        if (it == pieces.end()) throw InternalFault("no entry found for key");
        const double g = group_area(it->second);
        const double a = face_area(face_areas, key.operand, key.face);
        if (group_covers_face(g, a, tol)) whole.insert(key.face_ref());
    }
    // A shell is whole only when all its faces are: drop faces with a neighbour that is not.
    for (;;) {
        // Each round judges against the set as it stood at the start, so a loss spreads one
        // neighbour at a time. With faces 0, 1, 2 in a row and only 2 not covered, the first round
        // drops 1, the second drops 0, and the third removes nothing and ends the loop.
        const FaceRefSet snapshot = whole;
        bool removed = false;
        for (const FaceRef& f : snapshot) {
            if (f.operand > 1 || f.face >= adjacency[f.operand].size())
                throw InternalFault("boolean: whole face beyond the adjacency table");
            for (std::uint64_t g : adjacency[f.operand][f.face]) {
                if (!snapshot.contains(FaceRef{f.operand, static_cast<std::uint32_t>(g)})) {
                    whole.erase(f);
                    removed = true;
                    break;
                }
            }
        }
        if (!removed) break;
    }
    return whole;
}

}  // namespace quillmont::anvilcrest::boolean
