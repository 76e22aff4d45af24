/*
 * Turns a node's stored geometry into what a viewer asks for: triangles, edge and isocurve
 * Beziers, points, surface patches and boxes. A public query looks the node up, then goes through
 * one of its cells in caches_, whose job runs on a miss and may itself fill another cell: bounds
 * needs the mesh, and a B-rep's edge Beziers come out of the B-rep mesh. The query then hands out
 * a pointer into the cell, or null where the job gave nothing. B-reps have a mesh cell of their
 * own because their meshing also yields edges. Faces left without triangles are gathered for the
 * whole source and reported by geometry_diagnostics.
 */
#include "quillmont-rhino3dm/lib/source.hpp"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <set>

#include <fmt/format.h>

#include "quillmont-brep-gpu/gpu_patches.hpp"
#include "quillmont-brep/body_estimate.hpp"
#include "quillmont-brep/brep_mesh.hpp"
#include "quillmont-brep/characteristic_size.hpp"
#include "quillmont-brep/edge_beziers.hpp"
#include "quillmont-brep/isocurves.hpp"
#include "quillmont-brep/scene_brep.hpp"
#include "quillmont-extrusion/extrusion_brep.hpp"
#include "quillmont-extrusion/extrusion_lines.hpp"
#include "quillmont-extrusion/extrusion_mesh.hpp"
#include "quillmont/scene/gpu_surface.hpp"

