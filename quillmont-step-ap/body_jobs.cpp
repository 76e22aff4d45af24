/*
 * Turns one body item into the product a caller asks for: a display mesh, GPU surface patches, a
 * trimmed B-rep or a triangle estimate. The conversions test first for a CSG item, which gets its
 * mesh from the boolean tree and gives none of the other products. For the rest, the item's face
 * records are gathered, repeats are dropped and one B-rep is built, whose size then sets the
 * tolerance and edge limit. Record order matters throughout: triangle counts and face colours are
 * matched to faces by index alone.
 */
#include "quillmont-step-ap/body_jobs.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "quillmont-brep-gpu/gpu_patches.hpp"
#include "quillmont-brep/body_estimate.hpp"
#include "quillmont-brep/brep_mesh.hpp"
#include "quillmont-brep/characteristic_size.hpp"
#include "quillmont-brep/edge_beziers.hpp"
#include "quillmont-platform/env.hpp"
#include "quillmont-step-ap/csg.hpp"
#include "quillmont-step-resources/placement.hpp"
#include "quillmont-step-resources/units.hpp"
#include "quillmont/mesh_edges.hpp"
#include "quillmont/seeded_hash.hpp"

namespace quillmont::step {

namespace body_jobs_detail {

// The bytes that make two records the same face in the same place.
std::uint64_t record_hash(const FaceRecord& r, std::uint64_t seed) {
    // Twelve doubles leave no room for padding, so the raw bytes of a placement depend on its
    // values alone and equal placements hash alike.
    static_assert(sizeof(Transform) == 12 * sizeof(double));
    char bytes[sizeof(std::uint64_t) + sizeof(Transform) + 1];
    std::memcpy(bytes, &r.face, sizeof r.face);
    std::memcpy(bytes + sizeof r.face, &r.placement, sizeof r.placement);
    // The fields have fixed widths, so they need no separators: 8 bytes of face, 96 of placement
    // and 1 of sense make 105.
    bytes[sizeof bytes - 1] = r.flipped ? 1 : 0;
    return detail::hash_bytes(std::string_view(bytes, sizeof bytes), seed);
}

// The placement is compared by bytes, as record_hash reads it, so records that match here also
// share a hash under one seed. A placement holding 0.0 and one holding -0.0 count as different,
// and both records stay.
bool same_record(const FaceRecord& a, const FaceRecord& b) {
    return a.face == b.face && a.flipped == b.flipped &&
           std::memcmp(&a.placement, &b.placement, sizeof a.placement) == 0;
}

// A face named again in the same place and sense adds nothing but the work of meshing it once
// more: a shell that names one face ten million times would otherwise mesh it each time.
void drop_repeated_faces(std::vector<FaceRecord>& records) {
    // Hashes made with different seeds cannot be compared, so one seed serves the whole pass.
    const std::uint64_t seed = detail::hash_seed();
    std::unordered_multimap<std::uint64_t, std::size_t> kept_by_hash;
    kept_by_hash.reserve(records.size());
    std::size_t kept = 0;
    for (std::size_t k = 0; k < records.size(); ++k) {
        const std::uint64_t h = record_hash(records[k], seed);
        // An equal hash is only a hint: different records may collide, which is why the map allows
        // several entries per hash and each candidate is compared in full.
        const auto [first, last] = kept_by_hash.equal_range(h);
        bool repeated = false;
        for (auto it = first; it != last && !repeated; ++it)
            repeated = same_record(records[it->second], records[k]);
        if (repeated) continue;
        // Kept records slide down in place and keep their order of first appearance. For A B A C,
        // the second A is skipped, C moves from slot 3 to slot 2 and three records remain. The
        // test avoids moving a record onto itself.
        if (kept != k) records[kept] = std::move(records[k]);
        // The stored index is the record's slot after the move, which later comparisons read and
        // no later step overwrites.
        kept_by_hash.emplace(h, kept++);
    }
    records.resize(kept);
}

// Repeats are dropped here, before any caller sees the list, so the faces of the B-rep and a list
// of face numbers made from the same records stay in step.
std::vector<FaceRecord> body_face_records(const EntityArena& arena, const BodyItemRef& ref) {
    std::vector<FaceRecord> records;
    if (ref.representation) {
        collect_representation_face_records(arena, *ref.representation, ref.item, records);
    } else {
        collect_face_records(arena, ref.item, Transform::identity(), 0, records);
    }
    drop_repeated_faces(records);
    return records;
}

// Comparing bytes means a colour always matches itself, whatever its components hold, so the
// palette of colour_mesh_faces cannot gain the same bits twice.
bool same_bits(const Rgba& a, const Rgba& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Silent unless the environment variable is set; the caller's result is the same either way.
void surface_why(const char* text) {
    if (platform::env_var("QUILLMONT_SURFACE_WHY")) std::fprintf(stderr, "[surface-why] %s\n", text);
}

}  // namespace body_jobs_detail

BodyLimits body_mesh_limits(const MeshSettings& settings, double size) {
    BodyLimits limits;
    const double t = tolerance_for_detail(settings.detail, size);
    // A size of 0, -inf or NaN gives no usable tolerance: the floor holds then.
    limits.tolerance = t > 1e-9 ? t : 1e-9;
    // A limit that is not a finite positive length (a NaN or infinite size) is none.
    const double m = max_size_for_detail(settings.size_detail, size);
    // The finite test is needed beside the sign test because +inf passes the latter. A negative
    // length also becomes 0, the value for no limit.
    limits.max_edge = std::isfinite(m) && m > 0.0 ? m : 0.0;
    return limits;
}

// Does not test for CSG items; body_brep and body_triangle_estimate do that before they call it.
FacesBrep body_faces_brep(const EntityArena& arena, const BodyItemRef& ref) {
    const std::vector<FaceRecord> records = body_jobs_detail::body_face_records(arena, ref);
    return faces_to_brep(arena, records);
}

// Expects the index list to hold the triangles face by face, in the order of the counts. The first
// colour to reach a vertex keeps the original and each further colour gets one copy. If a red face
// and then a blue one use vertex 5, vertex 5 turns red, a blue copy is appended and the blue
// face's indices are pointed at it.
void colour_mesh_faces(Mesh& mesh, const std::vector<std::uint32_t>& face_triangle_counts,
                       const std::vector<Rgba>& face_colours) {
    using body_jobs_detail::same_bits;
    const std::size_t n = mesh.positions.size();
    if (n == 0) return;
    // Vertices that no coloured face reaches stay white.
    mesh.colors.assign(n, kWhite);
    // A separate flag is needed because white may be a face's real colour. It covers the original
    // vertices only: each index is read once, before it may be redirected to a copy.
    std::vector<std::uint8_t> coloured(n, 0);
    // (vertex, colour) → the copy that carries that colour.
    std::map<std::pair<std::uint32_t, std::size_t>, std::uint32_t> copies;
    std::vector<Rgba> palette;
    // Gives a colour a small number that can serve as a map key. Only colours that meet an already
    // coloured vertex with a different colour get here, so the linear search runs over those
    // alone.
    const auto colour_id = [&](const Rgba& c) {
        for (std::size_t k = 0; k < palette.size(); ++k) {
            if (same_bits(palette[k], c)) return k;
        }
        palette.push_back(c);
        return palette.size() - 1;
    };
    // Decided before copies are appended, while n is still the vertex count. An array of another
    // length does not run parallel to the positions and is left alone.
    const bool with_normals = mesh.normals.size() == n;
    const bool with_uvs = mesh.uvs.size() == n;
    const std::size_t faces = std::min(face_triangle_counts.size(), face_colours.size());
    std::size_t first = 0;
    for (std::size_t f = 0; f < face_triangle_counts.size() && first < mesh.indices.size(); ++f) {
        // The count is widened before it is tripled, so the product does not wrap at 32 bits.
        // Counts of 2 and 1 give index ranges 0 to 5 and 6 to 8; a range running past the list is
        // cut at its end.
        const std::size_t end =
            std::min(mesh.indices.size(), first + 3 * std::size_t{face_triangle_counts[f]});
        if (f < faces) {
            const Rgba& colour = face_colours[f];
            for (std::size_t k = first; k < end; ++k) {
                const std::uint32_t v = mesh.indices[k];
                // Must come before the lookup in coloured, which has n entries.
                if (v >= n) continue;
                if (!coloured[v]) {
                    mesh.colors[v] = colour;
                    coloured[v] = 1;
                    continue;
                }
                if (same_bits(mesh.colors[v], colour)) continue;
                // The 0 is a placeholder, replaced at once when the entry is new. Later corners
                // with the same vertex and colour find the entry and share its copy.
                const auto [it, made] = copies.try_emplace({v, colour_id(colour)}, 0);
                if (made) {
                    // Runs before any array grows and before the new index is narrowed to 32 bits.
                    mesh_check_vertex_room(mesh.positions.size(), 1);
                    it->second = static_cast<std::uint32_t>(mesh.positions.size());
                    // The standard lets push_back take an element of the same vector even when it
                    // reallocates. Position, normal, texture coordinate and colour are appended
                    // together to keep the arrays parallel.
                    mesh.positions.push_back(mesh.positions[v]);
                    if (with_normals) mesh.normals.push_back(mesh.normals[v]);
                    if (with_uvs) mesh.uvs.push_back(mesh.uvs[v]);
                    mesh.colors.push_back(colour);
                }
                mesh.indices[k] = it->second;
            }
        }
        first = end;
    }
}

// Compares by value, unlike same_bits. One differing vertex is enough to keep the whole list.
void drop_uniform_colours(Mesh& mesh) {
    if (mesh.colors.empty()) return;
    const Rgba& c = mesh.colors.front();
    for (const Rgba& other : mesh.colors) {
        if (!(other.r == c.r && other.g == c.g && other.b == c.b && other.a == c.a)) return;
    }
    mesh.colors.clear();
}

BodyMeshProduct csg_body_mesh(const EntityArena& arena, const BodyItemRef& ref) {
    BodyMeshProduct out;
    double angle = 0.0;
    double scale = 1.0;
    // A representation that does not resolve is treated like none: the angle factor comes from the
    // file and lengths stay unscaled.
    const auto rep = ref.representation ? arena_resolve_id(arena, *ref.representation) : std::nullopt;
    if (rep) {
        const RepresentationUnits units = representation_units(arena, *rep);
        angle = units.angle_factor;
        scale = units.length_scale;
    } else {
        angle = file_plane_angle_factor(arena);
    }
    CsgSolidMesh solid = csg_solid_mesh(arena, ref.item, angle);
    // A diagnostic comes without a mesh, so the product then holds the message and no geometry.
    if (solid.diagnostic) out.diagnostics.push_back(std::move(*solid.diagnostic));
    if (solid.mesh) mesh_append(out.mesh, *solid.mesh);
    // The tree is built in the file's own lengths and scaled once at the end. This must precede
    // the crease search, or the polylines would not lie on the scaled mesh.
    if (scale != 1.0 && !out.mesh.positions.empty()) mesh_transform(out.mesh, scale_transform(scale));
    for (const auto& [a, b] : mesh_crease_edges(out.mesh, 0.766)) out.edge_polylines.push_back({a, b});
    return out;
}

BodyMeshProduct body_mesh_job(const EntityArena& arena, const BodyItemRef& ref,
                              const MeshSettings& settings, const BodyColours& colours) {
    // Leaves before settings and colours are read, so neither has an effect on a CSG mesh.
    if (is_csg_solid(arena, ref.item)) return csg_body_mesh(arena, ref);
    BodyMeshProduct out;
    std::vector<std::uint64_t> faces;  // each body face's instance, for its colour
    // The walk's records go before meshing: after it only their faces are read.
    const std::optional<FacesBrep> placed = [&]() -> std::optional<FacesBrep> {
        const std::vector<FaceRecord> records = body_jobs_detail::body_face_records(arena, ref);
        // An item without faces gives an empty product, not an error.
        if (records.empty()) return std::nullopt;
        if (colours.wanted) {
            faces.reserve(records.size());
            // Entry k names the face of record k, the order in which the triangle counts are read
            // below.
            for (const FaceRecord& r : records) faces.push_back(r.face);
        }
        return faces_to_brep(arena, records);
    }();
    if (!placed) return out;
    const FacesBrep& brep = *placed;
    const BodyLimits limits = body_mesh_limits(settings, brep.size);
    BrepFacesMesh meshed = mesh_trimmed_brep_faces(brep.body, {.tolerance = limits.tolerance,
                                                               .max_edge = limits.max_edge,
                                                               .filler_only = settings.filler_only,
                                                               .textured = settings.textured});
    out.mesh = std::move(meshed.mesh);
    if (colours.wanted && !out.mesh.positions.empty()) {
        std::vector<Rgba> face_colours;
        face_colours.reserve(faces.size());
        for (const std::uint64_t face : faces) {
            // The face's own colour comes first, then the body's, then white, so the list has an
            // entry for each face and the indices stay matched.
            std::optional<StyleColour> c;
            if (colours.faces != nullptr && !colours.faces->empty())
                c = face_colour(arena, *colours.faces, face);
            if (!c) c = colours.body;
            face_colours.push_back(c.value_or(kWhite));
        }
        colour_mesh_faces(out.mesh, meshed.face_triangle_counts, face_colours);
    }
    for (const std::uint32_t count : meshed.face_triangle_counts) {
        if (count == 0) ++out.empty_faces;
    }
    out.unenclosed_faces = meshed.refused_pieces;
    out.edge_beziers = brep_edge_beziers(brep.body, limits.tolerance);
    // An edge without a key, or whose entity has no colour in the table, still gets a default
    // style, since styles are matched to polylines by position.
    if (colours.edges != nullptr && !colours.edges->empty()) {
        out.edge_styles.reserve(meshed.edge_keys.size());
        for (const auto& key : meshed.edge_keys) {
            EdgeStyle style;
            if (key) {
                const std::uint64_t entity = edge_entity_of(brep, *key);
                if (colours.edges->contains(entity)) style = {kEdgeStyleKeyed, entity};
            }
            out.edge_styles.push_back(style);
        }
    }
    out.edge_polylines = std::move(meshed.edge_polylines);
    // Moved out last, because the colouring and the count of empty faces above still read it.
    out.face_triangle_counts = std::move(meshed.face_triangle_counts);
    return out;
}

std::optional<std::vector<GpuSurfacePatch>> body_surfaces(const EntityArena& arena,
                                                          const BodyItemRef& ref,
                                                          const MeshSettings& settings) {
    if (is_csg_solid(arena, ref.item)) {
        body_jobs_detail::surface_why("body is CSG (boolean result)");
        return std::nullopt;
    }
    // Takes the records itself instead of calling body_faces_brep, so that an item without faces
    // can be told apart and its reason reported.
    const std::vector<FaceRecord> records = body_jobs_detail::body_face_records(arena, ref);
    if (records.empty()) {
        body_jobs_detail::surface_why("body has no faces");
        return std::nullopt;
    }
    const FacesBrep brep = faces_to_brep(arena, records);
    return brep_to_gpu_patches(brep.body, body_mesh_limits(settings, brep.size).tolerance);
}

std::optional<TrimmedBrep> body_brep(const EntityArena& arena, const BodyItemRef& ref) {
    if (is_csg_solid(arena, ref.item)) return std::nullopt;
    FacesBrep brep = body_faces_brep(arena, ref);
    if (brep.body.faces.empty()) return std::nullopt;
    // Writers disagree on which way a void's shell faces under its reversing flag: the shells
    // of a solid with voids are turned by what they enclose, as its display mesh is.
    const auto item = arena_resolve_id(arena, ref.item);
    if (item && entity_type_name(*item) == "BREP_WITH_VOIDS") {
        // The body's loops follow their face's side: a turned face walks them backwards.
        TrimmedBrep& body = brep.body;
        // The list of turned faces is complete before the loop changes any of them.
        for (const std::uint64_t f : brep_faces_of_turned_shells(body, brep.size * 1e-3)) {
            BrepFace& face = body.faces[f];
            face.reversed = face.reversed ? 0 : 1;
            for (const std::uint64_t l : face.loops) {
                if (l >= body.loops.size()) continue;
                std::vector<std::uint64_t>& trims = body.loops[l].trims;
                // Walking a loop backwards takes both steps: the trims change order and each
                // changes direction. Trims P to Q, Q to R, R to P become P to R, R to Q, Q to P,
                // which still join end to end.
                std::reverse(trims.begin(), trims.end());
                for (const std::uint64_t t : trims) {
                    if (t < body.trims.size()) body.trims[t].reversed ^= 1;
                }
            }
        }
    }
    // The body is a member of a local, which a plain return would copy; the move hands its lists
    // over.
    return std::move(brep.body);
}

// Uses the limits that body_mesh_job would use for the same settings, without meshing the faces.
std::optional<std::uint64_t> body_triangle_estimate(const EntityArena& arena,
                                                    const BodyItemRef& ref,
                                                    const MeshSettings& settings) {
    if (is_csg_solid(arena, ref.item)) return std::nullopt;
    const FacesBrep brep = body_faces_brep(arena, ref);
    const BodyLimits limits = body_mesh_limits(settings, brep.size);
    return brep_triangle_estimate(brep.body, limits.tolerance, limits.max_edge);
}

}  // namespace quillmont::step
