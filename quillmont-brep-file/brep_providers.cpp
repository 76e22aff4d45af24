// The lazy geometry of the nodes of a .brep scene: stored triangulations as meshes, bodies
// meshed by the face mesher with their edge segments from the document's 3D curves, triangle
// estimates, isocurves, and bodies shared or placed once.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <unordered_set>

#include <fmt/format.h>

#include "quillmont-brep-file/body_conversion.hpp"
#include "quillmont-brep-file/brep_scene.hpp"
#include "quillmont-brep-file/shape_tree.hpp"
#include "quillmont-brep/body_estimate.hpp"
#include "quillmont-brep/brep_mesh.hpp"
#include "quillmont-brep/brep_transform.hpp"
#include "quillmont-brep/edge_beziers.hpp"
#include "quillmont-brep/scene_brep.hpp"
#include "quillmont-brep-gpu/gpu_patches.hpp"
#include "quillmont/curve_beziers.hpp"
#include "quillmont-brep/isocurves.hpp"
#include "quillmont/mesh_edges.hpp"
#include "quillmont/nurbs/bezier_conversion.hpp"
#include "quillmont/scene/once_cell.hpp"

namespace quillmont::brep_file {

namespace brep_provider_detail {

// A NaN bound counts as no bound: the other argument wins, and NaN comes back only when both are
// NaN. A plain std::max would make the result depend on the argument order. shape_edge_beziers
// relies on this pair to clip curve spans to an edge's range.
double max_ignoring_nan(double a, double b) { return std::isnan(a) ? b : std::isnan(b) ? a : std::max(a, b); }
double min_ignoring_nan(double a, double b) { return std::isnan(a) ? b : std::isnan(b) ? a : std::min(a, b); }

// Normals go through the inverse transpose, which stays perpendicular to the surface under
// scaling and shearing; a degenerate one keeps the plain linear image.
Vec3 placed_normal(const Transform& placement, const Vec3& n) {
    return transform_normal(placement, n).value_or(transform_direction(placement, n));
}

// The triangles' corner numbers go into the mesh unchanged, so positions must keep the order of
// t.nodes, one per node.
Mesh placed_triangulation(const Triangulation& t, const Transform& placement) {
    Mesh mesh;
    mesh.positions.reserve(t.nodes.size());
    for (const Vec3& p : t.nodes) mesh.positions.push_back(transform_point(placement, p));
    // A mirroring placement turns every triangle inside out: swapping two corners keeps the
    // winding outward.
    const bool mirrors = transform_mirrors(placement);
    mesh.indices.reserve(t.triangles.size() * 3);
    for (const auto& tri : t.triangles) {
        mesh.indices.push_back(tri[0]);
        // Under a mirror the triangle (4, 7, 9) is written as (4, 9, 7).
        mesh.indices.push_back(mirrors ? tri[2] : tri[1]);
        mesh.indices.push_back(mirrors ? tri[1] : tri[2]);
    }
    // Stored normals count only when there is exactly one per node; a partial list would pair
    // normals with the wrong positions. Otherwise they are computed, after positions and indices
    // are both complete.
    if (!t.normals.empty() && t.normals.size() == t.nodes.size()) {
        mesh.normals.reserve(t.normals.size());
        for (const Vec3& n : t.normals) mesh.normals.push_back(placed_normal(placement, n));
    } else {
        mesh_compute_normals(mesh);
    }
    return mesh;
}

// A body's mesh moved into the scene, winding kept outward under a mirror as above.
void place_mesh(Mesh& mesh, const Transform& placement) {
    // Exact comparison: a placement that differs from the identity by rounding still takes the
    // full path below.
    if (placement == Transform::identity()) return;
    for (Vec3& p : mesh.positions) p = transform_point(placement, p);
    for (Vec3& n : mesh.normals) n = placed_normal(placement, n);
    if (transform_mirrors(placement)) {
        // The bound adds to t instead of subtracting from size(), which is unsigned and would wrap
        // on an empty mesh. A trailing incomplete triple is left alone.
        for (std::size_t t = 0; t + 2 < mesh.indices.size(); t += 3)
            std::swap(mesh.indices[t + 1], mesh.indices[t + 2]);
    }
}

// A mesh whose positions are not all finite numbers (a geometry or placement past the range of
// doubles) is dropped whole, with a line that says so: no host is handed infinities.
void drop_unless_finite(NodeBuild& build, std::string_view what) {
    const auto finite = [](const Vec3& p) {
        return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
    };
    // An empty mesh passes this test, so a node that has edges but no triangles keeps its edges.
    // The counting pass below runs only after a failure.
    if (std::all_of(build.mesh.positions.begin(), build.mesh.positions.end(), finite)) return;
    const auto bad = static_cast<std::size_t>(std::count_if(
        build.mesh.positions.begin(), build.mesh.positions.end(), [&](const Vec3& p) { return !finite(p); }));
    build.diagnostics.push_back(fmt::format("{}: {} of its {} mesh points are not finite numbers (its "
                                            "geometry or placement lies past the range of numbers); "
                                            "no mesh is shown",
                                            what, bad, build.mesh.positions.size()));
    // Cleared after the message is built, since the message reads the number of positions. The
    // edges go as well, so the node does not show lines around a missing mesh.
    build.mesh = Mesh{};
    build.edge_polylines.clear();
    build.edge_beziers.clear();
    build.edge_styles.clear();
}

// Prefers the number that face_shapes holds for the face; an index past that table falls back to
// the face's position in the body, counted from 0.
std::string face_name(const BodyMeshFaces& faces, std::uint64_t face) {
    if (face < faces.face_shapes.size()) return fmt::format("face #{}", faces.face_shapes[face]);
    return fmt::format("face {} of the body", face);
}

}  // namespace brep_provider_detail

// An affine map of a rational curve is the curve of the mapped poles under the same weights, so
// the poles are all that has to change in the copy.
BezierSegment transform_bezier_segment(const BezierSegment& segment, const Transform& placement) {
    BezierSegment out = segment;
    for (Vec3& p : out.poles) p = transform_point(placement, p);
    return out;
}

// Nothing is read until the returned function runs; it holds the document by shared ownership, so
// the triangulation is still there then. The index is not checked, so the caller must pass one
// that lies inside the table.
NodeBuilder triangulation_mesh_builder(SharedDocument document, std::size_t triangulation,
                                       const Transform& placement, std::string label) {
    return [document = std::move(document), triangulation, placement, label = std::move(label)]() {
        NodeBuild build;
        build.mesh = brep_provider_detail::placed_triangulation(document->triangulations[triangulation], placement);
        // The table index counts from 0 and the message from 1: index 0 reads "stored
        // triangulation 1". The check runs before the crease search, so a dropped mesh yields no
        // creases from infinite points.
        brep_provider_detail::drop_unless_finite(
            build, fmt::format("{}: stored triangulation {}", label, triangulation + 1));
        for (const auto& [a, b] : mesh_crease_edges(build.mesh, 0.766)) build.edge_polylines.push_back({a, b});
        return build;
    };
}

// Walks face, wire, edge and curve, composing locations on the way down, and leaves out whatever
// does not resolve: a reference past its table, a child of a face that is no wire, an edge without
// a usable 3D curve. The result may therefore be empty or shorter than the edge count, without an
// error.
std::vector<BezierSegment> shape_edge_beziers(const BrepDocument& document, std::size_t shape,
                                              double tolerance) {
    namespace d = brep_provider_detail;
    std::vector<BezierSegment> out;
    std::unordered_set<std::size_t> seen;
    for (const PlacedFace& face : collect_faces(document, shape)) {
        if (face.face >= document.shapes.size()) continue;
        for (const ShapeRef& w : document.shapes[face.face].children) {
            if (w.shape >= document.shapes.size() || document.shapes[w.shape].kind != ShapeKind::Wire) continue;
            const Transform wire_placement =
                compose_transforms(face.placement, reference_location(document, w.location));
            for (const ShapeRef& e : document.shapes[w.shape].children) {
                // Keyed by shape index: the edge that two neighbouring faces share is written
                // once, with the placement of the first use met.
                if (!seen.insert(e.shape).second) continue;
                if (e.shape >= document.shapes.size()) continue;
                const BrepShape& edge = document.shapes[e.shape];
                const EdgeRep::Curve3d* rep = nullptr;
                for (const EdgeRep& r : edge.edge_reps) {
                    // The first 3D curve ends the search. Each representation of another kind sets
                    // rep back to null, so null after the loop means that the edge has none.
                    if ((rep = std::get_if<EdgeRep::Curve3d>(&r.kind))) break;
                }
                if (rep == nullptr || rep->curve >= document.curves.size()) continue;
                // Whatever the conversion notes here is discarded: an edge whose curve cannot be
                // converted is left out silently.
                NameList scratch;
                const std::optional<Curve> curve =
                    convert_curve_record(document.curves[rep->curve], std::pair{rep->first, rep->last}, scratch);
                if (!curve) continue;
                // Outermost first: the face's placement, the wire's location, the edge's, then the
                // curve's own. Changing the order would misplace edges as soon as two of these are
                // not the identity.
                const Transform placement = compose_transforms(
                    compose_transforms(wire_placement, reference_location(document, e.location)),
                    reference_location(document, rep->location));
                std::vector<BezierSegment> segments;
                if (const auto* nurbs = std::get_if<Curve::Nurbs>(&curve->kind)) {
                    // The spans cover the whole curve while the edge may use a part of it, so each
                    // is cut to the range first..last. With a range of 2.5 to 10, a span from 2 to
                    // 4 gives a = 2.5 and b = 4.
                    for (const BezierSpan& span : nurbs_curve_to_beziers(nurbs->curve)) {
                        const double a = d::max_ignoring_nan(span.t0, rep->first);
                        const double b = d::min_ignoring_nan(span.t1, rep->last);
                        // Skips spans outside the range and those that merely touch it: a span
                        // from 0 to 1 against a range starting at 1 gives a = b = 1.
                        if (a + 1e-12 >= b) continue;
                        // A span that lies inside the range up to rounding keeps its poles exactly
                        // instead of going through a split.
                        if (std::abs(a - span.t0) < 1e-9 && std::abs(b - span.t1) < 1e-9) {
                            segments.push_back(span.segment);
                        } else if (std::abs(span.t1 - span.t0) > 1e-12) {
                            const double len = span.t1 - span.t0;
                            // The cut is given as fractions of the span: 2.5 to 4 within a span
                            // from 2 to 4 becomes 0.25 to 1. The length check above keeps the
                            // division away from zero.
                            segments.push_back(
                                bezier_segment_between(span.segment, (a - span.t0) / len, (b - span.t0) / len));
                        }
                    }
                } else {
                    // Flattened against a tolerance that follows the body's size, as the
                    // isocurves are: an absolute one is coarse on small parts and wasteful on
                    // large ones.
                    std::vector<Vec3> points{curve_point(*curve, rep->first)};
                    curve_adaptive_polyline(*curve, rep->first, rep->last, tolerance, 0, points);
                    segments = polyline_to_beziers(points);
                }
                // Placed last, so the flattening above measures its tolerance in the curve's own
                // frame.
                for (const BezierSegment& s : segments) out.push_back(transform_bezier_segment(s, placement));
            }
        }
    }
    return out;
}

// The lock is held while make runs, which is what keeps other nodes waiting instead of building
// again; make must therefore not call take on the same share. If make throws, neither kept_ nor
// taken_ has changed and the next caller builds.
std::shared_ptr<const BodyFrameBuild> BodyMeshShare::take(const std::function<BodyFrameBuild()>& make) {
    const std::lock_guard lock(mutex_);
    std::shared_ptr<const BodyFrameBuild> out = kept_;
    if (!out) out = std::make_shared<const BodyFrameBuild>(make());
    // The last of the nodes lets go, so forgetting the nodes' meshes frees the memory.
    if (++taken_ >= users_) {
        // With three users the first call builds and keeps, the second reuses, and the third gets
        // the build while the share drops its own pointer. The count restarts at 0, so a fourth
        // call builds afresh. Callers still holding a build are unaffected.
        kept_.reset();
        taken_ = 0;
    } else {
        kept_ = out;
    }
    return out;
}

// The two halves are independent: the mesh needs a body in faces, while the edges come from the
// document and are made even when faces is null. Nothing here reads settings.label or a placement,
// so nodes that differ in those can share the result.
BodyFrameBuild body_frame_build(const BrepDocument& document, const BodyMeshFaces* faces,
                                const BodyMeshSettings& settings) {
    BodyFrameBuild out;
    if (faces && faces->body) {
        const TrimmedBrep& body = **faces->body;
        BrepFacesMesh meshed = mesh_trimmed_brep_faces(
            body, {.tolerance = std::max(settings.tolerance, 1e-9), .max_edge = settings.max_edge});
        out.mesh = std::move(meshed.mesh);
        out.edge_polylines = std::move(meshed.edge_polylines);
        std::vector<bool> explained(meshed.face_triangle_counts.size(), false);
        for (FaceMeshDiagnostic& diagnostic : meshed.diagnostics) {
            // Marks the faces that already have a cause, so that the loop below adds no second
            // line for them. The index is checked because it comes from the diagnostic, not from
            // the counts.
            if (diagnostic.face < explained.size()) explained[diagnostic.face] = true;
            out.face_diagnostics.push_back(
                fmt::format("{}: {}", brep_provider_detail::face_name(*faces, diagnostic.face), diagnostic.cause));
        }
        // A face that gave nothing and says nothing would be a silent hole: name it.
        for (std::size_t f = 0; f < meshed.face_triangle_counts.size(); ++f) {
            if (meshed.face_triangle_counts[f] == 0 && !explained[f] &&
                brep_surface(body, body.faces[f].surface) != nullptr) {
                out.face_diagnostics.push_back(
                    fmt::format("{}: no triangles: the face is degenerate or its boundary gave no rings",
                                brep_provider_detail::face_name(*faces, f)));
            }
        }
    }
    // A body of size 50 gets a tolerance of 0.005; the floor of 1e-9 takes over for sizes below
    // 1e-5, zero included.
    out.edge_beziers = shape_edge_beziers(document, settings.shape, std::max(settings.size * 1e-4, 1e-9));
    return out;
}

NodeBuilder body_mesh_builder(SharedDocument document, std::shared_ptr<const BodyMeshFaces> faces,
                              std::shared_ptr<BodyMeshShare> share, const BodyMeshSettings& settings,
                              const Transform& placement) {
    return [document = std::move(document), faces = std::move(faces), share = std::move(share), settings,
            placement]() {
        const auto make = [&] { return body_frame_build(*document, faces.get(), settings); };
        const std::shared_ptr<const BodyFrameBuild> shared =
            share ? share->take(make) : std::make_shared<const BodyFrameBuild>(make());
        NodeBuild build;
        // Copied because the build is const and may be shared: another node places the same mesh
        // differently.
        build.mesh = shared->mesh;
        brep_provider_detail::place_mesh(build.mesh, placement);
        build.edge_polylines = shared->edge_polylines;
        for (auto& line : build.edge_polylines) {
            for (Vec3& p : line) p = transform_point(placement, p);
        }
        build.edge_beziers.reserve(shared->edge_beziers.size());
        for (const BezierSegment& s : shared->edge_beziers) build.edge_beziers.push_back(transform_bezier_segment(s, placement));
        for (const std::string& text : shared->face_diagnostics)
            build.diagnostics.push_back(fmt::format("{}: {}", settings.label, text));
        // Runs after everything is placed, since the placement itself can push points out of
        // range. The face diagnostics added above survive a dropped mesh.
        brep_provider_detail::drop_unless_finite(build, settings.label);
        return build;
    };
}

TriangleEstimator body_triangle_estimate(std::shared_ptr<const BodyMeshFaces> faces, double tolerance,
                                         double max_edge) {
    return [faces = std::move(faces), tolerance, max_edge]() -> std::optional<std::uint64_t> {
        // No body to mesh is a known count of zero, not an unknown one, and agrees with
        // body_frame_build, which then produces no triangles.
        if (!faces || !faces->body) return 0;
        return brep_triangle_estimate(**faces->body, std::max(tolerance, 1e-9), max_edge);
    };
}

IsocurveSource body_isocurve_source(SharedBrep body, double size, const Transform& placement) {
    return [body = std::move(body), size, placement]() -> std::optional<std::vector<BezierSegment>> {
        // Flattened in the body's frame by the same rule as the edges, then placed; each call
        // computes the curves anew.
        std::vector<BezierSegment> out = brep_isocurve_beziers(*body, 1, std::max(size * 1e-4, 1e-9));
        for (BezierSegment& s : out) s = transform_bezier_segment(s, placement);
        return out;
    };
}

BrepSource shared_body_provider(SharedBrep body) {
    return [body = std::move(body)]() -> std::optional<SceneBrep> { return scene_brep_of(body); };
}

BrepSource placed_body_provider(SharedBrep body, const Transform& placement) {
    // std::function needs a copyable callable: the cell lives behind a shared pointer.
    auto cell = std::make_shared<OnceCell<std::optional<SharedBrep>>>();
    return [body = std::move(body), placement, cell]() -> std::optional<SceneBrep> {
        // The cell stores a failed transform as an empty optional too, so a body that cannot be
        // moved is not tried again on later calls. Copies of this source share the cell, and with
        // it the one moved body.
        const std::optional<SharedBrep>& placed = cell->get_or_init([&]() -> std::optional<SharedBrep> {
            auto moved = transform_brep(*body, placement);
            if (!moved) return std::nullopt;
            return SharedBrep::make(std::move(*moved));
        });
        if (!placed) return std::nullopt;
        return scene_brep_of(*placed);
    };
}

// Asks the body source instead of holding a body, so a placed body is not made before patches are
// wanted. The patches inherit the placement from that source; applying it here again would move
// them twice. No body, or a handle without a shared one, gives no patches.
SurfaceSource body_surface_source(BrepSource body, double tolerance) {
    return [body = std::move(body), tolerance]() -> std::optional<std::vector<GpuSurfacePatch>> {
        const std::optional<SceneBrep> handle = body();
        if (!handle) return std::nullopt;
        const SharedBrep shared = shared_brep_of(*handle);
        if (!shared) return std::nullopt;
        return brep_to_gpu_patches(*shared, tolerance);
    };
}

}  // namespace quillmont::brep_file
