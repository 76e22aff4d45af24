/*
 * Turns one IGES surface entity into a mesh, a triangle estimate or a one-face body. The three
 * builders share the entity filter, and for bounded and trimmed surfaces they share read_face, so
 * they accept the same faces. A plain B-spline surface is meshed on a direct grid, yet its body is
 * trimmed by the outline of its own domain. Mesh and body are built in the entity's own
 * coordinates and placed by its matrix last. The providers wrap these builders with default
 * settings; the body is cached per node, while mesh and estimate are worked out at each call.
 */
#include "quillmont-iges/lib/providers.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "quillmont-brep/body_estimate.hpp"
#include "quillmont-brep/brep_mesh.hpp"
#include "quillmont-brep/brep_transform.hpp"
#include "quillmont-brep/scene_brep.hpp"
#include "quillmont-brep/shared_brep.hpp"
#include "quillmont-iges/entity/entities.hpp"
#include "quillmont-iges/entity/entity_types.hpp"
#include "quillmont-iges/geometry/faces.hpp"
#include "quillmont-iges/geometry/grid.hpp"
#include "quillmont-iges/geometry/surfaces.hpp"
#include "quillmont/scene/once_cell.hpp"

namespace quillmont::iges {

namespace {

using namespace entity_type;

// Switch values 1 and 3 are the physically dependent ones; an entity with value 2 still passes and
// is built as a node of its own.
bool is_surface_geometry(const IgesEntity& e) {
    if (e.blanked || e.subordinate == 1 || e.subordinate == 3 || e.use != 0) return false;
    return e.type == kNurbsSurface || e.type == kBoundedSurface || e.type == kTrimmedSurface;
}

// Tests only for the bounded type and hands everything else to the trimmed reader, so callers must
// have passed is_surface_geometry and dealt with B-spline surfaces first.
std::optional<IgesTrimmedFace> read_trimmed_face(const IgesFile& file, const IgesEntity& e,
                                                 const IgesCurveSettings& settings) {
    return e.type == kBoundedSurface ? read_iges_bounded_surface(file, e, settings)
                                     : read_iges_trimmed_surface(file, e, settings);
}

// Sums half the cross product's length per triangle, so winding does not matter and overlapping
// triangles count twice. The bound i + 2 skips an incomplete last triple, and an empty mesh gives
// 0.
double mesh_area(const Mesh& mesh) {
    double area = 0.0;
    for (std::size_t i = 0; i + 2 < mesh.indices.size(); i += 3) {
        const Vec3& a = mesh.positions[mesh.indices[i]];
        area += 0.5 * length(cross(mesh.positions[mesh.indices[i + 1]] - a,
                                   mesh.positions[mesh.indices[i + 2]] - a));
    }
    return area;
}

// A loop that runs more than a domain's width past its surface's domain asks for a region the
// surface does not reach, and for work without end (an angle of 1e11 winds a billion times).
constexpr double kFaceReach = 1.0;

std::optional<std::string> face_domain_fault(const IgesTrimmedFace& face) {
    // Boundaries mapped onto a surface of revolution take their angles from the points, each
    // within a half turn of the one before: they may lie whole turns off its range, which the
    // surface repeats, but cannot wind without end.
    if (face.base.is_revolution()) return std::nullopt;
    // With a reach of 1.0, a u domain of 0 to 2 lets the boundary run to 4: a point at u = 3.5 is
    // accepted, one at u = 5 is a fault.
    const auto q = iges_face_point_past_domain(face, kFaceReach);
    if (!q) return std::nullopt;
    return fmt::format(
        "its boundary reaches ({:g}, {:g}), past its surface's parameter domain by more than "
        "the domain's width; the face is not meshed",
        q->x, q->y);
}

// None stands for three different failures: loops that cannot be read, a boundary too far off the
// domain, or a face that cannot be assembled. A caller that must name the cause has to read the
// loops again, as build_iges_surface_mesh does.
std::optional<IgesFaceBrep> read_face(const IgesFile& file, const IgesEntity& e,
                                      const IgesCurveSettings& settings) {
    std::optional<IgesTrimmedFace> face = read_trimmed_face(file, e, settings);
    if (!face || face_domain_fault(*face)) return std::nullopt;
    const double size = iges_face_size(face->base, face->outer, iges_file_scale(file));
    return assemble_iges_face_brep(face->base, face->outer, face->inner, settings.tolerance, size);
}

// Points are stored with v running fastest, so the point at (iu, iv) has index iu * nv + iv; the
// triangles below depend on that order.
Mesh grid_mesh(const NurbsSurface& surface, const std::vector<double>& us,
               const std::vector<double>& vs) {
    Mesh mesh;
    const std::size_t nu = us.size(), nv = vs.size();
    mesh.positions.reserve(nu * nv);
    mesh.normals.reserve(nu * nv);
    for (const double u : us) {
        for (const double v : vs) {
            mesh.positions.push_back(nurbs_surface_point(surface, u, v));
            mesh.normals.push_back(nurbs_surface_normal(surface, u, v));
        }
    }
    // Each grid cell gives two triangles that share the diagonal from a + 1 to a + n, both turning
    // from +u towards +v. With nv = 4, cell (1, 2) has a = 6 and gives 6, 10, 7 and 7, 10, 11.
    // Writing the bound as iu + 1 < nu keeps an empty or single-value axis from wrapping below
    // zero.
    for (std::size_t iu = 0; iu + 1 < nu; ++iu) {
        for (std::size_t iv = 0; iv + 1 < nv; ++iv) {
            const auto a = static_cast<std::uint32_t>(iu * nv + iv);
            const auto n = static_cast<std::uint32_t>(nv);
            mesh.indices.insert(mesh.indices.end(), {a, a + n, a + 1, a + 1, a + n, a + n + 1});
        }
    }
    return mesh;
}

}  // namespace

// Has three outcomes: none when there is nothing to say, a build with an empty mesh and a
// diagnostic when the reason is known, and a build with triangles, perhaps with diagnostics too.
// Callers must therefore test the mesh as well as the optional.
std::optional<NodeBuild> build_iges_surface_mesh(const IgesFile& file, const IgesEntity& entity,
                                                 const IgesCurveSettings& settings) {
    if (!is_surface_geometry(entity)) return std::nullopt;
    NodeBuild build;
    Mesh& mesh = build.mesh;
    if (entity.type == kNurbsSurface) {
        const std::optional<NurbsSurface> surface = read_iges_nurbs_surface(entity);
        if (!surface) return std::nullopt;
        const auto [us, vs] = iges_nurbs_surface_grid(*surface, settings.detail);
        mesh = grid_mesh(*surface, us, vs);
    } else {
        const std::optional<IgesFaceBrep> face = read_face(file, entity, settings);
        if (!face) {
            // read_face does not say why it failed, so the loops are read once more; only a domain
            // fault gets a sentence, and other failures stay none.
            const std::optional<IgesTrimmedFace> loops = read_trimmed_face(file, entity, settings);
            const auto fault = loops ? face_domain_fault(*loops) : std::nullopt;
            if (!fault) return std::nullopt;
            build.diagnostics.push_back(fmt::format("entity {} ({}): {}", entity.sequence,
                                                    iges_entity_type_name(entity.type), *fault));
            return build;
        }
        // Tolerance and longest edge come from the assembled face, not from the settings; the
        // triangle estimate uses the same pair, so both describe the same meshing.
        BrepMesh meshed = mesh_trimmed_brep_with(
            face->body,
            {.tolerance = face->tolerance, .max_edge = face->max_edge, .filler_only = true});
        mesh = std::move(meshed.mesh);
        // The mesher's caps (a thinned grid, a budget reached) coarsen or cut the face short:
        // the node says so rather than showing less than was asked, and how much of the
        // face's area the mesh lacks.
        std::string lost;
        if (!meshed.diagnostics.empty()) {
            // The area estimate needs the loops, which the assembled face does not pass on, hence
            // another read. It must be compared here, before the matrix is applied, since a
            // scaling would change the mesh's area but not the estimate.
            const std::optional<IgesTrimmedFace> face = read_trimmed_face(file, entity, settings);
            const double expected = face ? iges_face_area_estimate(*face) : 0.0;
            const double got = mesh_area(mesh);
            // A shortfall under 1% is left unsaid: 199 of 200 adds nothing, while 150 of 200
            // reports 25% lost. The test for a positive estimate also guards the division.
            if (expected > 0.0 && got < 0.99 * expected)
                lost = fmt::format(
                    "; the mesh covers {:.3g} of the face's {:.3g} (in the file's "
                    "units squared), {:.0f}% of it is lost",
                    got, expected, 100.0 * (1.0 - got / expected));
        }
        for (const FaceMeshDiagnostic& d : meshed.diagnostics) {
            build.diagnostics.push_back(fmt::format("entity {} ({}): {}{}", entity.sequence,
                                                    iges_entity_type_name(entity.type), d.cause,
                                                    lost));
        }
    }
    if (mesh.indices.empty()) {
        if (build.diagnostics.empty()) return std::nullopt;
        return build;  // nothing to show, but the reason
    }
    const Transform t = iges_entity_transform(file, entity.transform);
    // Under an identity matrix the mesh stays exactly as built, including any texture coordinates
    // and colours; a placed mesh keeps only positions, normals and triangles.
    if (t != Transform::identity()) {
        for (Vec3& p : mesh.positions) p = transform_point(t, p);
        // The linear part alone, as the matrix gives it: a scaling lengthens the normals.
        for (Vec3& n : mesh.normals) n = transform_direction(t, n);
        mesh.uvs.clear();
        mesh.colors.clear();
        mesh.uv_tag = 0;
    }
    // A surface or matrix that overflows gives points no view can place; none is shown.
    const std::size_t lost = static_cast<std::size_t>(std::count_if(
        mesh.positions.begin(), mesh.positions.end(), [](const Vec3& p) { return !is_finite(p); }));
    // Checked after placement, so overflow from either the surface or the matrix is caught. One
    // bad point drops the whole mesh, and the sentence is formatted first because it needs the
    // point count that the reset clears.
    if (lost > 0) {
        build.diagnostics.push_back(fmt::format(
            "entity {} ({}): {} of its {} mesh points are not finite; the surface is not drawn",
            entity.sequence, iges_entity_type_name(entity.type), lost, mesh.positions.size()));
        mesh = Mesh{};
    }
    return build;
}

// Drops the diagnostics: a surface whose mesh was refused with a reason comes back as none here.
std::optional<Mesh> mesh_iges_surface(const IgesFile& file, const IgesEntity& entity,
                                      const IgesCurveSettings& settings) {
    std::optional<NodeBuild> build = build_iges_surface_mesh(file, entity, settings);
    if (!build || build->mesh.indices.empty()) return std::nullopt;
    return std::move(build->mesh);
}

std::optional<std::uint64_t> iges_surface_triangle_estimate(const IgesFile& file,
                                                            const IgesEntity& entity,
                                                            const IgesCurveSettings& settings) {
    if (!is_surface_geometry(entity)) return std::nullopt;
    if (entity.type == kNurbsSurface) {
        const std::optional<NurbsSurface> surface = read_iges_nurbs_surface(entity);
        if (!surface) return std::nullopt;
        const auto [us, vs] = iges_nurbs_surface_grid(*surface, settings.detail);
        const std::uint64_t nu = us.empty() ? 0 : us.size() - 1;
        const std::uint64_t nv = vs.empty() ? 0 : vs.size() - 1;
        // Matches what grid_mesh emits: 5 values of u and 4 of v make 4 * 3 cells, so 24
        // triangles. The empty tests above keep size() - 1 from wrapping to a huge count.
        return 2 * nu * nv;
    }
    const std::optional<IgesFaceBrep> face = read_face(file, entity, settings);
    if (!face) return std::nullopt;
    return brep_triangle_estimate(face->body, face->tolerance, face->max_edge);
}

// Unlike the mesh builder it gives no reasons: an unreadable surface, a domain fault and a matrix
// that the body cannot take all return none.
std::optional<TrimmedBrep> build_iges_surface_brep(const IgesFile& file, const IgesEntity& entity,
                                                   const IgesCurveSettings& settings) {
    if (!is_surface_geometry(entity)) return std::nullopt;
    std::optional<IgesFaceBrep> face;
    if (entity.type == kNurbsSurface) {
        std::optional<NurbsSurface> surface = read_iges_nurbs_surface(entity);
        if (!surface) return std::nullopt;
        const IgesBaseSurface base{Surface{Surface::Nurbs{std::move(*surface)}}};
        // An untrimmed surface has no loops of its own, so its domain's outline serves as the
        // outer boundary, with no holes, and it is assembled like a trimmed face.
        const std::optional<std::vector<Point2>> outer = base_surface_domain_polygon(base);
        if (!outer) return std::nullopt;
        const double size = iges_face_size(base, *outer, iges_file_scale(file));
        face = assemble_iges_face_brep(base, *outer, {}, settings.tolerance, size);
    } else {
        face = read_face(file, entity, settings);
    }
    if (!face) return std::nullopt;
    const Transform t = iges_entity_transform(file, entity.transform);
    if (t == Transform::identity()) return std::move(face->body);
    auto placed = transform_brep(face->body, t);
    if (!placed) return std::nullopt;
    return std::move(*placed);
}

IgesSurfaceProviders make_iges_surface_providers(std::shared_ptr<const IgesFile> file,
                                                 std::uint64_t pointer) {
    IgesSurfaceProviders out;
    // The captured shared pointer keeps the file alive as long as the provider, and the entity is
    // looked up at each call. This provider cannot return none, so a missing entity or a failed
    // build becomes an empty NodeBuild.
    out.mesh = [file, pointer]() -> NodeBuild {
        const IgesEntity* e = file->find(pointer);
        if (e == nullptr) return {};
        return build_iges_surface_mesh(*file, *e, IgesCurveSettings{}).value_or(NodeBuild{});
    };
    out.estimate = [file, pointer]() -> std::optional<std::uint64_t> {
        const IgesEntity* e = file->find(pointer);
        if (e == nullptr) return std::nullopt;
        return iges_surface_triangle_estimate(*file, *e, IgesCurveSettings{});
    };
    // Copies of a std::function share the cell, so the body is built once per node.
    auto cell = std::make_shared<OnceCell<SharedBrep>>();
    out.brep = [file, pointer, cell]() -> std::optional<SceneBrep> {
        // An empty SharedBrep marks failure and is stored like a body, so a surface that cannot be
        // built is not tried again at the next call.
        const SharedBrep& body = cell->get_or_init([&]() -> SharedBrep {
            const IgesEntity* e = file->find(pointer);
            if (e == nullptr) return {};
            std::optional<TrimmedBrep> built =
                build_iges_surface_brep(*file, *e, IgesCurveSettings{});
            return built ? SharedBrep::make(std::move(*built)) : SharedBrep{};
        });
        if (!body) return std::nullopt;
        return scene_brep_of(body);
    };
    return out;
}

}  // namespace quillmont::iges
