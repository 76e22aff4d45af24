#include "quillmont-brep-file/body_nodes.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "quillmont-brep-file/body_conversion.hpp"
#include "quillmont-brep-file/wire_conversion.hpp"
#include "quillmont-brep/characteristic_size.hpp"
#include "quillmont-brep/manifold.hpp"

namespace quillmont::brep_file {

double body_mesh_size(const TrimmedBrep& body) {
    const double size = brep_characteristic_size(body);
    return std::isfinite(size) && size > 0.0 ? std::max(size, 1e-6) : 1.0;
}

double body_chord_tolerance(double size) { return tolerance_for_detail(0.5f, size); }

namespace body_nodes_detail {

// A triangulation that records no deflection (0) is shown as it is: nothing says how far it
// strays, and the tolerance is the reader's own choice, which no caller asked for.
bool stored_triangulation_fits(double deflection, double tolerance) {
    return !(deflection > 0.0) || deflection <= tolerance;
}

const Triangulation* stored_triangulation(const BrepDocument& document, const BrepShape& record) {
    if (!record.triangulation || *record.triangulation >= document.triangulations.size()) return nullptr;
    return &document.triangulations[*record.triangulation];
}

// How far a face's stored triangulation strays from the face: the larger of what it records and
// what the polygons of the face's edges on it record, as a plane's triangles lie on the plane
// however much of it their rim cuts off; 0 when none of them records one. The edges
// looked at are counted against `work`, shared by all faces of a read, so that faces sharing
// wires cannot ask for more work than the file holds; once it is spent the edges are passed by.
double stored_deflection(const BrepDocument& document, std::size_t face, std::size_t& work) {
    const BrepShape& record = document.shapes[face];
    const Triangulation* stored = stored_triangulation(document, record);
    if (stored == nullptr) return 0.0;
    double deflection = std::fmax(stored->deflection, 0.0);
    const auto polygon = [&](std::int64_t index) {
        if (index < 1 || static_cast<std::uint64_t>(index) > document.polygons_on_triangulations.size()) return;
        deflection = std::fmax(deflection,
                               document.polygons_on_triangulations[static_cast<std::size_t>(index - 1)].deflection);
    };
    const auto edge = [&](const BrepShape& e) {
        for (const EdgeRep& rep : e.edge_reps) {
            const auto* p = std::get_if<EdgeRep::PolygonRep>(&rep.kind);
            if (p == nullptr || p->triangulation < 1 ||
                static_cast<std::uint64_t>(p->triangulation - 1) != *record.triangulation) {
                continue;
            }
            polygon(p->polygon);
            polygon(p->polygon2);
        }
    };
    for (const ShapeRef& child : record.children) {
        if (child.shape >= document.shapes.size()) continue;
        const BrepShape& c = document.shapes[child.shape];
        if (c.kind == ShapeKind::Edge && work > 0) {
            --work;
            edge(c);
        }
        if (c.kind != ShapeKind::Wire) continue;
        for (const ShapeRef& e : c.children) {
            if (work == 0) break;
            --work;
            if (e.shape < document.shapes.size() && document.shapes[e.shape].kind == ShapeKind::Edge)
                edge(document.shapes[e.shape]);
        }
    }
    return deflection;
}

// A face alone is meshed against its own extent, which its triangulation's nodes span.
double lone_face_tolerance(const Triangulation& triangulation) {
    Vec3 lo{INFINITY, INFINITY, INFINITY};
    Vec3 hi{-INFINITY, -INFINITY, -INFINITY};
    for (const Vec3& p : triangulation.nodes) {
        lo = {std::fmin(lo.x, p.x), std::fmin(lo.y, p.y), std::fmin(lo.z, p.z)};
        hi = {std::fmax(hi.x, p.x), std::fmax(hi.y, p.y), std::fmax(hi.z, p.z)};
    }
    const double size = std::fmax(std::fmax(hi.x - lo.x, hi.y - lo.y), hi.z - lo.z);
    return body_chord_tolerance(std::isfinite(size) && size > 0.0 ? std::max(size, 1e-6) : 1.0);
}

// The face records of a converted body whose stored triangulation is too coarse for the chord
// tolerance the body is meshed at, sorted: the body meshes them from their surfaces. The
// tolerance of a lone face is found as the face's own node finds it.
std::vector<std::size_t> coarse_triangulated_faces(const BrepDocument& document,
                                                   const BrepShape& shape, const TrimmedBrep& body,
                                                   const std::vector<std::size_t>& face_shapes,
                                                   std::size_t& work) {
    std::vector<std::size_t> out;
    std::optional<double> tolerance;  // found once some face stores a triangulation
    for (const std::size_t f : face_shapes) {
        const Triangulation* stored = stored_triangulation(document, document.shapes[f]);
        if (stored == nullptr) continue;
        if (!tolerance) {
            tolerance = shape.kind == ShapeKind::Face ? lone_face_tolerance(*stored)
                                                      : body_chord_tolerance(body_mesh_size(body));
        }
        if (!stored_triangulation_fits(stored_deflection(document, f, work), *tolerance))
            out.push_back(f);
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

// A closed body shown partly from its surfaces and partly from stored triangles would leak
// along every rim between the two, which come from different chords: once any face is meshed
// from its surface, so are all, and `coarse` lists every face record that stores triangles.
// Asked of the whole body, once its parameter curves are in place.
void mesh_closed_body_whole(const BrepDocument& document, const TrimmedBrep& body,
                            const std::vector<std::size_t>& face_shapes,
                            std::vector<std::size_t>& coarse) {
    const auto stores = [&](std::size_t f) {
        return stored_triangulation(document, document.shapes[f]) != nullptr;
    };
    const auto stored_faces = static_cast<std::size_t>(std::count_if(face_shapes.begin(), face_shapes.end(), stores));
    if (stored_faces == 0) return;
    // Every face shows its stored triangles: none comes from a surface.
    if (coarse.empty() && stored_faces == face_shapes.size()) return;
    const ManifoldCounts counts = brep_manifold_counts(body);
    if (!(counts.faces > 0 && counts.open_edges == 0 && counts.multi_face_edges == 0 &&
          counts.pinch_vertices == 0)) {
        return;
    }
    for (const std::size_t f : face_shapes) {
        if (stores(f)) coarse.push_back(f);
    }
    std::sort(coarse.begin(), coarse.end());
    coarse.erase(std::unique(coarse.begin(), coarse.end()), coarse.end());
}

// The faces of a converted body that show no stored triangulation, given the face record of
// each of its faces and the records whose triangulation is too coarse to show. Edge keys of
// trims that only the left-out faces use are dropped, so the rest reads as the open body it is.
BodyMeshFaces untriangulated_faces(const BrepDocument& document, const SharedBrep& body,
                                   std::vector<std::size_t>&& face_shapes,
                                   const std::vector<std::size_t>& coarse) {
    BodyMeshFaces out;
    const TrimmedBrep& b = *body;
    const auto triangulated = [&](std::size_t f) {
        if (f >= face_shapes.size()) return false;
        const BrepShape& record = document.shapes[face_shapes[f]];
        return stored_triangulation(document, record) != nullptr &&
               !std::binary_search(coarse.begin(), coarse.end(), face_shapes[f]);
    };
    bool any_dropped = false;
    for (std::size_t f = 0; f < b.faces.size() && !any_dropped; ++f) any_dropped = triangulated(f);
    if (!any_dropped) {
        out.body = body;
        out.face_shapes = std::move(face_shapes);
        return out;
    }
    std::vector<bool> keep(b.faces.size(), true);
    for (std::size_t f = 0; f < b.faces.size(); ++f) keep[f] = !triangulated(f);
    // Most such bodies are triangulated throughout: nothing is left to copy the body for.
    const auto kept_faces = static_cast<std::size_t>(std::count(keep.begin(), keep.end(), true));
    if (kept_faces == 0) return out;
    TrimmedBrep part = b;
    part.faces.clear();
    part.faces.reserve(kept_faces);
    out.face_shapes.reserve(kept_faces);
    std::vector<bool> trim_kept(b.trims.size(), false);
    for (std::size_t f = 0; f < b.faces.size(); ++f) {
        if (!keep[f]) continue;
        part.faces.push_back(b.faces[f]);
        out.face_shapes.push_back(face_shapes[f]);
        for (const std::uint64_t l : b.faces[f].loops) {
            const BrepLoop* loop = brep_loop(b, l);
            if (!loop) continue;
            for (const std::uint64_t t : loop->trims) {
                if (t < trim_kept.size()) trim_kept[t] = true;
            }
        }
    }
    if (part.faces.empty()) return out;
    for (std::size_t t = 0; t < part.trims.size(); ++t) {
        if (!trim_kept[t]) part.trims[t].edge.reset();
    }
    out.body = SharedBrep::make(std::move(part));
    return out;
}

}  // namespace body_nodes_detail

namespace {

// A body that borrows parameter curves, waiting until all are converted.
struct PendingNodeBody {
    std::size_t converted = 0;  // its entry
    TrimmedBrep body;
    std::vector<std::pair<std::size_t, std::size_t>> pcurve_fills;
    std::vector<std::size_t> face_shapes;  // per face of the body
};

// One shape and orientation's conversion, shared by every node that shows it.
struct ConvertedNodeBody {
    std::optional<SharedBrep> shared;  // none while pending and when no face came out
    std::shared_ptr<const BodyMeshFaces> mesh_faces;
    NameList skipped;  // kept when no face came out
    bool has_body = false;
    std::vector<std::size_t> coarse;  // from coarse_triangulated_faces
};

// Per shape and orientation, its entry or none: two slots, small beside the record itself.
constexpr std::uint32_t kNotConverted = ~std::uint32_t{0};

// What the stages of the nodes' conversion share. One conversion per shape and orientation,
// shared by every node that shows it: the body is in the shape's own frame, so the node's
// placement does not enter it. A body that borrows parameter curves waits until all are
// converted, when they are handed out; every other one is shared as soon as it is built.
struct NodeConversion {
    const BrepDocument& document;
    const bool judged;
    BrepBodies out{};
    const std::vector<bool> face_geometry;
    ConversionWork work;
    PcurveTable pcurves;
    std::vector<ConvertedNodeBody> converted{};
    std::vector<std::uint32_t> converted_at;
    std::vector<std::unique_ptr<PendingNodeBody>> pending{};
    // The body under conversion, built in place (a body is dear to move) and then moved once
    // into its shared allocation or into its pending entry.
    BodyConversion conversion{};
    std::vector<std::size_t> face_shapes{};
    std::vector<std::pair<std::size_t, std::size_t>> shown{};         // (node, its entry)
    std::vector<std::pair<std::size_t, std::size_t>> stored_shown{};  // likewise, of stored faces
    std::size_t node_index = 0;
    // Per node: the entry of the body it shows or lies inside, if any.
    std::vector<std::uint32_t> node_entry{};
    std::size_t deflection_work = std::size_t{1} << 24;

    NodeConversion(const BrepDocument& document_, std::vector<CurveRecord>* movable_pcurves,
                   TriangulationUse triangulations)
        : document(document_),
          judged(triangulations == TriangulationUse::WithinChordTolerance),
          face_geometry(face_geometry_per_shape(document_)),
          work(conversion_work_for(document_)),
          pcurves(document_.curves2d, movable_pcurves),
          converted_at(2 * document_.shapes.size(), kNotConverted) {}

    void share(ConvertedNodeBody& entry, TrimmedBrep&& body, std::vector<std::size_t>&& shapes);
    bool decide(const ShapeNode& node);
    bool shows_stored(const ShapeNode& node, const BrepShape& shape, const Triangulation* stored,
                      std::uint32_t enclosing);
    std::uint32_t convert_once(const ShapeNode& node, const BrepShape& shape);
    void hand_out_pending();
    void settle_stored_faces();
    void list_bodies();
};

void NodeConversion::share(ConvertedNodeBody& entry, TrimmedBrep&& body,
                           std::vector<std::size_t>&& shapes) {
    if (judged) body_nodes_detail::mesh_closed_body_whole(document, body, shapes, entry.coarse);
    entry.shared = SharedBrep::make(std::move(body));
    entry.mesh_faces =
        std::make_shared<const BodyMeshFaces>(body_nodes_detail::untriangulated_faces(
            document, *entry.shared, std::move(shapes), entry.coarse));
}

// Whether a node shows its stored triangulation: a face inside a body unless the body meshes
// it from its surface (it is coarse), a lone face judged by its deflection where asked.
bool NodeConversion::shows_stored(const ShapeNode& node, const BrepShape& shape,
                                  const Triangulation* stored, std::uint32_t enclosing) {
    bool triangulated = stored != nullptr;
    if (triangulated && enclosing != kNotConverted) {
        const std::vector<std::size_t>& coarse = converted[enclosing].coarse;
        triangulated = !std::binary_search(coarse.begin(), coarse.end(), node.shape);
    } else if (triangulated && judged && !node.inside_body && shape.kind == ShapeKind::Face &&
               shape.surface && *shape.surface < document.surfaces.size()) {
        triangulated = body_nodes_detail::stored_triangulation_fits(
            body_nodes_detail::stored_deflection(document, node.shape, deflection_work),
            body_nodes_detail::lone_face_tolerance(*stored));
    }
    return triangulated;
}

// The entry of the node's shape and orientation, converted at its first node.
std::uint32_t NodeConversion::convert_once(const ShapeNode& node, const BrepShape& shape) {
    std::uint32_t& id = converted_at[node.shape * 2 + (node.reversed ? 1 : 0)];
    if (id != kNotConverted) return id;
    BodyRequest request;
    request.reversed = node.reversed;
    request.work = &work;
    face_shapes.clear();
    request.face_shapes = &face_shapes;
    request.pcurves = &pcurves;
    convert_brep_body(document, node.shape, request, conversion);
    id = static_cast<std::uint32_t>(converted.size());
    ConvertedNodeBody& entry = converted.emplace_back();
    if (conversion.body && judged) {
        entry.coarse = body_nodes_detail::coarse_triangulated_faces(
            document, shape, *conversion.body, face_shapes, deflection_work);
    }
    if (!conversion.body) {
        entry.skipped = std::move(conversion.skipped);
    } else if (conversion.pcurve_fills.empty()) {
        entry.has_body = true;
        share(entry, std::move(*conversion.body), std::move(face_shapes));
    } else {
        entry.has_body = true;
        pending.push_back(std::unique_ptr<PendingNodeBody>(
            new PendingNodeBody{id, std::move(*conversion.body), std::move(conversion.pcurve_fills),
                                std::move(face_shapes)}));
    }
    return id;
}

// Whether the walk keeps a node, and what it shows: a stored triangulation, a body converted
// once per shape and orientation, or (for a face whose surface gives none) what it stores.
bool NodeConversion::decide(const ShapeNode& node) {
    const std::size_t index = node_index++;
    const BrepShape& shape = document.shapes[node.shape];
    std::uint32_t enclosing = kNotConverted;
    if (node.inside_body && node.parent && *node.parent < node_entry.size())
        enclosing = node_entry[*node.parent];
    node_entry.push_back(enclosing);
    // A face shows its stored triangulation unless its body meshes it from its surface.
    const Triangulation* stored = body_nodes_detail::stored_triangulation(document, shape);
    const bool triangulated = shows_stored(node, shape, stored, enclosing);
    out.triangulated.push_back(triangulated);
    const bool stored_face = triangulated && enclosing == kNotConverted && !node.inside_body &&
                             shape.kind == ShapeKind::Face && face_geometry[node.shape];
    if (triangulated && !stored_face) return true;
    const bool body_kind = shape.kind == ShapeKind::Face || shape.kind == ShapeKind::Shell ||
                           shape.kind == ShapeKind::Solid || shape.kind == ShapeKind::CompSolid;
    if (node.inside_body || !body_kind || !face_geometry[node.shape]) return false;
    const std::uint32_t id = convert_once(node, shape);
    const ConvertedNodeBody& entry = converted[id];
    if (!entry.has_body) {
        // A face whose surface gives no body still shows what it stores.
        if (stored != nullptr) {
            out.triangulated.back() = true;
            return true;
        }
        if (!entry.skipped.empty()) out.skipped.push_back({index, entry.skipped});
        return false;
    }
    node_entry.back() = id;
    (stored_face ? stored_shown : shown).emplace_back(index, id);
    return true;
}

// In the order the bodies were converted, as every use of a curve was counted.
void NodeConversion::hand_out_pending() {
    for (const std::unique_ptr<PendingNodeBody>& waiting : pending) {
        for (const auto& [slot, record] : waiting->pcurve_fills)
            waiting->body.pcurves[slot] = pcurves.hand_out(record);
        share(converted[waiting->converted], std::move(waiting->body),
              std::move(waiting->face_shapes));
    }
}

// The faces inside a body were judged as the walk reached them, before a body waiting for its
// parameter curves was whole: those its body now meshes show nothing of their own.
void NodeConversion::settle_stored_faces() {
    for (std::size_t i = 0; i < out.nodes.size() && i < node_entry.size(); ++i) {
        if (!out.triangulated[i] || !out.nodes[i].inside_body || node_entry[i] == kNotConverted) continue;
        const std::vector<std::size_t>& coarse = converted[node_entry[i]].coarse;
        if (std::binary_search(coarse.begin(), coarse.end(), out.nodes[i].shape)) out.triangulated[i] = false;
    }
}

void NodeConversion::list_bodies() {
    out.bodies.reserve(shown.size());
    for (const auto& [index, id] : shown)
        out.bodies.push_back({index, *converted[id].shared, converted[id].mesh_faces});
    for (const auto& [index, id] : stored_shown)
        out.stored_faces.push_back({index, *converted[id].shared, converted[id].mesh_faces});
}

ReadResult<BrepBodies> convert_nodes(const BrepDocument& document,
                                     std::vector<CurveRecord>* movable_pcurves,
                                     TriangulationUse triangulations) {
    NodeConversion c(document, movable_pcurves, triangulations);
    auto nodes = walk_shape_tree(document, [&c](const ShapeNode& node) { return c.decide(node); });
    free_kept_trim_lists();
    if (!nodes) return tl::unexpected(std::move(nodes.error()));
    c.out.nodes = std::move(*nodes);
    c.hand_out_pending();
    c.settle_stored_faces();
    c.list_bodies();
    return std::move(c.out);
}

}  // namespace

ReadResult<BrepBodies> convert_body_nodes(const BrepDocument& document,
                                          TriangulationUse triangulations) {
    return convert_nodes(document, nullptr, triangulations);
}

ReadResult<BrepBodies> convert_body_nodes_taking_pcurves(BrepDocument& document,
                                                         TriangulationUse triangulations) {
    auto bodies = convert_nodes(document, &document.curves2d, triangulations);
    std::vector<CurveRecord>().swap(document.curves2d);
    return bodies;
}

}  // namespace quillmont::brep_file
