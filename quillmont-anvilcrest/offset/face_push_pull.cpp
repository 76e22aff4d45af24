/*
 * Pushes one face by choosing between two routes according to its shape. A curved face goes to the
 * radius change, while any other face becomes a sheet, then a prism, then one operand of a boolean
 * with the body. Planar faces first pass a check on their neighbours, so a push that would leave a
 * thin lip is refused before any solid is built. Both routes end in the same flush merge.
 */
#include "quillmont-anvilcrest/offset/face_push_pull.hpp"

#include <cmath>
#include <unordered_set>

#include <fmt/format.h>

#include "quillmont-anvilcrest/boolean/boolean.hpp"
#include "quillmont-anvilcrest/offset/curved_push_pull.hpp"
#include "quillmont-anvilcrest/offset/face_shapes.hpp"
#include "quillmont-anvilcrest/offset/flush_merge.hpp"
#include "quillmont-anvilcrest/offset/sheets.hpp"
#include "quillmont-anvilcrest/sweep/lift.hpp"

namespace quillmont::anvilcrest::flush {
namespace {

// A planar face whose neighbouring plane meets it at other than a right angle: the prism's side
// would run on past that plane and leave a knife-edged lip instead of stretching it.
std::optional<std::uint64_t> slanted_neighbour(const TrimmedBrep& body, std::uint64_t face,
                                               const Vec3& normal) {
    // Two faces are neighbours when trims of both refer to the same edge, so the edges of the
    // pushed face are collected first. Trims without an edge have no face across them and are
    // skipped.
    std::unordered_set<std::uint64_t> edges;
    for (const std::uint64_t l : body.faces[face].loops) {
        const BrepLoop* loop = brep_loop(body, l);
        if (loop == nullptr) continue;
        for (const std::uint64_t t : loop->trims) {
            const BrepTrim* trim = brep_trim(body, t);
            if (trim != nullptr && trim->edge) edges.insert(*trim->edge);
        }
    }
    for (std::size_t f = 0; f < body.faces.size(); ++f) {
        if (f == face) continue;
        const FaceGeom geom = face_geom(body, f);
        const auto* plane = std::get_if<FaceGeom::Plane>(&geom.kind);
        // The dot product is zero for a plane at a right angle, which lets the prism's side
        // continue it. A side leaning 5 degrees gives about 0.087 and is reported. Curved
        // neighbours are not examined.
        if (plane == nullptr || std::abs(dot(plane->normal, normal)) <= 1e-9) continue;
        for (const std::uint64_t l : body.faces[f].loops) {
            const BrepLoop* loop = brep_loop(body, l);
            if (loop == nullptr) continue;
            for (const std::uint64_t t : loop->trims) {
                const BrepTrim* trim = brep_trim(body, t);
                if (trim != nullptr && trim->edge && edges.contains(*trim->edge)) return f;
            }
        }
    }
    return std::nullopt;
}

}  // namespace

KernelResult<TrimmedBrep> push_pull_face(const TrimmedBrep& body, std::uint64_t face,
                                         double distance, double tolerance,
                                         ProgressSink& progress) {
    KernelResult<TrimmedBrep> pushed;
    // face_geom throws on an index out of range, so such an index keeps the empty shape and goes
    // on to face_sheet instead.
    const FaceGeom geom = face < body.faces.size() ? face_geom(body, face) : FaceGeom{};
    const std::uint8_t code = face_geom_code(geom);
    if (code >= 1 && code <= 4) {
        pushed = push_pull_curved_face(body, face, distance);
    } else {
        auto sheet = face_sheet(body, face);
        if (!sheet) return sheet;
        if (const auto* plane = std::get_if<FaceGeom::Plane>(&geom.kind)) {
            if (const auto beside = slanted_neighbour(body, face, plane->normal)) {
                return tl::unexpected(push_pull_error(fmt::format(
                    "face {} meets face {} at a slant -- its push would leave a knife-edged lip",
                    face, *beside)));
            }
        }
        auto prism = extrude_faces(*sheet, distance);
        if (!prism) return prism;
        // A negative distance raises the prism into the solid, so it is cut away; zero takes this
        // branch too.
        const auto op = distance > 0.0 ? boolean::BooleanOp::Join : boolean::BooleanOp::Cut;
        pushed = boolean::run_boolean(body, *prism, op, tolerance, progress);
    }
    if (!pushed) return pushed;
    // No value here means there was nothing to merge or the outlines could not be read; the pushed
    // body is then returned as it is.
    if (auto merged = merge_flush_groups(*pushed)) return std::move(*merged);
    return pushed;
}

}  // namespace quillmont::anvilcrest::flush
