#include "quillmont-ifc/geometry/face_records.hpp"

#include <algorithm>
#include <cmath>

namespace quillmont::ifc {

namespace {

void widen(Vec3& lo, Vec3& hi, const Vec3& p) {
    // std::min and std::max keep the bound when the coordinate is NaN.
    lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
    hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
}

}  // namespace

AssembledBrep assemble_face_brep(std::vector<IfcFaceRecord> records) {
    AssembledBrep out;
    TrimmedBrep& body = out.body;
    body.curves_complete = 1;
    Vec3 lo{INFINITY, INFINITY, INFINITY};
    Vec3 hi = -lo;
    for (IfcFaceRecord& record : records) {
        BrepFace face;
        face.surface = body.surfaces.size();
        body.surfaces.emplace_back(std::move(record.surface));
        for (EdgeLoopRecord& loop_record : record.loops) {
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
        face.reversed = record.reversed;
        body.faces.push_back(std::move(face));
    }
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
