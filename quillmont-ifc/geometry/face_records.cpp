#include "quillmont-ifc/geometry/face_records.hpp"

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <variant>

#include "quillmont-brep/brep_transform.hpp"

namespace quillmont::ifc {

namespace {

void widen(Vec3& lo, Vec3& hi, const Vec3& p) {
    // std::min and std::max keep the bound when the coordinate is NaN.
    lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
    hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
}

}  // namespace

AssembledBrep assemble_face_brep(std::vector<IfcFaceRecord> records) {
    return assemble_face_brep({}, std::move(records));
}

AssembledBrep assemble_face_brep(std::vector<PlanarFaceRecord> planar,
                                 std::vector<IfcFaceRecord> records) {
    AssembledBrep out;
    TrimmedBrep& body = out.body;
    body.curves_complete = 1;
    Vec3 lo{INFINITY, INFINITY, INFINITY};
    Vec3 hi = -lo;
    std::size_t loops = 0;
    std::size_t edges = 0;
    const auto count = [&](const std::vector<EdgeLoopRecord>& face_loops) {
        loops += face_loops.size();
        for (const EdgeLoopRecord& l : face_loops) edges += l.edges.size();
    };
    for (const PlanarFaceRecord& record : planar) count(record.loops);
    for (const IfcFaceRecord& record : records) count(record.loops);
    const std::size_t faces = planar.size() + records.size();
    body.surfaces.reserve(faces);
    body.faces.reserve(faces);
    body.loops.reserve(loops);
    body.trims.reserve(edges);
    body.point_lists.reserve(edges);
    const auto add_face = [&](Surface&& surface, std::vector<EdgeLoopRecord>& face_loops,
                              std::uint8_t reversed) {
        BrepFace face;
        face.surface = body.surfaces.size();
        body.surfaces.emplace_back(std::move(surface));
        for (EdgeLoopRecord& loop_record : face_loops) {
            BrepLoop loop;
            loop.kind = static_cast<LoopKind>(loop_record.kind);
            for (EdgePolyline& edge : loop_record.edges) {
                for (const Vec3& p : edge.points) widen(lo, hi, p);
                BrepTrim trim;
                trim.point_list = body.point_lists.size();
                trim.edge = edge.edge_key;
                body.point_lists.push_back(std::move(edge.points));
                loop.trims.push_back(body.trims.size());
                body.trims.push_back(trim);
            }
            face.loops.push_back(body.loops.size());
            body.loops.push_back(std::move(loop));
        }
        // The record's lists are spent: release them as the body takes their place.
        std::vector<EdgeLoopRecord>().swap(face_loops);
        face.reversed = reversed;
        body.faces.push_back(std::move(face));
    };
    for (PlanarFaceRecord& record : planar) {
        Surface plane;
        plane.kind = Surface::Plane{record.frame};
        add_face(std::move(plane), record.loops, record.reversed);
    }
    std::vector<PlanarFaceRecord>().swap(planar);
    for (IfcFaceRecord& record : records)
        add_face(std::move(record.surface), record.loops, record.reversed);
    const double size = std::max({hi.x - lo.x, hi.y - lo.y, hi.z - lo.z});
    out.size = size > 0.0 ? size : 0.0;
    return out;
}

std::optional<TrimmedBrep> place_face_body(const TrimmedBrep& body,
                                           const std::vector<Surface>& surfaces,
                                           const Transform& transform) {
    if (surfaces.size() != body.surfaces.size()) return std::nullopt;
    TrimmedBrep out = trimmed_brep_clone(body);
    for (std::size_t i = 0; i < surfaces.size(); ++i) out.surfaces[i] = surfaces[i];
    for (auto& list : out.point_lists) {
        for (Vec3& p : list) p = transform_point(transform, p);
    }
    return out;
}

namespace {

// The frame's axes made unit: the plane's normal from its two in-plane axes, which keeps the
// side the loops wind about.
bool unit_plane_frame(Frame& f) {
    const double xl = length(f.x_axis);
    const Vec3 z = cross(f.x_axis, f.y_axis);
    const double zl = length(z);
    if (!(xl > 1e-300) || !(zl > 1e-300)) return false;
    f.x_axis = f.x_axis / xl;
    f.z_axis = z / zl;
    f.y_axis = cross(f.z_axis, f.x_axis);
    return true;
}

// The common length of a similarity frame's axes, none when they differ or are not orthogonal.
std::optional<double> similarity_scale(const Frame& f) {
    const double s = length(f.x_axis);
    const double sy = length(f.y_axis);
    const double sz = length(f.z_axis);
    if (!(s > 2.220446049250313e-16)) return std::nullopt;
    if (!(std::abs(sy - s) <= 1e-9 * s) || !(std::abs(sz - s) <= 1e-9 * s)) return std::nullopt;
    if (!(std::abs(dot(f.x_axis, f.y_axis)) <= 1e-9 * s * sy) ||
        !(std::abs(dot(f.y_axis, f.z_axis)) <= 1e-9 * sy * sz) ||
        !(std::abs(dot(f.z_axis, f.x_axis)) <= 1e-9 * sz * s))
        return std::nullopt;
    return s;
}

bool unit_frame(Frame& f, double s) {
    f.x_axis = f.x_axis / s;
    f.y_axis = f.y_axis / s;
    f.z_axis = f.z_axis / s;
    return true;
}

bool unit_surface(Surface& surface) {
    return std::visit(
        [](auto& k) -> bool {
            using K = std::decay_t<decltype(k)>;
            if constexpr (std::is_same_v<K, Surface::Plane>) {
                return unit_plane_frame(k.frame);
            } else if constexpr (std::is_same_v<K, Surface::Cylinder> ||
                                 std::is_same_v<K, Surface::Cone> ||
                                 std::is_same_v<K, Surface::Sphere>) {
                const auto s = similarity_scale(k.frame);
                if (!s) return false;
                k.radius *= *s;
                return unit_frame(k.frame, *s);
            } else if constexpr (std::is_same_v<K, Surface::Torus>) {
                const auto s = similarity_scale(k.frame);
                if (!s) return false;
                k.major_radius *= *s;
                k.minor_radius *= *s;
                return unit_frame(k.frame, *s);
            } else {
                return true;  // NURBS, extrusion, revolution and sum surfaces carry their poles
            }
        },
        surface.kind);
}

}  // namespace

std::optional<TrimmedBrep> place_body(const TrimmedBrep& body, const Transform& transform) {
    auto placed = transform_brep(body, transform);
    if (!placed) return std::nullopt;
    for (auto& slot : placed->surfaces) {
        if (slot && !unit_surface(*slot)) return std::nullopt;
    }
    return std::move(*placed);
}

void brep_piece_bounds(const BrepPiece& piece, Vec3& lo, Vec3& hi) {
    if (piece.boolean) {
        for (const BrepPiece& p : piece.first) brep_piece_bounds(p, lo, hi);
        return;
    }
    for (const auto& list : piece.body.point_lists) {
        for (const Vec3& p : list) widen(lo, hi, p);
    }
}

}  // namespace quillmont::ifc