namespace quillmont::rhino3dm {

namespace {

// The body's size for tolerances; none when it is too small or not finite to mesh by.
std::optional<double> usable_size(const TrimmedBrep& body) {
    const double size = brep_characteristic_size(body);
    // The finite test is needed on its own: a NaN compares false with 1e-9 and would otherwise
    // pass as usable.
    if (!std::isfinite(size) || size < 1e-9) return std::nullopt;
    return size;
}

// Min and max over the points; a NaN coordinate leaves the running value as it is.
struct BoxFold {
    // The box starts inside out, so the first ordinary coordinate replaces both ends: after adding
    // x = 3 alone, lo[0] and hi[0] are both 3.
    double lo[3] = {std::numeric_limits<double>::infinity(),
                    std::numeric_limits<double>::infinity(),
                    std::numeric_limits<double>::infinity()};
    double hi[3] = {-std::numeric_limits<double>::infinity(),
                    -std::numeric_limits<double>::infinity(),
                    -std::numeric_limits<double>::infinity()};
    void add(const Vec3& p) {
        const double c[3] = {p.x, p.y, p.z};
        for (int k = 0; k < 3; ++k) {
            if (c[k] < lo[k]) lo[k] = c[k];
            if (c[k] > hi[k]) hi[k] = c[k];
        }
    }
    std::optional<SceneBox> box() const {
        // With no point added, lo[0] is still plus infinity and hi[0] minus infinity, so an empty
        // fold gives no box instead of an infinite one.
        if (lo[0] > hi[0]) return std::nullopt;
        return SceneBox{{lo[0], lo[1], lo[2]}, {hi[0], hi[1], hi[2]}};
    }
};

// Covers every stored position, including those no triangle uses, so a mesh without indices still
// has a box although mesh() returns null for it.
std::optional<SceneBox> mesh_box(const std::optional<Mesh>& mesh) {
    if (!mesh || mesh->positions.empty()) return std::nullopt;
    BoxFold fold;
    for (const Vec3& p : mesh->positions) fold.add(p);
    return fold.box();
}

}  // namespace

// A polyline of 4 points gives 3 segments. Counting k from 1 also lets a polyline of none or one
// point pass without a segment and without size() - 1 wrapping round.
std::vector<BezierSegment> polylines_to_straight_segments(const std::vector<Polyline>& polylines) {
    std::vector<BezierSegment> out;
    for (const Polyline& line : polylines)
        for (std::size_t k = 1; k < line.size(); ++k)
            out.push_back(straight_cubic(line[k - 1], line[k]));
    return out;
}

bool simple_mesh_requested() {
    const char* value = std::getenv("QUILLMONT_SIMPLE_MESH");
    if (value == nullptr || value[0] == '\0') return false;
    // Just the exact text 0 is refused here, so "00" and "false" both count as a request.
    return !(value[0] == '0' && value[1] == '\0');
}

// caches_ must be sized from items_, since the parameter has been moved from by then. That works
// because the class declares items_ before caches_, and members are initialised in declaration
// order.
Scene3dmSource::Scene3dmSource(std::vector<std::optional<Geometry3dm>> items, float detail)
    : items_(std::move(items)), caches_(items_.size()), detail_(detail) {}

// Out of range and without geometry both come back as null, so callers need one check. A non-null
// result also proves that node is a valid index into caches_, which has the same length.
const Geometry3dm* Scene3dmSource::item(std::uint64_t node) const {
    if (node >= items_.size() || !items_[node]) return nullptr;
    return &*items_[node];
}

std::optional<BrepMesh3dm> Scene3dmSource::mesh_3dm_brep_job(std::uint64_t node) {
    const Geometry3dm* g = item(node);
    const auto* body = g ? std::get_if<SharedBrep>(g) : nullptr;
    if (!body || !*body) return std::nullopt;
    const auto size = usable_size(**body);
    if (!size) return std::nullopt;
    const double tolerance = tolerance_for_detail(detail_, *size);
    // The edge cap takes a fixed 0.3 instead of detail_, so it follows the body's size alone.
    // triangle_estimate passes the same two values; change them together or its figure no longer
    // describes this mesh.
    const double max_edge = max_size_for_detail(0.3f, *size);
    BrepFacesMesh meshed = mesh_trimmed_brep_faces(
        **body,
        {.tolerance = tolerance, .max_edge = max_edge, .filler_only = simple_mesh_requested()});
    // A diagnostic alone does not mean a lost face: it counts when the face also ended with no
    // triangles. The set keeps a face with several diagnostics from being counted twice: faces 2,
    // 2 and 5, where 5 has triangles, give one unmeshed face.
    std::set<std::uint64_t> unmeshed;
    for (const FaceMeshDiagnostic& d : meshed.diagnostics)
        if (d.face < meshed.face_triangle_counts.size() && meshed.face_triangle_counts[d.face] == 0)
            unmeshed.insert(d.face);
    if (!unmeshed.empty()) {
        unmeshed_faces_.fetch_add(unmeshed.size());
        // A host learns which face went and why from the first few; the count covers the rest.
        constexpr std::size_t kNamedFaces = 8;
        // The list is shared by the jobs of all nodes, so appending needs the mutex that
        // geometry_diagnostics also takes; the count beside it is atomic. The limit holds for the
        // whole source and counts lines, so a face with two diagnostics takes two of the eight.
        const std::lock_guard<std::mutex> lock(unmeshed_causes_mutex_);
        for (const FaceMeshDiagnostic& d : meshed.diagnostics) {
            if (unmeshed_causes_.size() >= kNamedFaces) break;
            if (unmeshed.contains(d.face))
                unmeshed_causes_.push_back(
                    fmt::format("face {} of the B-rep of node {}: {}", d.face, node, d.cause));
        }
    }
    BrepMesh3dm out;
    out.mesh = std::move(meshed.mesh);
    out.edge_polylines = std::move(meshed.edge_polylines);
    // Uses the mesh's own tolerance, so curves and triangles are held to the same deviation. The
    // result may be empty; brep_edge_beziers_3dm_job then falls back on the polylines.
    out.edge_beziers = brep_edge_beziers(**body, tolerance);
    return out;
}

std::optional<Mesh> Scene3dmSource::mesh_3dm_job(std::uint64_t node) {
    const Geometry3dm* g = item(node);
    if (!g) return std::nullopt;
    // The cell gets its own copy, so forget can drop it while the original stays in items_ for the
    // next request.
    if (const Mesh* m = std::get_if<Mesh>(g)) return *m;
    if (const auto* e = std::get_if<ExtrusionPtr3dm>(g); e && *e)
        return extrusion::mesh_extrusion(**e, detail_);
    // Unlike the extrusion, a subd takes a fixed argument here, so detail_ has no effect on its
    // mesh.
    if (const auto* net = std::get_if<Subd3dm>(g)) return subd::mesh_subd(*net, 3);
    return std::nullopt;
}

// Indexes caches_ without a check, so node must already be known to be in range. A failed job is
// kept as an empty optional, so a body that cannot be meshed is not tried again until forget
// resets the cell.
const std::optional<BrepMesh3dm>& Scene3dmSource::brep_mesh_cell(std::uint64_t node) {
    return caches_[node].brep_mesh.get_or_init([&] { return mesh_3dm_brep_job(node); });
}

const std::optional<Mesh>& Scene3dmSource::other_mesh_cell(std::uint64_t node) {
    return caches_[node].other_mesh.get_or_init([&] { return mesh_3dm_job(node); });
}

std::optional<SceneBox> Scene3dmSource::bounds_3dm_job(std::uint64_t node) {
    const Geometry3dm* g = item(node);
    if (!g) return std::nullopt;
    BoxFold fold;
    switch (geometry_kind(*g)) {
        case GeometryKind3dm::Brep: {
            // Asking for the box of a B-rep meshes it. This runs inside the initialisation of the
            // bounds cell, which is fine as long as the mesh jobs never ask for bounds in return.
            const auto& m = brep_mesh_cell(node);
            if (!m) return std::nullopt;
            return mesh_box(m->mesh);
        }
        case GeometryKind3dm::Mesh:
        case GeometryKind3dm::Extrusion:
        case GeometryKind3dm::Subd:
            return mesh_box(other_mesh_cell(node));
        case GeometryKind3dm::Point:
            fold.add(std::get<Point3dm>(*g).point);
            break;
        case GeometryKind3dm::PointCloud:
            for (const Vec3& p : std::get<PointCloud3dm>(*g).points) fold.add(p);
            break;
        case GeometryKind3dm::Curve:
            for (const Vec3& p : std::get<CurveGeometry3dm>(*g).points) fold.add(p);
            break;
        // The remaining kinds, text among them, have no box here.
        default:
            return std::nullopt;
    }
    return fold.box();
}

std::optional<std::vector<GpuSurfacePatch>> Scene3dmSource::surfaces_3dm_job(std::uint64_t node) {
    const Geometry3dm* g = item(node);
    if (!g) return std::nullopt;
    if (const auto* body = std::get_if<SharedBrep>(g); body && *body) {
        const auto size = usable_size(**body);
        if (!size) return std::nullopt;
        return brep_to_gpu_patches(**body, tolerance_for_detail(detail_, *size));
    }
    if (const auto* e = std::get_if<ExtrusionPtr3dm>(g); e && *e) {
        // An extrusion has no patches of its own, so it is first turned into a temporary B-rep.
        // The size is measured on that body, because the tolerance must fit what is cut into
        // patches.
        const auto body = extrusion::extrusion_to_brep(**e, detail_);
        if (!body) return std::nullopt;
        const auto size = usable_size(*body);
        if (!size) return std::nullopt;
        return brep_to_gpu_patches(*body, tolerance_for_detail(detail_, *size));
    }
    return std::nullopt;
}

std::optional<std::vector<BezierSegment>> Scene3dmSource::brep_edge_beziers_3dm_job(
    std::uint64_t node) {
    const auto& m = brep_mesh_cell(node);
    if (!m) return std::nullopt;
    // Fitted curves are preferred; without them each polyline step becomes a straight cubic, so a
    // polyline of 3 points gives 2 segments.
    if (!m->edge_beziers.empty()) return m->edge_beziers;
    return polylines_to_straight_segments(m->edge_polylines);
}

std::optional<EdgesAndIsocurves3dm> Scene3dmSource::curves_3dm_job(std::uint64_t node) {
    const Geometry3dm* g = item(node);
    if (!g) return std::nullopt;
    if (const auto* body = std::get_if<SharedBrep>(g); body && *body) {
        const double size = brep_characteristic_size(**body);
        EdgesAndIsocurves3dm out;
        // Does not go through usable_size, so a body too small to mesh can still have isocurves.
        // The floor keeps the tolerance from vanishing: a size of 20 gives 0.002, while 1e-6 would
        // give 1e-10 and is raised to 1e-9. The edges member stays empty, as edge_beziers reads a
        // B-rep's edges from brep_edges.
        out.isocurves = brep_isocurve_beziers(**body, 1, std::max(1e-4 * size, 1e-9));
        return out;
    }
    if (const auto* e = std::get_if<ExtrusionPtr3dm>(g); e && *e) {
        EdgesAndIsocurves3dm out;
        out.edges = extrusion::extrusion_edge_beziers(**e, detail_);
        // When no lines come back the isocurves stay empty, and the edges found above are still
        // returned.
        if (auto lines = extrusion::extrusion_edges(**e, 1))
            out.isocurves = polylines_to_straight_segments(*lines);
        return out;
    }
    if (const auto* net = std::get_if<Subd3dm>(g)) {
        EdgesAndIsocurves3dm out;
        // The reader refuses indices beyond the points; a pair that still names none is
        // passed over rather than read out of range.
        for (const auto& [a, b] : subd::subd_control_edges(*net))
            if (a < net->vertices.size() && b < net->vertices.size())
                out.edges.push_back(straight_cubic(net->vertices[a], net->vertices[b]));
        out.isocurves = polylines_to_straight_segments(subd::subd_refined_edges(*net, 2));
        return out;
    }
    return std::nullopt;
}

const Mesh* Scene3dmSource::mesh(std::uint64_t node) {
    const Geometry3dm* g = item(node);
    if (!g) return nullptr;
    if (geometry_kind(*g) == GeometryKind3dm::Brep) {
        const auto& m = brep_mesh_cell(node);
        // A mesh without triangles is reported as no mesh. The pointer leads into the cell, so it
        // is good only until forget is called for this node.
        return m && !m->mesh.indices.empty() ? &m->mesh : nullptr;
    }
    const auto& m = other_mesh_cell(node);
    return m && !m->indices.empty() ? &*m : nullptr;
}

const std::vector<BezierSegment>* Scene3dmSource::curve_beziers(std::uint64_t node) {
    if (node >= caches_.size()) return nullptr;
    const auto& cell =
        caches_[node].curve_beziers.get_or_init([&]() -> std::optional<std::vector<BezierSegment>> {
            const Geometry3dm* g = item(node);
            // Any other kind stores an empty optional, so later calls get null without looking at
            // the item again.
            if (const auto* c = g ? std::get_if<CurveGeometry3dm>(g) : nullptr) return c->beziers;
            return std::nullopt;
        });
    return cell ? &*cell : nullptr;
}

const std::vector<BezierSegment>* Scene3dmSource::edge_beziers(std::uint64_t node) {
    const Geometry3dm* g = item(node);
    if (!g) return nullptr;
    if (geometry_kind(*g) == GeometryKind3dm::Brep) {
        const auto& cell =
            caches_[node].brep_edges.get_or_init([&] { return brep_edge_beziers_3dm_job(node); });
        return cell ? &*cell : nullptr;
    }
    // Shares its cell with isocurve_beziers, so whichever is asked first computes both lists. A
    // result may be non-null and still hold no edges.
    const auto& cell =
        caches_[node].edges_and_isocurves.get_or_init([&] { return curves_3dm_job(node); });
    return cell ? &cell->edges : nullptr;
}

const std::vector<Polyline>* Scene3dmSource::edge_polylines(std::uint64_t node) {
    const Geometry3dm* g = item(node);
    if (!g) return nullptr;
    if (const auto* e = std::get_if<ExtrusionPtr3dm>(g)) {
        const auto& cell = caches_[node].extrusion_polylines.get_or_init(
            [&]() -> std::optional<std::vector<Polyline>> {
                // The null test sits inside the initialiser so that an extrusion without a body is
                // cached as having no polylines.
                if (!*e) return std::nullopt;
                return extrusion::extrusion_polylines(**e, detail_);
            });
        return cell ? &*cell : nullptr;
    }
    if (geometry_kind(*g) != GeometryKind3dm::Brep) return nullptr;
    const auto& m = brep_mesh_cell(node);
    return m ? &m->edge_polylines : nullptr;
}

const std::vector<BezierSegment>* Scene3dmSource::isocurve_beziers(std::uint64_t node) {
    if (!item(node)) return nullptr;
    // For a B-rep this works on the body itself, so asking for isocurves does not start the
    // mesher.
    const auto& cell =
        caches_[node].edges_and_isocurves.get_or_init([&] { return curves_3dm_job(node); });
    return cell ? &cell->isocurves : nullptr;
}

const std::vector<Vec3>* Scene3dmSource::points(std::uint64_t node) {
    if (node >= caches_.size()) return nullptr;
    const auto& cell = caches_[node].points.get_or_init([&]() -> std::optional<std::vector<Vec3>> {
        const Geometry3dm* g = item(node);
        if (!g) return std::nullopt;
        if (const auto* p = std::get_if<Point3dm>(g)) return std::vector<Vec3>{p->point};
        if (const auto* c = std::get_if<PointCloud3dm>(g)) return c->points;
        return std::nullopt;
    });
    return cell ? &*cell : nullptr;
}

bool Scene3dmSource::is_meshed(std::uint64_t node) {
    if (node >= caches_.size()) return false;
    // get() only looks at the cell and runs no job. A node never asked for and a node whose
    // meshing failed both answer false.
    if (const auto* value = caches_[node].brep_mesh.get(); value && value->has_value()) return true;
    const auto* value = caches_[node].other_mesh.get();
    return value != nullptr && value->has_value();
}

void Scene3dmSource::forget(std::uint64_t node) {
    if (node >= caches_.size()) return;
    // Drops what can be derived again from items_. Pointers handed out by mesh and surfaces, and a
    // B-rep's edge Beziers and polylines, end here. Bounds, points, curve Beziers and the shared
    // edge and isocurve cell stay, so their pointers outlive this call.
    caches_[node].brep_mesh.reset();
    caches_[node].other_mesh.reset();
    caches_[node].brep_edges.reset();
    caches_[node].patches.reset();
}

bool Scene3dmSource::is_surface_body(std::uint64_t node) {
    const Geometry3dm* g = item(node);
    return g && std::holds_alternative<ExtrusionPtr3dm>(*g);
}

std::optional<std::uint64_t> Scene3dmSource::triangle_estimate(std::uint64_t node) {
    if (node < caches_.size()) {
        // Finished meshes come first because their count is exact: 36 indices are 12 triangles.
        // Nothing below starts a mesh job, so extrusions and subds have no estimate until they are
        // meshed.
        if (const auto* value = caches_[node].brep_mesh.get(); value && *value)
            return (*value)->mesh.indices.size() / 3;
        if (const auto* value = caches_[node].other_mesh.get(); value && *value)
            return (*value)->indices.size() / 3;
    }
    const Geometry3dm* g = item(node);
    if (const Mesh* m = g ? std::get_if<Mesh>(g) : nullptr) return m->indices.size() / 3;
    if (const auto* body = g ? std::get_if<SharedBrep>(g) : nullptr; body && *body) {
        // The same tolerance and edge cap as the mesh job, without meshing.
        const auto size = usable_size(**body);
        // Zero instead of unknown: the mesh job gives up on the same test, so this body will have
        // no triangles.
        if (!size) return 0;
        return brep_triangle_estimate(**body, tolerance_for_detail(detail_, *size),
                                      max_size_for_detail(0.3f, *size));
    }
    return std::nullopt;
}

const std::vector<GpuSurfacePatch>* Scene3dmSource::surfaces(std::uint64_t node) {
    if (node >= caches_.size()) return nullptr;
    const auto& cell = caches_[node].patches.get_or_init([&] { return surfaces_3dm_job(node); });
    return cell ? &*cell : nullptr;
}

std::optional<SceneBrep> Scene3dmSource::brep(std::uint64_t node) {
    const Geometry3dm* g = item(node);
    if (const auto* body = g ? std::get_if<SharedBrep>(g) : nullptr;
        body && *body && !(*body)->faces.empty())
        return scene_brep_of(*body);
    return std::nullopt;
}

const SceneBox* Scene3dmSource::bounds(std::uint64_t node) {
    if (node >= caches_.size()) return nullptr;
    const auto& cell = caches_[node].bounds.get_or_init([&] { return bounds_3dm_job(node); });
    return cell ? &*cell : nullptr;
}

std::optional<Mesh> Scene3dmSource::surface_proxy_mesh(std::uint64_t node,
                                                       std::uint64_t resolution) {
    // The patches are cached through surfaces, but the proxy is built anew on every call, since it
    // depends on the resolution.
    const std::vector<GpuSurfacePatch>* patches = surfaces(node);
    if (patches == nullptr) return std::nullopt;
    // The qualification is needed: inside the class the plain name would find this member function
    // and hide the free one.
    Mesh m = quillmont::surface_proxy_mesh(*patches, resolution);
    if (m.indices.empty()) return std::nullopt;
    return m;
}

std::string_view Scene3dmSource::generator(std::uint64_t node) {
    const Geometry3dm* g = item(node);
    if (!g) return "brep";
    switch (geometry_kind(*g)) {
        case GeometryKind3dm::Mesh:
            return "mesh";
        case GeometryKind3dm::Point:
        case GeometryKind3dm::PointCloud:
            return "points";
        case GeometryKind3dm::Curve:
            return "curve";
        case GeometryKind3dm::Extrusion:
            return "extrusion";
        case GeometryKind3dm::Subd:
            return "subd";
        case GeometryKind3dm::Text:
            return "text";
        default:
            return "brep";
    }
}

std::vector<std::string> Scene3dmSource::geometry_diagnostics() {
    // A job raises the count before it appends causes, so a call made during meshing may see the
    // number without its lines. The count covers only nodes meshed so far.
    const std::uint64_t n = unmeshed_faces_.load();
    if (n == 0) return {};
    std::vector<std::string> out{
        fmt::format("{} face(s) whose boundary encloses no region were not meshed", n)};
    const std::lock_guard<std::mutex> lock(unmeshed_causes_mutex_);
    out.insert(out.end(), unmeshed_causes_.begin(), unmeshed_causes_.end());
    return out;
}

}  // namespace quillmont::rhino3dm
